#pragma once
#include <cstdint>
#include <memory>

#include "math/Pos.h"
#include "scene/GeometryContext.h"

namespace Nuvela {

class Scene;
class Sun;
class GeometryCore;
class RenderSession;
class IScheduler;
struct ShadeServices;
namespace Abstract {
class Camera;
class Settings;
class PixelSampler;
class EnviroLight;
} // namespace Abstract

// What the lighting preparation and the light-choice solvers read of the render that runs them.
// The render session provides it; tests and tools fill one directly.
struct LightingContext {
    Scene* scene = nullptr;
    const Abstract::Settings* settings = nullptr;
    // Traces the shadow segments; null: nothing occludes.
    const GeometryCore* geometry = nullptr;
    // Statistics; may be null. The preparation writes its totals into block 0.
    const StatsCounters* stats = nullptr;
    // The scene's bounding box (max below min when the scene is empty).
    Pos sceneBoxMin{1.0f, 1.0f, 1.0f};
    Pos sceneBoxMax{-1.0f, -1.0f, -1.0f};
    // The session's pixel sampler, used while lights are built; may be null.
    Abstract::PixelSampler* pixelSampler = nullptr;
    // The render's camera and shading services, read while textured emitters are rasterised;
    // may be null.
    const Abstract::Camera* camera = nullptr;
    const ShadeServices* services = nullptr;
    // Runs the environment light's table fill; null: the preparing thread fills it.
    IScheduler* scheduler = nullptr;
    // Replace the environment-light and sun-light factories when set.
    std::unique_ptr<Abstract::EnviroLight> (*createEnviroLight)(const LightingContext& context) = nullptr;
    std::unique_ptr<Abstract::EnviroLight> (*createSunLight)(const LightingContext& context, const Sun& sun) = nullptr;
    // The owning session when one exists. May be null.
    RenderSession* session = nullptr;

    void setCounter(std::int32_t counter, std::uint64_t value) const {
        if (stats && stats->blockCount > 0 && counter < stats->blockSize) stats->blocks[counter] = value;
    }
};

} // namespace Nuvela
