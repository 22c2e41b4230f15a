#pragma once
// The sun disc as an environment light: one colour (SunSampler) or the sun's texture
// (TexturedSunSampler). No portals, no raster table.
#include "base/Stack.h"
#include "scene/lights/ConstantColorRects.h"
#include "scene/lights/EnviroLights.h"

namespace Nuvela {

// Disc of directions around the light-travel axis a = -sun direction.
struct SunDisc {
    Dir axis;
    // Angular radius r, cos r, 1 - cos r (kept exact for small discs), sin^2 r and the
    // solid angle 2 pi (1 - cos r).
    float angularRadius;
    float cosRadius;
    float oneMinusCos;
    float sinSquared;
    float solidAngle;

    void set(const Dir& sunDirection, float sizeMultiplier);
    // Strictly inside the disc (a . w > cos r for a unit w), tested through sin^2 of the angle
    // to the axis: near 1 the cosine's float spacing is a sizeable part of 1 - cos r and would
    // put drawn directions on the rim.
    bool contains(const Dir& w) const { return dot(axis, w) > 0.0f && cross(axis, w).lengthSquared() < sinSquared; }
};

class SunSampler {
public:
    static constexpr bool PORTALS = false;
    static constexpr bool RASTERISED = false;

    // Columns t1, t2, a.
    Dir t1, t2;
    WideRGB colour = WideRGB::BLACK;
    SunDisc disc;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase&, float u1, float u2, float, Dir& w, WideRGB& radiance, float& pdf) const {
        const float t = disc.oneMinusCos * u1;
        const float cosTheta = 1.0f - t;
        const float sinTheta = std::sqrt(std::max(0.0f, t * (2.0f - t)));
        float s, c;
        LightMath::sinCos(TWO_PI * u2, s, c);
        w = t1 * (c * sinTheta) + t2 * (s * sinTheta) + disc.axis * cosTheta;
        radiance = colour;
        pdf = 1.0f / disc.solidAngle;
    }
    float eval(const EnviroLightBase&, const Dir& w, const Pos&, float, WideRGB& radiance) const {
        if (!disc.contains(w)) {
            radiance = WideRGB::BLACK;
            return 0.0f;
        }
        radiance = colour;
        return 1.0f / disc.solidAngle;
    }
};

class TexturedSunSampler {
public:
    static constexpr bool PORTALS = false;
    static constexpr bool RASTERISED = false;

    // The texture in the working space, W rows of H columns (the texture's own order).
    FixedArray<WideRGB> texels;
    int width = 0;
    int height = 0;
    // Over the texels weighted by the solid angles the lookup gives them; a drawn texel's
    // radiance is its own.
    ConstantColorRects rects;
    SunDisc disc;
    // Mean luminance of the disc: the texels' luminance times their solid angles, over the
    // disc's solid angle (the square's mean over the disc's share pi / 4 away from the zenith).
    float discLuminance = 0.0f;
    // The sun's polar angle, azimuth in [0, 2 pi) and the layout's sine (the sky's sun texture
    // layout), read from the scene's sun at construction.
    float sunTheta = 0.0f;
    float sunPhi = 0.0f;
    float sunSine = 1.0f;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase& light, float u1, float u2, float time, Dir& w, WideRGB& radiance,
              float& pdf) const;
    float eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time, WideRGB& radiance) const;
};

extern template class EnviroLight<SunSampler>;
extern template class EnviroLight<TexturedSunSampler>;

// The sun light of a render (setup.sun must be set): textured when the sun says so; the
// sun's node list becomes the light's excluded set.
std::unique_ptr<Abstract::EnviroLight> createSunLight(const EnviroLightSetup& setup);

} // namespace Nuvela
