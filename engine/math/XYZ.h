#pragma once
// XYZ: a CIE XYZ colour (X, Y, Z and an unused lane w), 16-byte aligned.
#include "api/Export.h"
#include "math/Color4.h"

namespace Nuvela {

struct XYZ : Color4<XYZ> {
    // All four lanes at once; the first member, sharing the object's address.
    [[no_unique_address]] SimdLanes<XYZ> m;
    float X, Y, Z, w;

    // The default constructor leaves the lanes undefined; XYZ{} gives zero.
    XYZ() = default;
    constexpr XYZ(float X_, float Y_, float Z_, float w_ = 0.0f) {
        if (std::is_constant_evaluated()) {
            X = X_;
            Y = Y_;
            Z = Z_;
            w = w_;
        } else {
            m = _mm_setr_ps(X_, Y_, Z_, w_);
        }
    }
    explicit XYZ(__m128 v) { m = v; }
    // All four lanes set to v.
    explicit XYZ(float v) { m = _mm_set1_ps(v); }

    NUVELA_API static const XYZ BLACK, WHITE, NOT_A_NUMBER;
};

inline constexpr XYZ XYZ::BLACK{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr XYZ XYZ::WHITE{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr XYZ XYZ::NOT_A_NUMBER{SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN, SIGNALING_NAN};
static_assert(checkSimdLanes<XYZ>());

} // namespace Nuvela
