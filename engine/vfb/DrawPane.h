#pragma once
// The image area of the frame buffer window: paints the selected channel at one of eleven
// power-of-two zoom levels, zooms with the wheel about the pointer, pans with the middle button
// and shows the pixel probe while the right button is held.
#include <cstdint>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>

#include "math/Rgb.h"

class wxStaticText;
class wxStaticBitmap;

namespace Nuvela {

class FrameBuffer;
class VfbFrame;
class PixelProbe;

class DrawPane : public wxScrolledWindow {
public:
    static constexpr int SCROLL_RATE = 5;
    static constexpr int MIN_ZOOM = -5;
    static constexpr int MAX_ZOOM = 5;

    explicit DrawPane(VfbFrame* frame);
    ~DrawPane() override;

    // Chooses the zoom for the frame buffer's size when it changed since the last fit (true then).
    bool fitZoom(const wxSize& available);
    void updateVirtualSize();
    void scrollByPixels(int dx, int dy);
    bool isOnImage(const wxPoint& client) const;
    // The image pixel under a client point at the given zoom and the origin of the last paint;
    // rows counted from the top.
    wxPoint imagePoint(const wxPoint& client, int zoom) const;

    struct ProbeValues {
        wxPoint position; // image pixel, row from the top
        Rgb unmapped;
        Rgb mapped;
        float alpha = 0.0f;
    };
    ProbeValues readProbeValues(const wxPoint& client) const;

    // Wheel zoom about the pointer; also serves wheel events that reach the frame.
    void onWheel(wxMouseEvent& event);

    int zoom() const { return zoom_; }
    void setZoom(int zoom) { zoom_ = zoom; }
    wxPoint imageOrigin() const { return origin_; }
    // The backing bitmap of the last paint (client size, 24-bit RGB).
    const wxBitmap& backingBitmap() const { return backing_; }
    PixelProbe* probe() const { return probe_; }
    // Paints into the backing bitmap without drawing it to the screen; answers the time taken (ms).
    int paintImage();
    void closeProbe();

private:
    void OnDraw(wxDC& dc) override;
    void onMouse(wxMouseEvent& event);
    void onMotion(wxMouseEvent& event);
    void onMiddleDown(wxMouseEvent& event);
    void onCaptureLost(wxMouseCaptureLostEvent& event);

    int up() const { return 1 << (zoom_ > 0 ? zoom_ : 0); }
    int down() const { return 1 << (zoom_ < 0 ? -zoom_ : 0); }

    VfbFrame* frame_;
    int zoom_ = 0;
    wxPoint origin_{0, 0};
    wxSize lastFit_{-1, -1};
    wxPoint lastMouse_{0, 0};
    int remainder_[2] = {0, 0};
    PixelProbe* probe_ = nullptr;
    wxBitmap backing_;
    // Scratch of one image row.
    std::vector<Rgb> rowColours_;
    std::vector<unsigned char> rowBytes_;
};

class PixelProbe : public wxFrame {
public:
    PixelProbe(DrawPane* pane, const wxPoint& screen);
    void update(const wxPoint& screen);

    wxString positionText() const;
    wxString unmappedText() const;
    wxString mappedText() const;
    wxString mapped8Text() const;
    wxPoint probePosition() const { return position_; }

private:
    void onMotion(wxMouseEvent& event);

    DrawPane* pane_;
    wxPoint position_;
    wxStaticText* position_text_;
    wxStaticText* unmapped_;
    wxStaticText* mapped_;
    wxStaticText* mapped8_;
    wxStaticBitmap* swatch_;
};

} // namespace Nuvela
