/*
 * Runs the wizard in a borderless, shaped frame and handles its clicks, dragging and painting. The
 * constructor lays out the frame, builds the pages, binds the events and then shows the first page
 * through setPage. Back and Next also go through setPage, which saves and checks the page being
 * left, checks the target and only then stores the new page number. Entering the last page
 * performs the install. State, payload, system tests and dialogs arrive through WizardContext.
 */
#include "MainWindow.h"

#include <sys/stat.h>

#include <stdexcept>

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/icon.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/region.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "Artwork.h"
#include "InstallRun.h"
#include "InstallState.h"
#include "Payload.h"
#include "SystemTests.h"
#include "Widgets.h"

namespace Nuvela::Installer {

namespace {

// The grab point of a window drag, in window coordinates.
wxPoint dragGrab(0, 0);

class WxInstallerUi final : public InstallerUi {
public:
    int ask(wxWindow* parent, const wxString& text, const wxString& caption, long style) override {
        return wxMessageBox(text, caption, style, parent);
    }
    bool chooseFolder(wxWindow* parent, const wxString& message, const wxString& start, wxString& chosen) override {
        wxDirDialog dialog(parent, message, start, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
        // On cancel, chosen is left as it was.
        if (dialog.ShowModal() != wxID_OK) return false;
        chosen = dialog.GetPath();
        return true;
    }
};

// Any stat failure counts as lacking the program, including a folder that does not exist or cannot
// be searched.
bool hostFolderLacksProgram(const std::wstring& folder) {
    const wxString path = wxString(folder) + "/" + HOST_PROGRAM_NAME;
    struct stat st;
    return ::stat(path.utf8_str(), &st) != 0;
}

std::string licenceText(const Payload& payload) {
    const PayloadFile f = payload.file(Res::LICENCE);
    return f.found ? std::string(reinterpret_cast<const char*>(f.data), f.size) : std::string();
}

} // namespace

InstallerUi& wxInstallerUi() {
    static WxInstallerUi ui;
    return ui;
}

MainWindow::MainWindow(const WizardContext& context)
    : wxFrame(nullptr, wxID_ANY, "Nuvela Renderer Installer", wxDefaultPosition, wxSize(WINDOW_WIDTH, WINDOW_HEIGHT),
              wxFRAME_SHAPED | wxBORDER_NONE),
      context_(context) {
    wxImage outline;
    wxImage icon;
    {
        wxLogNull quiet;
        icon = iconImage();
        // The backgrounds are drawn once here, so onPaint only has to copy the one for the current
        // page.
        for (int p = 0; p < PAGE_COUNT; ++p) pageBitmaps_[p] = wxBitmap(pageImage(p));
        outline = outlineImage();
    }
    wxIcon windowIcon;
    windowIcon.CopyFromBitmap(wxBitmap(icon));
    SetIcon(windowIcon);
    // Pixels that are exactly black (tolerance 0) are left out of the window's shape, which gives
    // it the rounded corners.
    SetShape(wxRegion(wxBitmap(outline), *wxBLACK, 0));

    const wxRect screen = wxDisplay(0u).GetGeometry();
    // Centred across, with its middle a third of the way down: on a 1920 by 1080 screen the corner
    // lands at x = 960 - 300 = 660, y = 360 - 200 = 160.
    Move(screen.GetWidth() / 2 - WINDOW_WIDTH / 2, screen.GetHeight() / 3 - WINDOW_HEIGHT / 2);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer(1);
    backButton_ = new MyButton(this, Id::BACK, "Back");
    nextButton_ = new MyButton(this, Id::NEXT, "Next");
    cancelButton_ = new MyButton(this, Id::CANCEL, "Cancel");
    for (MyButton* b : {backButton_, nextButton_, cancelButton_}) buttons->Add(b, 0, wxLEFT, 13);

    progressBar_ = new ProgressBar(this, wxSize(-1, 2), context_.state);
    content_ = new ContentWindow(this);
    auto* contentSizer = new wxBoxSizer(wxHORIZONTAL);
    contentSizer->Add(content_, 1, wxEXPAND);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(114);
    column->Add(progressBar_, 0, wxEXPAND);
    column->AddSpacer(20);
    column->Add(contentSizer, 1, wxEXPAND);
    column->AddSpacer(20);
    column->Add(buttons, 0, wxEXPAND);
    column->AddSpacer(20);

    auto* outer = new wxBoxSizer(wxHORIZONTAL);
    // Matches SIDEBAR in the artwork, so the controls line up with the painted page title. The
    // content is left with 600 - 191 - 30 = 379 pixels.
    outer->AddSpacer(191);
    outer->Add(column, 1, wxEXPAND);
    outer->AddSpacer(30);
    SetSizer(outer);
    SetSize(wxSize(WINDOW_WIDTH, WINDOW_HEIGHT));
    // Must come before buildPages, which measures the content window.
    Layout();

    content_->buildPages(context_.state, context_.system, licenceText(context_.payload), hasLegacyVariant(context_.payload));

    // wx passes command events up from child to parent, so these handlers also receive clicks on
    // the controls inside the pages.
    Bind(wxEVT_BUTTON, &MainWindow::onCommand, this);
    Bind(wxEVT_CHECKBOX, &MainWindow::onCommand, this);
    Bind(wxEVT_LEFT_DOWN, &MainWindow::onMouseButton, this);
    Bind(wxEVT_LEFT_UP, &MainWindow::onMouseButton, this);
    Bind(wxEVT_MOTION, &MainWindow::onMouseMove, this);
    Bind(wxEVT_PAINT, &MainWindow::onPaint, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MainWindow::onCaptureLost, this);

    // Hides all pages but the current one; until this call the sizer holds all five as visible.
    setPage(context_.state.page);
}

MyButton* MainWindow::button(int id) const {
    switch (id) {
    case Id::BACK: return backButton_;
    case Id::NEXT: return nextButton_;
    case Id::CANCEL: return cancelButton_;
    default: return nullptr;
    }
}

void MainWindow::closeWindow() {
    closing_ = true;
    Close(true);
}

void MainWindow::onCommand(wxCommandEvent& event) {
    const int id = event.GetId();
    InstallState& state = context_.state;
    if (id == Id::BACK) {
        setPage(state.page - 1);
    } else if (id == Id::NEXT) {
        setPage(state.page + 1);
    } else if (id == Id::CANCEL) {
        // On the last page this button reads "Finish" and the install has already run, so it
        // closes without asking.
        if (state.page == PAGE_COUNT - 1 ||
            context_.ui.ask(this, "Really cancel the installation?", "Confirmation", wxYES_NO | wxICON_QUESTION) ==
                wxYES)
            closeWindow();
    } else if (id == Id::CLEAN_UP) {
        state.cleanUp = event.IsChecked();
    } else if (id == Id::LICENCE) {
        state.licenceAccepted = event.IsChecked();
    } else if (id >= Id::BROWSE && id < Id::BROWSE + SLOT_COUNT) {
        chooseFolder(id - Id::BROWSE);
    }
}

// Copies the ticks and folder texts from the controls into the state, which runInstall reads. It
// relies on targetsPage having made both controls for every slot.
void MainWindow::leavePage3() {
    InstallState& state = context_.state;
    for (int s = 0; s < SLOT_COUNT; ++s) {
        auto* check = wxDynamicCast(FindWindow(Id::CHECK + s), wxCheckBox);
        auto* folder = wxDynamicCast(FindWindow(Id::FOLDER + s), wxTextCtrl);
        state.install[s] = check->GetValue();
        state.folders[s] = folder->GetValue().ToStdWstring();
    }
}

bool MainWindow::confirmFolders() {
    const InstallState& state = context_.state;
    wxString years;
    // Only ticked host slots are checked; the server and unpack targets are not expected to hold
    // the host program.
    for (int s = 0; s < MAX_SLOT_COUNT; ++s) {
        if (!state.install[s] || !hostFolderLacksProgram(state.folders[s])) continue;
        if (!years.empty()) years += ", ";
        years += wxString::Format("%d", FIRST_YEAR + s);
    }
    if (years.empty()) return true;
    const wxString text = "Folders selected for installation of version " + years + " do not appear to contain " +
                          HOST_PROGRAM_NAME + ". Continue anyway?";
    return context_.ui.ask(this, text, "Warning", wxOK | wxCANCEL | wxICON_EXCLAMATION) == wxOK;
}

void MainWindow::setPage(int target) {
    InstallState& state = context_.state;
    // Applies to Back as well as Next. Declining the warning returns before anything else changes,
    // so the user stays on the page with the edits kept.
    if (state.page == 3) {
        leavePage3();
        if (!confirmFolders()) return;
    }
    // All buttons are shown first and each case hides what it does not want, so nothing hidden for
    // the previous page stays hidden.
    backButton_->Show();
    nextButton_->Show();
    cancelButton_->Show();
    switch (target) {
    case 0: backButton_->Hide(); break;
    case 1: break;
    case 2:
        // Returning before state.page is set keeps the licence page in view; the requirements
        // question below works the same way.
        if (!state.licenceAccepted) {
            context_.ui.ask(this, "You must accept the licence terms to continue.", "Licence", wxOK | wxICON_INFORMATION);
            return;
        }
        break;
    case 3:
        if (!meetsMinimalRequirements(context_.system) &&
            context_.ui.ask(this,
                            "Your system does not meet the minimal requirements. Nuvela Renderer will probably not "
                            "work. Continue anyway?",
                            "Warning", wxOK | wxCANCEL) != wxOK)
            return;
        break;
    case 4:
        // Runs the whole install and returns when it is done. Back and Next are then hidden, so
        // the wizard offers no way to start it again.
        showResult();
        nextButton_->Hide();
        backButton_->Hide();
        cancelButton_->SetLabel("Finish");
        break;
    // Back is hidden on page 0 and Next on page 4, so the buttons cannot lead here.
    default: throw std::logic_error("STOP src/MainWindow 212");
    }
    state.page = target;
    wxSizer* pages = content_->mainSizer();
    // An item's index in the sizer is its page number, as buildPages added them in order.
    for (std::size_t i = 0; i < pages->GetItemCount(); ++i) pages->Hide(i);
    pages->Show(static_cast<std::size_t>(state.page));
    content_->Scroll(0, 0);
    // The scroll range is worked out again after the page switch, because the pages differ in
    // height.
    content_->FitInside();
    content_->Layout();
    Layout();
    // Repaints the background with the new step highlighted; onPaint reads state.page, so this
    // follows its change.
    Refresh(true);
}

void MainWindow::showResult() {
    wxBusyCursor busy;
    prepareResult(context_.state, context_.payload, context_.system);
    auto* box = wxDynamicCast(FindWindow(Id::RESULT), wxTextCtrl);
    const ResultText result = resultText(context_.state);
    if (result.failed) {
        // The colour first: a multi-line box keeps the colour its text was set with.
        box->SetForegroundColour(Colour::RED);
        box->SetDefaultStyle(wxTextAttr(Colour::RED));
        box->SetValue(wxString(result.text));
    } else {
        box->SetScrollbar(wxVERTICAL, 0, 0, 0, true);
    }
}

void MainWindow::chooseFolder(int slot) {
    wxString chosen;
    if (!context_.ui.chooseFolder(this, "Choose the ROOT directory", wxString(context_.state.folders[slot]), chosen))
        return;
    // State and controls are changed together: leavePage3 later copies the controls over the
    // state, so a folder set only in the state would be lost.
    context_.state.folders[slot] = chosen.ToStdWstring();
    wxDynamicCast(FindWindow(Id::CHECK + slot), wxCheckBox)->SetValue(true);
    wxDynamicCast(FindWindow(Id::FOLDER + slot), wxTextCtrl)->SetValue(chosen);
    Refresh();
}

void MainWindow::onMouseButton(wxMouseEvent& event) {
    if (event.LeftDown()) {
        dragging_ = true;
        // With the mouse captured, movement and the button release still arrive when the pointer
        // leaves the window.
        CaptureMouse();
    } else if (event.LeftUp() && dragging_) {
        dragging_ = false;
        // The capture may already be gone, and wx does not allow releasing a mouse that is not
        // held.
        if (HasCapture()) ReleaseMouse();
    }
}

void MainWindow::onMouseMove(wxMouseEvent& event) {
    if (!dragging_) {
        // Recorded on each move without a drag, so the grab point is the last position seen before
        // the press.
        dragGrab = event.GetPosition();
        return;
    }
    // Positions are relative to the window. Grabbed at (50, 20) with the pointer now at (57, 18),
    // the window moves by (7, -2), which puts the pointer back over the grab point.
    SetPosition(GetPosition() + event.GetPosition() - dragGrab);
}

// wx requires a window that captures the mouse to handle this event. The capture is already lost,
// so only the flag is cleared.
void MainWindow::onCaptureLost(wxMouseCaptureLostEvent&) { dragging_ = false; }

void MainWindow::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.DrawBitmap(pageBitmaps_[context_.state.page], 0, 0, false);
}

} // namespace Nuvela::Installer
