#pragma once
// Directional distributions of the environment light: uniform, rectangles of the raster table,
// the exact piecewise-constant table, and rectangles of a compensated table.
#include <algorithm>
#include <cmath>

#include "base/Stack.h"
#include "math/Constants.h"
#include "math/Dir.h"
#include "math/Pos.h"
#include "math/WideRGB.h"
#include "scene/AnimatedValue.h"
#include "scene/lights/ConstantColorRects.h"
#include "scene/lights/LightSampling.h"

namespace Nuvela {

class EnviroLightBase;
struct EnviroLightSetup;

// (r + g + b) / 3.
NUVELA_FORCEINLINE float enviroLuminance(const WideRGB& c) { return (c.r + c.g + c.b) * 0.33333334f; }

// Light-travel direction of azimuth phi and height z on the unit sphere.
NUVELA_FORCEINLINE Dir sphereDirection(float phi, float z) {
    float s, c;
    LightMath::sinCos(phi, s, c);
    const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return Dir(c * r, s * r, z);
}

// One stretch of equal values of a sequence.
struct ColorRun {
    // Fraction of the sequence where the run begins, and the fraction it covers.
    float start;
    float length;
    // The run's first value.
    WideRGB colour;
};

// A sequence of colours as runs of nearly equal neighbours, prepared for choosing a position in
// proportion to luminance (the one-dimensional counterpart of ConstantColorRects).
class ColorRunTable : public Object {
public:
    float threshold = 0.0f;
    Stack<ColorRun> runs;
    // Entry k: sum of luminance x length of runs 0..k (not normalised).
    FixedArray<float> cumulative;
    // 4 x run count + 1 entries, as in ConstantColorRects.
    FixedArray<int> guideTable;
    // (guide entries - 1) / total weight; 0 for a weightless table.
    float guideScale = 0.0f;

    float total() const { return cumulative[cumulative.size() - 1]; }

    // The run owning u in [0, 1) and u remapped into it, at most 0.9999999.
    int pick(float u, float& remapped) const {
        return pickGuided(cumulative.data(), runs.size(), guideTable.data(), guideTable.size(), guideScale, u,
                          remapped);
    }
};

// Fills the table (threshold set, arrays empty) with the runs of values[0..count) and returns
// the length-weighted mean colour.
WideRGB buildColorRuns(ColorRunTable& table, const WideRGB* values, int count);

// Every direction equally likely; the environment has one colour.
class UniformSampler {
public:
    static constexpr bool PORTALS = true;
    static constexpr bool RASTERISED = false;

    WideRGB colour = WideRGB::BLACK;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase&, float u1, float u2, float, Dir& w, WideRGB& radiance, float& pdf) const {
        w = sphereDirection(TWO_PI * u2, 1.0f - 2.0f * u1);
        radiance = colour;
        pdf = INV_FOUR_PI;
    }
    float eval(const EnviroLightBase&, const Dir&, const Pos&, float, WideRGB& radiance) const {
        radiance = colour;
        return INV_FOUR_PI;
    }
};

// Constant-colour rectangles of the raster table; a sample returns its rectangle's mean.
class FastSampler {
public:
    static constexpr bool PORTALS = true;
    static constexpr bool RASTERISED = true;

    ConstantColorRects rects;
    float integral = 0.0f;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase& light, float u1, float u2, float time, Dir& w, WideRGB& radiance,
              float& pdf) const;
    float eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time, WideRGB& radiance) const;
};

// Exact piecewise-constant table: runs over the rows, and runs over each row's texels.
class PreciseSampler {
public:
    static constexpr bool PORTALS = true;
    static constexpr bool RASTERISED = true;

    ColorRunTable marginal;
    FixedArray<ColorRunTable> rows;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase& light, float u1, float u2, float time, Dir& w, WideRGB& radiance,
              float& pdf) const;
    float eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time, WideRGB& radiance) const;
};

// Rectangles of a table whose texels near or below the average luminance are damped; every
// sample looks the environment up.
class FastCompensatedSampler {
public:
    static constexpr bool PORTALS = true;
    static constexpr bool RASTERISED = true;

    ConstantColorRects rects;
    // Integral of the compensated table (its mean over the sphere).
    float integral = 0.0f;
    // Compensated value per texel (all four lanes equal), row-major.
    FixedArray<WideRGB> table;
    int rowCount = 0;
    int columnCount = 0;

    void build(EnviroLightBase& light, const EnviroLightSetup& setup);
    void draw(const EnviroLightBase& light, float u1, float u2, float time, Dir& w, WideRGB& radiance,
              float& pdf) const;
    float eval(const EnviroLightBase& light, const Dir& w, const Pos& p, float time, WideRGB& radiance) const;
};

} // namespace Nuvela
