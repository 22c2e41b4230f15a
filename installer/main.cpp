// Installer: the wizard that writes the plug-ins, the core library and the render node into
// the chosen host folders.
#include <wx/app.h>
#include <wx/image.h>

#include "InstallState.h"
#include "MainWindow.h"
#include "Payload.h"
#include "SystemTests.h"
#include "win/Registry.h"

namespace {

class MyApp : public wxApp {
public:
    bool OnInit() override {
        wxImage::AddHandler(new wxPNGHandler);
        using namespace Nuvela::Installer;
        auto* window = new MainWindow(
            {installState(), systemTests(), embeddedPayload(), wxInstallerUi()});
        window->Show();
        SetTopWindow(window);
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    using namespace Nuvela;
    Installer::initInstallState(Installer::installState(), Win::RegistryStore::load(Win::registryFilePath()),
                                Installer::getProgramFilesPath());
    return wxEntry(argc, argv);
}
