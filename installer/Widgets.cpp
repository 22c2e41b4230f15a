/*
 * Draws the wizard's button and progress line by hand and sets up the scrolling panel for the
 * pages. The button turns a press and release into an ordinary wx button event for its parent,
 * holding the mouse capture in between. The progress line keeps no page number of its own but
 * reads the shared install state at each paint. Style changes for the toolkit's controls go
 * through GTK functions looked up at run time.
 */
#include "Widgets.h"

#include <dlfcn.h>

#include <type_traits>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include "InstallState.h"

namespace Nuvela::Installer {

namespace Colour {
const wxColour GREEN(40, 190, 60), RED(210, 40, 40), ORANGE(232, 170, 39), DARK_GREY(51, 51, 51),
    LIGHT_GREY(190, 190, 190), BUTTON_GREY(77, 77, 77), YELLOW(250, 190, 25), NEAR_BLACK(30, 30, 30);
}

MyButton::MyButton(wxWindow* parent, int id, const wxString& label)
    : wxWindow(parent, id, wxDefaultPosition, wxSize(62, 20), wxBORDER_NONE, "panel") {
    SetBackgroundColour(Colour::DARK_GREY);
    // Created before updateColour runs, which sets the label's background as well.
    label_ = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                              wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    label_->SetForegroundColour(Colour::NEAR_BLACK);
    updateColour();
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddStretchSpacer(1);
    sizer->AddSpacer(3);
    sizer->Add(label_, 1, wxEXPAND);
    sizer->AddSpacer(3);
    sizer->AddStretchSpacer(1);
    SetSizer(sizer);
    SetMinSize(wxSize(62, 20));
    // The label is a window of its own and mouse events do not propagate to the parent, so a press
    // on the text would be missed if only the button were bound.
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(label_)}) {
        w->Bind(wxEVT_LEFT_DOWN, &MyButton::onLeftDown, this);
        w->Bind(wxEVT_LEFT_UP, &MyButton::onLeftUp, this);
    }
    Bind(wxEVT_PAINT, &MyButton::onPaint, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &MyButton::onCaptureLost, this);
}

// Does not repaint the button: callers follow it with Refresh. The label gets the same colour
// because it covers part of the drawn shape.
void MyButton::updateColour() {
    const wxColour& fill = pressed_ ? Colour::YELLOW : Colour::BUTTON_GREY;
    red_ = fill.Red();
    green_ = fill.Green();
    blue_ = fill.Blue();
    label_->SetBackgroundColour(fill);
}

void MyButton::SetLabel(const wxString& label) {
    label_->SetLabel(label);
    Layout();
}

void MyButton::onLeftDown(wxMouseEvent&) {
    pressed_ = true;
    updateColour();
    // The capture brings the release here even when the pointer has left the button.
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void MyButton::onLeftUp(wxMouseEvent&) {
    // A release without a press, or after the capture was lost, makes no click.
    if (!pressed_) return;
    // Given up before the click is sent, so that a dialog opened by the handler can receive the
    // mouse.
    if (HasCapture()) ReleaseMouse();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // Runs the handler at once, with the button still drawn as pressed. The button must outlive
    // the call, since its members are written afterwards.
    GetParent()->GetEventHandler()->ProcessEvent(click);
    pressed_ = false;
    updateColour();
    Refresh();
}

// wxWidgets requires a window that captures the mouse to handle this event. The press is dropped
// without a click.
void MyButton::onCaptureLost(wxMouseCaptureLostEvent&) {
    pressed_ = false;
    updateColour();
    if (HasCapture()) ReleaseMouse();
    Refresh();
}

void MyButton::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(fillColour()));
    dc.DrawRoundedRectangle(wxPoint(0, 0), GetClientSize(), 4);
}

ProgressBar::ProgressBar(wxWindow* parent, const wxSize& size, const InstallState& state)
    : wxWindow(parent, wxID_ANY, wxPoint(0, 0), size, wxBORDER_NONE, "panel"), state_(state) {
    SetBackgroundColour(Colour::BUTTON_GREY);
    Bind(wxEVT_PAINT, &ProgressBar::onPaint, this);
}

// Pages count from 0, so the first already shows a share: with five pages, page 1 of a 400-pixel
// line fills 400 * 2/5 = 160. Fractions are cut off. A page change shows only after a repaint.
int ProgressBar::filledWidth() const {
    const float share = static_cast<float>(state_.page + 1) / static_cast<float>(PAGE_COUNT);
    return static_cast<int>(static_cast<float>(GetClientSize().GetWidth()) * share);
}

void ProgressBar::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Colour::YELLOW));
    dc.DrawRectangle(0, 0, filledWidth(), GetClientSize().GetHeight());
}

void compactControls(wxWindow* root) {
#ifdef __WXGTK__
    using Fn = void* (*)();
    // These two outlive the set-up below, which fills them once; each later call uses them again.
    static void* (*styleContext)(void*) = nullptr;
    static void (*addClass)(void*, const char*) = nullptr;
    // Runs on the first call only, and its result is kept: after a failure later calls do nothing.
    // The style sheet applies to the whole screen, but its rules match only below a widget
    // carrying the class added at the end.
    static const bool installed = [] {
        const auto find = [](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(RTLD_DEFAULT, name));
        };
        Fn newProvider = nullptr, defaultScreen = nullptr;
        int (*loadData)(void*, const char*, long, void*) = nullptr;
        void (*addForScreen)(void*, void*, unsigned) = nullptr;
        find(newProvider, "gtk_css_provider_new");
        find(loadData, "gtk_css_provider_load_from_data");
        find(defaultScreen, "gdk_screen_get_default");
        find(addForScreen, "gtk_style_context_add_provider_for_screen");
        find(styleContext, "gtk_widget_get_style_context");
        find(addClass, "gtk_style_context_add_class");
        // A single missing function gives up the whole set-up, so no null pointer is ever called.
        if (!newProvider || !loadData || !defaultScreen || !addForScreen || !styleContext || !addClass) return false;
        static const char css[] =
            ".nuvela-installer entry { min-height: 0; padding-top: 0; padding-bottom: 0; }"
            " .nuvela-installer checkbutton { min-height: 0; padding-top: 0; padding-bottom: 0; }";
        void* provider = newProvider();
        if (!provider || !loadData(provider, css, -1, nullptr) || !defaultScreen()) return false;
        addForScreen(defaultScreen(), provider, 600); // the priority of application styles
        return true;
    }();
    // The handle is null until the native widget exists, so root must be created before this call
    // to be styled.
    if (installed && root->GetHandle()) addClass(styleContext(root->GetHandle()), "nuvela-installer");
#else
    (void)root;
#endif
}

ContentWindow::ContentWindow(wxWindow* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL, "panel") {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    // The window owns the sizer from here on; mainSizer_ only points to it.
    SetSizer(mainSizer_);
    // This toolkit's text boxes are taller than the page's rows were drawn for: the targets
    // page scrolls vertically rather than losing its last rows.
    SetScrollRate(0, 8);
}

} // namespace Nuvela::Installer
