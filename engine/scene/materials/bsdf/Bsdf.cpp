/*
 * Holds what the concrete BSDFs share: the preparation of a shading point around the virtual
 * setup, the slow path of the grazing correction, shading frames and the glossy exponent. The
 * constructor takes the limit angle's sine and cosine once, and bendGrazing uses them to place
 * directions at that angle.
 */
#include "scene/materials/bsdf/Bsdf.h"

#include <cmath>

#include "math/SimdMath.h"

namespace Nuvela {

namespace {
// Computed once when the library loads, in single precision.
const float EXPONENT_SCALE = 10000000.0f / std::pow(std::fabs(std::log(0.0000001f)), 3.2f);
} // namespace

namespace Abstract {

Bsdf::Bsdf() {
    float c = std::cos(GRAZING_LIMIT_ANGLE);
    grazingCosMin = c;
    grazingCos = c;
    grazingCosThreshold = c;
    grazingSin = std::sin(GRAZING_LIMIT_ANGLE);
}

void Bsdf::prepare(const BsdfShadingPoint& point, BsdfHitRecord& record) const {
    record.bsdfReady = false;
    setup(point, record);
    record.geometricNormal = point.geometricNormal.xyz0();
    record.particlePath = ((point.pathFlags >> BsdfShadingPoint::PARTICLE_PATH_BIT) & 1) != 0;
    record.bsdfReady = true;
}

Dir Bsdf::bendGrazing(const Dir& w, float side, const Dir& geometricNormal, const Dir& normal) const {
    Dir g = geometricNormal.xyz0() * side;
    Dir s = normal.xyz0() * side;
    float dG = dot(w, g), dS = dot(w, s);
    float mark = w.w;
    Dir r = w.xyz0();
    // Mirroring across the shading plane takes precedence; the result may still lie too low over
    // the geometric plane, so e is measured afresh below.
    if (dS < 0.0f) {
        r = normalize(r - s * (2.0f * dS));
    } else if (dG < 0.0f) {
        r = normalize(r - g * (2.0f * dG));
    }
    float e = dot(r, g);
    if (e < grazingCosMin) {
        if (e > -0.999f) {
            // t is the part of r along the geometric plane; it vanishes as r nears the opposite of
            // g, hence the fallback to g.
            Dir t = normalize(cross(g, cross(r, g)));
            r = t * grazingSin + g * grazingCos;
        } else {
            r = g;
        }
    }
    return Dir(Simd::withW(r.m, mark));
}

} // namespace Abstract

namespace {
NUVELA_FORCEINLINE void basisOf(const Dir& n, Dir& u, Dir& v) {
    // The helper axis must not be parallel to n, or the cross product vanishes. n = (0, 0, 1)
    // gives u = (1, 0, 0) and v = (0, 1, 0).
    Dir a = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    Dir na = cross(n, a);
    v = normalize(na);
    u = normalize(cross(na, n));
}
} // namespace

void shadingBasis(const Dir& n, Dir& u, Dir& v) { basisOf(n, u, v); }

Matrix33 shadingFrame(const Dir& n) {
    Dir u, v;
    Dir n0 = n.xyz0();
    basisOf(n0, u, v);
    return Matrix33::fromColumns(u, v, n0);
}

__m128 glossyExponent4(__m128 x) {
    // The floor limits the exponent to about 1e7 + 1 at x = 1e-7 and below; x = 0.1 gives about
    // 19,800.
    __m128 y = simdLog(_mm_max_ps(x, _mm_set1_ps(0.0000001f)));
    y = Simd::abs(y);
    __m128 p = simdExp2(_mm_mul_ps(_mm_set1_ps(3.2f), simdLog2(y)));
    return _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_set1_ps(EXPONENT_SCALE), p));
}

float glossyExponent(float x) { return _mm_cvtss_f32(glossyExponent4(_mm_set1_ps(x))); }

} // namespace Nuvela
