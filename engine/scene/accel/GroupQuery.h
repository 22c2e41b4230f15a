#pragma once
#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// One query of a context's ray against one group as placed by one instance: the ray in the
// instance's object space, a scratch record for the primitives' tests and the hit acceptance
// rule. Lives on the caller's stack for the duration of AccStructure::intersect.
class GroupQuery {
public:
    RaySpan ray;
    HitRecord scratch;

    GroupQuery(ShadeContext& ctx, const SceneInstance& instance, const GeometryGroup& group, HitList& hits)
        : ctx_(ctx), instance_(instance), group_(group), hits_(hits), slots_(instance.materialSlots.data()),
          slotCount_(static_cast<unsigned>(instance.materialSlots.size())), rayType_(ctx.rayType), time_(ctx.time) {
        AffineTm toObject = instance.inverseKeys.evaluate(ctx.time);
        ray.origin = toObject.transformPoint(ctx.rayOrigin);
        ray.direction = toObject.transformVector(ctx.rayDirection);
        ray.minDistance = ctx.tmin;
        ray.maxDistance = ctx.tmax;
        scratch.backface = 0;
        scratch.mapStarts = {{-1, 0, 0}};
    }

    // Tests one primitive and applies the acceptance rule to a hit; true when the query ends.
    // A primitive whose slot the instance lacks counts as invisible.
    NUVELA_FORCEINLINE bool test(const Abstract::Primitive* primitive) {
        unsigned slot = static_cast<unsigned>(primitive->materialSlot);
        if (slot >= slotCount_) return false;
        Abstract::Material* material = slots_[slot].materials[rayType_];
        if (!material) return false;
        if (!primitive->intersect(time_, ray, group_, scratch)) return false;
        return accept(primitive, material);
    }

    // test for a static triangle whose intersection (distance, baryU, baryV inside the ray's
    // interval when it was computed) is at hand: the same answers without the virtual call.
    NUVELA_FORCEINLINE bool takeTriangle(const Abstract::Primitive* primitive, int materialSlot, float distance,
                                         float baryU, float baryV) {
        unsigned slot = static_cast<unsigned>(materialSlot);
        if (slot >= slotCount_) return false;
        Abstract::Material* material = slots_[slot].materials[rayType_];
        if (!material) return false;
        if (!(distance < ray.maxDistance)) return false;
        scratch.distance = distance;
        scratch.baryU = baryU;
        scratch.baryV = baryV;
        return acceptTriangle(primitive, material);
    }

    // A primitive that the Embree structure holds on its own, with its material for the ray
    // kind: a query that stops at the first blocking hit ends at an opaque one without
    // recording it; a list with room takes every hit, fully transparent ones too. True when a
    // hit was accepted (the query ends or the ray is shortened).
    bool testStandalone(const Abstract::Primitive* primitive, Abstract::Material* material) {
        if (!primitive->intersect(time_, ray, group_, scratch)) return false;
        if (hits_.stopAtFirst && material->isShadowOpaque) return true;
        const float before = ctx_.tmax;
        listTransparent_ = true;
        accept(primitive, material);
        return ctx_.tmax < before;
    }

    // The hit acceptance rule for the candidate in scratch. A surface the walk took already is
    // passed over. In a multi-hit query with free entries a hit listed without blocking on a
    // primitive that a ray can meet twice is followed by a further test of it beyond the hit,
    // so that its second surface (the far side of a sphere) is listed too. Closest-hit and
    // occlusion queries (capacity 0) take the full list's branch.
    NUVELA_FORCEINLINE bool accept(const Abstract::Primitive* primitive, Abstract::Material* material) {
        if (hits_.walkedCount != 0 && walkedAlready(primitive)) return acceptBeyondWalked(primitive, material);
        if (hits_.count == hits_.capacity) return acceptFull(primitive);
        return collect(primitive, material, true);
    }
    // accept for a triangle, which a ray meets once.
    NUVELA_FORCEINLINE bool acceptTriangle(const Abstract::Primitive* primitive, Abstract::Material* material) {
        if (hits_.walkedCount != 0 && walkedAlready(primitive)) return false;
        if (hits_.count == hits_.capacity) return acceptFull(primitive);
        return collect(primitive, material, false);
    }

private:
    enum class Outcome { DROPPED, LISTED, BLOCKING };

    NUVELA_FORCEINLINE bool acceptFull(const Abstract::Primitive* primitive) {
        HitRecord& target = ctx_.hit;
        target.copySurface(scratch);
        setOwner(target, primitive);
        hits_.overflowed = true;
        return block();
    }
    // Whether the candidate is a surface of the walk's earlier pieces.
    bool walkedAlready(const Abstract::Primitive* primitive) const {
        return hits_.walkedAlready(primitive, &instance_, scratch.distance);
    }
    bool acceptBeyondWalked(const Abstract::Primitive* primitive, Abstract::Material* material);
    bool collect(const Abstract::Primitive* primitive, Abstract::Material* material, bool mayMeetAgain);
    Outcome acceptCollected(const Abstract::Primitive* primitive, Abstract::Material* material);

    void setOwner(HitRecord& target, const Abstract::Primitive* primitive) const {
        target.primitive = const_cast<Abstract::Primitive*>(primitive);
        target.group = const_cast<GeometryGroup*>(&group_);
        target.instance = const_cast<SceneInstance*>(&instance_);
    }
    // A blocking hit shortens the ray; an occlusion query ends at it.
    NUVELA_FORCEINLINE bool block() {
        ctx_.tmax = scratch.distance;
        ray.maxDistance = scratch.distance;
        return hits_.stopAtFirst;
    }

    ShadeContext& ctx_;
    const SceneInstance& instance_;
    const GeometryGroup& group_;
    HitList& hits_;
    const MaterialSlot* slots_;
    unsigned slotCount_;
    int rayType_;
    float time_;
    // Fully transparent hits are listed as well (testStandalone).
    bool listTransparent_ = false;
};

// Completes the context's hit record for a primitive hit under an instance: material, the
// primitive's surface fields, world position and normals at the context's time, the back-face
// flag, normal perturbation (ray kinds other than 0) and the two shading-normal limits.
void completeHitSurface(ShadeContext& ctx, const SceneInstance& instance, const GeometryGroup& group,
                        const Abstract::Primitive& primitive, Abstract::Material* material);
// completeHitSurface, then transmission = white minus the material's opacity at the hit.
void completeHit(ShadeContext& ctx, const SceneInstance& instance, const GeometryGroup& group,
                 const Abstract::Primitive& primitive, Abstract::Material* material);

} // namespace Nuvela
