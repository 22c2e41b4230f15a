#include "core/Stats.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <new>
#include <sstream>
#include <string>

#include "api/Logger.h"
#include "api/Settings.h"
#include "misc/Exception.h"
#include "misc/SettingIds.h"
#include "misc/WinApi.h"
#include "win/Clock.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

constexpr std::size_t BLOCK_ALIGN = 64;

std::uint64_t loadRelaxed(std::uint64_t& v) {
    return std::atomic_ref<std::uint64_t>(v).load(std::memory_order_relaxed);
}

String floatText(float v, int precision = 0) {
    std::ostringstream out;
    if (precision > 0) out.precision(precision);
    out << v;
    return Str::fromNarrow(out.str());
}

// Processor name from the registry, blank runs reduced to one blank, at most 511 bytes.
const std::string& processorName() {
    static const std::string name = [] {
        String value;
        if (!WinApi::readRegistryString(Win::RegistryRoot::LocalMachine,
                                        "HARDWARE/DESCRIPTION/System/CentralProcessor/0",
                                        "ProcessorNameString", value))
            return std::string();
        std::string narrow = value.toNarrow(), out;
        for (char c : narrow) {
            if (c == ' ' && !out.empty() && out.back() == ' ') continue;
            out += c;
        }
        if (out.size() > 511) out.resize(511);
        return out;
    }();
    return name;
}

// Computer name (at most 15 characters), "[---]" when it is empty or cannot be read.
const std::string& computerName() {
    static const std::string name = [] {
        char buffer[256] = {};
        if (gethostname(buffer, sizeof(buffer) - 1) != 0) return std::string("[---]");
        std::string s(buffer);
        if (s.size() > 15) s.resize(15);
        return s.empty() ? std::string("[---]") : s;
    }();
    return name;
}

// Text of a token expansion inside a file name: no path separators, no colons.
String forFile(const String& text) {
    String out;
    for (wchar_t c : text) {
        if (c == L'/' || c == L'\\') c = L'_';
        else if (c == L':') c = L'-';
        out += c;
    }
    return out;
}

} // namespace

Stats::Stats() : Stats(static_cast<int>(Win::logicalProcessorCount())) {}

Stats::Stats(int blockCount) : blockCount_(std::max(1, blockCount)) {
    std::size_t count = static_cast<std::size_t>(blockCount_) * COUNTERS_PER_BLOCK;
    blocks_ = static_cast<std::uint64_t*>(::operator new[](count * sizeof(std::uint64_t), std::align_val_t(BLOCK_ALIGN)));
    std::fill(blocks_, blocks_ + count, 0);
    view_.blocks = blocks_;
    view_.blockSize = COUNTERS_PER_BLOCK;
    view_.blockCount = blockCount_;
    stageStart_ = nowMs();
    reset();
}

std::int64_t Stats::nowMs() const { return Win::clockMs(); }

Stats::~Stats() { ::operator delete[](blocks_, std::align_val_t(BLOCK_ALIGN)); }

std::uint64_t* Stats::slot(int thread, int index) const {
    return blocks_ + static_cast<std::size_t>(thread) * COUNTERS_PER_BLOCK + index;
}

void Stats::setStage(int stage) {
    if (stage_ >= 0 && stage_ < STAGE_COUNT) stageTimes_[stage_] = stageTime(stage_);
    stage_ = stage;
    stageStart_ = nowMs();
}

int Stats::stageTime(int stage) const {
    if (stage == stage_) return static_cast<int>(nowMs() - stageStart_);
    if (stage < 0 || stage >= STAGE_COUNT) return 0;
    return stageTimes_[stage];
}

std::uint64_t Stats::counter(int index) const {
    if (index < 0 || index >= COUNTERS_PER_BLOCK) return 0;
    std::uint64_t sum = 0;
    for (int t = 0; t < blockCount_; ++t) sum += loadRelaxed(*slot(t, index));
    return sum;
}

