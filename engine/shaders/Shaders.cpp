/*
 * Evaluates four small shaders at a shading context: occlusion by tracing rays, wire lines by
 * distance to the triangle's sides, false colours by class tests, and bitmap lookups. The first
 * three need the concrete ShadeContext, because they read its hit record, and return a fixed
 * neutral result when the cast fails. The texture shader uses only the context interface; its
 * colour and normal-map evaluations both end in the bilinear lookup. Evaluations change no shader
 * fields, so the fields must be set before rendering threads call them.
 */
#include "shaders/Shaders.h"

#include <algorithm>
#include <cmath>

#include "base/Exception.h"
#include "math/SimdMath.h"
#include "sampling/PixelSampler.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/primitives/Triangle.h"

#if __has_include("scene/materials/NativeMtl.h")
#include "scene/materials/NativeMtl.h"
#define NUVELA_SHADERS_NATIVE_MTL 1
#endif
#if __has_include("scene/materials/LayeredMtl.h")
#include "scene/materials/LayeredMtl.h"
// Guards the blue answers of DebugShader's modes 1 and 2; without the header these tests are left
// out and the code falls through to red.
#define NUVELA_SHADERS_LAYERED_MTL 1
#endif

namespace Nuvela {

// ---------------------------------------------------------------- AoShader

namespace {

// When the tries run out, the last direction is traced even though it failed the test.
constexpr int AO_MAX_DIRECTION_TRIES = 20;

// Computes x^p as 2^(p * log2(x)) in all four lanes and returns the lowest.
float powApprox(float x, float p) {
    __m128 r = simdExp2(_mm_mul_ps(_mm_set1_ps(p), simdLog2(_mm_set1_ps(x))));
    return _mm_cvtss_f32(r);
}

} // namespace

AoShader::AoShader() { setExcludeList(ExcludedNodes()); }

AoShader::~AoShader() = default;

void AoShader::setExcludeList(const ExcludedNodes& list) {
    // The new set is complete before the old one is freed. eval reads the pointer without a lock,
    // so do not call this while threads are evaluating.
    excludeSet = std::make_unique<ExcludeSet>(list);
}

// Averages, over random rays, the light that the recorded hits let through, and returns one minus
// that average raised to falloff. With four rays, of which two are open, one is half transparent
// and one is blocked, the sum is 2.5 and the occlusion 1 - 2.5/4 = 0.375; a falloff of 2 makes it
// about 0.14.
float AoShader::eval(const IShadeContext& context, float maxDistance) const {
    const ShadeContext* c = dynamic_cast<const ShadeContext*>(&context);
    if (!c) return 0.5f;
    if (c->depth > 1 && c->sampleMultiplier <= 0.06f && c->rayType == RAY_OTHER) return 0.5f;
    if (!c->hit.primitive) return 0.0f;
    const GeometryCore* core = c->geometry();
    if (!core) return 0.5f;

    ShadeContext a;
    a.spawnFrom(*c, RAY_OTHER, 0.05f);
    Pos origin = c->hit.getPosition();
    origin.w = 1.0f;
    a.rayOrigin = origin;
    a.tmin = 0.0f;

    // A short, zero or NaN maxDistance is replaced by ten times the scene's shadow bias: a factor
    // of 0.00001 and a diagonal of 1000 give a reach of 0.1.
    float minimum = 10.0f * core->shadowBiasFactor * core->sceneDiagonal;
    float reach = maxDistance > minimum ? maxDistance : minimum;
    if (!(reach > 0.0f)) return 0.0f;
    a.tmax = reach;

    Dir n = c->hit.getNormal().xyz0();
    Dir g = c->hit.getGeometricNormal().xyz0();
    if (invertNormal) {
        n = -n;
        g = -g;
    }
    std::uint64_t own = c->getNode();

    // Weak paths get fewer rays, but at least 4: 50 samples at multiplier 0.5 give 25, at 0.05
    // they give 4. The upper cap keeps the conversion to int in range.
    float wanted = static_cast<float>(samples) * c->sampleMultiplier;
    int count = wanted >= 4.0f ? static_cast<int>(std::min(wanted, 16777216.0f)) : 4;

    Matrix33 frame = IShadeContext::normalFrame(n);
    Dir t1 = frame.column(0), t2 = frame.column(1);
    // The cosine to the normal is (1 - u)^(1 / (exponent + 1)). For u = 0.5, exponent 0 gives 0.5
    // (60 degrees) and exponent 10 about 0.94 (20 degrees), so larger exponents gather the rays
    // around the normal.
    float power = 1.0f / (exponent + 1.0f);

    HitRecord entries[TRANSMISSION_HITS];
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        Dir d;
        for (int attempt = 1; attempt <= AO_MAX_DIRECTION_TRIES; ++attempt) {
            Vector2 u = c->getRandom2D();
            float cosT = std::pow(1.0f - u.x, power);
            float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
            __m128 s, co;
            simdSinCos(_mm_set1_ps(6.2831855f * u.y), s, co);
            d = t1 * (sinT * _mm_cvtss_f32(co)) + t2 * (sinT * _mm_cvtss_f32(s)) + n * cosT;
            // The direction must lie above the geometric surface as well as the shading normal's
            // plane; otherwise a ray could start into the surface itself.
            if (dot(n, d) > 0.000001f && dot(g, d) > 0.000001f) break;
        }
        a.rayDirection = d.xyz0();
        // One context serves all rays of the loop, so the interval is set anew for each and the
        // hit primitive is cleared after tracing.
        a.tmin = 0.0f;
        a.tmax = reach;
        HitList hits = HitList::multiHit(entries, TRANSMISSION_HITS, false);
        core->intersect(a, hits);
        int kept = core->resolveRecordedHits(a, entries, hits.count, 0);
        a.tmin = 0.0f;
        a.tmax = reach;
        a.hit.primitive = nullptr;

        WideRGB t = WideRGB::WHITE;
        for (int k = 0; k < kept; ++k) {
            const HitRecord& h = entries[k];
            std::uint64_t node = h.instance ? h.instance->nodeHandle : 0;
            bool occludes;
            switch (excludeMode) {
            // Without a set, each hit occludes. Hits that do not occlude leave the transmission
            // untouched, as if the object were absent.
            case 0: occludes = excludeSet ? excludeSet->takesPart(node) : true; break;
            case 1: occludes = node != own; break;
            case 2: occludes = node == own; break;
            default: NUVELA_STOP("misc/shaders/Shaders", 142);
            }
            if (occludes) t = t * h.transmission;
        }
        sum += (t.r + t.g + t.b) * 0.33333334f;
    }
    float o = 1.0f - sum / static_cast<float>(count);
    return powApprox(o, falloff);
}

