#pragma once
#include <cstdint>
#include <memory>

#include "components/directLighting/LightingContext.h"
#include "base/Stack.h"
#include "math/BsdfComponents.h"
#include "scene/lights/DirectLightingSolver.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

class GeometryGroup;
class ShadeContext;
class ShadeResult;
struct PathRecord;
struct PortalTriangle;
struct BsdfHitRecord;
namespace Abstract {
class LightShader;
class Bsdf;
class PixelSampler;
class Material;
} // namespace Abstract

// A portal triangle (owned, library allocator) and the group it was built from.
struct PortalEntry {
    PortalTriangle* portal;
    GeometryGroup* group;
};

// A host light shader (not owned) with its light-linking set.
struct HostLightEntry {
    Abstract::LightShader* shader;
    ExcludeSet excluded;
};

// A light of the emission list with its probability of starting a light path.
struct EmissionEntry {
    Abstract::Light* light;
    float probability;
    float cumulative;
};

// What direct-light sampling reads of one shading point; the shading context provides it.
struct DirectLightingPoint {
    float time = 0.5f;
    Pos position;
    // Shading normal.
    Dir normal;
    // Direction of the ray that reached the point.
    Dir rayDirection;
    RayType rayType = RAY_OTHER;
    float sampleMultiplier = 1.0f;
    // Node handle of the hit's instance.
    std::uint64_t node = 0;
    Abstract::PixelSampler* sampler = nullptr;
    const Abstract::Bsdf* bsdf = nullptr;
    const BsdfHitRecord* hitRecord = nullptr;
    LightEstimates* estimates = nullptr;
    // The shading context shadow segments start from; required when the lighting context
    // has a geometry core.
    const ShadeContext* context = nullptr;
    // The media on both sides of the point, which shadow segments start in; null: the
    // scene's default medium.
    const PathRecord* media = nullptr;
};

// Owns every light of a render and estimates the direct light at shading points. Prepared on
// the session thread; sampleDirect is then called by all render threads at once.
class DirectLightingCore : public Noncopyable {
public:
    // Largest number of samples handled per solver and BSDF call.
    static constexpr int BATCH = 64;

    const LightingContext* session = nullptr;
    std::unique_ptr<Abstract::DirectLightingSolver> solver;
    Stack<PortalEntry> portals;
    Stack<HostLightEntry> hostLights;
    Stack<LightEntry> lights;
    Stack<EmissionEntry> emission;
    float totalPower = 0.0f;
    bool envOverride[RAY_TYPE_COUNT] = {false, false, false, false};
    std::int32_t samplesPerPoint = 0;
    // Not owned (also in lights); null when the sun is not sampled separately.
    Abstract::EnviroLight* sun = nullptr;
    // Not owned (also in lights).
    Abstract::EnviroLight* environment = nullptr;

    DirectLightingCore() = default;
    virtual ~DirectLightingCore();

    // Rebuilds lights, lists and solver for a render. The context must outlive the render.
    void prepare(const LightingContext& context);

    // The environment light of the context's scene over this core's portals (the sampler by
    // the scene's environment and enviroSolver); owned by the caller.
    std::unique_ptr<Abstract::EnviroLight> createEnvironmentLight(const LightingContext& context) const;

    // Adds the direct light of the core's lights at the point to the direct components and the
    // shadow radiance (colour lanes). dimension: the pixel-sampler dimension of the pairs.
    void sampleDirect(const DirectLightingPoint& point, unsigned dimension, BsdfComponents& direct,
                      WideRGB& shadowRadiance) const;

    // The same for the shading point of ctx, adding to the direct components and the colour
    // lanes of the shadow of result.
    void sampleDirect(ShadeContext& ctx, unsigned dimension, ShadeResult& result) const;

    // Light samples a point of this importance (albedo-derived, without the multiplier) takes;
    // 0 when it takes none.
    int sampleCount(const BsdfHitRecord& record, float sampleMultiplier) const;

    // Whether the material emits light.
    static bool emits(const Abstract::Material* material);

    // Radiance that the light carried by ctx's hit primitive sends towards the ray origin; the
    // fourth lane is the density with which light sampling at the parent point would produce
    // that emission (the light's own density times its choice probability). Black with density
    // 0 when the primitive carries no light or the light is linked away from the parent.
    WideRGB hitEmission(const ShadeContext& ctx) const;
    // Radiance of the environment (and the sun) arriving along ctx's ray, which missed the
    // scene; portalPdf goes to the environment light's ray evaluation. Same result form.
    WideRGB escapeEmission(const ShadeContext& ctx, float portalPdf) const;
    // The light carried by the hit primitive of ctx, or null; null also where the ray sees
    // another material than the one the light was built from (a ray switch's override).
    static const Abstract::Light* hitLight(const ShadeContext& ctx);
    // The hit shows emission: a light's, or an emitting material that no light samples.
    static bool hitEmits(const ShadeContext& ctx);
    // Radiance of an emitting material seen in place of the slot's main material, which no
    // light samples: density 0. Black for anything else.
    static WideRGB unsampledEmission(const ShadeContext& ctx);

private:
    void dropChangedGroups();
    void buildGroup(GeometryGroup& group, class LightFactory& factory);
    // Orders light or portal entries by the first node of their groups.
    template <class Entry>
    static void orderByNode(Stack<Entry>& entries);
    void release();
};

} // namespace Nuvela
