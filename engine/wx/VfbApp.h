#pragma once
// VfbApp: the library's own wx application object. With a display, wx runs its event loop on the
// library's GUI thread (GuiThread.h); otherwise the loop is never run.
#include <functional>

#include <wx/app.h>

namespace Nuvela {

class VfbApp : public wxApp {
public:
    // Runs on the GUI thread once wx's event loop runs (so that windows and dialogs can be shown
    // the moment it answers); set before wx starts.
    static std::function<void()>& startHook() {
        static std::function<void()> hook;
        return hook;
    }

    bool OnInit() override {
        // The loop outlives every window: windows come and go with the core objects.
        SetExitOnFrameDelete(false);
        CallAfter([] {
            if (startHook()) startHook()();
        });
        return true;
    }
};

} // namespace Nuvela
