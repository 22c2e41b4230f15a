#pragma once
#include <cstdint>

namespace Nuvela {

namespace Abstract {
class Settings;
}

// The irradiance cache's settings, read once when the solver is made.
struct IcParams {
    std::int32_t hemisphereSubdiv = 7;
    float sceneDiagonal = 1.0f;
    // 1 / (maxGeomError x smoothing): the render lookup's weight scale.
    float smoothedWeightScale = 1.0f / (0.6f * 1.8f);
    // 1 / maxGeomError: the precomputation's weight scale.
    float weightScale = 1.0f / 0.6f;
    float colorThreshold = 10.0f;
    // Record spacing limits in pixels over maxGeomError.
    float minSpacingFactor = 1.0f / 0.6f;
    float maxSpacingFactor = 20.0f / 0.6f;
    float precompAmount = 1.0f;
    bool useTranslationGradient = true;
    bool useRotationGradient = true;
    std::int32_t interpolationSchema = 1;
    bool pathtracingCorners = true;
    std::int32_t vizualization = 2;
    std::int32_t minInterpSamples = 2;
    // 3 / pathtracingSamples: the path importance of a record's hemisphere rays.
    float sampleImportance = 3.0f / 16.0f;
    bool relaxedInterpolation = true;
    bool drawPreview = true;

    // Reads the settings; the scene diagonal is the caller's.
    static IcParams fromSettings(const Abstract::Settings& settings, float sceneDiagonal);
    // max(maxGeomError, maxGeomError x smoothing): the records' search radius over their radius.
    float searchRadiusScale() const {
        const float a = 1.0f / weightScale, b = 1.0f / smoothedWeightScale;
        return a > b ? a : b;
    }
};

} // namespace Nuvela
