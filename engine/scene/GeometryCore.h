#pragma once
#include <cstdint>
#include <memory>

#include "base/Object.h"
#include "math/Pos.h"
#include "math/WideRGB.h"
#include "scene/GeometryContext.h"
#include "scene/InstancesBvh.h"
#include "scene/MediumEnclosure.h"
#include "scene/NormalLimit.h"
#include "scene/PathRecord.h"

namespace Nuvela {

class Scene;
class EmbreeSceneAcc;
class RenderSession;
class ShadeContext;
struct HitList;

// Setting ids read by the preparation and the transmission query.

// Capacity of the transmission query's hit list; a segment with more surfaces is walked in
// pieces.
inline constexpr int TRANSMISSION_HITS = 35;
// Surfaces one traced ray or transmission segment is followed through at most; one cut there
// passes no light and counts in STATS_SURFACE_BOUND.
inline constexpr int MAX_SEGMENT_SURFACES = 1024;

// The ray-casting object of a render: prepared once per render by build, then read by all
// worker threads at once.
class GeometryCore : public Noncopyable {
    // Holds the Embree structure, so that only the units that query it see Embree.
    std::unique_ptr<EmbreeSceneAcc> embreeStorage_;

public:
    // 10^shadowBias; scales the scene diagonal into the minimum distance of every ray.
    float shadowBiasFactor = 0.0f;
    // The Embree structure (accelerationStructure 2 to 5; scene/geometry/embree/EmbreeScene.h)
    // and the own hierarchy (0 and 1); only the chosen one is built, the other is kept empty.
    EmbreeSceneAcc& embreeScene;
    InstancesBvh instanceBvh;
    // accelerationStructure above 1: the Embree path.
    bool useEmbree = false;
    Scene* scene = nullptr;
    RenderSession* session = nullptr;
    const StatsCounters* stats = nullptr;
    NormalLimit normalDeviationLimit{};
    NormalLimit viewNormalLimit{};
    Pos geometryBoxMin{-1.0f, -1.0f, -1.0f};
    Pos geometryBoxMax{1.0f, 1.0f, 1.0f};
    Pos sceneBoxMin{-1.0f, -1.0f, -1.0f};
    Pos sceneBoxMax{1.0f, 1.0f, 1.0f};
    float sceneDiagonal = 0.0f;
    // Length of the last medium piece of a segment with no end (enviro.distance).
    float enviroDistance = 1000.0f;
    // The media around the camera and the lights, set once per frame by the render session.
    RootMedia rootMedia;

    GeometryCore();
    ~GeometryCore();

    // Prepares the scene for ray casting: per-group shadow flags and boxes of changed groups,
    // the scene box and diagonal, and the acceleration structures. Throws what the settings and
    // builders throw.
    void build(const GeometryContext& context);

    // The minimum distance of a ray with the given one: (bias + 1) tmin + bias x diagonal.
    float raiseMinDistance(float tmin) const { return (shadowBiasFactor + 1.0f) * tmin + shadowBiasFactor * sceneDiagonal; }

    // A cast by the ray-query convention: raises ctx.tmin, counts the ray in the context's
    // thread block and queries the chosen structure. True only when hits.stopAtFirst is set and
    // a blocking hit was found. Closest hit: HitList::closestHit(), the hit in ctx.hit (primitive
    // null for none); occlusion: HitList::occlusion().
    bool intersect(ShadeContext& ctx, HitList& hits) const;
    // The chosen structure's query alone, without the convention's tmin and statistics
    // (defined in scene/GeometryCoreQuery.h).
    inline bool queryStructure(ShadeContext& ctx, HitList& hits) const;

    // Completes a hit that a multi-hit query recorded without evaluation: material for the ray
    // kind, world-space surface at the context's time, back face, perturbation (ray kinds other
    // than 0), the two normal limits and the transmission colour.
    void completeRecordedHit(ShadeContext& ctx, HitRecord& entry, std::int32_t rayType) const;
    // Orders the entries[0..count) of a multi-hit query nearest first, drops the hits behind a
    // trailing run of opaque hits (they cannot pass light) and completes the unresolved ones as
    // rayType. Returns the count kept. held (when given) receives the entry that ctx.hit holds
    // afterwards, the one completed last (-1: none was completed).
    // (defined in scene/GeometryCoreQuery.h)
    inline int resolveRecordedHits(ShadeContext& ctx, HitRecord* entries, int count, std::int32_t rayType,
                                   int* held = nullptr) const;
    // Light passing along a segment from the context's hit towards direction (unit) over
    // distance (+infinity: no end), with the surfaces seen as rayType. portalDensity receives
    // the summed portal direction density. callerPath: the media the caller's path is inside
    // (null: the default medium only). Returns out.
    WideRGB& traceTransmission(WideRGB& out, const ShadeContext& context, const Dir& direction, std::int32_t rayType,
                               float distance, float& portalDensity, const PathRecord* callerPath = nullptr) const;

    // The medium of the global material, or vacuum; read once by build, fixed for the render.
    const MediumEntry& defaultMedium() const { return defaultMedium_; }

private:
    MediumEntry defaultMedium_ = VACUUM_MEDIUM;
};

// Density with which portal sampling from origin would have chosen direction, for a ray that
// crosses the hit (at hit.distance from origin): 0 unless the hit is on a portal.
// (defined in scene/GeometryCoreQuery.h)
inline float portalCrossingDensity(const HitRecord& hit, const Pos& origin, const Dir& direction);
// The same for a hit whose material is a portal.
float portalMaterialCrossingDensity(const HitRecord& hit, const Pos& origin, const Dir& direction);

// Projects the triangle (c0, c0 + e1, c0 + e2) onto the unit sphere around centre: the flat
// triangle through the projected points (first point and two edges), its unit normal and area.
// False when the projected triangle is degenerate (area test fails or is undefined).
bool reprojectTriangleToUnitSphere(const Pos& c0, const Dir& e1, const Dir& e2, const Pos& centre, Pos& first,
                                   Dir& edge1, Dir& edge2, Dir& normal, float& area);

} // namespace Nuvela
