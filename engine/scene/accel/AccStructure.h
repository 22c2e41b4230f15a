#pragma once
#include <cstdint>

#include "base/Object.h"
#include "scene/HitRecord.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
class ShadeContext;
class RenderSession;

namespace Abstract {
class Primitive;
}

// A surface that an earlier query of the same ray walk took, at the distance it took it: later
// queries pass over its hits at that distance or nearer (+infinity: all of them).
struct WalkedSurface {
    const Abstract::Primitive* primitive;
    const SceneInstance* instance;
    float distance;
};

// Descriptor of a ray query against the scene structures, owned by the caller (usually on its
// stack). Closest hit {null, 0, 0, false}; occlusion {null, 0, 0, true}; multi-hit
// {array, n, 0, stopAtFirst}.
struct HitList {
    HitRecord* entries;
    std::int32_t capacity;
    std::int32_t count;
    bool stopAtFirst;
    // Set by a hit that found the list full: a multi-hit list then need not hold every surface
    // before the ray's end, only those nearer than the context's tmax.
    bool overflowed = false;
    // Surfaces the query passes over (SurfaceWalk's earlier pieces).
    std::int32_t walkedCount = 0;
    const WalkedSurface* walked = nullptr;

    // Whether a hit of primitive under instance at distance is one of them.
    bool walkedAlready(const Abstract::Primitive* primitive, const SceneInstance* instance, float distance) const {
        for (int i = 0; i < walkedCount; ++i)
            if (walked[i].primitive == primitive && walked[i].instance == instance && distance <= walked[i].distance) return true;
        return false;
    }

    static HitList closestHit() { return {nullptr, 0, 0, false}; }
    static HitList occlusion() { return {nullptr, 0, 0, true}; }
    static HitList multiHit(HitRecord* entries, std::int32_t capacity, bool stopAtFirst) {
        return {entries, capacity, 0, stopAtFirst};
    }
};

namespace Abstract {

// The ray-casting structure of one geometry group, immutable after construction and queried
// by all worker threads at once.
class AccStructure : public Polymorphic, public Noncopyable {
public:
    // Box of the group's primitives over the whole shutter interval, in object space.
    virtual Box getBounds() const = 0;
    // Estimated cost of one query.
    virtual float getIntersectionCost() const = 0;
    // Tests the context's ray against the group as placed by the instance, applying the hit
    // acceptance rule to every candidate. True only when the list's stopAtFirst is set and a
    // blocking hit was found.
    virtual bool intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const = 0;
};

// Builds the structure of one group; created per group and deleted right after build.
class StructureBuilder : public Noncopyable, public Polymorphic {
public:
    // A new structure over the group, owned by the caller. May reorder the group's primitives.
    virtual AccStructure* build(RenderSession& session, GeometryGroup& group) = 0;
};

} // namespace Abstract
} // namespace Nuvela
