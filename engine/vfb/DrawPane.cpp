/*
 * Turns one channel of the frame buffer into a client-size bitmap at a power-of-two zoom, and
 * reads single pixels for the probe window. The wheel and fitZoom set the zoom; paintImage then
 * derives the image origin from the zoom, the client size and the scroll position. Pointer
 * positions are mapped with that stored origin, so hit tests and probe readings refer to the
 * picture last painted. Image rows count from the top here but from the bottom in the frame
 * buffer, so the row is flipped wherever the buffer is read.
 */
#include "vfb/DrawPane.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include <wx/dc.h>
#include <wx/rawbmp.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "components/frameBuffer/FrameBuffer.h"
#include "vfb/VfbFrame.h"
#include "vfb/VfbPanels.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

constexpr unsigned char MARGIN = 120;

// Clamped to [0, 1], times 255, nearest integer (ties to even).
unsigned char toByte(float v) {
    // The comparisons are ordered so that a NaN fails the first one and becomes 0. An input of 0.5
    // gives 127.5, which rounds to 128.
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<unsigned char>(_mm_cvtss_si32(_mm_set_ss(v * 255.0f)));
}

// The stamp box over an image: its extent (the bottom-right ex x ey pixels) and mask.
struct StampBox {
    Pixel extent {0, 0};
    // May be smaller than the extent; rowToBytes takes 1 for box pixels outside it.
    Bitmap<float> mask;
    bool shown = false;
};

// The shown colours of one image row (frame buffer row fy) as bytes, the stamp drawn over them.
void rowToBytes(const Rgb* colours, int shown, int ix0, int step, int fy, int w, const StampBox& stamp, unsigned char* out) {
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale255 = _mm_set1_ps(255.0f);
    // Mask rows run from the top, frame buffer rows from the bottom: with a box 20 high, fy = 19
    // is mask row 0 and fy = 0 is row 19. The value -1 means that this row has no stamp.
    const int stampRow = stamp.shown && fy < stamp.extent.y ? stamp.extent.y - 1 - fy : -1;
    for (int k = 0; k < shown; ++k, out += 3) {
        const int ix = ix0 + k * step;
        __m128 c = colours[k].m;
        if (stampRow >= 0) {
            // The box touches the right edge: with w = 640 and a box 200 wide it starts at column
            // 440, so ix = 450 is mask column 10.
            const int col = ix - (w - stamp.extent.x);
            if (col >= 0 && col < stamp.extent.x) {
                const float m = stampRow < stamp.mask.getHeight() && col < stamp.mask.getWidth() ? stamp.mask(col, stampRow) : 1.0f;
                // A mask of 1 halves the colour and a mask of 0 averages it with white: 0.4
                // becomes 0.2 or 0.7. Capping the colour at 1 first keeps bright pixels from
                // washing out the stamp.
                c = _mm_mul_ps(_mm_add_ps(_mm_min_ps(c, one), _mm_set1_ps(1.0f - m)), _mm_set1_ps(0.5f));
            }
        }
        // Clamped to [0, 1], times 255, nearest integer.
        const __m128i bytes = _mm_cvtps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(c, zero), one), scale255));
        // Four lanes are stored but only the three colour bytes go out.
        alignas(16) int b[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), bytes);
        out[0] = static_cast<unsigned char>(b[0]);
        out[1] = static_cast<unsigned char>(b[1]);
        out[2] = static_cast<unsigned char>(b[2]);
    }
}

// One client row: the margin, the image columns [cx0, cx1) from in (blocks of u x u when
// zoomed in, the first block cut at the left by firstCut columns), the margin.
void paintRow(wxNativePixelData::Iterator p, int wc, int cx0, int cx1, bool zoomedIn, int u, int firstCut, const unsigned char* in) {
    int cx = 0;
    for (; cx < cx0; ++cx, ++p) p.Red() = p.Green() = p.Blue() = MARGIN;
    if (zoomedIn) {
        // Client columns still to fill from the first block: with u = 4 and firstCut = 3 the first
        // colour covers one column, the following ones four each.
        int left = u - firstCut;
        for (; cx < cx1; ++cx, ++p) {
            p.Red() = in[0];
            p.Green() = in[1];
            p.Blue() = in[2];
            if (--left == 0) {
                in += 3;
                left = u;
            }
        }
    } else {
        for (; cx < cx1; ++cx, ++p, in += 3) {
            p.Red() = in[0];
            p.Green() = in[1];
            p.Blue() = in[2];
        }
    }
    for (; cx < wc; ++cx, ++p) p.Red() = p.Green() = p.Blue() = MARGIN;
}

} // namespace

