/*
 * Turns a candidate hit into an accepted one: the surface is filled in object space, taken to
 * world space, perturbed and limited, and its transmission then decides whether a query drops it,
 * lists it or is blocked by it. Collecting uses the context's hit record as workspace before
 * copying it into the list. A primitive that a ray can cross twice is tested again just past its
 * first surface, whether that was listed now or walked earlier.
 */
#include "scene/accel/GroupQuery.h"

#include <cmath>
#include <limits>

#include "scene/NormalLimit.h"

#if __has_include("core/RenderSession.h")
#include "core/RenderSession.h"
#define NUVELA_HAS_RENDER_SESSION 1
#endif

namespace Nuvela {

namespace {

const NormalLimit DEFAULT_VIEW_LIMIT = NormalLimit::fromAngle(1.5629424f);
const NormalLimit DEFAULT_DEVIATION_LIMIT = NormalLimit::fromAngle(0.55f * 1.5707964f);

// The two shading-normal limits of the context's session; without a session the fixed view
// limit (89.55 degrees) and the default deviation limit (0.55 x 90 degrees).
void getLimits(const ShadeContext& ctx, NormalLimit& view, NormalLimit& deviation) {
#ifdef NUVELA_HAS_RENDER_SESSION
    if (ctx.session) {
        view = ctx.session->geometry.viewNormalLimit;
        deviation = ctx.session->geometry.normalDeviationLimit;
        return;
    }
#endif
    view = DEFAULT_VIEW_LIMIT;
    deviation = DEFAULT_DEVIATION_LIMIT;
}

} // namespace

void completeHitSurface(ShadeContext& ctx, const SceneInstance& instance, const GeometryGroup& group,
                        const Abstract::Primitive& primitive, Abstract::Material* material) {
    HitRecord& hit = ctx.hit;
    hit.material = material;
    primitive.fillHit(ctx.time, group, hit);

    AffineTm toWorld;
    AffineTm toObject;
    // With two or more keys the inverse is taken at the context's time, as for the query's
    // object-space ray, so hit and ray agree on where the moving instance is.
    if (instance.inverseKeys.keyCount() >= 2) {
        toObject = instance.inverseKeys.evaluate(ctx.time);
        toWorld = toObject.inverse();
    } else {
        toWorld = instance.midTransform;
        toObject = instance.midInverse();
    }
    hit.setPosition(toWorld.transformPoint(hit.getPosition()));
    Dir normal = toObject.transformNormal(hit.getNormal()).xyz0();
    Dir geometric = toObject.transformNormal(hit.getGeometricNormal()).xyz0();
    // The geometric normal alone decides the side, and both normals flip together so that they
    // stay consistent; a dot product of exactly 0 counts as front.
    if (dot(ctx.rayDirection, geometric) > 0.0f) {
        hit.backface = 1;
        normal = -normal;
        geometric = -geometric;
    } else {
        hit.backface = 0;
    }
    hit.setNormal(normal.normalized());
    hit.setGeometricNormal(geometric.normalized());

    // Runs after the flip and before the limits, so that a perturbed normal is limited too.
    if (ctx.rayType != 0) material->perturbNormal(ctx);

    NormalLimit viewLimit, deviationLimit;
    getLimits(ctx, viewLimit, deviationLimit);
    Dir toOrigin = -(ctx.rayDirection.xyz0() / ctx.rayDirection.length());
    Dir limited = viewLimit.apply(hit.getNormal().xyz0(), toOrigin);
    limited = deviationLimit.apply(limited, hit.getGeometricNormal().xyz0());
    hit.setNormal(limited);
}

void completeHit(ShadeContext& ctx, const SceneInstance& instance, const GeometryGroup& group,
                 const Abstract::Primitive& primitive, Abstract::Material* material) {
    completeHitSurface(ctx, instance, group, primitive, material);
    ctx.hit.transmission = WideRGB::WHITE - material->opacity.readAlbedo(ctx);
}

// Needs a free list entry, which the callers check first. A shadow-opaque material skips the hit's
// completion, since its entry carries only the blocking marker.
GroupQuery::Outcome GroupQuery::acceptCollected(const Abstract::Primitive* primitive, Abstract::Material* material) {
    if (material->isShadowOpaque) {
        HitRecord& entry = hits_.entries[hits_.count++];
        entry.copySurface(scratch);
        setOwner(entry, primitive);
        entry.material = HitRecord::blockingMarker();
        return Outcome::BLOCKING;
    }

    HitRecord& hit = ctx_.hit;
    hit.copySurface(scratch);
    setOwner(hit, primitive);
    completeHit(ctx_, instance_, group_, *primitive, material);
    const WideRGB& t = hit.transmission;
    if (t.r >= 0.999999f && t.g >= 0.999999f && t.b >= 0.999999f && !material->keepTransparentHits && !listTransparent_)
        return Outcome::DROPPED;
    hits_.entries[hits_.count++] = hit;
    // One channel above zero is enough to keep the ray going: (0, 0, 0.1) is listed without
    // blocking.
    if (material->castsShadows && t.r <= 0.0f && t.g <= 0.0f && t.b <= 0.0f) return Outcome::BLOCKING;
    return Outcome::LISTED;
}

bool GroupQuery::collect(const Abstract::Primitive* primitive, Abstract::Material* material, bool mayMeetAgain) {
    const Outcome outcome = acceptCollected(primitive, material);
    if (outcome == Outcome::BLOCKING) return block();
    if (outcome == Outcome::DROPPED || !mayMeetAgain || primitive->crossings() != Abstract::Crossings::TWO) return false;
    // Listed without blocking: its second surface lies beyond (the next float, so that a root
    // equal to the listed distance cannot be taken again).
    const float listed = scratch.distance;
    RaySpan beyond = ray;
    // Only the copy's start moves, so later primitives still see the full interval; for a hit at
    // 2.0 the search resumes at about 2.0000002.
    beyond.minDistance = std::nextafter(listed, std::numeric_limits<float>::infinity());
    if (!(beyond.minDistance < beyond.maxDistance)) return false;
    if (!primitive->intersect(time_, beyond, group_, scratch)) return false;
    if (!(scratch.distance > listed)) return false;
    // The first surface may have taken the last entry: with capacity 4 and 3 listed before, the
    // second surface finds the list full.
    if (hits_.count == hits_.capacity) return acceptFull(primitive);
    return acceptCollected(primitive, material) == Outcome::BLOCKING && block();
}

bool GroupQuery::acceptBeyondWalked(const Abstract::Primitive* primitive, Abstract::Material* material) {
    if (primitive->crossings() != Abstract::Crossings::TWO) return false;
    // The walk took its first surface: the second may lie beyond.
    const float walked = scratch.distance;
    RaySpan beyond = ray;
    beyond.minDistance = std::nextafter(walked, std::numeric_limits<float>::infinity());
    if (!(beyond.minDistance < beyond.maxDistance)) return false;
    if (!primitive->intersect(time_, beyond, group_, scratch)) return false;
    if (!(scratch.distance > walked) || walkedAlready(primitive)) return false;
    if (hits_.count == hits_.capacity) return acceptFull(primitive);
    // Passing false stops a further search, as both crossings are now accounted for.
    return collect(primitive, material, false);
}

} // namespace Nuvela
