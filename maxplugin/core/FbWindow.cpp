/*
 * Brings the frame buffer's pixels to the screen, to the host's bitmaps and to files. Two of the
 * windows copy into a host bitmap and normally divide the display gamma out of the colour mapping
 * beforehand; the third shows the core's own window, leaves the mapping as it is and raises values
 * to the display gamma while copying. Both routes share one row copier that takes a per-pixel
 * conversion. Updates have no effect until open has supplied the bitmap or window handle they test
 * for.
 */
#include "FbWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Mtl.h"
#include "Reporting.h"
#include "core/MaxEnvironment.h"
#include "components/ColorMappingTransform.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "settings/PluginSettings.h"

namespace Nuvela {

float displayGamma() { return gammaMgr.IsEnabled() ? gammaMgr.GetDisplayGamma() : 1.f; }


namespace {

// Copies the clipped region row by row, converting each pixel with convert(colour, alpha).
template <class Convert>
void copyRows(IFrameBuffer& frameBuffer, Bitmap& bitmap, int channel, const int region[4], bool colorMapping, bool renderStamp,
              Convert convert) {
    const Pixel size = frameBuffer.getSize();
    const int x0 = std::max(0, region[0]), y0 = std::max(0, region[1]);
    // The ends are clipped to the bitmap as well as to the frame buffer, because the two sizes may
    // differ; an empty intersection leaves the bitmap untouched.
    const int x1 = std::min({region[2], size.x, bitmap.Width()}), y1 = std::min({region[3], size.y, bitmap.Height()});
    if (x1 <= x0 || y1 <= y0) return;
    const int width = x1 - x0;
    std::vector<Rgb> colours(static_cast<size_t>(width));
    std::vector<float> alphas(static_cast<size_t>(width));
    std::vector<BMM_Color_fl> row(static_cast<size_t>(width));
    for (int y = y0; y < y1; ++y) {
        frameBuffer.readPixels(Pixel(x0, y), width, channel, colorMapping, renderStamp, colours.data(), alphas.data());
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) row[x] = convert(colours[x], alphas[x]);
        // With 480 rows, frame-buffer row 0 lands in bitmap row 479 and row 479 in row 0.
        bitmap.PutPixels(x0, size.y - 1 - y, width, row.data());
    }
}

// v^exponent in four lanes as 2^(exponent * log2(v)): log2 from the exponent bits plus a
// polynomial of the mantissa in [1, 2); 2^x as 2^n times a polynomial of f = x - n, where n is
// x - 0.5 rounded to even. Lanes that are not positive (NaN included) answer 0.
__m128 fastPow4(__m128 v, float exponent) {
    const __m128i bits = _mm_castps_si128(v);
    // For 6.0 the exponent field is 129, so e is 2 and m is 1.5, since 1.5 * 2^2 = 6. The mask
    // drops the sign bit; negative lanes are cleared at the end.
    const __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)), _mm_set1_epi32(127)));
    const __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.05965155f), m), _mm_set1_ps(-0.46572563f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(1.4811665f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(-2.5207496f));
    p = _mm_add_ps(_mm_mul_ps(p, m), _mm_set1_ps(2.8882704f));
    // The factor m - 1 makes the logarithm exact at powers of two: for 0.5, e is -1, m is 1 and
    // the sum is -1.
    const __m128 log2v = _mm_add_ps(e, _mm_mul_ps(p, _mm_sub_ps(m, _mm_set1_ps(1.f))));

    __m128 x = _mm_mul_ps(log2v, _mm_set1_ps(exponent));
    // The limits keep n + 127 within 0 to 255, so the shift below cannot run into the sign bit. At
    // the lower limit n is -127 and the scale is 0; at the upper one n is 128 and the scale is
    // infinity.
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-126.99999f)), _mm_set1_ps(129.f));
    // Subtracting 0.5 makes the rounding act as a floor, except that an odd whole x gives f = 1,
    // so f stays between 0 and 1. For 0.5 raised to 2.2, x is -2.2, n is -3 and f is 0.8; the
    // result is about 1.7412 / 8 = 0.2177.
    const __m128i n = _mm_cvtps_epi32(_mm_sub_ps(x, _mm_set1_ps(0.5f))); // rounds to even
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.07802452f), f), _mm_set1_ps(0.22606716f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.69583356f));
    q = _mm_add_ps(_mm_mul_ps(q, f), _mm_set1_ps(0.9999252f));
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
    return _mm_and_ps(_mm_mul_ps(scale, q), _mm_cmpgt_ps(v, _mm_setzero_ps()));
}

} // namespace

float fastPow(float v, float exponent) { return _mm_cvtss_f32(fastPow4(_mm_set1_ps(v), exponent)); }

