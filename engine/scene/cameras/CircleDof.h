#pragma once
#include "scene/cameras/CameraMath.h"
#include "math/AffineTm.h"
#include "math/SimdMath.h"
#include "scene/CameraParams.h"

namespace Nuvela {

// Aperture radius filmWidth / (2 tan(fov / 2)) / (2 fStop). A non-positive f-stop, or any
// combination giving a radius that is not finite and non-negative, yields 0: a pinhole.
float apertureRadius(const CameraParams& description, float fov);

// Per camera key: the transform from aperture coordinates (x, y, z) to the world point
// origin + r (x b0 + y b1 + z u), with u the view direction and b0, b1 spanning the plane
// perpendicular to it (b0 up for a level camera, b1 = normalise(h x u) with h = UNIT_Z, or UNIT_X
// for a nearly vertical view).
void buildLensFrame(AnimatedValue<AffineTm>& lensFrame, const CameraParams& description, int keyCount);

// Thin lens with a circular aperture: the lens sample maps to the disc by the concentric
// square-to-disc mapping; (0.5, 0.5) is the lens centre.
class CircleDof {
public:
    static constexpr bool TINTED = false;
    static constexpr bool LENS = true;

    AnimatedValue<AffineTm> lensFrame;

    void build(const CameraParams& description, int keyCount) { buildLensFrame(lensFrame, description, keyCount); }

    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s) const {
        constexpr float QUARTER_PI = 0.7853982f;
        // Concentric mapping, written with selects instead of branches (random samples would
        // mispredict them): a-major wedges divide by a, b-major ones by b. The only zero
        // denominator is the centre, which gets angle 0.
        const float a = 2.0f * s.x - 1.0f, b = 2.0f * s.y - 1.0f;
        const bool right = a > -b;
        const bool aMajor = right ? a > b : a < b;
        const float numerator = aMajor ? b : a, denominator = aMajor ? a : b;
        const float ratio = numerator / denominator;
        const float rho = right ? denominator : -denominator;
        const float base = aMajor ? (right ? 0.0f : 4.0f) : (right ? 2.0f : 6.0f);
        const float phi = denominator != 0.0f ? (aMajor ? base + ratio : base - ratio) * QUARTER_PI : 0.0f;
        __m128 sine, cosine;
        simdSinCos(_mm_set_ss(phi), sine, cosine);
        __m128 q = _mm_setr_ps(rho * _mm_cvtss_f32(cosine), rho * _mm_cvtss_f32(sine), 0.0f, 1.0f);
        return Pos(CameraMath::at(lensFrame, kt).applyPoint(q));
    }
    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s, WideRGB&) const {
        return getLensPoint(kt, s);
    }
};

} // namespace Nuvela
