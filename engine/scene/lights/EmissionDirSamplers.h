#pragma once
// Direction samplers of the primitive lights: the plain diffuse emitter and the emitter
// concentrated about its normal by a power of the cosine. Each gives a direction factor (the
// factor in the colour lanes, the direction density per steradian in lane 3).
#include <cmath>

#include "scene/lights/LightSampling.h"

namespace Nuvela {

// Unit world direction for the local (cos theta, sin theta, phi) about the normal n.
NUVELA_FORCEINLINE Dir directionAboutNormal(const Dir& n, float cosTheta, float sinTheta, float phi) {
    Dir a, b;
    LightMath::normalFrame(n, a, b);
    float s, c;
    LightMath::sinCos(phi, s, c);
    return a * (c * sinTheta) + b * (s * sinTheta) + n * cosTheta;
}

class CosineDirSampler {
public:
    // The factor is 1 in the colour lanes wherever it is not black.
    static constexpr bool UNIT_FACTOR = true;

    // Whether light leaves along d (any length) from a point of normal n: the factor is not black.
    static bool emitsToward(const Dir& d, const Dir& n) { return dot(d, n) > 0.0f; }

    WideRGB evalDirection(float, const Dir& w, const Dir& n) const {
        const float c = dot(w, n);
        if (c * INV_PI > 0.0f) return LightMath::directionFactor(1.0f, c * INV_PI);
        return WideRGB::BLACK;
    }

    WideRGB sampleDirection(float, Vector2 u, const Dir& n, Dir& w) const {
        const float cosTheta = std::sqrt(1.0f - u.x);
        const float sinTheta = std::sqrt(u.x);
        w = directionAboutNormal(n, cosTheta, sinTheta, TWO_PI * u.y);
        return LightMath::directionFactor(1.0f, cosTheta * INV_PI);
    }
};

class PowerCosSampler {
public:
    float exponent = 1.0f;

    PowerCosSampler() = default;
    explicit PowerCosSampler(float k) : exponent(k) {}

    WideRGB evalDirection(float, const Dir& w, const Dir& n) const {
        const float c = dot(w, n);
        if (!(c > 0.0f)) return WideRGB::BLACK;
        const float ck = std::exp2(exponent * std::log2(c));
        return LightMath::directionFactor((exponent + 1.0f) * ck, (exponent + 2.0f) * INV_TWO_PI * ck * c);
    }

    WideRGB sampleDirection(float, Vector2 u, const Dir& n, Dir& w) const {
        const float lg = std::log2(1.0f - u.x);
        const float cosTheta = std::exp2(lg / (exponent + 2.0f));
        const float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
        w = directionAboutNormal(n, cosTheta, sinTheta, TWO_PI * u.y);
        const float ck = std::exp2(lg * (exponent / (exponent + 2.0f)));
        const float density = std::fmax((exponent + 2.0f) * INV_TWO_PI * ck * cosTheta, 1e-6f);
        return LightMath::directionFactor((exponent + 1.0f) * ck, density);
    }
};

} // namespace Nuvela
