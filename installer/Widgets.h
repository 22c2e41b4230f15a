#pragma once
// The wizard's own widgets: the flat button, the progress line and the content panel.
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include <string>

namespace Nuvela::Installer {

struct InstallState;
struct SystemTests;

namespace Colour {
extern const wxColour GREEN, RED, ORANGE, DARK_GREY, LIGHT_GREY, BUTTON_GREY, YELLOW, NEAR_BLACK;
}

// Control identifiers.
namespace Id {
inline constexpr int BACK = 1, NEXT = 2, CANCEL = 3, RESULT = 5, CLEAN_UP = 6, LICENCE = 7;
inline constexpr int FOLDER = 8, CHECK = 15, BROWSE = 22; // + slot
} // namespace Id

// A flat button: grey at rest, yellow while pressed; a press always ends in a click when the
// left button is released, wherever the pointer is then.
class MyButton : public wxWindow {
public:
    MyButton(wxWindow* parent, int id, const wxString& label);
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override { return label_->GetLabel(); }
    void updateColour();
    bool isPressed() const { return pressed_; }
    wxColour fillColour() const { return wxColour(red_, green_, blue_); }

private:
    void onLeftDown(wxMouseEvent& event);
    void onLeftUp(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onPaint(wxPaintEvent& event);

    wxStaticText* label_ = nullptr;
    bool pressed_ = false;
    unsigned char red_ = 0, green_ = 0, blue_ = 0;
};

// The progress line: (page + 1) fifths of its width in yellow.
class ProgressBar : public wxWindow {
public:
    ProgressBar(wxWindow* parent, const wxSize& size, const InstallState& state);
    // Width of the yellow part for the current page.
    int filledWidth() const;

private:
    void onPaint(wxPaintEvent& event);
    const InstallState& state_;
};

// The panel holding the five pages, one shown at a time.
// Makes the toolkit's text boxes and check boxes under root as compact as the pages' rows (the
// toolkit's own metrics are made for touch-sized forms); without the style functions nothing
// changes.
void compactControls(wxWindow* root);

class ContentWindow : public wxScrolledWindow {
public:
    explicit ContentWindow(wxWindow* parent);
    // Builds the pages into mainSizer, runs the system tests and may set legacyBuild;
    // legacyVariant tells whether the payload carries a separate build for older processors.
    void buildPages(InstallState& state, const SystemTests& system, const std::string& licenceText, bool legacyVariant);
    wxBoxSizer* mainSizer() const { return mainSizer_; }

private:
    wxBoxSizer* mainSizer_ = nullptr;
};

} // namespace Nuvela::Installer