DrawPane::DrawPane(VfbFrame* frame) : wxScrolledWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                                       wxHSCROLL | wxVSCROLL), frame_(frame) {
    // The paint covers every client pixel, so erasing the background first would only cause
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetScrollRate(SCROLL_RATE, SCROLL_RATE);
    // The whole area is repainted from the image origin; no window contents are moved.
    EnableScrolling(false, false);
    SetMinSize(wxSize(50, 50));
    Bind(wxEVT_MOUSEWHEEL, &DrawPane::onWheel, this);
    Bind(wxEVT_RIGHT_DOWN, &DrawPane::onMouse, this);
    Bind(wxEVT_RIGHT_UP, &DrawPane::onMouse, this);
    Bind(wxEVT_MOTION, &DrawPane::onMotion, this);
    Bind(wxEVT_MIDDLE_DOWN, &DrawPane::onMiddleDown, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &DrawPane::onCaptureLost, this);
    auto ignore = [](wxScrollWinEvent& event) { event.Skip(); };
    for (auto type : {wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_LINEUP,
                      wxEVT_SCROLLWIN_LINEDOWN})
        Bind(type, ignore);
}

// The probe's parent is the top-level window, not this pane, and it keeps a pointer to the pane,
// so it has to be closed here.
DrawPane::~DrawPane() { closeProbe(); }

// At zoom 2 an offset of 13 is pixel 3; at zoom -2 it is pixel 52. The right shift rounds down, so
// an offset of -1 stays at -1 and off the image, where a division would give 0. Zooming out
// multiplies because the offset may be negative.
wxPoint DrawPane::imagePoint(const wxPoint& p, int zoom) const {
    const int dx = p.x - origin_.x, dy = p.y - origin_.y;
    if (zoom >= 0) return wxPoint(dx >> zoom, dy >> zoom);
    return wxPoint(dx * (1 << -zoom), dy * (1 << -zoom));
}

bool DrawPane::isOnImage(const wxPoint& client) const {
    FrameBuffer* fb = frame_->frameBuffer();
    if (!fb) return false;
    const Pixel size = fb->getSize();
    const wxPoint i = imagePoint(client, zoom_);
    return i.x >= 0 && i.x < size.x && i.y >= 0 && i.y < size.y;
}

