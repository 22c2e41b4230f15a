#pragma once
#include <cstdint>
#include <limits>

#include "math/Pos.h"
#include "scene/GeometryContext.h"
#include "scene/HitRecord.h"
#include "scene/IShadeContext.h"
#include "scene/PathRecord.h"
#include "scene/lights/LightEstimates.h"
#include "scene/Ray.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/bsdf/BsdfHitRecord.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

class RenderSession;
class GeometryCore;
class GeometryGroup;
class SceneInstance;
class Scene;
class ShadingCore;
struct ColorMappingTransform;
namespace Abstract {
class Settings;
class Camera;
class PixelSampler;
} // namespace Abstract

// What the shading-point operations read of the render that runs them. The render session
// provides one; tests and tools fill one directly. Every member may be null: the operations
// that need a missing one give neutral answers.
struct ShadeServices {
    const Abstract::Settings* settings = nullptr;
    Scene* scene = nullptr;
    const GeometryCore* geometry = nullptr;
    const Abstract::Camera* camera = nullptr;
    const ColorMappingTransform* colorMapping = nullptr;
    const StatsCounters* stats = nullptr;
    const ShadingCore* shadingCore = nullptr;
};

// A shading point on a ray hit, and the record that every ray query reads and fills. A plain
// value: copying copies the hit, the ray and the path state, bounded by the counts (media,
// light estimates). Creators set the fields the code they call reads; the default constructor
// gives a lookup context without session, sampler or path.
class ShadeContext : public IShadeContext {
public:
    static constexpr int LIGHT_ESTIMATE_CAPACITY = 255;
    // pathFlags bit: take indirect light by path tracing only.
    static constexpr std::int32_t PATH_TRACE_ONLY_BIT = 28;
    // pathFlags bit: the path is traced from a light (copied into bsdfHit.particlePath).
    static constexpr std::int32_t PARTICLE_PATH_BIT = 29;

    // 0 for camera rays and lookups; a child has its parent's depth + 1.
    std::int32_t depth;
    // The context that spawned this one (not owned); null at the start of a path or lookup.
    ShadeContext* parent;
    // The current hit; primitive null when the ray hit nothing.
    HitRecord hit;
    Pos rayOrigin;
    Dir rayDirection;
    // Open interval of accepted hit distances; queries shrink tmax.
    float tmin;
    float tmax;
    // The owning render session, when one exists (read by the structures).
    RenderSession* session;
    // What the operations read of the render.
    const ShadeServices* services;
    // Random numbers of the current pixel sample; null where none are drawn.
    Abstract::PixelSampler* sampler;
    // Shutter time in [0, 1).
    float time;
    // Worker thread owning the context (its statistics block); -1 for none.
    std::int32_t threadIndex;
    std::int32_t pathFlags;
    RayType rayType;
    // Weight of the path at this point.
    float sampleMultiplier;
    // Maintained along a path by the light transport; 1000 at the start of a path or lookup.
    float pathSpread;
    PathRecord pathRecord;
    BsdfHitRecord bsdfHit;
    // Running sums of the light-choice estimates; the first lightEstimates.count are valid.
    LightEstimates lightEstimates;

    ShadeContext();
    ShadeContext(const ShadeContext& o);
    ShadeContext& operator=(const ShadeContext& o);

    // A context that starts a camera path: depth 0, no parent or hit, rayType 3, weight 1,
    // pathSpread 1000, pathFlags 0. The ray is left to the caller.
    void startPath(const ShadeServices* services, Abstract::PixelSampler* sampler, float time, std::int32_t threadIndex,
                   RayType type = RAY_DIRECT);
    // A child for a secondary ray of parent p: its services, session, sampler, time, thread and
    // pathFlags, depth + 1, no hit, no media, BSDF not prepared, no light estimates.
    void spawnFrom(const ShadeContext& p, RayType type, float multiplier);

    // --- IShadeContext ---
    std::int32_t getContextFlags() const override { return hit.primitive ? SURFACE_CONTEXT : LOOKUP_CONTEXT; }
    RayType getRayType() const override { return rayType; }
    bool isBackfaceHit() const override { return hit.primitive && hit.backface; }
    Dir getNormal() const override { return hit.getNormal(); }
    Dir getGeometricNormal() const override { return hit.getGeometricNormal(); }
    Ray getRay() const override { return {rayOrigin, rayDirection}; }
    void evalBsdf(const Dir& direction, BsdfComponents& value, float& pdf) const override;
    Pos getPosition() const override { return hit.getPosition(); }
    float getSampleMultiplier() const override { return sampleMultiplier; }
    float getRandom() const override;
    Vector2 getRandom2D() const override;
    WideRGB shadowTransmission(const Pos& target, RayType kind) const override;
    std::int32_t getDepth() const override { return depth; }
    Pos getBarycentrics() const override { return Pos(hit.baryU, hit.baryV, 1.0f - hit.baryU - hit.baryV, 0.0f); }
    Dir getUvwDerivative(std::int32_t channel) const override;
    Pos getMapCoords(std::int32_t channel) const override;
    float getIor() const override;
    Abstract::Primitive* getPrimitive() const override { return hit.primitive; }
    std::int32_t getPrimitiveIndex() const override;
    Vector2 getScreenPos() const override { return projectToScreen(hit.getPosition()); }
    Abstract::InstanceData* getInstanceInfo() const override;
    bool getBumpBasis(std::int32_t channel, Pos corners[3], Pos mapCoords[3]) const override;
    Matrix33 getTangentFrame(std::int32_t channel) const override;
    float getFootprint(float scale) const override;
    AffineTm getWorldToObjectTm() const override;
    AffineTm getObjectToWorldTm() const override;
    Abstract::Material* getMaterial() const override { return hit.material; }
    std::uint64_t getNode() const override;
    Box getObjectBox() const override;
    Pos getBoxCoords() const override;
    Vector2 projectToScreen(const Pos& point) const override;
    Rgb applyColorMapping(const Rgb& colour) const override;
    Rgb inverseColorMapping(const Rgb& colour) const override;
    Rgb inverseColorMappingContrast(const Rgb& colour) const override;
    Box getSceneBox() const override;
    const Sun& getSun() const override;

