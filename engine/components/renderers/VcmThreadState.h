#pragma once
// The per-thread state of the VCM engine's workers (internal to the engine's units).
#include "components/renderers/VcmRenderer.h"

namespace Nuvela {

struct VcmRenderer::ThreadState {
    Stack<VcmVertex> camera;
    Stack<VcmVertex> light;
    // Light vertices of this thread not yet handed to the engine.
    Stack<LightVertex> local;
    // The current pixel's sampler.
    Abstract::PixelSampler* sampler = nullptr;
    std::int32_t threadIndex = 0;
    // Film position of the current camera sample.
    Vector2 film;
    // The light subpath's start: emission normal, power and densities.
    Dir lightNormal;
    bool lightNormalFinite = false;
    WideRGB lightPower;
    float lightPointPdf = 0.0f;
    float lightDirectionPdf = 0.0f;
    // Merge candidates of one query; grows to the largest answer and keeps its room.
    Stack<PointTreeResult> results;
};

} // namespace Nuvela
