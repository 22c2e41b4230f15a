#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "components/gi/PathtracingGi.h"
#include "base/Exception.h"
#include "base/Object.h"
#include "base/String.h"
#include "math/WideRGB.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;
class RenderSession;
class GeometryCore;
class DirectLightingCore;
struct StatsCounters;
namespace Abstract {
class Settings;
class Logger;
class PrimaryGiSolver;
class SecondaryGiSolver;
} // namespace Abstract

// What the integrator reads of the render that runs it. init(RenderSession&) fills one from
// the session; tests fill one directly.
struct ShadingSetup {
    const Abstract::Settings* settings = nullptr;
    const GeometryCore* geometry = nullptr;
    const DirectLightingCore* directLighting = nullptr;
    const StatsCounters* stats = nullptr;
    Abstract::Logger* logger = nullptr;
    std::atomic<bool>* stop = nullptr;
    // The folder of a secondary GI file named relatively, for saving and loading alike (empty:
    // the name as given).
    String dataFolder;
    // Mean gain of the colour mapping and mean of the camera's exposure colour (sample clamp).
    float mappingGain = 1.0f;
    float exposure = 1.0f;
    // Solver factories; null or answering null means path tracing.
    std::unique_ptr<Abstract::PrimaryGiSolver> (*createPrimary)(void* owner) = nullptr;
    std::unique_ptr<Abstract::SecondaryGiSolver> (*createSecondary)(void* owner) = nullptr;
    void* owner = nullptr;
};

// The shading integrator of a render session: traces rays, composites their hits and shades
// them with the GI solvers or the path-tracing estimator. Materials reach it too (the layered
// material shades its base and its layers through it). shade adds to result and never clears it.
class ShadingCore : public Polymorphic {
public:
    // Largest number of hits one ray composites.
    static constexpr int MAX_HITS = 35;
    // pathFlags bit: collect what is emitted along the ray, shade no hit.
    static constexpr std::int32_t NO_SHADING_BIT = 27;
    // pathFlags bit, kept by the rays a path spawns: the first bounce has been answered (the
    // irradiance cache's record rays and what follows them), so indirect light comes from the
    // secondary solver whatever the path's importance.
    static constexpr std::int32_t SECONDARY_BOUNCE_BIT = 26;

    // The GI solvers (owned below); null means path tracing. The secondary may be the primary
    // object.
    Abstract::PrimaryGiSolver* primarySolver = nullptr;
    Abstract::SecondaryGiSolver* secondarySolver = nullptr;
    RenderSession* session = nullptr;
    PathtracingGi pathtracing;
    const GeometryCore* geometry = nullptr;
    const DirectLightingCore* directLighting = nullptr;
    WideRGB exitColor = WideRGB::BLACK;
    std::int32_t maxDepth = 25;
    float secondaryThreshold = 0.125f;
    float enviroDistance = 1000.0f;

    ShadingCore();
    ~ShadingCore() override;

    // Reads the settings and creates the GI solvers through the session's factory.
    void init(RenderSession& session);
    void init(const ShadingSetup& setup);
    // Precomputes (or loads) the GI solvers before an engine that needs them runs. A failure of
    // the secondary solver shows a message box, sets the stop flag and is kept in failure().
    void precomputeGi();
    // Deletes the solvers (the shared object once).
    void releaseSolvers();
    // Replaces the secondary solver by one of the caller's making, which this object then owns.
    void adoptSecondarySolver(std::unique_ptr<Abstract::SecondaryGiSolver> solver);
    // Replaces the primary solver by one of the caller's making, which this object then owns.
    // The previous primary is deleted, unless it also serves as the secondary solver: then it
    // stays the secondary one.
    void adoptPrimarySolver(std::unique_ptr<Abstract::PrimaryGiSolver> solver);

    // Whether the last precomputeGi failed, and its message ("Secondary GI error: ...").
    bool giFailed() const { return giFailed_; }
    const String& failure() const { return failure_; }
    // The failure's kind: a refusal when the GI file or the settings are the user's to change.
    ErrorKind failureKind() const { return failureKind_; }

    // Traces the context's ray and adds the light leaving its hits towards its origin. When
    // nearestHit is given it receives the distance of the first surface along the ray (infinity
    // when the ray meets none or is not cast).
    void shadeHits(ShadeContext& context, ShadeResult& result, float* nearestHit = nullptr) const;

    // BSDF preparation of the context when not yet done, the material's own shading, then
    // addLighting unless the BSDF shades itself, then the material's alpha mode (1: alpha 1,
    // 2: alpha 0). A context without a surface or material is left alone.
    virtual void shade(ShadeContext& context, ShadeResult& result) const;
    // shade, leaving out the host's light shaders at this hit only (a caller that adds them
    // itself); the hits that the hit's paths reach receive them.
    void shadeWithoutHostLights(ShadeContext& context, ShadeResult& result) const;

    // secondaryThreshold for a pathtracingSamples value: 2 min(1 / samples, 0.25).
    static float thresholdFor(int samples);

protected:
    // addIndirect, then addHostLights.
    virtual void addLighting(ShadeContext& context, ShadeResult& result) const;
    // Indirect light of the GI solvers, or of the estimator alone on a path-tracing-only path.
    void addIndirect(ShadeContext& context, ShadeResult& result) const;
    // The host's light shaders that take part at the hit's node: their light times its
    // visibility to the direct components, the occluded part to the shadow radiance.
    void addHostLights(const ShadeContext& context, ShadeResult& result) const;

private:
    void shadeHit(ShadeContext& context, ShadeResult& result, bool hostLights) const;
    // Stops the render and shows "Secondary GI error: " + message.
    void reportSecondaryFailure(const String& message, ErrorKind kind);
    // The secondary solver's load from the GI file that `name` resolves to.
    void loadSecondary(const String& name);
    // The secondary solver's save into file, replacing it only when complete.
    void saveSecondary(const String& file);
    // Where the secondary GI file of that name is saved and loaded: a relative name in the data
    // folder, any other as it is.
    std::string secondaryFilePath(const std::string& name) const;

    // Owners of the solvers: the secondary one only when it is a separate object.
    std::unique_ptr<Abstract::PrimaryGiSolver> ownedPrimary_;
    std::unique_ptr<Abstract::SecondaryGiSolver> ownedSecondary_;
    const Abstract::Settings* settings_ = nullptr;
    const StatsCounters* stats_ = nullptr;
    Abstract::Logger* logger_ = nullptr;
    std::atomic<bool>* stop_ = nullptr;
    bool giFailed_ = false;
    String failure_;
    ErrorKind failureKind_ = ErrorKind::Fault;
    String dataFolder_;
};

} // namespace Nuvela