    // --- ray queries ---
    RaySpan getRaySpan() const {
        RaySpan span;
        span.origin = rayOrigin;
        span.direction = rayDirection;
        span.minDistance = tmin;
        span.maxDistance = tmax;
        return span;
    }
    void setRay(const Pos& origin, const Dir& direction, float minDistance, float maxDistance) {
        rayOrigin = origin;
        rayDirection = direction;
        tmin = minDistance;
        tmax = maxDistance;
    }

    // --- BSDF ---
    // What the BSDF set-up reads: normals, ray, depth, kind, flags, surface media, this context.
    BsdfShadingPoint getBsdfShadingPoint() const;
    // The BSDF preparation, once per hit: the hit material's BSDF prepares bsdfHit unless it is
    // ready. Nothing happens without a hit, a material or a BSDF.
    void prepareBsdf();

    // Corners of the hit triangle in world space at time; false for other primitives.
    bool getTriangleCorners(Pos corners[3]) const;
    // The three corners' coordinates of a mapping channel (map-index positions clamped to the
    // last entry); false when the hit has no mapping coordinates or the group has none.
    bool getCornerMapCoords(std::int32_t channel, Pos coords[3]) const;
    // The hit's instance and group; null in a lookup context (stale records are not read).
    const SceneInstance* hitInstance() const { return hit.primitive ? hit.instance : nullptr; }
    const GeometryGroup* hitGroup() const { return hit.primitive ? hit.group : nullptr; }
    // The render's colour mapping, or null.
    const ColorMappingTransform* colorMapping() const { return services ? services->colorMapping : nullptr; }
    const GeometryCore* geometry() const { return services ? services->geometry : nullptr; }
};

// Per hit and path vertex: inline, so that callers keep only the stores they need.
inline ShadeContext::ShadeContext()
    : depth(0), parent(nullptr), rayOrigin(Pos::ZERO), rayDirection(Dir::UNIT_Z), tmin(0.0f), tmax(std::numeric_limits<float>::infinity()), session(nullptr),
      services(nullptr), sampler(nullptr), time(0.0f), threadIndex(-1), pathFlags(0), rayType(RAY_OTHER),
      sampleMultiplier(1.0f), pathSpread(1000.0f) {
    hit.primitive = nullptr;
    hit.material = nullptr;
    hit.group = nullptr;
    hit.instance = nullptr;
    hit.baryU = 0.0f;
    hit.baryV = 0.0f;
    hit.backface = 0;
    hit.mapStarts = {{-1, 0, 0}};
    pathRecord.surfaceMedia[0] = VACUUM_MEDIUM;
    pathRecord.surfaceMedia[1] = VACUUM_MEDIUM;
    bsdfHit.particlePath = false;
    bsdfHit.bsdfReady = false;
    bsdfHit.thinGlassOnly = false;
}

inline void ShadeContext::startPath(const ShadeServices* services_, Abstract::PixelSampler* sampler_, float time_,
                                    std::int32_t threadIndex_, RayType type) {
    depth = 0;
    parent = nullptr;
    hit.primitive = nullptr;
    services = services_;
    sampler = sampler_;
    time = time_;
    threadIndex = threadIndex_;
    pathFlags = 0;
    rayType = type;
    sampleMultiplier = 1.0f;
    pathSpread = 1000.0f;
    pathRecord.mediumCount = 0;
    bsdfHit.bsdfReady = false;
    lightEstimates.count = 0;
}

inline void ShadeContext::spawnFrom(const ShadeContext& p, RayType type, float multiplier) {
    depth = p.depth + 1;
    parent = const_cast<ShadeContext*>(&p);
    hit.primitive = nullptr;
    hit.material = nullptr;
    session = p.session;
    services = p.services;
    sampler = p.sampler;
    time = p.time;
    threadIndex = p.threadIndex;
    pathFlags = p.pathFlags;
    rayType = type;
    sampleMultiplier = multiplier;
    pathSpread = p.pathSpread;
    pathRecord.mediumCount = 0;
    bsdfHit.bsdfReady = false;
    lightEstimates.count = 0;
}

inline BsdfShadingPoint ShadeContext::getBsdfShadingPoint() const {
    BsdfShadingPoint p;
    p.normal = hit.getNormal().xyz0();
    p.geometricNormal = hit.getGeometricNormal().xyz0();
    p.rayDirection = rayDirection.xyz0();
    p.depth = depth;
    p.rayType = rayType;
    p.pathFlags = pathFlags;
    const MediumEntry& far = pathRecord.surfaceMedia[PathRecord::FAR_SIDE];
    const MediumEntry& near = pathRecord.surfaceMedia[PathRecord::NEAR_SIDE];
    p.farIor = far.ior;
    p.farFresnelIor = far.fresnelIor;
    p.nearIor = near.ior;
    p.nearFresnelIor = near.fresnelIor;
    p.context = this;
    return p;
}

} // namespace Nuvela
