#pragma once
// Inline: it runs for every ray segment of the shading integrator, the transmission query, the
// particle engines, the layered material and the cache precomputations.
#include "scene/HitRecord.h"
#include "scene/MediumTransition.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// A ray's media followed across the surfaces it passes: the record of the last surface passed
// (or the one the ray starts from) and whether the ray went through that surface into its
// medium. The record is the caller's until the first pass; the walk does not copy it.
//
// Where a ray starts: it leaves a surface through the medium of the surface's material when it
// goes out through the back of the surface's geometric normal (the shading normal may lie on
// either side near a silhouette); a surface without a completed hit (no primitive, or an
// opaque hit recorded unevaluated) leaves the ray on the record's near side.
class MediumWalk {
public:
    // A ray leaving surface's hit along direction, with record as the media there (null: in
    // outermost alone).
    static MediumWalk leaving(const ShadeContext& surface, const Dir& direction, const PathRecord* record,
                              const MediumEntry& outermost) {
        const Abstract::Material* m = materialOf(surface.hit);
        if (!record) return MediumWalk(outermost, m, enters(m, surface.hit, direction));
        return MediumWalk(*record, m, enters(m, surface.hit, direction));
    }
    // Ray v from its parent vertex: leaving the parent's surface with the parent's record when
    // the parent has a completed hit; from root when the ray has no parent and root is given;
    // else in outermost alone.
    static MediumWalk fromParent(const ShadeContext& v, const PathRecord* root, const MediumEntry& outermost) {
        const ShadeContext* parent = v.parent;
        if (const Abstract::Material* m = parent ? materialOf(parent->hit) : nullptr)
            return MediumWalk(parent->pathRecord, m, enters(m, parent->hit, v.rayDirection));
        if (!parent && root) return MediumWalk(*root, nullptr, false);
        return MediumWalk(outermost, nullptr, false);
    }

    // The walk keeps a pointer to the record it starts from, or to its own storage.
    MediumWalk(const MediumWalk&) = delete;
    MediumWalk& operator=(const MediumWalk&) = delete;

    // The medium the ray runs in now: the far side of the last surface when it went through it
    // into its medium, else the near side.
    const MediumEntry& medium() const {
        return record_->surfaceMedia[crossed_ ? PathRecord::FAR_SIDE : PathRecord::NEAR_SIDE];
    }
    // The record of the last surface passed.
    const PathRecord& record() const { return *record_; }

    // Past at's hit on material m (null: none; the record stays, the ray on its near side): the
    // new record goes to into, which stays the walk's record until the next pass. The media
    // before the pass stay readable until then too. into is not the walk's current record.
    void pass(const Abstract::Material* m, const ShadeContext& at, const MediumEntry& outermost, PathRecord& into,
              EvalCache* cache = nullptr) {
        if (m) crossSurface(into, *record_, crossed_, previous_, *m, at, cache, outermost);
        else into = *record_;
        record_ = &into;
        crossed_ = m && m->hasMedium;
        previous_ = m;
    }
    // Copies the record of the last surface passed into storage and keeps it there, for a
    // caller about to reuse the storage that held it.
    void keepIn(PathRecord& storage) {
        if (record_ != &storage) storage = *record_;
        record_ = &storage;
    }
    // The same into the walk's own storage.
    void pass(const Abstract::Material* m, const ShadeContext& at, const MediumEntry& outermost,
              EvalCache* cache = nullptr) {
        pass(m, at, outermost, own_[record_ == &own_[0] ? 1 : 0], cache);
    }

private:
    MediumWalk(const PathRecord& record, const Abstract::Material* previous, bool crossed)
        : record_(&record), previous_(previous), crossed_(crossed) {}
    // Starting in outermost alone, on the near side of previous's surface (far side too when
    // crossed: the same medium).
    MediumWalk(const MediumEntry& outermost, const Abstract::Material* previous, bool crossed)
        : record_(&own_[0]), previous_(previous), crossed_(crossed) {
        own_[0].surfaceMedia[PathRecord::FAR_SIDE] = outermost;
        own_[0].surfaceMedia[PathRecord::NEAR_SIDE] = outermost;
    }

    // The material of a completed surface hit; null without one.
    static const Abstract::Material* materialOf(const HitRecord& hit) {
        return hit.primitive && hit.material != HitRecord::blockingMarker() ? hit.material : nullptr;
    }
    // A ray along direction from hit on material m goes into m's medium.
    static bool enters(const Abstract::Material* m, const HitRecord& hit, const Dir& direction) {
        return m && m->hasMedium && dot(hit.getGeometricNormal().xyz0(), direction.xyz0()) < 0.0f;
    }

    const PathRecord* record_;
    const Abstract::Material* previous_;
    bool crossed_;
    // Records made by the walk (most walks start from a caller's). Only the stack counts are
    // set here: the entries are written when the walk starts or passes into them.
    PathRecord own_[2];
};

} // namespace Nuvela
