#pragma once
// Inline: it runs for every ray segment of the shading integrator, the transmission query, the
// particle engines and the cache precomputations.
#include <new>

#include "scene/HitRecord.h"
#include "scene/MediumTransition.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// A ray's media followed across the surfaces it passes: the record of the last surface passed
// (or the one the ray starts from) and whether the ray went through that surface into its
// medium. The record is the caller's until the first pass; the walk does not copy it.
class MediumWalk {
public:
    // Starting from the record of a surface of material previous (null: none), entered when crossed.
    MediumWalk(const PathRecord& record, const Abstract::Material* previous, bool crossed)
        : record_(&record), previous_(previous), crossed_(crossed) {}
    // Starting in outermost alone.
    explicit MediumWalk(const MediumEntry& outermost) : record_(&own_.records[0]), previous_(nullptr), crossed_(false) {
        new (&own_.records[0]) PathRecord(PathRecord::uniform(outermost));
    }
    // Leaving surface's hit along direction with the surface's record, or with outermost alone.
    MediumWalk(const ShadeContext& surface, const Dir& direction, const PathRecord& record)
        : MediumWalk(record, materialOf(surface.hit), false) {
        crossed_ = enters(previous_, surface.hit, direction);
    }
    MediumWalk(const ShadeContext& surface, const Dir& direction, const MediumEntry& outermost)
        : MediumWalk(outermost) {
        previous_ = materialOf(surface.hit);
        crossed_ = enters(previous_, surface.hit, direction);
    }
    // Ray v from its parent vertex: with the parent's record when the parent has a surface hit
    // (entering its medium when the ray leaves through the back of its geometric normal); from
    // root when the ray has no parent and root is given; else in outermost alone.
    MediumWalk(const ShadeContext& v, const PathRecord* root, const MediumEntry& outermost)
        : record_(&own_.records[0]), previous_(v.parent ? materialOf(v.parent->hit) : nullptr), crossed_(false) {
        if (previous_) {
            record_ = &v.parent->pathRecord;
            crossed_ = enters(previous_, v.parent->hit, v.rayDirection);
        } else if (!v.parent && root) {
            record_ = root;
        } else {
            new (&own_.records[0]) PathRecord(PathRecord::uniform(outermost));
        }
    }
    // The walk keeps a pointer to the record it starts from.
    MediumWalk(PathRecord&&, const Abstract::Material*, bool) = delete;
    MediumWalk(const ShadeContext&, const Dir&, PathRecord&&) = delete;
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
    // before the pass stay readable until then too.
    void pass(const Abstract::Material* m, const ShadeContext& at, const MediumEntry& outermost, PathRecord& into,
              EvalCache* cache = nullptr) {
        if (m) new (&into) PathRecord(crossSurface(*record_, crossed_, previous_, *m, at, cache, outermost));
        else new (&into) PathRecord(*record_);
        record_ = &into;
        crossed_ = m && m->hasMedium;
        previous_ = m;
    }
    // The same into the walk's own storage.
    void pass(const Abstract::Material* m, const ShadeContext& at, const MediumEntry& outermost,
              EvalCache* cache = nullptr) {
        pass(m, at, outermost, own_.records[record_ == &own_.records[0] ? 1 : 0], cache);
    }

private:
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
    // Records made by the walk, constructed when written (most walks start from a caller's).
    union Storage {
        Storage() {}
        PathRecord records[2];
    } own_;
};

} // namespace Nuvela
