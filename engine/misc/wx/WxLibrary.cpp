#include "misc/wx/WxLibrary.h"

#include <cstdlib>

#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

#include "misc/wx/VfbApp.h"

namespace Nuvela {

namespace {
wxAppConsole* createVfbApp() { return new VfbApp; }
bool wxStarted = false;
bool socketsStarted = false;
} // namespace

bool initWxLibrary() {
    if (wxStarted) return socketsStarted;
    wxStarted = true;
    // The GUI application object needs a display; without one wx runs its console application,
    // which is enough for images and sockets.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display && *display) || (wayland && *wayland)) wxApp::SetInitializerFunction(createVfbApp);
    wxInitialize();
    wxLog::EnableLogging(false);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxICOHandler);
    wxImage::AddHandler(new wxBMPHandler);
    socketsStarted = wxSocketBase::Initialize();
    return socketsStarted;
}

void shutdownWxLibrary() {
    if (!wxStarted) return;
    wxStarted = false;
    socketsStarted = false;
    wxSocketBase::Shutdown();
    wxImage::CleanUpHandlers();
    wxUninitialize();
}

} // namespace Nuvela
