#pragma once
// The wizard's window: a shaped borderless frame with the pages, the progress line and the
// Back, Next and Cancel buttons.
#include <wx/bitmap.h>
#include <wx/frame.h>

#include <array>
#include <string>

namespace Nuvela::Installer {

struct InstallState;
struct SystemTests;
class Payload;
class MyButton;
class ProgressBar;
class ContentWindow;

// The questions the wizard asks; tests answer them.
class InstallerUi {
public:
    virtual ~InstallerUi() = default;
    // A message box; style holds the wx button and icon flags. Answers wxOK, wxCANCEL, wxYES
    // or wxNO.
    virtual int ask(wxWindow* parent, const wxString& text, const wxString& caption, long style) = 0;
    // A folder dialog; false when cancelled.
    virtual bool chooseFolder(wxWindow* parent, const wxString& message, const wxString& start, wxString& chosen) = 0;
};

// The toolkit's message box and folder dialog.
InstallerUi& wxInstallerUi();

// Everything the window works on.
struct WizardContext {
    InstallState& state;
    const SystemTests& system;
    const Payload& payload;
    InstallerUi& ui;
};

class MainWindow : public wxFrame {
public:
    explicit MainWindow(const WizardContext& context);

    // Moves to the target page after the checks of the page being left and entered; may
    // refuse and stay.
    void setPage(int target);
    void onCommand(wxCommandEvent& event);

    ContentWindow* content() const { return content_; }
    ProgressBar* progressBar() const { return progressBar_; }
    MyButton* button(int id) const;
    // True once the window was closed by Cancel or Finish.
    bool closing() const { return closing_; }

private:
    void onMouseButton(wxMouseEvent& event);
    void onMouseMove(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onPaint(wxPaintEvent& event);
    void leavePage3();
    bool confirmFolders();
    void showResult();
    void chooseFolder(int slot);
    void closeWindow();

    WizardContext context_;
    bool dragging_ = false;
    std::array<wxBitmap, 5> pageBitmaps_;
    ProgressBar* progressBar_ = nullptr;
    ContentWindow* content_ = nullptr;
    MyButton* backButton_ = nullptr;
    MyButton* nextButton_ = nullptr;
    MyButton* cancelButton_ = nullptr;
    bool closing_ = false;
};

// The host program whose presence marks a host folder on this system.
inline constexpr const char* HOST_PROGRAM_NAME = "3dsmaxcmd";

} // namespace Nuvela::Installer
