#pragma once
// The Render Setup frame: a notebook tab "Nuvela Settings" with a scrolled column of collapsible
// panes, one per rollout of the headless control model, each control mirrored by a wx control
// whose id is the control's and whose events act on the model as a user would; OK and Cancel.
// Lives on the GUI thread.
#include <functional>
#include <string>
#include <vector>

#include <wx/collpane.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "MaxWin.h"
#include "RenderSetupRun.h"
#include "RenderSetupWindow.h"

namespace host {

class RenderSetupRollups;
struct DialogItem;
struct DialogLayout;
struct DluRect;

class RenderSetupFrame : public wxFrame {
public:
    // Called once from the destructor with how the window closed; the model is not touched
    // after it.
    using Closed = std::function<void(SetupChoice choice, const std::wstring& why)>;

    RenderSetupFrame(RenderSetupRollups& rollups, Closed closed, const SetupWindowNames& names = {});
    ~RenderSetupFrame() override;

    // Shows the model again (after a user's action, the rollouts may have changed).
    void build();
    // Plays the actions one by one (each after the window shows the previous one's outcome),
    // then closes with OK (ok) or Cancel; a failing action closes it with Failed.
    void play(std::vector<SetupAction> actions, bool ok);
    // Plays one action now; false with the reason when it cannot be played.
    bool playAction(const SetupAction& action, std::wstring* why);
    // Closes the window (destroyed at the next idle time).
    void finish(SetupChoice choice, const std::wstring& why = {});

    const std::vector<wxCollapsiblePane*>& panes() const { return panes_; }
    wxScrolledWindow* column() const { return column_; }
    // How much wider than its dialog units in the font's pixels a pane's rollout is laid out.
    double widening(size_t pane) const { return pane < widenings_.size() ? widenings_[pane] : 1.0; }

private:
    // A control of the window by its rollout's dialog and its id.
    struct ControlAt {
        HWND dlg = nullptr;
        int id = 0;
    };

    // The steps of build: a pane per rollout, its group boxes, labels and controls.
    wxCollapsiblePane* addPane(size_t index);
    void addControl(wxWindow* body, HWND dlg, const DialogLayout& placed, const DialogItem& item, int& radios, double widen);
    // The width the rollouts are laid out at: the column's, inside the panes.
    int paneWidth() const;
    int columnWidth() const;
    // The widest the frame's client area may get on its screen.
    int screenWidth() const;
    // The frame's client width at which the rollouts show their texts (as far as the screen
    // allows); the present width when they do.
    int wantedClientWidth() const;
    wxWindow* makeCheckBox(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeRadioButton(wxWindow* body, HWND dlg, Window* c, bool first);
    wxWindow* makeChoice(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeSpinner(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeColorPicker(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeListBox(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeEdit(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeButton(wxWindow* body, HWND dlg, Window* c);
    wxWindow* makeText(wxWindow* body, Window* c, const DluRect& rect);
    // The control a scripted action names, shown and enabled; null with the reason when there
    // is none.
    wxWindow* actionControl(const SetupAction& action, std::wstring* why) const;
    ControlAt focused() const;
    void refocus(const ControlAt& at);

    bool shows(HWND dlg) const;
    void act(HWND dlg, const std::function<void()>& f);
    // Shows the model again once no pointer button is held (a pressed control keeps its widget).
    void rebuildLater();
    void rebuildWhenReleased();
    // Tells the rollouts what was typed into fields and spinners and not yet given.
    void commitTyped();
    // Whether the focus that leaves a field goes to Cancel (what was typed is then not given).
    bool leavingForCancel() const;
    // The wheel over a value control: the control takes it with the focus, else the column scrolls.
    void wheelOver(wxWindow* control, wxMouseEvent& e);
    void playFrom(size_t next);

    RenderSetupRollups& rollups_;
    Closed closed_;
    std::wstring caption_;
    wxScrolledWindow* column_ = nullptr;
    wxWindow* cancel_ = nullptr;
    std::vector<wxCollapsiblePane*> panes_;
    std::vector<HWND> paneDialogs_;
    std::vector<double> widenings_;
    // One per field and spinner shown: gives what was typed when it differs from what was given.
    std::vector<std::function<void()>> commits_;
    // One per spinner shown: shows the rollout's value (the window keeps its controls).
    std::vector<std::function<void()>> refreshes_;
    // What was shown last, but spinner values.
    std::wstring shape_;
    int laidOutWidth_ = 0;
    // The widest a rollout is laid out: the pane width of the frame at the screen's width.
    int widestPane_ = 0;
    wxTimer rebuildTimer_;
    bool rebuildPending_ = false;
    bool building_ = false;
    // Actions running (more than one when a box an action opened lets another control act).
    int acting_ = 0;
    double wheelRest_ = 0.0;
    std::vector<SetupAction> script_;
    bool scriptOk_ = true;
    bool finished_ = false;
    SetupChoice choice_ = SetupChoice::Cancel;
    std::wstring why_;
};

} // namespace host
