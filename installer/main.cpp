// Installer: the wizard that writes the plug-ins, the core library and the render node into
// the chosen host folders.
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "InstallState.h"
#include "MainWindow.h"
#include "Payload.h"
#include "SystemTests.h"
#include "win/Registry.h"

namespace {

// The install state must be filled before OnInit runs, because the window is given a reference to
// it.
class MyApp : public wxApp {
public:
    bool OnInit() override {
        // Registered before the window is built, so PNG images can already be decoded in its
        // constructor; wxImage takes ownership of the handler.
        wxImage::AddHandler(new wxPNGHandler);
        using namespace Nuvela::Installer;
        auto* window = new MainWindow(
            {installState(), systemTests(), embeddedPayload(), wxInstallerUi()});
        window->Show();
        SetTopWindow(window);
        return true;
    }
};

const char kUsage[] =
    "Usage: Installer [--help]\n"
    "The Nuvela installation wizard: a window that installs the core library, the plug-ins and the\n"
    "render node into the host folders ticked on its targets page. It takes no other arguments and\n"
    "needs a display: run it in a desktop session, or with DISPLAY naming a running X server.\n"
    "Environment:\n"
    "  NUVELA_REGISTRY          the registry store the installed host versions are read from\n"
    "  NUVELA_PROGRAM_FILES     the folder the render node goes to by default (/opt/Nuvela when unset)\n"
    "  NUVELA_INSTALLER_SYSTEM  32bit,oldwindows,nosse41: the named requirement tests fail\n";

// Looks at each argument after the program name, so the option may stand anywhere.
bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

} // namespace

// Provides the factory for MyApp but no main, which leaves the one below free to act before the
// toolkit starts.
wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    using namespace Nuvela;
    // Answered before the toolkit is started, so help works without a display.
    if (asksForHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Installer::initInstallState(Installer::installState(), Win::RegistryStore::load(Win::registryFilePath()),
                                Installer::getProgramFilesPath());
    {
        // Without a display the toolkit's own line says less than this one.
        wxLogNull quiet;
        // On failure there is nothing for wxEntryCleanup to undo. A DISPLAY that is set but empty
        // is reported as not set.
        if (!wxEntryStart(argc, argv)) {
            const char* display = std::getenv("DISPLAY");
            std::fprintf(stderr, "Installer: no display to show the installation wizard on (%s).\n%s",
                         display && *display ? "DISPLAY does not name a running X server" : "DISPLAY is not set", kUsage);
            return 1;
        }
    }
    // Stays 1 when there is no application object or OnInit refuses.
    int code = 1;
    if (wxTheApp && wxTheApp->CallOnInit()) {
        code = wxTheApp->OnRun();
        // Paired with a successful OnInit only, whereas wxEntryCleanup follows each successful
        // wxEntryStart.
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return code;
}
