#pragma once
// Compile-time (constexpr) single-precision products and inverses of the linear part of
// AffineTm, for the load-time colour matrices. Translations are taken as zero.
#include "math/AffineTm.h"

namespace Nuvela::ColorMatrixMath {

// a x b (b applied first), linear parts only.
constexpr AffineTm multiply(const AffineTm& a, const AffineTm& b) {
    AffineTm r{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// Inverse of the linear part by cofactors.
constexpr AffineTm invert(const AffineTm& a) {
    const auto& m = a.m;
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    float s = 1.0f / det;
    return AffineTm{c00 * s, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * s, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * s, 0.0f,
                    c01 * s, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * s, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * s, 0.0f,
                    c02 * s, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * s, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * s, 0.0f};
}

} // namespace Nuvela::ColorMatrixMath
