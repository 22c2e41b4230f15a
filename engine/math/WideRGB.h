#pragma once
// WideRGB: a colour in the wide-gamut working space (r, g, b and an unused or alpha lane a), 16-byte aligned.
#include "api/Export.h"
#include "math/Color4.h"

namespace Nuvela {

struct WideRGB : Color4<WideRGB> {
    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<WideRGB> m;
    float r, g, b, a;

    // The default constructor leaves the lanes undefined; WideRGB{} gives zero.
    WideRGB() = default;
    constexpr WideRGB(float r_, float g_, float b_, float a_ = 0.0f) {
        if (std::is_constant_evaluated()) {
            r = r_;
            g = g_;
            b = b_;
            a = a_;
        } else {
            m = _mm_setr_ps(r_, g_, b_, a_);
        }
    }
    explicit WideRGB(__m128 v) { m = v; }
    // All four lanes set to v.
    explicit WideRGB(float v) { m = _mm_set1_ps(v); }

    NUVELA_API static const WideRGB BLACK, WHITE, NOT_A_NUMBER;
};

inline constexpr WideRGB WideRGB::BLACK{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr WideRGB WideRGB::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr WideRGB WideRGB::NOT_A_NUMBER{SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN};
static_assert(checkSimdLanes<WideRGB>());

} // namespace Nuvela
