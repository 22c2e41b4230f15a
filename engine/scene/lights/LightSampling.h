#pragma once
// Shared pieces of the primitive lights: light values (radiance in lanes 0-2, a density in
// lane 3), the normal frame of the direction samplers, the estimate distance and batched sines.
#include <cmath>

#include "math/Constants.h"
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/SimdMath.h"
#include "math/Vector2.h"
#include "math/WideRGB.h"

namespace Nuvela {

// Shape samplers over a primitive kind: uniform over the area, or by reprojection.
template <class T>
class UniformAreaSampler;
template <class T>
class ReprojectTriangleSampler;

// Largest number of samples one sampleBatch call fills.
inline constexpr int MAX_LIGHT_BATCH = 64;

namespace LightMath {

// Colour lanes of `colour` with `density` in lane 3.
NUVELA_FORCEINLINE WideRGB lightValue(const WideRGB& colour, float density) {
    WideRGB v = colour;
    v.a = density;
    return v;
}

// Colour lanes of `value` times those of `factor`; lane 3 of `value` kept.
NUVELA_FORCEINLINE WideRGB applyFactor(const WideRGB& value, const WideRGB& factor) {
    WideRGB v(_mm_mul_ps(value.m, factor.m));
    v.a = value.a;
    return v;
}

// Direction factor: `factor` in the three colour lanes, `density` in lane 3.
NUVELA_FORCEINLINE WideRGB directionFactor(float factor, float density) {
    return WideRGB(factor, factor, factor, density);
}

// sqrt(x), the same value as sqrtss: the full-width root of the broadcast depends on x alone,
// where sqrtss would also wait for the upper lanes of whatever register it writes (a false
// dependency that chains the samples of a loop one after another).
NUVELA_FORCEINLINE float root(float x) { return _mm_cvtss_f32(_mm_sqrt_ps(_mm_set1_ps(x))); }

// v / |v| with the root above (the same value as the exact division by sqrtss).
NUVELA_FORCEINLINE Dir unit(const Dir& v) { return Dir(_mm_div_ps(v.m, _mm_sqrt_ps(_mm_set1_ps(v.lengthSquared())))); }

// std::fmax(x, floor) for a floor that is a number, inline (NaN x gives floor).
NUVELA_FORCEINLINE float atLeast(float x, float floor) { return x > floor ? x : floor; }

// Distance from its square through the hardware reciprocal-square-root estimate.
NUVELA_FORCEINLINE float estimateDistance(float squared) {
    return 1.0f / _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(squared)));
}

// Unit direction u and estimated distance from q toward a light's centre, with the receiver
// cosine max(u . m, 0.2) of the estimates; false when q lies at the centre.
NUVELA_FORCEINLINE bool towardCentre(const Pos& centre, const Pos& q, const Dir& m, Dir& u, float& dist,
                                     float& receiverCos) {
    const Dir toLight = centre - q;
    const float dist2 = toLight.lengthSquared();
    if (!(dist2 > 0.0f)) return false;
    dist = estimateDistance(dist2);
    u = toLight / dist;
    receiverCos = std::fmax(dot(u, m), 0.2f);
    return true;
}

// Frame (a, b, n) about the unit normal n: a and b span its plane.
NUVELA_FORCEINLINE void normalFrame(const Dir& n, Dir& a, Dir& b) {
    const Dir h = std::fabs(n.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    b = normalize(cross(n, h));
    a = normalize(cross(b, n));
}

// sin and cos of 2 pi v[i] for i < count, four lanes at a time.
inline void sinCosTwoPi(const Vector2* random, int count, float* sines, float* cosines) {
    for (int i = 0; i < count; i += 4) {
        const int n = count - i < 4 ? count - i : 4;
        __m128 angles;
        if (n == 4) {
            // The four v as lanes by two loads (the same products as below): a vector load of
            // four scalar stores would stall on store forwarding.
            const __m128 p01 = _mm_loadu_ps(&random[i].x);
            const __m128 p23 = _mm_loadu_ps(&random[i + 2].x);
            angles = _mm_mul_ps(_mm_set1_ps(TWO_PI), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        } else {
            alignas(16) float phi[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < n; ++k) phi[k] = TWO_PI * random[i + k].y;
            angles = _mm_load_ps(phi);
        }
        __m128 s, c;
        simdSinCos(angles, s, c);
        alignas(16) float sv[4], cv[4];
        _mm_store_ps(sv, s);
        _mm_store_ps(cv, c);
        for (int k = 0; k < n; ++k) {
            sines[i + k] = sv[k];
            cosines[i + k] = cv[k];
        }
    }
}

// sin and cos of one angle.
NUVELA_FORCEINLINE void sinCos(float angle, float& sine, float& cosine) {
    __m128 s, c;
    simdSinCos(_mm_set1_ps(angle), s, c);
    sine = _mm_cvtss_f32(s);
    cosine = _mm_cvtss_f32(c);
}

// The point of the triangle (p0, e1, e2) for the unit-square pair (u, v), uniform in area.
NUVELA_FORCEINLINE Pos trianglePoint(const Pos& p0, const Dir& e1, const Dir& e2, float u, float v) {
    const float s = std::sqrt(v);
    return p0 + e1 * (s * u) + e2 * (1.0f - s);
}

} // namespace LightMath
} // namespace Nuvela
