/*
 * Shows render statistics and the state of the distributed-rendering servers as text, in two
 * windows that refresh themselves from their own one-second timers. StatsWindow reads counters and
 * stage times from the core's Stats object and derives its actual rates from the difference
 * between two updates. DrStats asks its Source functions for the server count, then for one server
 * at a time, and rewrites its text from scratch. Both skip the work while hidden and take the time
 * from a replaceable clock member, which starts as processMs.
 */
#include "vfb/VfbPanels.h"

#include <cstdio>

#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/Stats.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

// The process clock: milliseconds since the library was loaded, the clock of the
// distributed-rendering object's result times.
const std::int64_t processStart = Win::clockMs();
std::int64_t processMs() { return Win::clockMs() - processStart; }

wxString toWx(const String& s) { return wxString(s.toWide()); }

wxString formatted(std::uint64_t n) { return toWx(Str::getFormatted(n)); }

// Part seconds are cut off and the hours run on past 24: 3,725,999 ms becomes 3,725 s and gives
// 1:02:05.
wxString hms(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return wxString(buffer);
}

wxString oneDecimal(float v) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.1f", static_cast<double>(v));
    return wxString(buffer);
}

// Truncated to an unsigned 32-bit integer; out-of-range values saturate.
std::uint32_t truncU32(float v) {
    // The negated comparison also catches NaN, which gives 0.
    if (!(v > 0.0f)) return 0;
    // As a float the constant is 2 to the power 32, so whatever reaches the cast fits; casting a
    // larger value would be undefined.
    return v >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(v);
}

// The sums of the per-thread blocks (the statistics' own reader).
std::uint64_t sum(const Stats* stats, int index) { return stats ? stats->counter(index) : 0; }

// The distributed-rendering object's server list where its interface has one.
template <class D>
int slaveCountOf(D* dr) {
    // The check happens at compile time and depends on D being a template parameter: the branch
    // not taken is not instantiated, so an interface without slaveCount still compiles and counts
    // as zero servers.
    if constexpr (requires { dr->slaveCount(); })
        return dr ? dr->slaveCount() : 0;
    else
        return 0;
}

template <class D>
void slaveInfoOf(D* dr, int index, bool& active, int& lastDumpTime, String& address) {
    // The defaults come first, so a null object or an interface without slaveInfo yields a server
    // that reads as failed, with no result time and no address.
    active = false;
    lastDumpTime = -1;
    address = String();
    if constexpr (requires(bool& a, int& t, String& s) { dr->slaveInfo(0, a, t, s); }) {
        if (dr) dr->slaveInfo(index, active, lastDumpTime, address);
    }
}

} // namespace

// The rendering flag is kept by reference, so it must outlive this window; update() sees its
// changes without being told. With no core, or statistics that are not a Stats object, stats_ is
// null and the figures read as 0.
StatsWindow::StatsWindow(wxWindow* parent, ICore* core, const bool& rendering)
    : wxWindow(parent, wxID_ANY), stats_(dynamic_cast<Stats*>(core ? core->getStats() : nullptr)),
      rendering_(rendering), timer_(this) {
    clock = processMs;
    SetMinSize(wxSize(200, -1));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const char* titles[4] = {"Times", "Scene", "Caches", "Performance"};
    // The lines of each label pair up with the lines update() joins for values_[i], so both must
    // change together and in the same order.
    const char* labels[4] = {
        "Scene Parsing:\nGeometry:\nSecondary GI:\nPrimary GI:\nRendering:\nTOTAL:",
        "Primitives uniq.:\nPrimitives inst.:\nGeometry groups:\nInstances:\nMaterials:\nPortals:\nLights (groups):",
        "IC records:\nHD records:\nHD success rate:",
        "Passes total:\nRays/s total:\nRays/s actual:\nSampl/s total:\nSampl/s act.:\nRays/sample:",
    };
    for (int i = 0; i < 4; ++i) {
        auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, titles[i]);
        box->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, labels[i]), 0, wxALL, 2);
        // One placeholder line per label line, so that the column has its height and width
        // before the first update.
        wxString placeholder = "0:00:00";
        for (const char* c = labels[i]; *c; ++c)
            if (*c == '\n') placeholder += "\n0:00:00";
        values_[i] = new wxStaticText(box->GetStaticBox(), wxID_ANY, placeholder, wxDefaultPosition, wxDefaultSize,
                                      wxALIGN_RIGHT);
        box->Add(values_[i], 1, wxALL, 2);
        sizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT | (i == 0 ? wxTOP : 0), 10);
    }
    refresh_ = new wxStaticText(this, wxID_ANY, "VFB refresh time: 0ms");
    sizer->Add(refresh_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    SetSizer(sizer);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { update(); });
    timer_.Start(1000);
}

// update() subtracts the stored counts as unsigned numbers, so they must not exceed the current
// ones. Clearing them keeps that true when the counters start again from zero.
void StatsWindow::resetRateHistory() {
    lastRays_ = 0;
    lastSamples_ = 0;
    lastTime_ = 0;
}

