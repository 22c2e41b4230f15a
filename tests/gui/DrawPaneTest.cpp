// The draw pane: backing-bitmap pixels against the lookup-table formula, zoom and pan driven by
// pointer input, and the pixel probe.
#include "GuiSupport.h"

#include <cmath>

#include <wx/rawbmp.h>
#include <wx/uiaction.h>

#include "vfb/DrawPane.h"

namespace Nuvela::Testing {
namespace {

// Known linear colours are written into a frame buffer, painted by the pane, and the backing
// bitmap is compared with colours worked out independently here. The fixture's colour function
// defines the image, tableColour maps a value to display bytes, and expected joins the two while
// flipping the row, since the buffer counts rows from the bottom and the bitmap from the top.
// After changing the zoom, tests call updateVirtualSize and then paintImage before they read
// pixels. Pointer input is either simulated through the system, with pauses for the event loop, or
// sent to the pane as hand-built events.
struct Bytes {
    int r, g, b;
    bool operator==(const Bytes& o) const { return r == o.r && g == o.g && b == o.b; }
};
// Lets gtest print the three channel values when a comparison fails, instead of the raw memory of
// the struct.
std::ostream& operator<<(std::ostream& os, const Bytes& c) { return os << c.r << "," << c.g << "," << c.b; }

const Bytes MARGIN{120, 120, 120};

int byteOf(float v) { return static_cast<int>(std::lrint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// The display colour of a linear value through the mapping's table: per component the entry
// at the nearest integer to the square root of the scaled matrix row times (v, 1).
Bytes tableColour(const FrameBuffer& fb, const Rgb& v) {
    const ColorMappingLut& lut = fb.colorMapping()->lut;
    int out[3];
    for (int j = 0; j < 3; ++j) {
        const float* row = lut.scaledMatrix[j];
        // The fourth entry of the row is a constant offset, the product with the 1 in (v, 1).
        const float dot = row[0] * v.r + row[1] * v.g + row[2] * v.b + row[3];
        // A negative sum becomes 0 before the root, which would otherwise be NaN. A sum of 10000
        // selects entry 100; anything beyond the table uses entry 31999.
        const long index = std::clamp(std::lround(std::sqrt(std::max(dot, 0.0f))), 0L, 31999L);
        out[j] = byteOf(lut.table[static_cast<std::size_t>(index)]);
    }
    return {out[0], out[1], out[2]};
}

class DrawPaneTest : public WindowTest {
protected:
    // Not owned: keep stores the buffer in the base fixture, which frees it only after the core
    // and its window are gone.
    FrameBuffer* fb = nullptr;

    // A w x h image whose pixel (x, y) (row 0 at the bottom) is colour(x, y), weight 1, alpha 1.
    void makeImage(int w, int h, std::vector<FrameBufferPass> passes = {}) {
        fb = keep(makeFrameBuffer(w, h, std::move(passes)));
        // One value for each pass, the same grey everywhere, so a pass channel can be checked at
        // any pixel.
        std::vector<Rgb> passValues(fb->passCount(), Rgb(0.3f, 0.3f, 0.3f));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                fb->addSample(Vector2(x + 0.5f, y + 0.5f), colour(x, y), 1.0f, passValues.data());
    }
    // Red depends only on the column and green only on the row, so a shift or flip in either
    // direction changes the expected bytes.
    static Rgb colour(int x, int y) { return Rgb(0.01f * x, 0.02f * y, 0.3f + 0.001f * (x + y)); }

    DrawPane* pane() { return frame()->drawPane(); }
    static Bytes pixel(const wxBitmap& bitmap, int x, int y) {
        // The pixel accessor wants a non-const bitmap; the cast is for reading only.
        wxNativePixelData data(const_cast<wxBitmap&>(bitmap));
        wxNativePixelData::Iterator p(data);
        p.MoveTo(data, x, y);
        return {p.Red(), p.Green(), p.Blue()};
    }
    // Image pixel (ix, iy from the top) as the pane should show it.
    Bytes expected(int ix, int iy) { return tableColour(*fb, colour(ix, fb->getSize().y - 1 - iy)); }
};

TEST_F(DrawPaneTest, CentredImageWithMarginAtEveryZoom) {
    makeImage(40, 30);
    show(fb);
    settle();
    for (int zoom : {0, 2, -2}) {
        SCOPED_TRACE(zoom);
        onGui([&] {
            pane()->setZoom(zoom);
            pane()->updateVirtualSize();
            pane()->paintImage();
            const wxBitmap& bitmap = pane()->backingBitmap();
            const wxSize client = pane()->GetClientSize();
            ASSERT_EQ(bitmap.GetWidth(), client.x);
            // The zoom level is an exponent: 2 enlarges 4 times and -2 shows every fourth pixel.
            // For 40 x 30 this gives 160 x 120 and, with integer division, 10 x 7.
            const int up = zoom > 0 ? 1 << zoom : 1, down = zoom < 0 ? 1 << -zoom : 1;
            const int wz = 40 * up / down, hz = 30 * up / down;
            // The centring formula below holds only while the scaled image is smaller than the
            // pane in both directions.
            ASSERT_GT(client.x, wz);
            ASSERT_GT(client.y, hz);
            const wxPoint origin((client.x - wz) / 2, (client.y - hz) / 2);
            EXPECT_EQ(pane()->imageOrigin(), origin);
            int mismatches = 0;
            for (int cy = 0; cy < client.y; ++cy) {
                for (int cx = 0; cx < client.x; ++cx) {
                    const int dx = cx - origin.x, dy = cy - origin.y;
                    Bytes want = MARGIN;
                    // A client pixel shows its image pixel when that lies in the image.
                    const int ix = zoom >= 0 ? dx / up : dx * down, iy = zoom >= 0 ? dy / up : dy * down;
                    // The signs are tested on dx and dy because division cuts towards zero: -1 / 4
                    // is 0 and would count as the first column. At zoom -2 the row dy = 7 still
                    // maps to image row 28, so it shows image although hz is 7.
                    if (dx >= 0 && dy >= 0 && ix < 40 && iy < 30) want = expected(ix, iy);
                    // All mismatches are counted but only the first four are printed, so a wrong
                    // offset does not flood the log.
                    if (!(pixel(bitmap, cx, cy) == want) && ++mismatches < 5)
                        ADD_FAILURE() << "client " << cx << "," << cy << " shows " << pixel(bitmap, cx, cy)
                                      << " want " << want;
                }
            }
            EXPECT_EQ(mismatches, 0);
        });
    }
}

TEST_F(DrawPaneTest, AlphaShowsGreyAndUnmappedPassesTheirMean) {
    makeImage(8, 6, {{String("Raw"), true, false}});
    show(fb);
    onGui([&] {
        // Painting comes before the origin is read, so the origin belongs to the layout whose
        // pixels are checked.
        const wxPoint o = [&] {
            pane()->paintImage();
            return pane()->imageOrigin();
        }();
        frame()->selectChannel(-2);
        pane()->paintImage();
        // The alpha sum is divided by the weight plus a tiny term; here that is 0.999999, which
        // still rounds to 255.
        const int grey = byteOf(1.0f / (1e-6f + 1.0f));
        EXPECT_EQ(pixel(pane()->backingBitmap(), o.x + 3, o.y + 2), (Bytes{grey, grey, grey}));
        frame()->selectChannel(0);
        pane()->paintImage();
        EXPECT_EQ(pixel(pane()->backingBitmap(), o.x + 3, o.y + 2), (Bytes{byteOf(0.3f), byteOf(0.3f), byteOf(0.3f)}));
    });
}

// At resolution multiplier 2 a pixel's cells are looked up in the table one by one and the
// looked-up values averaged by weight: a dark and a bright cell do not show the bright mean's
// colour. A second pixel has one cell only (the others carry no weight).
TEST_F(DrawPaneTest, MappedChannelsAverageTheirCellsAfterTheTable) {
    fb = keep(makeFrameBuffer(4, 3, {}, 2));
    const Rgb dark(0.02f, 0.01f, 0.0f), bright(0.9f, 0.6f, 0.3f);
    // With multiplier 2, position 1.25 lies at 2.5 in cell units and so falls in cell 2.
    fb->addSample(Vector2(1.25f, 1.25f), dark, 1.0f, nullptr);   // cell (2, 2)
    fb->addSample(Vector2(1.75f, 1.25f), bright, 1.0f, nullptr); // cell (3, 2)
    fb->addSample(Vector2(1.75f, 1.75f), bright, 1.0f, nullptr); // cell (3, 3)
    fb->addSample(Vector2(2.25f, 1.25f), dark, 1.0f, nullptr);   // pixel (2, 1), one cell
    show(fb);
    onGui([&] {
        pane()->paintImage();
        const wxPoint o = pane()->imageOrigin();
        const ColorMappingLut& lut = fb->colorMapping()->lut;
        const Rgb d = lut.lookup(dark), b = lut.lookup(bright);
        // One dark and two bright samples lie in three separate cells of equal weight, so the mean
        // is (d + 2b) / 3, taken after the lookup.
        const Bytes mixed{byteOf((d.r + 2.0f * b.r) / 3.0f), byteOf((d.g + 2.0f * b.g) / 3.0f),
                          byteOf((d.b + 2.0f * b.b) / 3.0f)};
        ASSERT_NE(mixed, tableColour(*fb, Rgb((dark.r + 2.0f * bright.r) / 3.0f, (dark.g + 2.0f * bright.g) / 3.0f,
                                                         (dark.b + 2.0f * bright.b) / 3.0f))) << "the fixture tells the two apart";
        // Frame-buffer row 1 of 3 is image row 1 from the top.
        EXPECT_EQ(pixel(pane()->backingBitmap(), o.x + 1, o.y + 1), mixed);
        // The three empty cells of this pixel must not darken it: the result is the plain dark
        // colour, not a quarter of it.
        EXPECT_EQ(pixel(pane()->backingBitmap(), o.x + 2, o.y + 1), tableColour(*fb, dark));
    });
}

TEST_F(DrawPaneTest, RenderStampBlendsInItsBand) {
    makeImage(260, 40);
    fb->applyRenderStamp("Nuvela %fw", true);
    show(fb);
    onGui([&] {
        pane()->paintImage();
        const wxPoint o = pane()->imageOrigin();
        Pixel extent;
        Bitmap<float> mask;
        ASSERT_TRUE(fb->renderStamp().readState(extent, mask));
        int checked = 0, blended = 0;
        for (int fy = 0; fy < 40; ++fy) {
            for (int x = 0; x < 260; ++x) {
                const int iy = 39 - fy;
                Rgb c = fb->colorMapping()->lut.lookup(colour(x, fy));
                // The band sits in the bottom right corner. Columns are measured from its left
                // edge, and the mask's row 0 is its top, so the buffer row is flipped within the
                // band.
                const int col = x - (260 - extent.x), row = extent.y - 1 - fy;
                Bytes want = tableColour(*fb, colour(x, fy));
                if (fy < extent.y && col >= 0 && col < extent.x) {
                    const float m = mask(col, row);
                    // The colour, capped at 1, is averaged with the inverted mask: 0.4 becomes 0.2
                    // where the mask is 1 and 0.7 where it is 0.
                    want = {byteOf((std::min(c.r, 1.0f) + (1.0f - m)) * 0.5f), byteOf((std::min(c.g, 1.0f) + (1.0f - m)) * 0.5f),
                            byteOf((std::min(c.b, 1.0f) + (1.0f - m)) * 0.5f)};
                    blended += m < 0.5f;
                }
                EXPECT_EQ(pixel(pane()->backingBitmap(), o.x + x, o.y + iy), want) << x << "," << fy;
                ++checked;
            }
        }
        // Guards against an empty mask, with which the loop would pass without testing any glyph.
        EXPECT_GT(blended, 20) << "glyph pixels in the band";
    });
}

// With the image filling the pane (no centring), at every level.
TEST_F(DrawPaneTest, WheelZoomKeepsThePixelUnderThePointer) {
    makeImage(1600, 1200);
    show(fb);
    settle(100);
    wxPoint screen, client;
    onGui([&] {
        pane()->paintImage();
        const wxPoint o = pane()->imageOrigin();
        // The window opens this large image at half size; the numbers below depend on that level.
        EXPECT_EQ(pane()->zoom(), -1);
        // An offset from the image corner of (301, 207) at half size is image pixel (602, 414).
        client = o + wxPoint(301, 207);
        screen = pane()->ClientToScreen(client);
        // The real pointer is moved too, so that the system position and the position in the
        // hand-built wheel events agree.
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
    });
    settle(100);
    auto wheel = [&](int rotation) {
        onGui([&] {
            const wxPoint at = pane()->ScreenToClient(wxGetMousePosition());
            EXPECT_EQ(at, client);
            wxMouseEvent e(wxEVT_MOUSEWHEEL);
            e.SetPosition(at);
            e.SetEventObject(pane());
            e.m_wheelRotation = rotation;
            // A rotation of 120 with this delta is one notch, which changes the zoom by one level.
            e.m_wheelDelta = 120;
            pane()->GetEventHandler()->ProcessEvent(e);
            pane()->paintImage();
        });
    };
    wxPoint under;
    onGui([&] { under = pane()->imagePoint(client, pane()->zoom()); });
    EXPECT_EQ(under, wxPoint(602, 414));
    // Three notches in and three out: the level runs from -1 up to 2 and back to -1.
    for (int rotation : {120, 120, 120, -120, -120, -120}) {
        wheel(rotation);
        onGui([&] {
            const int zoom = pane()->zoom();
            const wxPoint now = pane()->imagePoint(client, zoom);
            // Exact up to the scroll unit (under 5 screen pixels) of this step.
            const int slack = zoom >= 0 ? (4 >> zoom) + 1 : 4 << -zoom;
            // The slack is in image pixels: at zoom 2 it is (4 >> 2) + 1 = 2, at zoom -1 it is 4
            // << 1 = 8.
            EXPECT_LE(std::abs(now.x - under.x), slack) << "zoom " << zoom;
            EXPECT_LE(std::abs(now.y - under.y), slack) << "zoom " << zoom;
            // Each step is compared with the one before it, because the rounding to scroll units
            // may add up over several steps.
            under = now;
        });
    }
    onGui([&] { EXPECT_EQ(pane()->zoom(), -1); });
    // The whole round trip may be off by 8 image pixels, which are 4 screen pixels at half size.
    EXPECT_LE(std::abs(under.x - 602), 8);
    EXPECT_LE(std::abs(under.y - 414), 8);
}

TEST_F(DrawPaneTest, WheelAtTheLimitsChangesNothing) {
    makeImage(8, 6);
    show(fb);
    onGui([&] {
        // At each end the wheel is turned further outwards: forwards at 5, backwards at -5.
        for (int zoom : {5, -5}) {
            pane()->setZoom(zoom);
            pane()->updateVirtualSize();
            wxMouseEvent e(wxEVT_MOUSEWHEEL);
            e.m_wheelRotation = zoom > 0 ? 120 : -120;
            pane()->GetEventHandler()->ProcessEvent(e);
            EXPECT_EQ(pane()->zoom(), zoom);
            EXPECT_EQ(e.GetWheelRotation(), 0) << "the rotation is taken out of the event";
        }
    });
}

TEST_F(DrawPaneTest, MiddleDragPansTheImage) {
    makeImage(300, 200);
    show(fb);
    settle(100);
    int startX = 0, startY = 0;
    wxPoint screen;
    onGui([&] {
        pane()->setZoom(2);
        pane()->updateVirtualSize();
        // Scroll takes scroll units, not pixels. Starting away from the corner leaves room to pan.
        pane()->Scroll(40, 40);
        // Read back instead of assumed, since the window may limit the requested position.
        pane()->GetViewStart(&startX, &startY);
        screen = pane()->ClientToScreen(wxPoint(60, 60));
        wxUIActionSimulator sim;
        sim.MouseMove(screen);
    });
    settle(100);
    // Each simulated action has its own call and pause, so the event loop can deliver it before
    // the next one is made.
    onGui([&] { wxUIActionSimulator().MouseDown(wxMOUSE_BTN_MIDDLE); });
    settle(50);
    onGui([&] { wxUIActionSimulator().MouseMove(screen - wxPoint(20, 10)); });
    settle(50);
    // Measured from the press point like the move before it, so the whole drag is 43 pixels and
    // not 63.
    onGui([&] { wxUIActionSimulator().MouseMove(screen - wxPoint(43, 10)); });
    settle(50);
    onGui([&] { wxUIActionSimulator().MouseUp(wxMOUSE_BTN_MIDDLE); });
    settle(50);
    onGui([&] {
        int x = 0, y = 0;
        pane()->GetViewStart(&x, &y);
        // 43 and 10 pixels to the left and up: the view moves right and down by whole units of 5.
        EXPECT_EQ(x - startX, 8);
        EXPECT_EQ(y - startY, 2);
    });
}

TEST_F(DrawPaneTest, ProbeShowsThePixelAndClosesOffTheImage) {
    makeImage(8, 6);
    // The 0.5 is this sample's alpha, not its weight: both samples count equally, so the alpha
    // mean is (1 + 0.5) / 2 = 0.75.
    fb->addSample(Vector2(3.5f, 3.5f), Rgb(0.5f, 0.25f, 0.125f), 0.5f, nullptr); // (3, 3) gets a second sample
    show(fb);
    onGui([&] {
        pane()->setZoom(2);
        pane()->updateVirtualSize();
        pane()->paintImage();
        const wxPoint o = pane()->imageOrigin();
        // Zoom 2 draws each image pixel as a 4 x 4 block; the added 1 and 2 keep the point inside
        // the block.
        const wxPoint at = o + wxPoint(3 * 4 + 1, 2 * 4 + 2); // image row 2 from the top = frame buffer row 3
        auto mouse = [&](wxEventType type, wxPoint p, bool rightDown) {
            wxMouseEvent e(type);
            e.SetPosition(p);
            // A hand-built event knows nothing of the real buttons, so the held state has to be
            // set for the motion events as well.
            e.m_rightDown = rightDown;
            e.SetEventObject(pane());
            pane()->GetEventHandler()->ProcessEvent(e);
        };
        // Off the image: no probe.
        mouse(wxEVT_RIGHT_DOWN, o - wxPoint(3, 3), true);
        EXPECT_EQ(pane()->probe(), nullptr);
        mouse(wxEVT_RIGHT_UP, o - wxPoint(3, 3), false);

        mouse(wxEVT_RIGHT_DOWN, at, true);
        ASSERT_NE(pane()->probe(), nullptr);
        // The same pointer is used after the later motion event, so that event has to update this
        // probe and not replace it.
        PixelProbe* probe = pane()->probe();
        Rgb mapped;
        float alpha = 0.0f;
        fb->readPixels(Pixel(3, 3), 1, -1, true, false, &mapped, &alpha);
        const Rgb mean = (colour(3, 3) + Rgb(0.5f, 0.25f, 0.125f)) * 0.5f;
        // The probe counts rows from the top and shows 2, while readPixels is asked for row 3,
        // counted from the bottom.
        EXPECT_EQ(probe->positionText(), "Position:\n3\n2");
        EXPECT_EQ(probe->unmappedText(),
                  wxString::Format("Original RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", mean.r, mean.g, mean.b, 0.75f));
        EXPECT_EQ(probe->mappedText(),
                  wxString::Format("Mapped RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", mapped.r, mapped.g, mapped.b, alpha));
        // The alpha byte is 0.75 * 255 = 191.25, rounded to 191.
        EXPECT_EQ(probe->mapped8Text(), wxString::Format("Mapped RGB 8-bit:\nR: %d\nG: %d\nB: %d\nA: %d", byteOf(mapped.r),
                                                         byteOf(mapped.g), byteOf(mapped.b), 191));
        EXPECT_EQ(probe->probePosition(), pane()->ClientToScreen(at) + wxPoint(20, 20));

        // The Alpha channel: both values are the alpha mean.
        frame()->selectChannel(-2);
        // The motion event at the same point makes the open probe rebuild its text for the newly
        // selected channel.
        mouse(wxEVT_MOTION, at, true);
        EXPECT_EQ(probe->unmappedText(), wxString::Format("Original RGB:\nR: %.5f\nG: %.5f\nB: %.5f\nA: %.5f", alpha,
                                                          alpha, alpha, alpha));
        // Dragging onto the margin closes it.
        mouse(wxEVT_MOTION, o - wxPoint(1, 1), true);
        EXPECT_EQ(pane()->probe(), nullptr);
        // A capture left behind would keep sending pointer input to the pane after the probe is
        // gone.
        EXPECT_FALSE(pane()->HasCapture());
    });
}

} // namespace
} // namespace Nuvela::Testing
