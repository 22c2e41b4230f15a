#pragma once
// WideRGB: a colour in the wide-gamut working space (r, g, b and an unused or alpha lane a), 16-byte aligned.
#include "api/Export.h"
#include "misc/math/Color4.h"

namespace Nuvela {

struct NUVELA_API WideRGB : Color4<WideRGB> {
    union {
        __m128 m;
        struct {
            float r, g, b, a;
        };
    };

    // The default constructor leaves the lanes undefined; WideRGB{} gives zero.
    WideRGB() = default;
    constexpr WideRGB(float r_, float g_, float b_, float a_ = 0.0f) : m{r_, g_, b_, a_} {}
    explicit constexpr WideRGB(__m128 v) : m(v) {}
    // All four lanes set to v.
    explicit WideRGB(float v) : m(_mm_set1_ps(v)) {}

    static const WideRGB BLACK, WHITE, NOT_A_NUMBER;
};

inline constexpr WideRGB WideRGB::BLACK{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr WideRGB WideRGB::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr WideRGB WideRGB::NOT_A_NUMBER{SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN};
static_assert(sizeof(WideRGB) == 16 && alignof(WideRGB) == 16);

} // namespace Nuvela
