#pragma once
// Themed controls of the frame buffer window: the flat toolbar button with a 1-pixel bevel and
// the notebook's tab art, both coloured from the host's configuration.
#include <wx/aui/tabart.h>
#include <wx/image.h>
#include <wx/window.h>

#include "api/ICore.h"

class wxStaticBitmap;
class wxStaticText;

namespace Nuvela {

inline wxColour vfbColour(const unsigned char (&c)[3]) { return wxColour(c[0], c[1], c[2]); }

class CustomButton : public wxWindow {
public:
    CustomButton(wxWindow* parent, const IWxVfb::EnviroConfig& config, wxWindowID id, const wxString& label,
                 const wxImage& icon, const wxImage& disabledIcon);

    void setDisabled(bool disabled);
    bool isDisabled() const { return disabled_; }
    bool isPressed() const { return pressed_; }
    wxStaticBitmap* iconChild() const { return icon_; }
    wxStaticText* labelChild() const { return label_; }
    // The bevel colours of the last paint: light (left and top) and dark (right and bottom).
    wxColour paintedLight() const { return paintedLight_; }
    wxColour paintedDark() const { return paintedDark_; }

private:
    void onPress(wxMouseEvent& event);
    void onRelease(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);
    void onPaint(wxPaintEvent& event);
    void setFace(const wxColour& colour);

    IWxVfb::EnviroConfig config_;
    wxStaticBitmap* icon_ = nullptr;
    wxStaticText* label_ = nullptr;
    wxBitmap normalIcon_;
    wxBitmap disabledIcon_;
    bool pressed_ = false;
    bool disabled_ = false;
    wxColour paintedLight_;
    wxColour paintedDark_;
};

class MyNotebookStyle : public wxAuiSimpleTabArt {
public:
    explicit MyNotebookStyle(const IWxVfb::EnviroConfig& config);
    wxAuiTabArt* Clone() override;
    void DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect, int closeButtonState,
                 wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) override;

private:
    IWxVfb::EnviroConfig config_;
};

} // namespace Nuvela
