#pragma once
// Rgb: a linear sRGB colour (r, g, b and alpha or an unused lane a), 16-byte aligned.
#include "api/Export.h"
#include "math/Color4.h"

namespace Nuvela {

struct Rgb : Color4<Rgb> {
    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<Rgb> m;
    float r, g, b, a;

    // The default constructor leaves the lanes undefined; Rgb{} gives zero.
    Rgb() = default;
    constexpr Rgb(float r_, float g_, float b_, float a_ = 0.0f) {
        if (std::is_constant_evaluated()) {
            r = r_;
            g = g_;
            b = b_;
            a = a_;
        } else {
            m = _mm_setr_ps(r_, g_, b_, a_);
        }
    }
    explicit Rgb(__m128 v) { m = v; }
    // All four lanes set to v.
    explicit Rgb(float v) { m = _mm_set1_ps(v); }

    NUVELA_API static const Rgb BLACK, WHITE, RED, GREEN, BLUE, NOT_A_NUMBER;
};

inline constexpr Rgb Rgb::BLACK{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Rgb Rgb::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Rgb Rgb::RED{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Rgb Rgb::GREEN{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Rgb Rgb::BLUE{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Rgb Rgb::NOT_A_NUMBER{SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN};
static_assert(checkSimdLanes<Rgb>());

} // namespace Nuvela
