#pragma once
#include <cmath>

#include "scene/cameras/CircleDof.h"

namespace Nuvela {

// Thin lens with a regular polygonal aperture inscribed in the circular one. Blade i owns the
// triangle (centre, wedgeCornerA, wedgeCornerB) turned by i * 2pi / blades + rotation, folded with
// the lens frame into one transform per blade and key, so a sample needs no trigonometry.
class BokehDof {
public:
    static constexpr bool TINTED = false;
    static constexpr bool LENS = true;
    // Blade counts below this (a degenerate polygon, or none) are raised to it.
    static constexpr int MIN_BLADES = 3;

    // The lens frame of the circular aperture; only an input to bladeFrames.
    AnimatedValue<AffineTm> lensFrame;
    FixedArray<AnimatedValue<AffineTm>> bladeFrames;
    Dir wedgeCornerA;
    Dir wedgeCornerB;

    void build(const CameraParams& description, int keyCount);

    // Blade n * s0 of n; a uniform point of its triangle from the fraction and s1. Uniform over
    // the polygon for uniform samples; s0 must be below 1.
    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s) const {
        const int n = bladeFrames.size();
        float x = static_cast<float>(n) * s.x;
        int blade = static_cast<int>(x);
        if (blade > n - 1) blade = n - 1;
        float v = std::sqrt(x - static_cast<float>(blade));
        __m128 q = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v * s.y), wedgeCornerA.m),
                              _mm_mul_ps(_mm_set1_ps(1.0f - v), wedgeCornerB.m));
        q = _mm_setr_ps(_mm_cvtss_f32(q), Simd::lane(q, 1), 0.0f, 1.0f);
        return Pos(CameraMath::at(bladeFrames[blade], kt).applyPoint(q));
    }
    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s, WideRGB&) const {
        return getLensPoint(kt, s);
    }
};

} // namespace Nuvela
