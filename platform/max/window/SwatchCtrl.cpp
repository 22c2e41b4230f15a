/*
 * Keeps one colour and paints it from the current enabled and focus state, so whatever alters any
 * of these calls Refresh and leaves the drawing to the next paint event. Mouse and key handlers
 * test IsEnabled and then go through choose(), the one path that sends an event; SetColour changes
 * the same field silently.
 */
#include "window/SwatchCtrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "HostDialogs.h"

namespace host {

// wxWANTS_CHARS lets Enter reach the key handler below; a dialog would otherwise use it for its
// own navigation.
SwatchCtrl::SwatchCtrl(wxWindow* parent, int id, const wxColour& colour, const wxString& title)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS), colour_(colour), title_(title) {
    // wxAutoBufferedPaintDC in paint() requires this style, and paint() therefore has to fill the
    // whole background itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
        if (IsEnabled()) choose();
    });
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (IsEnabled()) SetFocus();
        e.Skip();
    });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        if (IsEnabled() && (key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER)) {
            choose();
        } else {
            // Other keys, Tab among them, must pass on, or the focus could not leave by keyboard.
            e.Skip();
        }
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
}

void SwatchCtrl::SetColour(const wxColour& c) {
    colour_ = c;
    Refresh();
}

bool SwatchCtrl::Enable(bool enable) {
    const bool changed = wxControl::Enable(enable);
    Refresh();
    return changed;
}

// Weights each channel 1:2 towards the background; the added 1 rounds to nearest. Channel 255 over
// 240 gives (255 + 480 + 1) / 3 = 245.
wxColour SwatchCtrl::dimmed(const wxColour& c, const wxColour& background) {
    const auto third = [](unsigned char a, unsigned char b) { return static_cast<unsigned char>((a + 2 * b + 1) / 3); };
    return wxColour(third(c.Red(), background.Red()), third(c.Green(), background.Green()), third(c.Blue(), background.Blue()));
}

void SwatchCtrl::paint() {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    const wxColour background = GetParent() ? GetParent()->GetBackgroundColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
    const bool on = IsEnabled();
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    // The frame: dark when the swatch can be used, grey when it cannot.
    wxRect frame(0, 0, size.x, size.y);
    dc.SetPen(wxPen(on ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW).ChangeLightness(60) : grey));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(frame);
    const wxRect inside = wxRect(frame).Deflate(2);
    // A swatch too small for an interior keeps just its frame.
    if (inside.IsEmpty()) return;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(on ? colour_ : dimmed(colour_, background)));
    dc.DrawRectangle(inside);
    if (!on) {
        // Diagonal hatching in the grey of disabled text, one pixel in four.
        dc.SetPen(wxPen(grey));
        // GetBottom and GetRight name the last pixel inside, hence the + 1.
        for (int y = inside.y; y < inside.GetBottom() + 1; ++y) {
            for (int x = inside.x; x < inside.GetRight() + 1; ++x) {
                if (hatched(x - inside.x, y - inside.y)) dc.DrawPoint(x, y);
            }
        }
    } else if (HasFocus()) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT), 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxRect(frame).Deflate(1));
    }
}

void SwatchCtrl::choose() {
    COLORREF chosen = RGB(colour_.Red(), colour_.Green(), colour_.Blue());
    if (!HSVDlg_Do(nullptr, &chosen, title_.wc_str())) return;
    // Stored before the event goes out, so a handler calling GetColour sees the new colour; a
    // cancelled chooser has already returned with nothing changed.
    colour_ = wxColour(GetRValue(chosen), GetGValue(chosen), GetBValue(chosen));
    Refresh();
    wxColourPickerEvent e(this, GetId(), colour_);
    ProcessWindowEvent(e);
}

} // namespace host
