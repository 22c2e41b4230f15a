/*
 * Shades an ideal matte surface, whose value is the diffuse albedo over pi on the front side and
 * black elsewhere. The set-up stores the albedo and the shading frame in the hit record, and the
 * batch calls read the surface from that record alone, so it has to run first; evaluation also
 * needs the geometric normal that is copied in after set-up. The density is the cosine over pi, so
 * value times cosine over density gives back the albedo for a sampled direction.
 */
#include "scene/materials/bsdf/LambertBrdf.h"

#include <algorithm>
#include <cmath>

#include "math/Constants.h"
#include "math/SimdMath.h"
#include "scene/materials/bsdf/BsdfMath.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

void LambertBrdf::setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const {
    record.reflectRoughness = 1.0f;
    record.refractRoughness = 1.0f;
    record.translucency = WideRGB::BLACK;
    record.reflect = WideRGB::BLACK;
    record.refract = WideRGB::BLACK;
    // A ray running along the geometric normal, or in its plane, meets the back, which reflects
    // nothing. The normal comes from the point because the record's copy is filled in only after
    // set-up.
    if (dot(point.rayDirection, point.geometricNormal) >= 0.0f) {
        record.diffuse = WideRGB::BLACK;
    } else if (point.context) {
        EvalCache cache;
        record.diffuse = material->diffuse.readAlbedo(*point.context, &cache);
    } else {
        record.diffuse = material->diffuse.albedo;
    }
    record.shadingFrame = shadingFrame(point.normal);
}

void LambertBrdf::evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir* directions, int count,
                            BsdfComponents* values, float* pdfs) const {
    Dir n = record.shadingFrame.column(2);
    const Dir& g = record.geometricNormal;
    WideRGB value = record.diffuse * INV_PI;
    for (int i = 0; i < count; ++i) {
        const Dir& w = directions[i];
        float c = dot(n, w);
        values[i] = BsdfComponents::BLACK;
        // The shading normal may tilt away from the geometric one, so a direction has to lie above
        // both planes to count.
        if (c > 0.0f && dot(w, g) > 0.0f) {
            values[i].diffuse = value;
            pdfs[i] = c * INV_PI;
        } else {
            pdfs[i] = 0.0f;
        }
    }
}

void LambertBrdf::sampleBatch(const BsdfHitRecord& record, const Dir& outgoing, Abstract::PixelSampler* sampler,
                              const Vector2* randoms, int count, Dir* directions, BsdfComponents* values,
                              float* pdfs) const {
    BsdfMath::Basis basis(record.shadingFrame);
    WideRGB value = record.diffuse * INV_PI;
    if (count == 1) {
        // One sample (a path's bounce): the same lane arithmetic in lane 0 only.
        __m128 s, c;
        simdSinCos(_mm_set_ss(TWO_PI * randoms[0].y), s, c);
        const __m128 xi = _mm_set_ss(randoms[0].x);
        // Radius sqrt(xi) on the unit disk, lifted to height sqrt(1 - xi), gives cosine-weighted
        // directions: xi = 0.25 gives radius 0.5, height 0.866 and density 0.276. The maximum with
        // zero keeps the root real should xi exceed 1.
        const __m128 sr = _mm_sqrt_ss(xi);
        const __m128 z = _mm_sqrt_ss(_mm_max_ss(_mm_sub_ss(_mm_set_ss(1.0f), xi), _mm_setzero_ps()));
        const Dir w = basis.toWorld(_mm_cvtss_f32(_mm_mul_ss(c, sr)), _mm_cvtss_f32(_mm_mul_ss(s, sr)), _mm_cvtss_f32(z), 1.0f);
        const float pdf = std::max(0.0f, dot(basis.n, w)) * INV_PI;
        directions[0] = w;
        pdfs[0] = pdf;
        values[0] = BsdfComponents{pdf > 0.0f ? value : WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK};
        return;
    }
    for (int i0 = 0; i0 < count; i0 += 4) {
        int m = std::min(4, count - i0);
        __m128 angles, xi;
        BsdfMath::pairLanes(randoms + i0, m, xi, angles);
        __m128 s, c;
        simdSinCos(angles, s, c);
        __m128 sr = _mm_sqrt_ps(xi);
        __m128 z = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), xi), _mm_setzero_ps()));
        alignas(16) float xs[4], ys[4], zs[4];
        _mm_store_ps(xs, _mm_mul_ps(c, sr));
        _mm_store_ps(ys, _mm_mul_ps(s, sr));
        _mm_store_ps(zs, z);
        // Only the first m lanes hold samples: with count = 6 the second round has m = 2 and lanes
        // 2 and 3 are padding.
        for (int j = 0; j < m; ++j) {
            Dir w = basis.toWorld(xs[j], ys[j], zs[j], 1.0f);
            float pdf = std::max(0.0f, dot(basis.n, w)) * INV_PI;
            directions[i0 + j] = w;
            pdfs[i0 + j] = pdf;
            values[i0 + j] = BsdfComponents::BLACK;
            if (pdf > 0.0f) values[i0 + j].diffuse = value;
        }
    }
}

int LambertBrdf::sampleSpecular(const BsdfHitRecord& record, const Dir& outgoing, const float* random, int mode,
                                Dir* directions, WideRGB* weights) const {
    // There is no mirror-like part, so no direction or weight is written.
    return 0;
}

} // namespace Nuvela