// ---------------------------------------------------------------- WireShader

WireShader::Result WireShader::eval(const IShadeContext& context) const {
    // Compares squared distances with squared widths, which saves the roots. Corners are tested
    // first, so a point near both a corner and an edge is a VERTEX.
    const ShadeContext* c = dynamic_cast<const ShadeContext*>(&context);
    if (!c || !c->hit.primitive) return NONE;
    bool visible[3];
    if (const auto* t = dynamic_cast<const Triangle*>(c->hit.primitive)) {
        for (int k = 0; k < 3; ++k) visible[k] = t->isEdgeVisible(k);
    } else if (const auto* a = dynamic_cast<const AnimatedTriangle*>(c->hit.primitive)) {
        for (int k = 0; k < 3; ++k) visible[k] = a->isEdgeVisible(k);
    } else {
        return NONE;
    }
    Pos p[3];
    if (!c->getTriangleCorners(p)) return NONE;

    float e = edgeWidth, s = vertexSize;
    if (!worldUnits) {
        const Abstract::Camera* camera = c->services ? c->services->camera : nullptr;
        // Without a camera the footprint stays 0, both widths become 0 and the result is NONE.
        float w = 0.0f;
        if (camera) {
            Pos at = c->hit.getPosition();
            at.w = 1.0f;
            Dir normal = c->hit.getNormal().xyz0();
            w = camera->getPixelWorldSize(c->time, at, &normal, 1.0f);
        }
        e = w * edgeWidth;
        s = w * vertexSize;
    }

    Pos x = c->hit.getPosition();
    if (showVertices) {
        float nearest = std::min({(x - p[0]).xyz0().lengthSquared(), (x - p[1]).xyz0().lengthSquared(),
                                  (x - p[2]).xyz0().lengthSquared()});
        if (nearest < s * s) return VERTEX;
    }
    if (!showEdges) return NONE;

    // Squared distance from x to the infinite line through a and b: for an edge of length 2 and a
    // point 3 away, 36 / 4 = 9. An edge of zero length gives NaN, which fails the comparison below
    // and is skipped.
    auto lineDistance = [&](const Pos& a, const Pos& b) {
        Dir edge = (b - a).xyz0();
        return cross(edge, (x - a).xyz0()).lengthSquared() / edge.lengthSquared();
    };
    // Entry k is the side opposite corner k, and must stay in step with visible[k].
    float d[3] = {cross((p[1] - p[2]).xyz0(), (x - p[1]).xyz0()).lengthSquared() / (p[1] - p[2]).xyz0().lengthSquared(),
                  lineDistance(p[0], p[2]), lineDistance(p[0], p[1])};
    // If no edge qualifies, best stays infinite and the final test gives NONE.
    float best = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 3; ++k)
        if (d[k] < best && (allEdges || visible[k])) best = d[k];
    return e * e > best ? EDGE : NONE;
}

