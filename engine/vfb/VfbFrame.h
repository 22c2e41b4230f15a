#pragma once
// The frame buffer window: toolbar, channel choice, draw pane and the statistics notebook.
// Lives on the GUI thread; the frame buffer and callbacks of the current render are borrowed.
#include <wx/frame.h>
#include <wx/timer.h>

#include "api/ICore.h"

class wxComboBox;
class wxAuiNotebook;
class wxBoxSizer;

namespace Nuvela {

class FrameBuffer;
class CustomButton;
class DrawPane;
class StatsWindow;
class DrStats;

class VfbFrame : public wxFrame {
public:
    // Control ids.
    enum {
        ID_ERASE = 1,
        ID_TO_HOST = 3,
        ID_COPY = 4,
        ID_REFRESH = 5,
        ID_SAVE = 6,
        ID_STOP = 7,
        ID_RENDER = 8,
        ID_CHANNEL = 9,
        ID_ICON_TIMER = 10,
        ID_STATS = 11,
    };
    static constexpr int ICON_PERIOD_MS = 70;

    VfbFrame(wxWindow* parent, const IWxVfb::EnviroConfig& config, ICore* core);
    ~VfbFrame() override;

    void startRender(FrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const wxSize& available);
    void renderEnded();
    void selectChannel(int channel);
    void setZoomTitle(int up, int down);
    void copyToClipboard();
    void toggleStats();
    // Stops the timers and forgets the render's objects; before the frame is destroyed.
    void detach();

    FrameBuffer* frameBuffer() const { return frameBuffer_; }
    Abstract::VfbCallbacks* callbacks() const { return callbacks_; }
    int channel() const { return channel_; }
    bool isRendering() const { return rendering_; }
    const bool& renderingFlag() const { return rendering_; }
    int iconIndex() const { return iconIndex_; }
    const IWxVfb::EnviroConfig& config() const { return config_; }

    DrawPane* drawPane() const { return pane_; }
    StatsWindow* statsWindow() const { return stats_; }
    DrStats* drStats() const { return dr_; }
    wxAuiNotebook* notebook() const { return notebook_; }
    wxComboBox* channelCombo() const { return combo_; }
    CustomButton* button(int id) const;
    wxTimer& iconTimer() { return iconTimer_; }

    // Runs the button command of a control id (as a click does).
    void onButton(wxCommandEvent& event);
    void onIconTimer(wxTimerEvent& event);

private:
    void applyTheme(wxWindow* window);
    void onKeyUp(wxKeyEvent& event);
    void onClose(wxCloseEvent& event);
    void onCombo(wxCommandEvent& event);
    void onMenu(wxCommandEvent& event);
    void onSize(wxSizeEvent& event);
    void erase();

    IWxVfb::EnviroConfig config_;
    ICore* core_;
    int channel_ = -1;
    bool rendering_ = false;
    FrameBuffer* frameBuffer_ = nullptr;
    Abstract::VfbCallbacks* callbacks_ = nullptr;
    CustomButton* buttons_[12] = {};
    wxComboBox* combo_ = nullptr;
    DrawPane* pane_ = nullptr;
    wxAuiNotebook* notebook_ = nullptr;
    StatsWindow* stats_ = nullptr;
    DrStats* dr_ = nullptr;
    wxTimer iconTimer_;
    int iconIndex_ = 0;
    // How much hiding the statistics narrowed the frame; showing them widens it as much.
    int statsShrink_ = 0;
};

} // namespace Nuvela
