#pragma once
// Small per-direction helpers shared by the BSDFs.
#include <cmath>

#include "math/Constants.h"
#include "math/Dir.h"
#include "math/Matrix33.h"
#include "math/SimdMath.h"
#include "math/Vector2.h"

namespace Nuvela::BsdfMath {

// The columns of a shading frame.
struct Basis {
    Dir u, v, n;

    Basis() = default;
    Basis(const Dir& u_, const Dir& v_, const Dir& n_) : u(u_), v(v_), n(n_) {}
    explicit Basis(const Matrix33& frame) : u(frame.column(0)), v(frame.column(1)), n(frame.column(2)) {}

    // x u + y v + z n, with the side mark in the fourth component.
    NUVELA_FORCEINLINE Dir toWorld(float x, float y, float z, float mark) const {
        const Dir r = u * x + v * y + n * z;
        return Dir(Simd::withW(r.m, mark));
    }
};

// The lanes of up to four pairs: x and 2 pi y, zero past m. Four pairs are read as two vectors:
// filling the lanes through memory one float at a time would stall the vector load that follows
// (store forwarding). The products are those of the scalar 2 pi y.
NUVELA_FORCEINLINE void pairLanes(const Vector2* pairs, int m, __m128& x, __m128& angle) {
    if (m == 4) {
        const __m128 p01 = _mm_loadu_ps(&pairs[0].x);
        const __m128 p23 = _mm_loadu_ps(&pairs[2].x);
        x = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        angle = _mm_mul_ps(_mm_set1_ps(TWO_PI), _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
        return;
    }
    alignas(16) float xs[4] = {0.0f, 0.0f, 0.0f, 0.0f}, phi[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int j = 0; j < m; ++j) {
        xs[j] = pairs[j].x;
        phi[j] = TWO_PI * pairs[j].y;
    }
    x = _mm_load_ps(xs);
    angle = _mm_load_ps(phi);
}

// Sine and cosine of two angles with one four-wide evaluation.
NUVELA_FORCEINLINE void sinCos2(float a, float b, float& sa, float& ca, float& sb, float& cb) {
    __m128 s, c;
    simdSinCos(_mm_setr_ps(a, b, 0.0f, 0.0f), s, c);
    alignas(16) float sv[4], cv[4];
    _mm_store_ps(sv, s);
    _mm_store_ps(cv, c);
    sa = sv[0];
    ca = cv[0];
    sb = sv[1];
    cb = cv[1];
}

// Square root and its reciprocal from the processor's reciprocal square-root estimate refined by
// one Newton step (about 22 bits); 0 for x = 0.
NUVELA_FORCEINLINE float fastRsqrt(float x) {
    float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return r * (1.5f - 0.5f * x * r * r);
}
NUVELA_FORCEINLINE float fastSqrt(float x) { return x > 0.0f ? x * fastRsqrt(x) : 0.0f; }

// The reflection of wo about the unit vector h.
NUVELA_FORCEINLINE Dir reflectAbout(const Dir& wo, const Dir& h) { return normalize(h * (2.0f * dot(wo, h)) - wo); }

// The refracted direction of outgoing through a surface of normal n and relative index eta;
// the mirror direction under total internal reflection.
NUVELA_FORCEINLINE Dir refractedDirection(const Dir& outgoing, const Dir& n, float eta) {
    float m = 1.0f / eta;
    float c = dot(outgoing, n);
    float k = 1.0f - m * m * (1.0f - c * c);
    if (k >= 0.0f) return normalize(outgoing * -m + n * (m * c - std::sqrt(k)));
    return n * (2.0f * c) - outgoing;
}

// The frame around a unit vector by the shading-frame rule.
NUVELA_FORCEINLINE Basis basisAround(const Dir& d) {
    Dir a = std::fabs(d.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    Dir da = cross(d, a);
    return Basis(normalize(cross(da, d)), normalize(da), d);
}

} // namespace Nuvela::BsdfMath
