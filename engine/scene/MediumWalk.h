#pragma once
// Inline: it runs for every ray segment of the particle engines and the cache precomputations.
#include "scene/HitRecord.h"
#include "scene/MediumTransition.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// A ray's media followed across the surfaces it passes. It starts from the parent vertex's
// record (the ray enters the parent's medium when it leaves through the back of its geometric
// normal); from root when the ray has no parent and root is given; else in outermost alone.
struct MediumWalk {
    const Abstract::Material* previous;
    PathRecord running;
    bool crossed;

    MediumWalk(const ShadeContext& v, const PathRecord* root, const MediumEntry& outermost)
        : previous(v.parent && v.parent->hit.primitive && v.parent->hit.material != HitRecord::blockingMarker()
                       ? v.parent->hit.material
                       : nullptr),
          running(previous ? v.parent->pathRecord : !v.parent && root ? *root : PathRecord::uniform(outermost)),
          crossed(previous && previous->hasMedium &&
                  dot(v.parent->hit.getGeometricNormal().xyz0(), v.rayDirection.xyz0()) < 0.0f) {}

    // Past v's hit on material m (null: none).
    void pass(const Abstract::Material* m, const ShadeContext& v, const MediumEntry& outermost) {
        if (m) running = crossSurface(running, crossed, previous, *m, v, nullptr, outermost);
        crossed = m && m->hasMedium;
        previous = m;
    }
};

} // namespace Nuvela
