#pragma once
// Render Setup on screen: a wx window over the renderer tab's rollouts, run on the GUI thread of
// the process's wx application (the core library's, started with a display).
#include <functional>
#include <string>
#include <vector>

#include "RenderSetupRun.h"

namespace host {

class RenderSetupRollups;

// What a window of rollups is called: its caption (also the dialog's name in the reasons an
// action fails) and its tab's.
struct SetupWindowNames {
    std::wstring caption = L"Render Setup";
    std::wstring tab = L"Nuvela Settings";
};

// Whether a wx application runs a GUI event loop in this process.
bool renderSetupWindowAvailable();

// Shows the rollups in a window and waits until it closes; meanwhile what the user does acts on
// the control model on the GUI thread (the caller waits). With script, its actions are played
// on the window's controls as a user's events, then the window closes with OK (ok) or Cancel;
// an action that cannot be played closes it with Failed and the reason. When stop answers true
// (polled while the window is open), every dialog the window opened is cancelled and the window
// closes with Cancel. Call it from a thread other than the GUI thread.
SetupChoice showRenderSetupWindow(RenderSetupRollups& rollups, const std::vector<SetupAction>* script, bool ok,
                                  std::wstring* why, const std::function<bool()>& stop = {}, const SetupWindowNames& names = {});

} // namespace host
