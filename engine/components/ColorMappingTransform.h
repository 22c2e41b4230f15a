#pragma once
#include <vector>

#include "api/Export.h"
#include "math/AffineTm.h"
#include "math/Rgb.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The colour-mapping settings handed across the library boundary.
struct ColorMappingParams {
    float gamma = 2.2f;
    float whiteMultiplier = 1.0f;
    // White balance and exposure, applied to (r, g, b, 1); rows are the output channels.
    AffineTm matrix = AffineTm::IDENTITY;
    float contrast = 1.0f;
    bool contrastOn = false; // |contrast - 1| >= 1e-4

    NUVELA_API static ColorMappingParams fromSettings(const Abstract::Settings& settings);
};

// The render's colour mapping: colour matrix, white multiplier, contrast curve and gamma.
struct ColorMappingTransform {
    // Applied to (r, g, b, 1), and its inverse.
    AffineTm matrix;
    AffineTm inverse;
    // 1 / whiteMultiplier^2.
    float whiteFactor;
    float invGamma;
    float meanRowLength;
    // The contrast curve I / (exp((a - 0.5) H) + 1) + J: H = -contrast,
    // I = 0.5 / (0.5 - 1 / (exp(0.5 contrast) + 1)), J = 0.5 - 0.5 I.
    float contrastH;
    float contrastI;
    float contrastJ;
    bool contrastOn;

    // Identity matrix, whiteMultiplier 1, gamma 1, contrast off.
    static ColorMappingTransform identity();
    // The matrix is colorAdaptationTransform(sceneTemperature -> 6500 K, space) with its rows
    // scaled by the balances times 2^exponent. Contrast is on when |contrast - 1| >= 1e-4.
    static ColorMappingTransform build(float sceneTemperature, int workingSpace, float rBalance, float gBalance,
                                       float bBalance, float exponent, float whiteMultiplier, float gamma,
                                       float contrast);
    // build from the colorMapping settings (ids 330-340).
    NUVELA_API static ColorMappingTransform fromSettings(const Abstract::Settings& settings);
    // The derived constants of params.
    NUVELA_API static ColorMappingTransform fromParams(const ColorMappingParams& params);
    // Sets the three contrast constants and the switch.
    void setContrast(float contrast, bool on);

    // Equal within the tolerances of the mapping's constants (1e-4; matrix elements 1e-6).
    NUVELA_API bool sameAs(const ColorMappingTransform& o) const;

    // Display mapping (fast four-lane arithmetic): matrix, clamp at 0, highlight compression,
    // contrast when on, gamma, clamp at 0. The fourth lane of the result is undefined.
    __m128 applyLanes(__m128 v) const;
    Rgb apply(const Rgb& v) const { return Rgb(applyLanes(v.m)); }
    // The steps after the matrix and its clamp, on x >= 0.
    __m128 curveLanes(__m128 x) const;
};

using ColorMapping = ColorMappingTransform;

// Lookup table of a mapping for the frame-buffer window's fast path.
struct ColorMappingLut {
    static constexpr int SIZE = 32000;
    static constexpr float SCALE = 4000.0f;
    AffineTm scaledMatrix; // the mapping's matrix times SCALE^2
    std::vector<float> table; // entry i = curve((i / SCALE)^2)

    explicit ColorMappingLut(const ColorMapping& mapping);
    // The mapped colour of linear v: per channel the entry nearest to the matrix value on a
    // square-root scale. Negative or NaN values give entry 0. The fourth lane is 0.
    __m128 lookupLanes(__m128 v) const;
    Rgb lookup(const Rgb& v) const { return Rgb(lookupLanes(v.m)); }
};

// A mapping with its table, published whole by the frame buffer.
struct ColorMappingState {
    ColorMapping mapping;
    ColorMappingLut lut;
    explicit ColorMappingState(const ColorMapping& m) : mapping(m), lut(m) {}
};

} // namespace Nuvela
