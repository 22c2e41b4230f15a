#pragma once
// VfbApp: the library's own wx application object. With a display, wx runs its event loop on the
// library's GUI thread (GuiThread.h); otherwise the loop is never run.
#include <functional>

#include <wx/app.h>

namespace Nuvela {

class VfbApp : public wxApp {
public:
    // Runs on the GUI thread once wx has started, before the event loop; set before wx starts.
    static std::function<void()>& startHook() {
        static std::function<void()> hook;
        return hook;
    }

    bool OnInit() override {
        // The loop outlives every window: windows come and go with the core objects.
        SetExitOnFrameDelete(false);
        if (startHook()) startHook()();
        return true;
    }
};

} // namespace Nuvela
