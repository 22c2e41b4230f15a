#include <algorithm>
#include <cmath>
#include <limits>

#include "math/SimdMath.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/MediumTransition.h"
#include "scene/MediumWalk.h"
#include "scene/IShadeContext.h"
#include "scene/PortalTriangle.h"
#include "scene/Scene.h"
#include "scene/UnitVector.h"
#include "scene/SceneInstance.h"
#include "scene/SurfaceWalk.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/materials/Material.h"

namespace Nuvela {

namespace {

WideRGB readAlbedo(const ColorOrMap& channel, const ShadeContext& ctx, EvalCache* cache) {
    return channel.readAlbedo(ctx, cache);
}

bool allAtMostZero(const WideRGB& c) { return c.r <= 0.0f && c.g <= 0.0f && c.b <= 0.0f; }

NUVELA_FORCEINLINE WideRGB attenuate(const WideRGB& t, const MediumEntry& medium, float length) {
    if (!medium.isActive()) return t;
    WideRGB exponent = medium.attenuation * length;
    exponent.a = 0.0f;
    return t * WideRGB(simdExp(exponent.m));
}

// Direction density with which the portal sampler would produce direction through the portal
// record, seen from origin at hit distance d.
float portalDirectionDensity(const PortalTriangle& portal, const Pos& origin, const Dir& direction, float d) {
    Pos first;
    Dir e1, e2, n;
    float area;
    if (reprojectTriangleToUnitSphere(portal.corner0, portal.edge1, portal.edge2, origin, first, e1, e2, n, area)) {
        float dn = dot(direction, n);
        float s = dot((first - origin).xyz0(), n) / dn;
        if (s > 0.01f) return s * s / std::max(std::fabs(dn), 1e-6f) / area;
    }
    return d * d / std::max(std::fabs(dot(direction, portal.unitNormal)), 1e-6f) * portal.reciprocalArea;
}

// The hit's object-space surface placed in world space: position written, the two unit normals
// returned (x, y, z; the fourth lane is not defined).
inline void placeInWorld(HitRecord& hit, const AffineTm& toWorld, const AffineTm& toObject, Dir& normal, Dir& geometric) {
    hit.setPosition(toWorld.transformPoint(hit.getPosition()));
    normal = unitOf(toObject.transformNormal(hit.getNormal()).xyz0());
    geometric = unitOf(toObject.transformNormal(hit.getGeometricNormal()).xyz0());
}

} // namespace

// Completes a hit recorded without evaluation: material for the ray kind, surface in world
// space at the context's time, back face, perturbation and the two normal limits, transmission.
void GeometryCore::completeRecordedHit(ShadeContext& seg, HitRecord& entry, std::int32_t rayType) const {
    seg.hit = entry;
    HitRecord& hit = seg.hit;
    const SceneInstance& instance = *hit.instance;
    Abstract::Material* const material = instance.getMaterial(hit.primitive->materialSlot, rayType);
    hit.setPrimitiveAndMaterial(hit.primitive, material);
    hit.primitive->fillHit(seg.time, *hit.group, hit);
    Dir normal, geometric;
    if (instance.hasKeys()) {
        const AffineTm toObject = instance.inverseKeys.evaluate(seg.time);
        placeInWorld(hit, toObject.inverse(), toObject, normal, geometric);
    } else if (instance.placedAsIs) {
        // The surface is in world space already, with unit normals.
        normal = hit.getNormal();
        geometric = hit.getGeometricNormal();
    } else {
        placeInWorld(hit, instance.midTransform, instance.midInverse(), normal, geometric);
    }
    const Dir direction = seg.rayDirection.xyz0();
    const bool backface = dot(geometric, direction) > 0.0f;
    if (backface) {
        normal = -normal;
        geometric = -geometric;
    }
    hit.setBackface(backface ? 1 : 0);
    hit.setGeometricNormal(geometric);
    if (rayType != 0 && material) {
        hit.setNormal(normal);
        material->perturbNormal(seg);
        normal = hit.getNormal();
    }
    const Dir back = -unitOf(direction);
    Dir limited = viewNormalLimit.apply(normal.xyz0(), back);
    limited = normalDeviationLimit.apply(limited, geometric.xyz0());
    hit.setNormal(limited);
    hit.transmission = material ? WideRGB::WHITE - readAlbedo(material->opacity, seg, nullptr) : WideRGB::WHITE;
    entry = hit;
}

float portalMaterialCrossingDensity(const HitRecord& hit, const Pos& origin, const Dir& direction) {
    if (!hit.primitive || hit.primitive->portalIndex < 0 || !hit.instance ||
        hit.primitive->portalIndex >= hit.instance->portalCount())
        return 0.0f;
    const PortalTriangle* portal = hit.instance->portal(hit.primitive->portalIndex);
    return portal ? portalDirectionDensity(*portal, origin, direction, hit.distance) * portal->weight : 0.0f;
}

namespace {

// The surfaces of a segment crossed nearest first: their transmission and the media between
// them into t, the portal densities into portalDensity.
struct SegmentCrossing {
    ShadeContext& seg;
    MediumWalk& walk;
    const MediumEntry& fallback;
    const Pos& origin;
    const Dir& direction;
    float& portalDensity;
    WideRGB t = WideRGB::WHITE;
    float d0 = 0.0f;
    EvalCache cache;

