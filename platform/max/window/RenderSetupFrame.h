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

#include "MaxWin.h"
#include "RenderSetupRun.h"

namespace host {

class RenderSetupRollups;

class RenderSetupFrame : public wxFrame {
public:
    // Called once from the destructor with how the window closed; the model is not touched
    // after it.
    using Closed = std::function<void(SetupChoice choice, const std::wstring& why)>;

    RenderSetupFrame(RenderSetupRollups& rollups, Closed closed);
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

private:
    bool shows(HWND dlg) const;
    void act(HWND dlg, const std::function<void()>& f);
    void playFrom(size_t next);

    RenderSetupRollups& rollups_;
    Closed closed_;
    wxScrolledWindow* column_ = nullptr;
    std::vector<wxCollapsiblePane*> panes_;
    std::vector<SetupAction> script_;
    bool scriptOk_ = true;
    bool finished_ = false;
    SetupChoice choice_ = SetupChoice::Cancel;
    std::wstring why_;
};

} // namespace host