int DrawPane::paintImage() {
    const std::int64_t start = Win::clockMs();
    const wxSize client = GetClientSize();
    const int wc = client.x, hc = client.y;
    if (wc <= 0 || hc <= 0) return 0;
    // The bitmap is kept between paints and made anew only when the client size changes.
    if (!backing_.IsOk() || backing_.GetWidth() != wc || backing_.GetHeight() != hc) backing_.Create(wc, hc, 24);

    FrameBuffer* fb = frame_->frameBuffer();
    const Pixel size = fb ? fb->getSize() : Pixel(0, 0);
    const int w = size.x, h = size.y;
    const int u = up(), d = down();
    const int wz = static_cast<int>(static_cast<std::int64_t>(w) * u / d);
    const int hz = static_cast<int>(static_cast<std::int64_t>(h) * u / d);
    const wxPoint scrolled = CalcScrolledPosition(wxPoint(0, 0));
    // An image wider than the client is held against its edges: with wc = 800 and wz = 1000 a
    // scroll of -300 is limited to -200, leaving no gap at the right. A narrower one is centred:
    // with wz = 600 the origin is 100.
    origin_.x = std::max(std::min(wc - wz, 0), scrolled.x) + std::max(wc - wz, 0) / 2;
    origin_.y = std::max(std::min(hc - hz, 0), scrolled.y) + std::max(hc - hz, 0) / 2;

    // Visible client columns [cx0, cx1); the image columns they show are ix0 + k * step.
    const int cx0 = std::max(origin_.x, 0);
    // Rounded up when zoomed out, so that the last columns are not lost: 1001 columns at a quarter
    // take 251 client columns, the last showing image column 1000.
    int cx1 = std::min(origin_.x + (zoom_ >= 0 ? w * u : (w + d - 1) / d), wc);
    if (w == 0 || cx1 < cx0) cx1 = cx0;
    const int ix0 = cx0 < cx1 ? imagePoint(wxPoint(cx0, 0), zoom_).x : 0;
    const int ix1 = cx0 < cx1 ? imagePoint(wxPoint(cx1 - 1, 0), zoom_).x + 1 : 0;
    const int columns = ix1 - ix0;
    const int step = d;
    // Number of colours to read per row. For the 1001 columns at step 4 this is 1000 / 4 + 1 =
    // 251; zoomed in, the step is 1 and every column counts.
    const int shown = columns > 0 ? (columns - 1) / step + 1 : 0;

    const int channel = frame_->channel();
    StampBox stamp;
    stamp.shown = fb && fb->renderStamp().isActive() && fb->renderStamp().readState(stamp.extent, stamp.mask);
    rowColours_.resize(static_cast<std::size_t>(std::max(shown, 0)));
    rowBytes_.resize(static_cast<std::size_t>(std::max(shown, 0)) * 3 + 16);

    wxNativePixelData data(backing_);
    wxNativePixelData::Iterator rowStart(data);
    // Zoomed in, several client rows show the same image row, eight at zoom 3, and reuse its
    // bytes. -1 matches no valid row, so the first one is always read.
    int lastImageRow = -1;
    for (int cy = 0; cy < hc; ++cy, rowStart.OffsetY(data, 1)) {
        const int iy = imagePoint(wxPoint(0, cy), zoom_).y;
        wxNativePixelData::Iterator p = rowStart;
        if (!fb || iy < 0 || iy >= h || columns <= 0) {
            for (int cx = 0; cx < wc; ++cx, ++p) p.Red() = p.Green() = p.Blue() = MARGIN;
            continue;
        }
        if (iy != lastImageRow) {
            // The colours of the shown image columns of this row, computed once.
            lastImageRow = iy;
            const int fy = h - 1 - iy;
            fb->readDisplayPixels(Pixel(ix0, fy), shown, step, channel, rowColours_.data());
            rowToBytes(rowColours_.data(), shown, ix0, step, fy, w, stamp, rowBytes_.data());
        }
        // The cut is the part of the first block scrolled out at the left: with an origin of -6
        // and u = 4 it is 6 & 3 = 2 columns. The mask works because u is a power of two.
        paintRow(p, wc, cx0, cx1, zoom_ > 0, u, (cx0 - origin_.x) & (u - 1), rowBytes_.data());
    }
    const int elapsed = static_cast<int>(Win::clockMs() - start);
    if (frame_->statsWindow()) frame_->statsWindow()->setRefreshTime(elapsed);
    return elapsed;
}

void DrawPane::OnDraw(wxDC& dc) {
    paintImage();
    // The device context is already shifted by the scroll position; the unscrolled position of the
    // corner cancels that and puts the bitmap at the client's top left.
    if (backing_.IsOk()) dc.DrawBitmap(backing_, CalcUnscrolledPosition(wxPoint(0, 0)));
}

bool DrawPane::fitZoom(const wxSize& available) {
    FrameBuffer* fb = frame_->frameBuffer();
    const Pixel size = fb ? fb->getSize() : Pixel(0, 0);
    bool changed = false;
    // An unchanged image size keeps the zoom the user chose. lastFit_ starts at -1, so the first
    // call always fits.
    if (size.x != lastFit_.x || size.y != lastFit_.y) {
        zoom_ = 0;
        int w = size.x, h = size.y;
        const float limitX = static_cast<float>(std::max(available.x, 640) - 460);
        const float limitY = static_cast<float>(std::max(available.y, 480) - 170);
        // Halves until both sides fit: with 1920 x 1080 available the limits are 1460 and 910, so
        // 4000 x 2000 goes through 2000 x 1000 to 1000 x 500 at zoom -2. MIN_ZOOM ends the search
        // for huge images.
        while ((static_cast<float>(w) > limitX || static_cast<float>(h) > limitY) && zoom_ > MIN_ZOOM) {
            --zoom_;
            w /= 2;
            h /= 2;
        }
        // Lets a later Fit of the frame make room for the whole zoomed picture.
        SetMinClientSize(wxSize(w, h));
        lastFit_ = wxSize(size.x, size.y);
        changed = true;
    }
    updateVirtualSize();
    return changed;
}

