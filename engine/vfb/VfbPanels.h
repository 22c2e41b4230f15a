#pragma once
// The notebook pages of the frame buffer window: render statistics and the state of the
// distributed-rendering servers, each polled once a second.
#include <cstdint>
#include <functional>

#include <wx/timer.h>
#include <wx/window.h>

#include "api/ICore.h"

class wxStaticText;
class wxTextCtrl;

namespace Nuvela {

class Stats;

class StatsWindow : public wxWindow {
public:
    StatsWindow(wxWindow* parent, ICore* core, const bool& rendering);

    void update();
    void resetRateHistory();
    void setRefreshTime(int ms) { refreshTime_ = ms; }
    int refreshTime() const { return refreshTime_; }

    wxString timesText() const;
    wxString sceneText() const;
    wxString cachesText() const;
    wxString performanceText() const;
    wxString refreshText() const;
    wxTimer& timer() { return timer_; }
    // The process clock (ms) the panel reads; tests replace it.
    std::function<std::int64_t()> clock;

private:
    Stats* stats_;
    const bool& rendering_;
    wxTimer timer_;
    wxStaticText* values_[4];
    wxStaticText* refresh_;
    std::uint64_t lastRays_ = 0;
    std::uint64_t lastSamples_ = 0;
    std::int64_t lastTime_ = 0;
    int refreshTime_ = 0;
};

class DrStats : public wxWindow {
public:
    // The servers as the panel reads them: count and, per index, active flag, time of the last
    // result (process clock ms, negative: none) and address.
    struct Source {
        std::function<int()> slaveCount;
        std::function<void(int, bool&, int&, String&)> slaveInfo;
    };

    DrStats(wxWindow* parent, ICore* core);

    void update();
    void setSource(Source source) { source_ = std::move(source); }
    wxTextCtrl* textControl() const { return text_; }
    wxTimer& timer() { return timer_; }
    std::function<std::int64_t()> clock;

private:
    Source source_;
    wxTextCtrl* text_;
    wxTimer timer_;
};

} // namespace Nuvela
