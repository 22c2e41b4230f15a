/*
 * Draws the installer's pictures with wx device contexts, so no image files are loaded. Each
 * picture starts as a filled 24-bit canvas, is painted through a memory DC and is then converted
 * to a wxImage. MainWindow uses the outline as its shape mask and the page images as its
 * backgrounds.
 */
#include "Artwork.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

namespace Nuvela::Installer {

namespace {

constexpr int CORNER = 14;
constexpr int SIDEBAR = 191;

wxBitmap canvas(int w, int h, const wxColour& fill) {
    wxBitmap bitmap(w, h, 24);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(fill));
    dc.Clear();
    return bitmap;
}

} // namespace

wxImage iconImage() {
    wxBitmap bitmap = canvas(64, 64, wxColour(51, 51, 51));
    {
        // The inner block destroys the DC before ConvertToImage, since wx wants a bitmap
        // deselected before other code reads it.
        wxMemoryDC dc(bitmap);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(250, 190, 25)));
        dc.DrawCircle(32, 32, 22);
        // A second disc in the background grey, 8 pixels right and 6 up, cuts the yellow one to a
        // crescent.
        dc.SetBrush(wxBrush(wxColour(51, 51, 51)));
        dc.DrawCircle(40, 26, 14);
    }
    return bitmap.ConvertToImage();
}

wxImage outlineImage() {
    wxBitmap bitmap = canvas(WINDOW_WIDTH, WINDOW_HEIGHT, *wxBLACK);
    {
        wxMemoryDC dc(bitmap);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(51, 51, 51)));
        dc.DrawRoundedRectangle(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, CORNER);
    }
    return bitmap.ConvertToImage();
}

// page indexes the step names directly, so it must be 0 to 4.
wxImage pageImage(int page) {
    static const char* const steps[] = {"Welcome", "Licence", "Requirements", "Targets", "Finish"};
    wxBitmap bitmap = canvas(WINDOW_WIDTH, WINDOW_HEIGHT, wxColour(51, 51, 51));
    {
        wxMemoryDC dc(bitmap);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(36, 36, 36)));
        dc.DrawRectangle(0, 0, SIDEBAR - 20, WINDOW_HEIGHT);
        wxFont title = dc.GetFont();
        title.SetPointSize(20);
        title.SetWeight(wxFONTWEIGHT_BOLD);
        dc.SetFont(title);
        dc.SetTextForeground(wxColour(250, 190, 25));
        dc.DrawText("Nuvela", 24, 36);
        wxFont small = title;
        small.SetPointSize(9);
        small.SetWeight(wxFONTWEIGHT_NORMAL);
        dc.SetFont(small);
        dc.SetTextForeground(wxColour(190, 190, 190));
        dc.DrawText("Renderer Installer", 24, 72);
        for (int i = 0; i < 5; ++i) {
            dc.SetTextForeground(i == page ? wxColour(250, 190, 25) : wxColour(120, 120, 120));
            // Rows are 26 pixels apart, from y = 134 for step 1 to y = 238 for step 5.
            dc.DrawText(wxString::Format("%d  %s", i + 1, steps[i]), 24, 134 + 26 * i);
        }
        dc.SetTextForeground(wxColour(190, 190, 190));
        dc.SetFont(title);
        dc.DrawText(steps[page], SIDEBAR, 60);
    }
    return bitmap.ConvertToImage();
}

} // namespace Nuvela::Installer