// ---------------------------------------------------------------- DebugShader

Rgb DebugShader::eval(const IShadeContext& context) const {
    const ShadeContext* c = dynamic_cast<const ShadeContext*>(&context);
    if (!c || !c->hit.primitive) return Rgb::BLACK;
    switch (mode) {
    case 0: {
        const Abstract::Primitive* p = c->hit.primitive;
        if (dynamic_cast<const Triangle*>(p)) return Rgb::GREEN;
        if (dynamic_cast<const AnimatedTriangle*>(p)) return Rgb::BLUE;
        return Rgb::RED;
    }
    case 1: {
        const Abstract::Material* m = c->hit.material;
        if (!m || m == HitRecord::blockingMarker()) return Rgb::BLACK;
#ifdef NUVELA_SHADERS_NATIVE_MTL
        if (dynamic_cast<const NativeMtl*>(m)) return Rgb::GREEN;
#endif
#ifdef NUVELA_SHADERS_LAYERED_MTL
        if (dynamic_cast<const LayeredMtl*>(m)) return Rgb::BLUE;
#endif
        return Rgb::RED;
    }
    case 2: {
        const Abstract::Material* m = c->hit.material;
        // The marker is compared by address before bsdf is read, so it is not dereferenced here;
        // keep this order.
        if (!m || m == HitRecord::blockingMarker() || !m->bsdf) return Rgb::BLACK;
        if (dynamic_cast<const LambertBrdf*>(m->bsdf)) return Rgb::GREEN;
#ifdef NUVELA_SHADERS_LAYERED_MTL
        if (dynamic_cast<const NoBsdf*>(m->bsdf)) return Rgb::BLUE;
#endif
        return Rgb::RED;
    }
    default: NUVELA_STOP("misc/shaders/Shaders", 298);
    }
}

// ---------------------------------------------------------------- TextureShader

namespace {

// u - floor(u); a value too large for a 32-bit integer is its own floor, and a non-finite
// one reads as 0.
float wrap(float u) {
    if (!(std::fabs(u) < 2147483648.0f)) return 0.0f;
    // Negative coordinates wrap upwards: -0.25 gives 0.75.
    return u - std::floor(u);
}

} // namespace