void Stats::reset() {
    stage_ = 0;
    std::fill(stageTimes_, stageTimes_ + STAGE_COUNT, 0);
    for (int t = 0; t < blockCount_; ++t)
        for (int i = 0; i < COUNTERS_PER_BLOCK; ++i)
            std::atomic_ref<std::uint64_t>(*slot(t, i)).store(0, std::memory_order_relaxed);
}

void Stats::add(int thread, int index, std::uint64_t n) {
    std::atomic_ref<std::uint64_t>(*slot(thread, index)).fetch_add(n, std::memory_order_relaxed);
}

void Stats::set(int index, std::uint64_t value) {
    for (int t = 1; t < blockCount_; ++t)
        std::atomic_ref<std::uint64_t>(*slot(t, index)).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(*slot(0, index)).store(value, std::memory_order_relaxed);
}

std::uint64_t Stats::get(int thread, int index) const { return loadRelaxed(*slot(thread, index)); }

std::int64_t Stats::totalRenderTimeMs() const {
    std::int64_t total = 0;
    for (int s = 1; s < STAGE_COUNT; ++s) total += stageTime(s);
    return total;
}

void Stats::logReport(Abstract::Logger& logger, const Abstract::Settings& settings) const {
    auto line = [&](const char* label, const String& value) {
        logger.log(String(label) + ": " + value, Abstract::Logger::LOG_TIMING);
    };
    auto integer = [&](const char* label, int index) { line(label, Str::fromUnsigned(counter(index))); };
    auto ratio = [&](const char* label, float num, float den) { line(label, floatText(num / den)); };

    Pixel start, end;
    settings.getImageRegion(start, end);
    float pixels = static_cast<float>((end.y - start.y) * (end.x - start.x));
    float rays = static_cast<float>(counter(STATS_TOTAL_RAYS));
    float samples = static_cast<float>(counter(STATS_SAMPLES));

    integer("Unique Primitives", STATS_PRIMITIVES);
    integer("Primitives with instancing", STATS_PRIMITIVES_INSTANCED);
    integer("Materials", STATS_MATERIALS);
    integer("Instances", STATS_INSTANCES);
    integer("Samples", STATS_SAMPLES);
    ratio("Avg samples per pixel", samples, pixels);
    ratio("Avg rays per sample", rays, samples);
    integer("Total rays", STATS_TOTAL_RAYS);
    integer("Shadow rays", STATS_SHADOW_RAYS);
    ratio("Rays/s:", rays * 1000.0f,
          static_cast<float>(stageTime(3) + stageTime(4) + stageTime(5) + stageTime(6) + 1));
    ratio("Samples/s", samples * 1000.0f, static_cast<float>(stageTime(6) + 1));

    auto solverLines = [&](int kind) {
        switch (kind) {
        case 0: case 1: case 4: break;
        case 2: integer("Photons in Photon Map", 27); break;
        case 3:
            integer("HDCache records", STATS_HD_RECORDS);
            integer("HDCache records added during viz", STATS_HD_RECORDS_PREVIEW);
            integer("HDCache intepolations", STATS_HD_LOOKUPS);
            integer("HDCache rejected intepolations", STATS_HD_REJECTED);
            break;
        case 5: {
            float attempted = static_cast<float>(counter(STATS_IC_INTERPOLATIONS));
            integer("IC records", STATS_IC_RECORDS);
            integer("IC records added during rendering", STATS_IC_RECORDS_RENDERING);
            integer("IC interpolations attempted", STATS_IC_INTERPOLATIONS);
            ratio("IC avg records reported per interpolation", static_cast<float>(counter(STATS_IC_REPORTED)), attempted);
            ratio("IC avg records really used per interpolation", static_cast<float>(counter(STATS_IC_USED)), attempted);
            integer("IC rejected records", STATS_IC_REJECTED);
            break;
        }
        default: NUVELA_STOP("core/Stats", 68);
        }
    };
    int primary = settings.get(SettingId::GI_PRIMARY_SOLVER).getInt();
    int secondary = settings.get(SettingId::GI_SECONDARY_SOLVER).getInt();
    solverLines(primary);
    if (secondary != primary) solverLines(secondary);
}

