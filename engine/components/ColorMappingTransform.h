#pragma once
#include "misc/math/AffineTm.h"

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The render's colour mapping: colour matrix, white multiplier, contrast curve and gamma.
struct NUVELA_API ColorMappingTransform {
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
    // scaled by the balances times 2^exponent. Contrast is on above 1.
    static ColorMappingTransform build(float sceneTemperature, int workingSpace, float rBalance, float gBalance,
                                       float bBalance, float exponent, float whiteMultiplier, float gamma,
                                       float contrast);
    // build from the colorMapping settings (ids 330-340).
    static ColorMappingTransform fromSettings(const Abstract::Settings& settings);
    // Sets the three contrast constants and the switch.
    void setContrast(float contrast, bool on);
};

} // namespace Nuvela
