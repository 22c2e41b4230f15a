/*
 * Draws a flat button and the notebook's tabs in the host's colours. A button's icon and label are
 * child windows, so mouse handlers sit on all of them and lead to one pressed state kept by the
 * button. A press captures the mouse, and the release, wherever it happens, ends the pressed look
 * and decides whether the parent gets a wxEVT_BUTTON. Colours are read from a stored copy of the
 * configuration at each change of face and each paint.
 */
#include "vfb/CustomButton.h"

#include <wx/aui/auibook.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace Nuvela {

CustomButton::CustomButton(wxWindow* parent, const IWxVfb::EnviroConfig& config, wxWindowID id,
                           const wxString& label, const wxImage& icon, const wxImage& disabledIcon)
    : wxWindow(parent, id), config_(config) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    if (icon.IsOk()) {
        normalIcon_ = wxBitmap(icon);
        // Without a usable disabled picture the normal one serves both states, so setDisabled can
        // switch without a check.
        disabledIcon_ = disabledIcon.IsOk() ? wxBitmap(disabledIcon) : normalIcon_;
        icon_ = new wxStaticBitmap(this, wxID_ANY, normalIcon_);
        sizer->Add(icon_, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 2);
    }
    if (!label.empty()) {
        label_ = new wxStaticText(this, wxID_ANY, label);
        sizer->Add(label_, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 2);
    }
    SetSizerAndFit(sizer);
    // Mouse events do not travel from a child to its parent, so a click on the icon or label would
    // be lost if only the button were bound. Absent children are null and skipped.
    for (wxWindow* w : {static_cast<wxWindow*>(this), static_cast<wxWindow*>(icon_), static_cast<wxWindow*>(label_)}) {
        if (!w) continue;
        w->Bind(wxEVT_LEFT_DOWN, &CustomButton::onPress, this);
        w->Bind(wxEVT_LEFT_UP, &CustomButton::onRelease, this);
    }
    Bind(wxEVT_PAINT, &CustomButton::onPaint, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CustomButton::onCaptureLost, this);
}

void CustomButton::setDisabled(bool disabled) {
    disabled_ = disabled;
    if (icon_) icon_->SetBitmap(disabled ? disabledIcon_ : normalIcon_);
}

void CustomButton::setFace(const wxColour& colour) {
    SetBackgroundColour(colour);
    if (label_) label_->SetBackgroundColour(colour);
    if (icon_) icon_->SetBackgroundColour(colour);
    Refresh();
}

void CustomButton::onPress(wxMouseEvent&) {
    if (disabled_) return;
    setFace(vfbColour(config_.highlightColour));
    pressed_ = true;
    // With the capture, the release arrives here even when the pointer has left the button.
    if (!HasCapture()) CaptureMouse();
    Refresh();
}

void CustomButton::onRelease(wxMouseEvent& event) {
    if (!pressed_) return;
    if (HasCapture()) ReleaseMouse();
    // The position is in the coordinates of the window that received the event.
    wxWindow* source = dynamic_cast<wxWindow*>(event.GetEventObject());
    wxPoint p = event.GetPosition();
    // With the label at (30, 6), a release at (5, 4) inside it becomes (35, 10) on the button.
    if (source && source != this) p = ScreenToClient(source->ClientToScreen(p));
    const wxSize size = GetSize();
    // Reset before the command is sent, so a handler that opens a modal dialog does not leave the
    // button drawn as pressed.
    pressed_ = false;
    setFace(vfbColour(config_.backgroundColour));
    // Dragging off the button before letting go cancels the click: at a width of 73, x = 72 still
    // counts and 73 does not.
    if (p.x >= 0 && p.x < size.x && p.y >= 0 && p.y < size.y) {
        wxCommandEvent command(wxEVT_BUTTON, GetId());
        command.SetEventObject(this);
        GetParent()->GetEventHandler()->ProcessEvent(command);
    }
}

void CustomButton::onCaptureLost(wxMouseCaptureLostEvent&) {
    if (HasCapture()) ReleaseMouse();
    pressed_ = false;
    setFace(vfbColour(config_.backgroundColour));
}

void CustomButton::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    const int w = size.x, h = size.y;
    wxColour light = vfbColour(config_.bevelLightColour), dark = vfbColour(config_.bevelDarkColour);
    // Dark at the top and left makes the button look sunken.
    if (pressed_) std::swap(light, dark);
    paintedLight_ = light;
    paintedDark_ = dark;
    dc.SetPen(wxPen(light, 1, wxPENSTYLE_SOLID));
    dc.DrawLine(0, 0, 0, h);
    dc.DrawLine(0, 0, w - 1, 0);
    dc.SetPen(wxPen(dark, 1, wxPENSTYLE_SOLID));
    dc.DrawLine(w - 1, 0, w - 1, h);
    // DrawLine leaves out its end point, hence the ends at w and h. Starting at 1 keeps the
    // bottom-left corner in the first colour.
    dc.DrawLine(1, h - 1, w, h - 1);
}

MyNotebookStyle::MyNotebookStyle(const IWxVfb::EnviroConfig& config) : config_(config) {
    SetColour(vfbColour(config.backgroundColour));
    SetActiveColour(vfbColour(config.highlightColour));
}

wxAuiTabArt* MyNotebookStyle::Clone() { return new MyNotebookStyle(config_); }

// The toolkit's simple art draws its labels in the system's caption colours whatever the device
// context says, so the tab is drawn here: at the size that art measures, in the tab colours,
// with the label in the text colour. The window's notebook has no close buttons.
void MyNotebookStyle::DrawTab(wxDC& dc, wxWindow* wnd, const wxAuiNotebookPage& page, const wxRect& inRect,
                              int, wxRect* outTabRect, wxRect* outButtonRect, int* xExtent) {
    const wxSize size = GetTabSize(dc, wnd, page.caption, page.bitmap, page.active, wxAUI_BUTTON_STATE_HIDDEN, xExtent);
    // Tabs stand on the lower edge of the strip: a tab 24 high in a strip of 30 starts 6 pixels
    // down.
    const wxRect tab(inRect.x, inRect.y + inRect.height - size.y, size.x, size.y);
    *xExtent = size.x; // side by side: these tabs have no slanted edges to overlap
    wxDCClipper clip(dc, inRect);
    dc.SetPen(*wxGREY_PEN);
    dc.SetBrush(page.active ? m_selectedBkBrush : m_normalBkBrush);
    dc.DrawRectangle(tab);
    dc.SetFont(page.active ? m_selectedFont : m_normalFont);
    wxCoord textWidth = 0, textHeight = 0;
    dc.GetTextExtent(page.caption, &textWidth, &textHeight);
    dc.SetTextForeground(vfbColour(config_.textColour));
    dc.DrawText(page.caption, tab.x + (tab.width - textWidth) / 2, tab.y + (tab.height - textHeight) / 2);
    *outTabRect = tab;
    *outButtonRect = wxRect();
}

} // namespace Nuvela
