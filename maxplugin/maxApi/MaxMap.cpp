/*
 * Answers the core's colour, mono and bump lookups by calling a host texture map through a bridge
 * that exists for one call, then scales the result by multiplier. The shading point's context
 * flags pick the background or the surface bridge. Non-finite host values are replaced by fixed
 * answers. Rasterising needs no shading point: it samples the map over a grid of UvwContext
 * points.
 */
#include "maxApi/MaxMap.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Interface.h"
#include "Mtl.h"
#include "maxApi/MaxShadeContext.h"
#include "maxApi/RenderParams.h"
#include "math/SimdMath.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

bool finite3(float a, float b, float c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Runs f with the bridge of the shading point on the stack: the background context where the
// core reports no surface, else the surface context (also without a shading point).
template <class F>
auto withBridge(const IShadeContext* ctx, EvalCache* cache, const RenderParams* params, bool unfiltered, F&& f) {
    // ctx is tested first because evalColorAt may pass null; that case takes the surface bridge
    // below, which substitutes an empty shading point.
    if (ctx && ctx->getContextFlags() == IShadeContext::LOOKUP_CONTEXT) {
        MaxBgShadeContext bridge(ctx, params, cache);
        return f(static_cast<::ShadeContext&>(bridge));
    }
    MaxShadeContext bridge(ctx, params, cache);
    // Only ever switches filtering off: without the flag the bridge keeps the choice it took from
    // the render parameters.
    if (unfiltered) bridge.filterMaps = FALSE;
    return f(static_cast<::ShadeContext&>(bridge));
}

} // namespace

// ignoreAlpha is bit 1 of the flags, the IGNORE_ALPHA value 2: flags 10 (2 + 8) give (10 >> 1) & 1
// = 1, flags 8 give 0.
MaxMap::MaxMap(Texmap* texmap_, const RenderParams* params, int flags_, float multiplier_, float amount_)
    : texmap(texmap_), renderParams(params), multiplier(multiplier_), amount(amount_),
      ignoreAlpha(((flags_ >> 1) & 1) != 0), flags(flags_) {}

MaxMap::~MaxMap() = default;

String MaxMap::getName() const { return String(texmap->GetName().c_str()); }

Rgb MaxMap::evalColor(const IShadeContext& ctx, EvalCache* cache, float& alpha) const { return evalColorAt(&ctx, cache, alpha); }

Rgb MaxMap::evalColorAt(const IShadeContext* ctx, EvalCache* cache, float& alpha) const {
    // What a map or a bridge throws ends the render, unchanged.
    const AColor c = withBridge(ctx, cache, renderParams, (flags & UNFILTERED) != 0,
                                [this](::ShadeContext& sc) { return texmap->EvalColor(sc); });
    if (!finite3(c.r, c.g, c.b)) {
        alpha = amount;
        return Rgb(multiplier, 0.f, 0.f);
    }
    // The map's alpha is limited to 0..1 before the weight: alpha 1.5 with amount 0.5 gives 0.5,
    // as does any finite alpha under ignoreAlpha.
    alpha = (ignoreAlpha ? 1.f : std::clamp(c.a, 0.f, 1.f)) * amount;
    return Rgb(multiplier * c.r, multiplier * c.g, multiplier * c.b);
}

float MaxMap::evalMono(const IShadeContext& ctx, EvalCache* cache, float& alpha) const {
    alpha = amount;
    const float m = withBridge(&ctx, cache, renderParams, (flags & UNFILTERED) != 0,
                               [this](::ShadeContext& sc) { return texmap->EvalMono(sc); });
    // The fallback 1 is not scaled by multiplier, unlike a finite value.
    return std::isfinite(m) ? m * multiplier : 1.f;
}

// Bump ignores the UNFILTERED flag and amount; only multiplier scales the perturbation.
Dir MaxMap::evalBump(const IShadeContext& ctx, EvalCache* cache) const {
    const Point3 v =
        withBridge(&ctx, cache, renderParams, false, [this](::ShadeContext& sc) { return texmap->EvalNormalPerturb(sc); });
    if (!finite3(v.x, v.y, v.z)) return Dir::ZERO;
    return Dir(multiplier * v.x, multiplier * v.y, multiplier * v.z);
}

void MaxMap::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    bitmap.setSize(RASTER_SIZE, RASTER_SIZE);
    UvwContext sc;
    Interface* ip = GetCOREInterface();
    sc.time = ip ? ip->GetTime() : 0;
    constexpr float inv = 1.f / RASTER_SIZE;
    for (int i = 0; i < RASTER_SIZE; ++i) {
        Rgb* column = bitmap.column(i);
        for (int j = 0; j < RASTER_SIZE; ++j) {
            // Samples pixel centres, with rows running from the top of map space down: i = 0, j =
            // 0 is u = 0.5 / 1024, v = 1023.5 / 1024.
            sc.uvw = Point3((i + 0.5f) * inv, (RASTER_SIZE - j - 1 + 0.5f) * inv, 0.f);
            const AColor c = texmap->EvalColor(sc);
            const Rgb scaled(multiplier * c.r, multiplier * c.g, multiplier * c.b);
            // Tested after scaling, so a product that overflows turns red too; this red is not
            // multiplied.
            column[j] = finite3(scaled.r, scaled.g, scaled.b) ? scaled : Rgb::RED;
        }
    }
}

// ---- UvwContext ---------------------------------------------------------------------------

Point3 UvwContext::V() {
    // v is the polar angle measured from +Z and u the turn around it: v = 1 gives (0, 0, 1), while
    // u = 0.25, v = 0.5 gives (0, 1, 0).
    const float theta = (1.f - uvw.y) * 3.14159265358979f;
    const float phi = 2.f * 3.14159265358979f * uvw.x;
    __m128 sine, cosine;
    simdSinCos(_mm_setr_ps(theta, phi, 0.f, 0.f), sine, cosine);
    alignas(16) float s[4], c[4];
    _mm_store_ps(s, sine);
    _mm_store_ps(c, cosine);
    return Point3(s[0] * c[1], s[0] * s[1], c[0]);
}

// Map space has no frame of its own, so a fixed 640 x 480 one stands in: (0.5, 0.5) gives pixel
// (320, 240).
IPoint2 UvwContext::ScreenCoord() { return IPoint2 {static_cast<int>(640.f * uvw.x), static_cast<int>(480.f * uvw.y)}; }

} // namespace Nuvela
