// The five pages of the wizard and the requirement tests shown on the third.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "InstallRun.h"
#include "InstallState.h"
#include "MainWindow.h"
#include "SystemTests.h"
#include "Widgets.h"

namespace Nuvela::Installer {

namespace {

wxStaticText* text(wxWindow* parent, const wxString& label) { return new wxStaticText(parent, wxID_ANY, label); }

// A paragraph wrapped to the page's width (room kept for a scroll bar).
wxStaticText* paragraph(wxWindow* parent, const wxString& label, int width) {
    wxStaticText* t = text(parent, label);
    // Wrap puts line breaks into the label once, for this width: a page 379 pixels wide wraps at
    // 363. A later resize does not wrap it again.
    t->Wrap(width - 16);
    return t;
}

wxBoxSizer* welcomePage(wxWindow* p, int width) {
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(paragraph(p, "Welcome to the Nuvela Renderer Alpha v6.1 installer.", width), 0, wxEXPAND);
    page->AddSpacer(10);
    page->Add(paragraph(p,
                        "WARNING: This is an old development build, which is slower, less stable, and is missing a "
                        "lot of features compared to the latest, commercial release. You can get the latest "
                        "version, including free trial, at our homepage.",
                        width),
              0, wxEXPAND);
    page->AddSpacer(10);
    page->AddStretchSpacer(2);
    return page;
}

// The licence box takes the page's height less the heading, its spacer and the box that accepts
// it, so that the accepting box stays in view.
wxBoxSizer* licencePage(wxWindow* p, const InstallState& state, const std::string& licence, int width, int height) {
    auto* page = new wxBoxSizer(wxVERTICAL);
    wxStaticText* heading = paragraph(p, "To continue, you must agree to the terms of Nuvela Licence:", width);
    page->Add(heading, 0, wxEXPAND);
    page->AddSpacer(10);
    // The licence must be UTF-8, since FromUTF8 gives an empty string for invalid bytes. The
    // length is passed along, so the text needs no terminating zero.
    auto* box = new wxTextCtrl(p, wxID_ANY, wxString::FromUTF8(licence.data(), licence.size()), wxDefaultPosition,
                               wxSize(200, 200), wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    box->SetBackgroundColour(wxColour(40, 40, 40));
    box->SetForegroundColour(Colour::LIGHT_GREY);
    auto* accept = new wxCheckBox(p, Id::LICENCE, "I accept the terms and conditions");
    accept->SetValue(state.licenceAccepted);
    // With a height of 200, a check box of 24 and a heading of 20, the licence box gets 200 - 24 -
    // 20 - 10 = 146. The lower bound of 0 matters because wx reads a size of -1 as "use the
    // default".
    const wxSize fit(box->GetSize().GetWidth(),
                     std::max(0, height - accept->GetBestSize().GetHeight() - heading->GetBestSize().GetHeight() - 10));
    // Replaces the 200 by 200 given at construction, which the sizer would otherwise keep as the
    // least size and so push the check box down on a short page.
    box->SetMinSize(fit);
    box->SetSize(fit);
    page->Add(box, 2, wxEXPAND);
    page->Add(accept, 0);
    page->AddStretchSpacer(1);
    return page;
}

// Does more than show results: it sets state.legacyBuild, which installForMax later reads to
// choose the files. The tests run once, while the window is being built, and not when the page is
// shown. A legacyBuild that is already true stays true.
wxBoxSizer* requirementsPage(wxWindow* p, InstallState& state, const SystemTests& system, int width, bool legacyVariant) {
    auto* page = new wxBoxSizer(wxVERTICAL);
    page->Add(text(p, "Hardware and software requirements:"), 0);
    bool failed = false;
    // noColour tells how grave a "NO" is: red for a test that fails the requirements, orange for
    // one that only selects the legacy build.
    const auto row = [&](const char* label, bool pass, const wxColour& noColour) {
        auto* r = new wxBoxSizer(wxHORIZONTAL);
        r->Add(text(p, label), 0);
        wxStaticText* result = text(p, pass ? "OK" : "NO");
        result->SetForegroundColour(pass ? Colour::GREEN : noColour);
        r->Add(result, 0);
        page->Add(r, 0, wxEXPAND);
    };
    const bool is64 = system.is64BitWindows();
    row("64bit operating system: ", is64, Colour::RED);
    failed |= !is64;
    const bool vista = system.isWindowsVistaOrNewer();
    row("Windows Vista or newer: ", vista, Colour::RED);
    failed |= !vista;
    const bool sse41 = system.hasSse41();
    row("SSE4.1-enabled CPU: ", sse41, Colour::ORANGE);
    // A missing SSE4.1 leaves failed alone, so it does not count against the minimal requirements.
    if (!sse41) state.legacyBuild = true;

    wxStaticText* verdict;
    // The order of the cases matters, as a failed system also ends with legacyBuild set. A 64-bit
    // Vista machine without SSE4.1 passes the first test and reaches the legacy cases, where
    // legacyVariant decides between the green and the orange text.
    if (failed) {
        verdict = text(p, "Your system does not meet the minimal requirements to run Nuvela Renderer. You can "
                          "still attempt to install it, but will probably not work");
        verdict->SetForegroundColour(Colour::RED);
        // A system that fails gets the legacy files even when its processor has SSE4.1.
        state.legacyBuild = true;
    } else if (state.legacyBuild && !legacyVariant) {
        // Both variants are the same build: nothing slower is installed.
        verdict = text(p, "Your system can run Nuvela. Your CPU does not support the SSE 4.1 instruction set; this "
                          "build runs on every processor, so it will be installed as it is.");
        verdict->SetForegroundColour(Colour::GREEN);
    } else if (state.legacyBuild) {
        verdict = text(p, "Your system can run Nuvela, but because your CPU does not support SSE 4.1 instruction "
                          "set a 10-20% slower legacy build will be installed.");
        verdict->SetForegroundColour(Colour::ORANGE);
    } else {
        verdict = text(p, "Your system can run the full-speed version of Nuvela.");
        verdict->SetForegroundColour(Colour::GREEN);
    }
    // Wrapped here and not through paragraph(), because the wording is chosen only in the branches
    // above.
    verdict->Wrap(width - 16);
    page->Add(verdict, 0, wxEXPAND);
    return page;
}

wxBoxSizer* targetsPage(wxWindow* p, const InstallState& state) {
    auto* page = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    // Of the three columns (check box, folder, Browse) only the folder field takes up spare width.
    grid->AddGrowableCol(1);
    for (int s = 0; s < SLOT_COUNT; ++s) {
        // Slot 2 gives "3ds max 2013"; the two slots after the host versions have fixed names.
        const wxString label = s < MAX_SLOT_COUNT ? wxString::Format("3ds max %d", FIRST_YEAR + s)
                               : s == SERVER_SLOT ? wxString("DR Server")
                                                  : wxString("Just unpack");
        // Control ids are a base plus the slot number. MainWindow finds the controls again by the
        // same sum, so each id range must have room for SLOT_COUNT values.
        auto* check = new wxCheckBox(p, Id::CHECK + s, label);
        check->SetValue(state.install[s]);
        grid->Add(check, 0, wxALIGN_CENTER_VERTICAL);
        // The state only supplies the first text. Typed changes stay in the control until
        // MainWindow::leavePage3 copies them back.
        auto* folder = new wxTextCtrl(p, Id::FOLDER + s, wxString(state.folders[s]), wxDefaultPosition,
                                      wxDefaultSize, wxBORDER_SIMPLE);
        folder->SetBackgroundColour(Colour::DARK_GREY);
        folder->SetForegroundColour(Colour::LIGHT_GREY);
        wxFont font = folder->GetFont();
        font.SetPointSize(font.GetPointSize() - 2);
        folder->SetFont(font);
        grid->Add(folder, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
        grid->Add(new MyButton(p, Id::BROWSE + s, "Browse"), 0, wxEXPAND | wxLEFT, 5);
        // Three spacers fill one whole grid row and so make a 5 pixel gap between slots; the last
        // slot needs none.
        if (s < SLOT_COUNT - 1)
            for (int i = 0; i < 3; ++i) grid->AddSpacer(5);
    }
    page->Add(grid, 1, wxEXPAND);
    page->Add(new wxCheckBox(p, Id::CLEAN_UP, "Clean up previous versions"), 0);
    return page;
}

wxBoxSizer* resultPage(wxWindow* p) {
    auto* page = new wxBoxSizer(wxVERTICAL);
    // The box starts with the success text, and MainWindow::showResult replaces it only when the
    // run logged errors.
    auto* box = new wxTextCtrl(p, Id::RESULT, wxString(SUCCESS_TEXT), wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_READONLY | wxBORDER_NONE);
    box->SetForegroundColour(Colour::GREEN);
    box->SetBackgroundColour(Colour::DARK_GREY);
    // The whole page: at its natural height of one line the box would hide the error log.
    page->Add(box, 1, wxEXPAND);
    return page;
}

} // namespace

// Creates all five pages at once in one sizer. The order of the Add calls is the page numbering,
// because MainWindow::setPage shows a page by its sizer index. Call it once: a second call would
// append five more pages.
void ContentWindow::buildPages(InstallState& state, const SystemTests& system, const std::string& licenceText,
                               bool legacyVariant) {
    // The window must have its final size by now, as the wrapping and the height of the licence
    // box are worked out from it.
    const wxSize size = GetSize();
    SetBackgroundColour(Colour::DARK_GREY);
    SetForegroundColour(Colour::LIGHT_GREY);
    compactControls(this);
    mainSizer_->Add(welcomePage(this, size.GetWidth()), 1, wxEXPAND);
    mainSizer_->Add(licencePage(this, state, licenceText, size.GetWidth(), size.GetHeight()), 1, wxEXPAND);
    mainSizer_->Add(requirementsPage(this, state, system, size.GetWidth(), legacyVariant), 1, wxEXPAND);
    mainSizer_->Add(targetsPage(this, state), 1, wxEXPAND);
    mainSizer_->Add(resultPage(this), 1, wxEXPAND);
}

} // namespace Nuvela::Installer