Rgb TextureShader::lookup(float u, float v) const {
    int w = image.getWidth(), h = image.getHeight();
    // Also rejects an image whose storage holds fewer pixels than its dimensions need, since the
    // reads below rely on them.
    if (w <= 0 || h <= 0 || image.getPixelCount() < w * h) return Rgb::BLACK;
    // The half texel puts texel centres on whole numbers: with w = 4, u = 0.5 gives x = 1.5, an
    // equal mix of texels 1 and 2. The second index is clamped, so the last column and row do not
    // blend with the opposite side.
    float x = wrap(u) * static_cast<float>(w) - 0.5f;
    float y = wrap(v) * static_cast<float>(h) - 0.5f;
    int x0 = std::min(static_cast<int>(x), w - 1), x1 = std::min(x0 + 1, w - 1);
    int y0 = std::min(static_cast<int>(y), h - 1), y1 = std::min(y0 + 1, h - 1);
    float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    Rgb r = image(x0, y0) * ((1.0f - fx) * (1.0f - fy)) + image(x1, y0) * (fx * (1.0f - fy)) +
            image(x0, y1) * ((1.0f - fx) * fy) + image(x1, y1) * (fx * fy);
    return r;
}

Rgb TextureShader::eval(const IShadeContext& context) const {
    float u, v;
    if (context.getContextFlags() == IShadeContext::SURFACE_CONTEXT) {
        Pos uvw = context.getMapCoords(channel);
        u = uvw.x;
        v = 1.0f - uvw.y;
    } else {
        Dir d = context.getRay().direction;
        // Rounding can push z slightly beyond 1, where acos would return NaN.
        float z = std::min(1.0f, std::max(-1.0f, d.z));
        float theta = std::acos(z);
        float phi = std::atan2(d.y, d.x);
        if (phi < 0.0f) phi += 6.2831855f;
        // Longitude and polar angle are scaled to 0..1, with +z at v = 0. The direction (0, 1, 0)
        // gives u = 0.25 and v = 0.5.
        u = phi * 0.15915494f;
        v = theta * 0.31830987f;
    }
    return lookup(u, v);
}

Dir TextureShader::evalNormalMap(const IShadeContext& context) const {
    if (context.getContextFlags() != IShadeContext::SURFACE_CONTEXT || image.isEmpty()) return Dir::ZERO;
    Rgb t = eval(context);
    // Negative channels are cut to 0 because the power below goes through a logarithm. The result
    // is then mapped from 0..1 to -1..1: a texel of about 0.218 becomes 0.5 and so a component of
    // 0.
    __m128 tc = _mm_max_ps(t.m, _mm_setzero_ps());
    __m128 g = simdExp2(_mm_mul_ps(_mm_set1_ps(0.45454544f), simdLog2(tc)));
    Dir m = (Dir(g) * 2.0f - Dir::ONES).xyz0();
    float ml = m.length();
    if (!(ml > 0.0f)) return Dir::ZERO;
    m = m / ml;
    Matrix33 f = context.getTangentFrame(channel);
    Dir tangent = f.column(0), bitangent = f.column(1), normal = f.column(2);
    Dir w = tangent * m.x - bitangent * m.y + normal * m.z;
    float l2 = w.lengthSquared();
    if (!(l2 > 0.0f)) return Dir::ZERO;
    // This is a fast estimate of the reciprocal root, so a flat map gives an offset near zero, not
    // necessarily exactly zero.
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(l2)));
    return (w * r - normal).xyz0();
}

void TextureShader::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    bitmap.setSize(image.getWidth(), image.getHeight());
    // Copies in storage order, bounded by the smaller of the two pixel counts.
    int n = std::min(bitmap.getPixelCount(), image.getPixelCount());
    for (int i = 0; i < n; ++i) bitmap.data()[i] = image.data()[i];
}

} // namespace Nuvela
