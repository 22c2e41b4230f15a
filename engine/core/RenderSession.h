#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "components/ColorMappingTransform.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/directLighting/LightingContext.h"
#include "core/Stats.h"
#include "base/Object.h"
#include "base/Stack.h"
#include "scene/GeometryContext.h"
#include "scene/GeometryCore.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

class Scene;
class FrameBuffer;
class Scheduler;
class IRenderPass;
namespace Abstract {
class Settings;
class Logger;
class Camera;
class RandomSampler;
class PixelSampler;
class RenderPass;
class Renderer;
class PrimaryGiSolver;
class SecondaryGiSolver;
class StructureBuilder;
class DirectLightingSolver;
class EnviroLight;
} // namespace Abstract

// The state of one render: what the host handed to setupRender, the components built from the
// settings for this render and the stop flag. Built, prepared and deleted on the render thread;
// the workers read it without locks while an engine runs.
class RenderSession : public Noncopyable {
public:
    // Cooperative stop flag, polled by every long step; the only member written from other
    // threads while a render runs.
    std::atomic<bool> stop{false};
    Scheduler* scheduler;
    Stats* stats;
    GeometryCore geometry;
    ShadingCore shading;
    DirectLightingCore directLighting;
    // The frame buffer's passes in its order (not owned).
    Stack<Abstract::RenderPass*> passes;
    Scene* scene;
    Abstract::Settings* settings;
    FrameBuffer* frameBuffer;
    Abstract::Logger* logger;
    ColorMapping colorMapping;
    // The camera and samplers of this render (built by prepare, owned below).
    Abstract::Camera* camera = nullptr;
    Abstract::RandomSampler* randomSampler = nullptr;
    Abstract::PixelSampler* pixelSampler = nullptr;
    RenderPaths paths;

    // What the geometry, lighting and shading code reads of this session; filled by the
    // constructor and completed by prepare.
    GeometryContext geometryContext;
    LightingContext lightingContext;
    ShadeServices services;
    // Set once prepare has reached the geometry step (the groups' dirty flags are then cleared).
    bool geometryPrepared = false;

    RenderSession(Scene* scene, Abstract::Settings* settings, FrameBuffer* frameBuffer, Abstract::Logger* logger,
                  const RenderPaths& paths, Stats* stats, Scheduler* scheduler);
    ~RenderSession();

    bool stopRequested() const { return stop.load(std::memory_order_relaxed); }

    // Builds the components in their fixed order (colour mapping, samplers, then, unless
    // stopped: geometry, camera, shading integrator, direct lighting).
    void prepare();
    // The whole render of ICore::render: preparation, scene statistics, materials, engine.
    void render();

    // Component creation from the integer settings; the caller owns the result (the solvers
    // through the shading core's creation hooks).
    std::unique_ptr<Abstract::PrimaryGiSolver> createPrimaryGiSolver();
    std::unique_ptr<Abstract::SecondaryGiSolver> createSecondaryGiSolver();
    std::unique_ptr<Abstract::StructureBuilder> createAccelerationBuilder(std::int32_t primitiveCount);
    std::unique_ptr<Abstract::Renderer> createRenderer();
    std::unique_ptr<Abstract::DirectLightingSolver> createDirectSolver();
    std::unique_ptr<Abstract::EnviroLight> createEnviroLight();
    std::unique_ptr<Abstract::RandomSampler> createRandomSampler();

    // The statistics counters of the session's worker threads.
    const StatsCounters& counters() const { return stats->counters(); }

private:
    // What prepare built; camera, randomSampler and pixelSampler point at these unless a caller
    // set them to objects of its own.
    std::unique_ptr<Abstract::Camera> ownedCamera_;
    std::unique_ptr<Abstract::RandomSampler> ownedRandomSampler_;
    std::unique_ptr<Abstract::PixelSampler> ownedPixelSampler_;

    void renderStages();
    // Sets geometry.rootMedia: the media around the camera and around each light's centre.
    void findRootMedia();
};

} // namespace Nuvela
