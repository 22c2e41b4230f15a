#include "wx/WxLibrary.h"

#include <cstdlib>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

#include "wx/CancelWindow.h"
#include "wx/GuiThread.h"

namespace Nuvela {

namespace {
bool wxStarted = false;
bool socketsStarted = false;
bool onGuiThread = false;

bool hasDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

// Runs on the thread where wx started.
void startUp() {
    wxLog::EnableLogging(false);
    // A failed wx check must never open a dialog inside a rendering process.
    wxSetAssertHandler(nullptr);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);
    wxImage::AddHandler(new wxBMPHandler);
    socketsStarted = wxSocketBase::Initialize();
}

void shutDown() {
    wxSocketBase::Shutdown();
    wxImage::CleanUpHandlers();
}
} // namespace

bool initWxLibrary() {
    if (wxStarted) return socketsStarted;
    wxStarted = true;
    // With a display (and no wx application of the host's own), wx starts on the library's GUI
    // thread, which runs the event loop of the frame buffer window; images and sockets are set
    // up there as well. Without a display, or when it cannot be opened, wx's console
    // application on this thread serves images and sockets.
    if (hasDisplay() && !wxAppConsole::GetInstance()) {
        if (Gui::startThread(startUp)) {
            onGuiThread = true;
            registerCancelWindow();
            return socketsStarted;
        }
    }
    wxInitialize();
    startUp();
    // A host's own wx application may run a GUI; without one the master's wait shows nothing.
    registerCancelWindow();
    return socketsStarted;
}

void shutdownWxLibrary() {
    if (!wxStarted) return;
    wxStarted = false;
    unregisterCancelWindow();
    if (onGuiThread) {
        Gui::stopThread(shutDown);
        onGuiThread = false;
    } else {
        shutDown();
        wxUninitialize();
    }
    socketsStarted = false;
}

} // namespace Nuvela
