#pragma once
// Operations shared by the colour types Rgb, WideRGB and XYZ (four lanes; the fourth lane is
// alpha or unused and takes part only in the lane-wise arithmetic of Lanes4).
#include <limits>

#include "math/Lanes4.h"
#include "math/MemberAt.h"

namespace Nuvela {

template <class D>
struct Color4 : Lanes4<D> {
    // Mean of the first three lanes.
    float average() const { return Simd::lane(Simd::hsum3(self().m), 0) * 0.33333334f; }
    float sum() const { return Simd::lane(Simd::hsum3(self().m), 0); }
    float maxComponent() const { return Simd::max3(self().m); }
    float minComponent() const { return Simd::min3(self().m); }
    // True when the first three lanes are all zero.
    bool isBlack() const { return (_mm_movemask_ps(_mm_cmpeq_ps(self().m, _mm_setzero_ps())) & 7) == 7; }
    // True when none of the first three lanes is NaN or infinite.
    bool isFinite() const {
        __m128 v = self().m;
        __m128 finite = _mm_cmplt_ps(Simd::abs(v), _mm_set1_ps(std::numeric_limits<float>::infinity()));
        return (_mm_movemask_ps(finite) & 7) == 7;
    }
    // True when any of the first three lanes is NaN.
    bool hasNaN() const { return (_mm_movemask_ps(_mm_cmpunord_ps(self().m, self().m)) & 7) != 0; }
    // Equality and inequality compare the first three lanes only.
    bool operator==(const D& o) const { return Simd::equal3(self().m, o.m); }
    bool operator!=(const D& o) const { return !Simd::equal3(self().m, o.m); }
    float operator[](int i) const { return memberAt<float>(self(), i); }
    float& operator[](int i) { return memberAt<float>(*static_cast<D*>(this), i); }

private:
    const D& self() const { return *static_cast<const D*>(this); }
};

// The single-precision signalling NaN of the platform (bits 0x7FA00000 on x86).
inline constexpr float SIGNALING_NAN = std::numeric_limits<float>::signaling_NaN();

} // namespace Nuvela