void copyFrameBufferRows(IFrameBuffer& frameBuffer, Bitmap& bitmap, int channel, const int region[4], float gamma, bool alphaGamma,
                         bool colorMapping, bool renderStamp) {
    copyRows(frameBuffer, bitmap, channel, region, colorMapping, renderStamp, [gamma, alphaGamma](const Rgb& c, float a) {
        if (gamma == 1.f) return BMM_Color_fl(c.r, c.g, c.b, a);
        return BMM_Color_fl(std::pow(std::max(c.r, 0.f), gamma), std::pow(std::max(c.g, 0.f), gamma),
                            std::pow(std::max(c.b, 0.f), gamma), alphaGamma ? std::pow(std::max(a, 0.f), gamma) : a);
    });
}

MaxFbWindow::MaxFbWindow(IFrameBuffer* frameBuffer) : frameBuffer_(frameBuffer) {}

// The host frees the render bitmap after the render: the window does not touch it again here.
MaxFbWindow::~MaxFbWindow() = default;

void* MaxFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    // The bitmap and the region must be in place before setColorMapping, which may call update and
    // copy at once.
    bitmap_ = bitmap;
    settings.getClippedRegion(region_);
    setColorMapping(ColorMappingParams::fromSettings(settings));
    if (bitmap_) {
        if (!settings.get(SettingId::EXPORT_ONLY).getBool() && settings.get(SettingId::VFB_TYPE).getInt() == 1)
            bitmap_->Display(nullptr, 10, FALSE, TRUE);
        else
            bitmap_->UnDisplay();
    }
    return nullptr;
}

bool MaxFbWindow::setColorMapping(const ColorMappingParams& params) {
    ColorMappingParams mapped = params;
    const PluginState* state = pluginState();
    // The host applies its display gamma when it shows the bitmap, so that is divided out first:
    // 2.2 with a display gamma of 2.2 leaves 1. A distributed-rendering slave passes the gamma on
    // undivided.
    if (!(state && state->drSlave)) mapped.gamma /= displayGamma();
    const ColorMapping next = ColorMapping::fromParams(mapped);
    const bool changed = frameBuffer_->setColorMapping(mapped);
    // Before the first mapping there is nothing to compare with, so the frame buffer's answer
    // decides. Later the two can differ; the caller is told only whether the frame buffer changed.
    const bool windowChanged = windowMapping_ ? !windowMapping_->sameAs(next) : changed;
    if (!windowMapping_ || windowChanged) windowMapping_ = std::make_unique<ColorMapping>(next);
    if (windowChanged) update();
    return changed;
}

void MaxFbWindow::update() {
    if (!bitmap_) return;
    copyFrameBufferRows(*frameBuffer_, *bitmap_, -1, region_, 1.f);
    bitmap_->RefreshWindow();
}

bool MaxFbWindow::show() {
    if (!bitmap_) return false;
    bitmap_->Display(nullptr, 10, FALSE, TRUE);
    return true;
}

WxCustomFbWindow::~WxCustomFbWindow() {
    if (window_) core_->getVfb()->setVisible(false);
}

void* InteractiveFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    bitmap_ = bitmap;
    setColorMapping(ColorMappingParams::fromSettings(settings));
    return nullptr;
}

void InteractiveFbWindow::update() {
    if (!bitmap_) return;
    const Pixel size = frameBuffer_->getSize();
    const int region[4] = {0, 0, size.x, size.y};
    copyFrameBufferRows(*frameBuffer_, *bitmap_, -1, region, 1.f);
}

bool InteractiveFbWindow::setColorMapping(const ColorMappingParams& params) {
    ColorMappingParams mapped = params;
    mapped.gamma /= displayGamma();
    // Unlike the host's frame window, this one does not copy when the mapping changes; the bitmap
    // follows at the next update.
    return frameBuffer_->setColorMapping(mapped);
}

void* WxCustomFbWindow::open(Abstract::Settings& settings, Bitmap* bitmap) {
    // The bitmap is only remembered here; renderEnded fills it, and only when shading is on.
    hostBitmap_ = bitmap;
    doShading_ = settings.get(SettingId::DO_SHADING).getBool();
    IWxVfb::EnviroConfig config; // the host has no colour manager: the default colours stay
    if (Interface* ip = GetCOREInterface()) config.hostWindow = ip->GetMAXHWnd();
    try {
        window_ = core_->getVfb()->show(frameBuffer_, this, config);
    } catch (const Exception&) {
        window_ = nullptr; // no display: the image still reaches the host's bitmap at the end
    }
    return window_;
}

void WxCustomFbWindow::update() {
    if (window_) core_->getVfb()->refresh();
}

void WxCustomFbWindow::renderEnded() {
    if (window_) core_->getVfb()->renderEnded();
    if (doShading_) copyChannelToBitmap(hostBitmap_, -1);
    update();
}

bool WxCustomFbWindow::setColorMapping(const ColorMappingParams& params) {
    // The gamma is not divided by the display gamma here, because copyChannelToBitmap corrects the
    // copies made for the host.
    const bool changed = frameBuffer_->setColorMapping(params);
    update();
    return changed;
}