void StatsWindow::update() {
    // The stored counts and time stay untouched here, so the first update after a pause gives
    // actual rates averaged over the whole gap.
    if (!IsShown() || !rendering_) return;
    Freeze();
    const std::uint64_t previousRays = lastRays_, previousSamples = lastSamples_;
    const std::int64_t previousTime = lastTime_;
    const std::int64_t now = clock();
    lastTime_ = now;
    const Stats* s = stats_;
    const std::uint64_t rays = sum(s, 11), samples = sum(s, 13);
    lastRays_ = rays;
    lastSamples_ = samples;
    auto stage = [&](int k) -> std::int64_t { return s ? s->stageTime(k) : 0; };

    std::int64_t total = 0;
    // Stages 3 and 7 have no line of their own, so TOTAL can exceed the sum of the lines above it.
    for (int k = 1; k <= 7; ++k) total += stage(k);
    values_[0]->SetLabel(hms(stage(1)) + "\n" + hms(stage(2)) + "\n" + hms(stage(4)) + "\n" + hms(stage(5)) + "\n" +
                         hms(stage(6)) + "\n" + hms(total));

    values_[1]->SetLabel(formatted(sum(s, 1)) + "\n" + formatted(sum(s, 0)) + "\n" + formatted(sum(s, 4)) + "\n" +
                         formatted(sum(s, 6)) + "\n" + formatted(sum(s, 5)) + "\n" + formatted(sum(s, 7)) + "\n" +
                         formatted(sum(s, 3) + sum(s, 2)) + " (" + formatted(sum(s, 28)) + ")");

    // Subtracting as floats lets the rate go negative instead of wrapping, and the added 1 avoids
    // a division by zero. Counts of 999 and 99 give 100 * 900 / 1000 = 90.0.
    const float c25 = static_cast<float>(sum(s, 25)), c26 = static_cast<float>(sum(s, 26));
    values_[2]->SetLabel(formatted(sum(s, 15)) + "\n" + formatted(sum(s, 23)) + "\n" +
                         oneDecimal(100.0f * (c25 - c26) / (c25 + 1.0f)));

    // The comparison precedes the cast, since a clock that stepped back would otherwise give a
    // huge unsigned span.
    const std::uint64_t elapsed = now > previousTime ? static_cast<std::uint64_t>(now - previousTime) : 0;
    // No time since the previous update: no actual rate.
    const std::uint64_t raysActual = elapsed ? (rays - previousRays) * 1000 / elapsed : 0;
    const std::uint64_t samplesActual = elapsed ? (samples - previousSamples) * 1000 / elapsed : 0;
    // Averages over stages 3 to 6, in milliseconds, while the sample rate below uses stage 6
    // alone. The added 1 avoids a division by zero: 5,000,000 rays in 1,999 ms give 2,500,000 per
    // second.
    const float raysTotal =
        static_cast<float>(rays) * 1000.0f / static_cast<float>(stage(3) + stage(4) + stage(5) + stage(6) + 1);
    const float samplesTotal = static_cast<float>(samples) * 1000.0f / static_cast<float>(stage(6) + 1);
    const float perSample = samples ? static_cast<float>(rays) / static_cast<float>(samples) : 0.0f;
    values_[3]->SetLabel(formatted(s ? s->counter(14) : 0) + "\n" +
                         formatted(truncU32(raysTotal)) + "\n" + formatted(raysActual) + "\n" +
                         formatted(truncU32(samplesTotal)) + "\n" + formatted(samplesActual) +
                         "\n" + oneDecimal(perSample));
    refresh_->SetLabel(wxString::Format("VFB refresh time: %dms", refreshTime_));
    GetSizer()->Layout();
    Refresh();
    Thaw();
}

wxString StatsWindow::timesText() const { return values_[0]->GetLabel(); }
wxString StatsWindow::sceneText() const { return values_[1]->GetLabel(); }
wxString StatsWindow::cachesText() const { return values_[2]->GetLabel(); }
wxString StatsWindow::performanceText() const { return values_[3]->GetLabel(); }
wxString StatsWindow::refreshText() const { return refresh_->GetLabel(); }

DrStats::DrStats(wxWindow* parent, ICore* core) : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                           wxBORDER_NONE), timer_(this) {
    clock = processMs;
    IDistributedRender* dr = core ? core->getDistributedRender() : nullptr;
    // The lambdas hold dr as a bare pointer, so the object must stay alive for as long as this
    // source is in use.
    source_.slaveCount = [dr] { return slaveCountOf(dr); };
    source_.slaveInfo = [dr](int i, bool& active, int& time, String& address) {
        slaveInfoOf(dr, i, active, time, address);
    };
    SetMinSize(wxSize(200, -1));
    text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_NO_VSCROLL | wxBORDER_NONE);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text_, 1, wxEXPAND);
    SetSizer(sizer);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { update(); });
    timer_.Start(1000);
    // Fills the page without waiting for the first tick; clock, source_ and text_ must be set by
    // this point.
    update();
}

void DrStats::update() {
    if (!IsShown()) return;
    Freeze();
    const int n = source_.slaveCount ? source_.slaveCount() : 0;
    text_->Clear();
    // The default style persists between updates, so without this the heading would take the green
    // or red of the last server listed.
    text_->SetDefaultStyle(wxTextAttr(GetForegroundColour()));
    if (n > 0)
        text_->AppendText(wxString::Format("Distributed rendering with %d slaves:\n", n));
    else
        text_->AppendText("Distributed rendering not used");
    const std::int64_t now = clock();
    for (int i = 0; i < n; ++i) {
        bool active = false;
        int time = -1;
        String address;
        if (source_.slaveInfo) source_.slaveInfo(i, active, time, address);
        // The result time must come from the same clock as now. With now at 12,500 and a result at
        // 9,000, the age is 3,500 ms and shows as 3s.
        const wxString age = time < 0 ? wxString("---") : wxString::Format("%llds", static_cast<long long>((now - time) / 1000));
        text_->SetDefaultStyle(wxTextAttr(active ? wxColour(0, 255, 0) : wxColour(255, 0, 0)));
        text_->AppendText(wxString::Format("%d: %s [%s] last: %s\n", i + 1, active ? "OK" : "FAILED", toWx(address), age));
    }
    GetSizer()->Layout();
    Refresh();
    Thaw();
}

} // namespace Nuvela
