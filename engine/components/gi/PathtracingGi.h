#pragma once
#include <cstdint>

#include "math/WideRGB.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;
class ShadingCore;
class RenderSession;
class GeometryCore;
class DirectLightingCore;
struct ShadingSetup;

// Brute-force GI at a hit: continues the path by sampling the BSDF and, for non-specular
// light, the lights (multiple importance sampling). Computes direct and indirect light split
// into the four BSDF components. Read only after init; all state of a call is on the stack.
class PathtracingGi {
public:
    // Flag bit of a path that collects emission only (hits not shaded).
    static constexpr std::int32_t NO_SHADING_BIT = 27;

    RenderSession* session = nullptr;
    std::int32_t samples = 16;
    float lightSamplesMult = 1.0f;
    std::int32_t maxDepth = 25;
    // Largest mean of the light a continued diffuse sample returns.
    float maxSampleIntensity = 3.402823466e38f;
    // Light that BSDF-sampled rays find on emitters counts as direct light.
    bool bsdfHitLighting = true;
    // Lights are sampled explicitly.
    bool lightSampling = true;

    // Reads the settings of the setup; directMode 0: lights only, 1: BSDF rays only, 2: both.
    void init(const ShadingSetup& setup, int directMode, const ShadingCore& shading);
    bool ready() const { return shading_ != nullptr; }

    // Adds the direct and indirect light at the context's prepared hit. The answer is not used.
    bool evaluate(ShadeContext& context, ShadeResult& result) const;
    // Continuations through the perfectly specular lobes (weights S) and the rest (weights D).
    void traceSpecular(const WideRGB& weights, ShadeContext& parent, ShadeContext& child, ShadeResult& result) const;
    void traceDiffuse(const WideRGB& weights, ShadeContext& parent, ShadeContext& child, ShadeResult& result) const;

    // Sample count remap of a component weight: 0.8 m + 0.2, below 1e-5 linear to 0.
    static float remap(float m) { return m >= 1e-5f ? 0.8f * m + 0.2f : 0.2f * 100000.0f * m; }

private:
    const ShadingCore* shading_ = nullptr;
    const GeometryCore* geometry_ = nullptr;
    const DirectLightingCore* lighting_ = nullptr;
};

} // namespace Nuvela