void DrawPane::updateVirtualSize() {
    FrameBuffer* fb = frame_->frameBuffer();
    const Pixel size = fb ? fb->getSize() : Pixel(0, 0);
    SetVirtualSize(up() * (size.x / down()), up() * (size.y / down()));
    frame_->setZoomTitle(up(), down());
}

void DrawPane::scrollByPixels(int dx, int dy) {
    int start[2];
    GetViewStart(&start[0], &start[1]);
    const int delta[2] = {dx, dy};
    for (int a = 0; a < 2; ++a) {
        // Scrolling moves in units of SCROLL_RATE pixels, so the rest is carried to the next call:
        // 7 pixels scroll one unit and leave 2, and 3 more then make the second unit. Negative
        // moves carry a negative rest.
        const int total = remainder_[a] + delta[a];
        start[a] += total / SCROLL_RATE;
        remainder_[a] = total % SCROLL_RATE;
    }
    Scroll(start[0], start[1]);
}

void DrawPane::onWheel(wxMouseEvent& event) {
    const int rotation = event.GetWheelRotation();
    // The same event can come in again through the frame's handler; with the rotation cleared it
    // ends at the next check instead of zooming twice.
    event.m_wheelRotation = 0;
    if (rotation == 0) return;
    wxPoint p = event.GetPosition();
    wxWindow* source = dynamic_cast<wxWindow*>(event.GetEventObject());
    if (source && source != this) p = ScreenToClient(source->ClientToScreen(p));
    const wxPoint a = imagePoint(p, zoom_);
    event.StopPropagation();
    const int next = zoom_ + (rotation > 0 ? 1 : -1);
    if (next > MAX_ZOOM || next < MIN_ZOOM) return;
    const wxPoint b = imagePoint(p, next);
    const bool zoomOut = next < zoom_;
    zoom_ = next;
    // How far the image pixel under the pointer would slip. With the origin at 0 and the pointer
    // at x = 100, going from zoom 0 to 1 changes pixel 100 to pixel 50; the difference of 50 is
    // 100 client pixels at the new zoom, and scrolling by that brings pixel 100 back under the
    // pointer.
    const wxPoint dist = a - b;
    Freeze();
    remainder_[0] = remainder_[1] = 0;
    const int sx = dist.x * up() / down(), sy = dist.y * up() / down();
    // Scroll positions are limited by the virtual size. Zooming in must enlarge it before
    // scrolling further; zooming out scrolls first, since shrinking could limit the start position
    // before the shift is applied to it.
    if (zoomOut) {
        scrollByPixels(sx, sy);
        updateVirtualSize();
    } else {
        updateVirtualSize();
        scrollByPixels(sx, sy);
    }
    Thaw();
    Refresh();
}

void DrawPane::onMiddleDown(wxMouseEvent& event) {
    // A new drag starts without the rest of an earlier one.
    remainder_[0] = remainder_[1] = 0;
    event.Skip();
}

void DrawPane::onMouse(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    if (event.RightDown()) {
        // The capture makes the release of the right button arrive here even outside the pane, so
        // the probe does not stay open.
        if (!probe_ && isOnImage(p) && !HasCapture()) {
            probe_ = new PixelProbe(this, ClientToScreen(p));
            CaptureMouse();
        }
    } else if (event.RightUp()) {
        if (HasCapture()) ReleaseMouse();
        closeProbe();
    }
    event.Skip();
}

void DrawPane::onMotion(wxMouseEvent& event) {
    const wxPoint p = event.GetPosition();
    // Dragging left by 10 scrolls right by 10, so the image follows the pointer.
    if (event.MiddleIsDown()) scrollByPixels(lastMouse_.x - p.x, lastMouse_.y - p.y);
    if (event.RightIsDown()) {
        // Leaving the image ends the probe; coming back with the button still held does not reopen
        // it, only a new right press does.
        if (!isOnImage(p)) {
            if (HasCapture()) ReleaseMouse();
            closeProbe();
        } else if (probe_) {
            probe_->update(ClientToScreen(p));
        }
    }
    lastMouse_ = p;
    event.Skip();
}

void DrawPane::onCaptureLost(wxMouseCaptureLostEvent&) {
    if (HasCapture()) ReleaseMouse();
    closeProbe();
}

void DrawPane::closeProbe() {
    if (!probe_) return;
    // Destroy puts off the deletion until pending events are handled; the pointer is cleared at
    // once so that nothing here uses the closing window.
    probe_->Destroy();
    probe_ = nullptr;
}