    SegmentCrossing(ShadeContext& seg_, MediumWalk& walk_, const MediumEntry& fallback_, const Pos& origin_,
                    const Dir& direction_, float& portalDensity_)
        : seg(seg_), walk(walk_), fallback(fallback_), origin(origin_), direction(direction_), portalDensity(portalDensity_) {}

    // held: the entry seg.hit holds already (-1: none).
    NUVELA_FORCEINLINE void cross(const HitRecord* entries, int count, int held = -1) {
        for (int i = 0; i < count; ++i) {
            const HitRecord& hit = entries[i];
            if (i != 0 || held != 0) seg.hit = hit;
            const Abstract::Material* m = hit.material;
            if (m->castsShadows) {
                cache.reset();
                t = t * (WideRGB::WHITE - readAlbedo(m->opacity, seg, &cache));
            }

            // The media before the hit stay readable past it.
            const MediumEntry& nearSide = walk.medium();
            walk.pass(m, seg, fallback);

            const float d = hit.distance;
            t = attenuate(t, nearSide, d - d0);

            portalDensity += portalCrossingDensity(hit, origin, direction);

            d0 = d;
        }
    }
};

// The pieces of a segment whose first query overflowed, until one leaves no light; false when
// the segment was cut at the bound on surfaces.
__attribute__((noinline)) bool crossPieces(const GeometryCore& core, ShadeContext& seg, const SurfaceWalk::FirstPiece& first,
                                           HitRecord* entries, SegmentCrossing& crossing) {
    SurfaceWalk surfaces(core, seg, first);
    for (int count; (count = surfaces.nextPiece(entries)) > 0;) {
        crossing.cross(entries, count);
        if (allAtMostZero(crossing.t)) return true;
    }
    return surfaces.end() != SurfaceWalk::End::CUT;
}

} // namespace

WideRGB& GeometryCore::traceTransmission(WideRGB& out, const ShadeContext& context, const Dir& direction,
                                         std::int32_t rayType, float distance, float& portalDensity,
                                         const PathRecord* callerPath) const {
    portalDensity = 0.0f;
    float tmax = distance * 0.9999f;
    float tmin = shadowBiasFactor * sceneDiagonal;
    if (tmin >= tmax) {
        out = WideRGB::WHITE;
        return out;
    }

    ShadeContext seg;
    seg.depth = context.depth + 1;
    seg.parent = const_cast<ShadeContext*>(&context);
    seg.hit.primitive = nullptr;
    seg.hit.material = nullptr;
    // Opacity maps and normal perturbation read the segment's point as any shading point: with
    // the caller's services and sample state.
    seg.session = context.session;
    seg.services = context.services;
    seg.sampler = context.sampler;
    seg.time = context.time;
    seg.threadIndex = context.threadIndex;
    seg.pathFlags = context.pathFlags;
    seg.sampleMultiplier = context.sampleMultiplier;
    seg.rayType = static_cast<RayType>(rayType);
    const Pos origin(Simd::withW(context.hit.getPosition().m, 1.0f));
    seg.setRay(origin, direction, tmin, tmax);

    if (stats) {
        stats->add(context.threadIndex, STATS_TOTAL_RAYS);
        stats->add(context.threadIndex, STATS_SHADOW_RAYS);
    }

    HitRecord entries[TRANSMISSION_HITS];
    const SurfaceWalk::FirstPiece first = SurfaceWalk::firstPiece(*this, seg, entries, true);
    if (first.end == SurfaceWalk::End::BLOCKED) {
        out = WideRGB::BLACK;
        return out;
    }

    if (first.count == 0 && first.end == SurfaceWalk::End::REACHED) {
        // Nothing on the segment: only the medium it starts in.
        const float end = std::isinf(tmax) ? enviroDistance : tmax;
        if (callerPath) {
            // From the caller's record: the outermost medium is not read.
            const MediumWalk start = MediumWalk::leaving(context, direction, callerPath, VACUUM_MEDIUM);
            out = attenuate(WideRGB::WHITE, start.medium(), end);
        } else {
            out = attenuate(WideRGB::WHITE, defaultMedium(), end);
        }
        return out;
    }

    const MediumEntry& fallback = defaultMedium();
    MediumWalk walk = MediumWalk::leaving(context, direction, callerPath, fallback);
    SegmentCrossing crossing{seg, walk, fallback, origin, direction, portalDensity};
    if (first.end == SurfaceWalk::End::REACHED) {
        crossing.cross(entries, first.count, first.held);
    } else if (!crossPieces(*this, seg, first, entries, crossing)) {
        // More surfaces than a segment is followed through: it passes no light.
        portalDensity = 0.0f;
        out = WideRGB::BLACK;
        return out;
    }
    if (allAtMostZero(crossing.t)) {
        out = crossing.t;
        return out;
    }

    const float d0 = crossing.d0;
    float end = std::isinf(tmax) ? d0 + enviroDistance : tmax;
    out = attenuate(crossing.t, walk.medium(), end - d0);
    return out;
}

} // namespace Nuvela