bool WxCustomFbWindow::show() {
    if (!window_) return false;
    core_->getVfb()->setVisible(true);
    return true;
}

void WxCustomFbWindow::selectChannel(int channel) {
    if (window_) core_->getVfb()->selectChannel(channel);
}

void WxCustomFbWindow::stop() {
    PluginState* state = pluginState();
    if (state) state->stopRender();
}

namespace {

void reportFailure(const std::wstring& text) { report({Severity::Error, {}, text, {}, L"Nuvela error", MB_OK | MB_ICONERROR}); }

// Host bitmaps are released through DeleteThis, not delete, so the smart pointer needs its own
// deleter.
struct BitmapDeleter {
    void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// A float RGBA bitmap of the frame buffer's size, described by info.
BitmapPtr createChannelBitmap(BitmapInfo& info, const IFrameBuffer& frameBuffer) {
    const Pixel size = frameBuffer.getSize();
    info.SetType(BMM_FLOAT_RGBA_32);
    info.SetWidth(size.x);
    info.SetHeight(size.y);
    info.SetFlags(MAP_HAS_ALPHA);
    info.SetAspect(1.f);
    BitmapPtr bitmap(TheManager->Create(&info));
    if (!bitmap)
        throw Exception(String("Cannot create a ") + Str::fromInt(size.x) + "x" + Str::fromInt(size.y) +
                        " bitmap of the frame buffer (nothing rendered yet?)", Exception::CODE_STOP);
    return bitmap;
}

std::wstring exceptionText(const std::exception& e) {
    const auto* own = dynamic_cast<const Exception*>(&e);
    return own ? describe(*own) : String(e.what()).toWide();
}

} // namespace

void WxCustomFbWindow::render() {
    const PluginState* state = pluginState();
    if (state && state->renderContext.load()) return; // a render runs
    try {
        if (Interface* ip = GetCOREInterface()) ip->QuickRender(TIME_PosInfinity, nullptr, nullptr);
    } catch (const std::exception& e) {
        reportFailure(L"The render failed: " + exceptionText(e));
    }
}

void WxCustomFbWindow::copyToHost(int channel) {
    try {
        BitmapInfo info;
        BitmapPtr bitmap = createChannelBitmap(info, *frameBuffer_);
        // Filled before it is displayed; should either step throw, the smart pointer still owns
        // the bitmap and frees it.
        copyChannelToBitmap(bitmap.get(), channel);
        bitmap->Display(L"Copy of Nuvela VFB", 5, FALSE, TRUE);
        bitmap.release(); // lives on with its frame window
    } catch (const std::exception& e) {
        reportFailure(L"Cannot copy the image to a frame window: " + exceptionText(e));
    }
}

void WxCustomFbWindow::save(int channel) {
    Interface* ip = GetCOREInterface();
    BitmapInfo info;
    // A cancelled dialog ends here without a message. Afterwards info carries the chosen file into
    // the bitmap's creation, the writing and any error text.
    if (!TheManager->SelectFileOutput(&info, ip ? ip->GetMAXHWnd() : nullptr)) return;
    try {
        BitmapPtr bitmap = createChannelBitmap(info, *frameBuffer_);
        copyChannelToBitmap(bitmap.get(), channel);
        BMMRES result = bitmap->OpenOutput(&info);
        if (result == BMMRES_SUCCESS) result = bitmap->Write(&info, BMM_SINGLEFRAME);
        // Close also runs after a failed open or write, and then abandons the output.
        bitmap->Close(&info, result == BMMRES_SUCCESS ? BMM_CLOSE_COMPLETE : BMM_CLOSE_ABANDON);
        if (result != BMMRES_SUCCESS) {
            const std::wstring& why = bitmap->outputError();
            reportFailure(L"The image was not saved to \"" + std::wstring(info.Name()) + L"\"" +
                          (why.empty() ? std::wstring() : L": " + why));
        }
    } catch (const std::exception& e) {
        reportFailure(L"The image was not saved to \"" + std::wstring(info.Name()) + L"\": " + exceptionText(e));
    }
}

void WxCustomFbWindow::copyChannelToBitmap(Bitmap* bitmap, int channel) {
    if (!bitmap) return;
    const Pixel size = frameBuffer_->getSize();
    const int region[4] = {0, 0, size.x, size.y};
    const float gamma = displayGamma();
    copyRows(*frameBuffer_, *bitmap, channel, region, true, true, [gamma](const Rgb& c, float a) {
        // _mm_store_ps needs a target aligned to 16 bytes. One call raises colour and alpha
        // together, and the approximation applies even at gamma 1: an input of 1 is stored as
        // about 0.99993.
        alignas(16) float px[4];
        _mm_store_ps(px, fastPow4(_mm_setr_ps(c.r, c.g, c.b, a), gamma));
        return BMM_Color_fl(px[0], px[1], px[2], px[3]);
    });
}

} // namespace Nuvela
