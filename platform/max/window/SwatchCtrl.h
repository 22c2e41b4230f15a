#pragma once
// A colour swatch as the host's windows show it: its colour in a frame. A disabled swatch is
// drawn dimmed under grey hatching with a grey frame, so that it reads as unavailable whatever
// its colour. A click (or Space or Enter) on an enabled swatch asks the host's colour chooser
// for another colour (HSVDlg_Do, titled by the swatch's name); a colour chosen there is shown
// and sent as wxEVT_COLOURPICKER_CHANGED.
#include <wx/clrpicker.h>
#include <wx/control.h>

namespace host {

class SwatchCtrl : public wxControl {
public:
    SwatchCtrl(wxWindow* parent, int id, const wxColour& colour, const wxString& title);

    wxColour GetColour() const { return colour_; }
    // Shows c; sends no event.
    void SetColour(const wxColour& c);
    bool Enable(bool enable = true) override;
    bool AcceptsFocus() const override { return IsEnabled(); }

    // The colour a disabled swatch shows at a pixel that the hatching leaves: a third of the way
    // from the panel's background to the colour.
    static wxColour dimmed(const wxColour& c, const wxColour& background);
    // Whether the hatching covers pixel (x, y) of the inside of a disabled swatch.
    static bool hatched(int x, int y) { return (x + y) % 4 == 0; }

protected:
    wxSize DoGetBestSize() const override { return FromDIP(wxSize(48, 20)); }

private:
    void paint();
    void choose();

    wxColour colour_;
    wxString title_;
};

} // namespace host