String Stats::formatRenderStamp(const String& format, bool forFileName) const {
    String result;
    const int n = format.size();
    for (int i = 0; i < n; ++i) {
        wchar_t c = format[i];
        if (c != L'%') {
            result += c;
            continue;
        }
        if (++i >= n) return forFileName ? String() : String(STAMP_ERROR);
        wchar_t t = format[i];
        wchar_t sub = 0;
        if (t == L'p' || t == L's') {
            if (++i >= n) return forFileName ? String() : String(STAMP_ERROR);
            sub = format[i];
        }
        String value;
        bool known = true;
        if (t == L'b') {
            value = String(__DATE__);
        } else if (t == L'c') {
            value = Str::fromNarrow(processorName());
        } else if (t == L'd') {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::ostringstream out;
            out << local.tm_year + 1900 << '-' << local.tm_mon + 1 << '-' << local.tm_mday << '/' << local.tm_hour
                << ':' << local.tm_min << ':' << local.tm_sec;
            value = Str::fromNarrow(out.str());
        } else if (t == L'f') {
            value = paths_.sceneFile;
        } else if (t == L'i') {
            value = Str::fromNarrow(computerName());
        } else if (t == L'n') {
            value = paths_.frame;
        } else if (t == L'p' && sub == L'p') {
            value = Str::fromUnsigned(counter(STATS_PASSES));
        } else if (t == L'p' && sub == L'r') {
            float rate = static_cast<float>(counter(STATS_TOTAL_RAYS)) * 1000.0f /
                         static_cast<float>(stageTime(3) + stageTime(4) + stageTime(5) + stageTime(6) + 1);
            value = Str::getFormatted(static_cast<std::uint64_t>(rate));
        } else if (t == L'p' && sub == L's') {
            std::uint64_t samples = counter(STATS_SAMPLES);
            value = samples == 0 ? String("-")
                                 : floatText(static_cast<float>(counter(STATS_TOTAL_RAYS)) / static_cast<float>(samples), 2);
        } else if (t == L'p' && sub == L't') {
            std::int64_t seconds = totalRenderTimeMs() / 1000;
            const char* sep = forFileName ? "-" : ":";
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%lld%s%02d%s%02d", static_cast<long long>(seconds / 3600), sep,
                          static_cast<int>(seconds / 60 % 60), sep, static_cast<int>(seconds % 60));
            value = String(buffer);
        } else if (t == L's' && sub == L'i') {
            value = Str::getFormatted(counter(STATS_PRIMITIVES_INSTANCED));
        } else if (t == L's' && sub == L'l') {
            value = Str::getFormatted(counter(STATS_LIGHTS));
        } else if (t == L's' && sub == L'o') {
            value = Str::getFormatted(counter(STATS_INSTANCES));
        } else if (t == L's' && sub == L'p') {
            value = Str::getFormatted(counter(STATS_PORTALS));
        } else if (t == L's' && sub == L'u') {
            value = Str::getFormatted(counter(STATS_PRIMITIVES));
        } else {
            known = false;
        }
        if (!known) return forFileName ? String() : String(STAMP_ERROR);
        result += forFileName ? forFile(value) : value;
    }
    if (result.empty()) result = String(" ");
    return result;
}

String Stats::takeTransferCounters() {
    String text;
    for (int index = STATS_TOTAL_RAYS; index <= STATS_PASSES; ++index) {
        std::uint64_t sum = 0;
        for (int t = 0; t < blockCount_; ++t)
            sum += std::atomic_ref<std::uint64_t>(*slot(t, index)).exchange(0, std::memory_order_relaxed);
        text += Str::fromUnsigned(sum) + " ";
    }
    return text;
}

void Stats::addTransferCounters(const String& text) {
    std::istringstream in(text.toNarrow());
    for (int index = STATS_TOTAL_RAYS; index <= STATS_PASSES; ++index) {
        long long value = 0;
        if (!(in >> value)) break;
        add(0, index, static_cast<std::uint64_t>(value));
    }
}

} // namespace Nuvela