DrawPane::ProbeValues DrawPane::readProbeValues(const wxPoint& client) const {
    ProbeValues v;
    v.position = imagePoint(client, zoom_);
    FrameBuffer* fb = frame_->frameBuffer();
    // Off the image only the position is filled in, and the caller gets the default colours and an
    // alpha of 0.
    if (!fb || !isOnImage(client)) return v;
    const Pixel at(v.position.x, fb->getSize().y - 1 - v.position.y);
    const int channel = frame_->channel();
    float alpha = 0.0f;
    // The two reads differ only in their fourth argument, which gives the unmapped and then the
    // mapped colour of the same pixel.
    fb->readPixels(at, 1, channel, false, false, &v.unmapped, &alpha);
    fb->readPixels(at, 1, channel, true, false, &v.mapped, &alpha);
    v.alpha = alpha;
    return v;
}

PixelProbe::PixelProbe(DrawPane* pane, const wxPoint& screen)
    : wxFrame(wxGetTopLevelParent(pane), wxID_ANY, wxEmptyString, screen + wxPoint(20, 20), wxDefaultSize,
              wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT),
      pane_(pane) {
    SetDoubleBuffered(true);
    swatch_ = new wxStaticBitmap(this, wxID_ANY, wxBitmap(wxImage(45, 27)));
    position_text_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    unmapped_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    mapped_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    mapped8_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
    auto* left = new wxBoxSizer(wxVERTICAL);
    left->Add(swatch_, 0, wxTOP, 3);
    left->Add(position_text_, 0, wxTOP, 1);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(left, 0, wxALL, 7);
    row->Add(unmapped_, 0, wxALL, 7);
    row->Add(mapped_, 0, wxALL, 7);
    row->Add(mapped8_, 0, wxALL, 7);
    // The texts must be set before the sizer fits the window, or it would be sized for empty
    // labels.
    update(screen);
    SetSizerAndFit(row);
    Bind(wxEVT_MOTION, &PixelProbe::onMotion, this);
    Show();
}

// Serves motion that lands on the probe window itself. Its position is relative to this window, so
// the window's screen position is added before the pane is asked.
void PixelProbe::onMotion(wxMouseEvent& event) {
    const wxPoint screen = event.GetPosition() + GetScreenPosition();
    // Points off the image are never read.
    if (pane_->isOnImage(pane_->ScreenToClient(screen))) update(screen);
}

void PixelProbe::update(const wxPoint& screen) {
    // Move, texts and swatch change together, without intermediate states on screen.
    Freeze();
    const wxPoint client = pane_->ScreenToClient(screen);
    position_ = screen + wxPoint(20, 20);
    Move(position_);
    const DrawPane::ProbeValues v = pane_->readProbeValues(client);
    const float a = v.alpha;
    position_text_->SetLabel(wxString::Format("Position:\n%d\n%d", v.position.x, v.position.y));
    unmapped_->SetLabel(wxString::Format("Original RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", v.unmapped.r,
                                         v.unmapped.g, v.unmapped.b, a));
    mapped_->SetLabel(
        wxString::Format("Mapped RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", v.mapped.r, v.mapped.g, v.mapped.b, a));
    const int r = toByte(v.mapped.r), g = toByte(v.mapped.g), b = toByte(v.mapped.b);
    // Alpha rounds halves up, whereas toByte rounds them to even.
    const int a8 = static_cast<int>((a > 0.0f ? (a < 1.0f ? a : 1.0f) : 0.0f) * 255.0f + 0.5f);
    mapped8_->SetLabel(wxString::Format("Mapped RGB 8-bit:\nR: %d\nG: %d\nB: %d\nA: %d", r, g, b, a8));
    wxImage swatch(45, 27);
    swatch.SetRGB(wxRect(0, 0, 45, 27), static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                  static_cast<unsigned char>(b));
    swatch_->SetBitmap(wxBitmap(swatch));
    Thaw();
}

wxString PixelProbe::positionText() const { return position_text_->GetLabel(); }
wxString PixelProbe::unmappedText() const { return unmapped_->GetLabel(); }
wxString PixelProbe::mappedText() const { return mapped_->GetLabel(); }
wxString PixelProbe::mapped8Text() const { return mapped8_->GetLabel(); }

} // namespace Nuvela
