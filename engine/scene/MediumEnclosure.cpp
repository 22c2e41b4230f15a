#include "scene/MediumEnclosure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/GeometryCore.h"
#include "scene/MediumTransition.h"
#include "scene/Scene.h"
#include "scene/ShadeContext.h"
#include "scene/accel/GroupQuery.h"
#include "scene/materials/Material.h"

namespace Nuvela {

namespace {

constexpr int RAYS = 3;
// Surfaces one ray passes at most; a ray with more is not counted.
constexpr int MAX_CROSSINGS = 4096;

// Directions off the axes and the diagonals, so that a ray rarely runs along an edge of a
// modelled box or through its corners.
const float DIRECTIONS[RAYS][3] = {
    {0.3187f, 0.5413f, 0.7782f},
    {-0.6123f, 0.2459f, -0.7514f},
    {0.4561f, -0.8317f, 0.3165f},
};

// The crossings of one medium material's own surfaces.
struct Crossings {
    const Abstract::Material* material;
    // Distances along each ray, in the order found.
    std::vector<float> distances[RAYS];
    // The farthest crossing over all rays, kept to read the medium there.
    float farthest = -1.0f;
    int farthestRay = 0;
    HitRecord hit;
    const SceneInstance* instance = nullptr;
    const GeometryGroup* group = nullptr;
    MediumEntry medium;
};

// Instances with a medium material in some slot (as seen by rayType), with those materials by slot.
struct MediumInstance {
    const SceneInstance* instance;
    const GeometryGroup* group;
    std::vector<Crossings*> slots;
};

// Whether a ray from its origin on can meet the box (widened a little for rounding). An empty
// box (bounds not prepared) is never skipped.
bool mayMeet(const RaySpan& ray, const Box& box) {
    const float lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z}, d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    float t0 = 0.0f, t1 = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        if (!(lo[a] <= hi[a])) return true;
        const float pad = 1e-4f * (std::fabs(lo[a]) + std::fabs(hi[a])) + 1e-6f;
        const float a0 = lo[a] - pad, a1 = hi[a] + pad;
        if (d[a] == 0.0f) {
            if (o[a] < a0 || o[a] > a1) return false;
            continue;
        }
        float u = (a0 - o[a]) / d[a], v = (a1 - o[a]) / d[a];
        if (u > v) std::swap(u, v);
        t0 = std::max(t0, u);
        t1 = std::min(t1, v);
        if (t0 > t1) return false;
    }
    return true;
}

} // namespace

// Each medium material's surfaces are tested on their own, primitive by primitive, so that a
// surface lying in another one's plane (a box standing on the floor) or crossing it cannot hide
// a crossing, as the nearest hit of a scene-wide cast would. Hits of one material within the
// scene's minimum distance of each other (the two triangles of an edge) count once.
EnclosingMedia findEnclosingMedia(const GeometryCore& geometry, const Pos& point, const ShadeContext& base,
                                  const MediumEntry& outermost) {
    std::vector<std::unique_ptr<Crossings>> crossings;
    std::vector<MediumInstance> instances;
    const int rayType = base.rayType;
    if (geometry.scene) {
        for (GeometryGroup* group : geometry.scene->groupList()) {
            for (int i = 0; i < group->instances.size(); ++i) {
                const SceneInstance* instance = group->instances[i];
                MediumInstance entry{instance, group, {}};
                for (int s = 0; s < instance->materialSlots.size(); ++s) {
                    const Abstract::Material* m = instance->getMaterial(s, rayType);
                    Crossings* c = nullptr;
                    if (m && m->hasMedium) {
                        auto it = std::find_if(crossings.begin(), crossings.end(), [m](const auto& x) { return x->material == m; });
                        if (it == crossings.end()) {
                            crossings.push_back(std::make_unique<Crossings>());
                            crossings.back()->material = m;
                            crossings.back()->medium = outermost;
                            it = crossings.end() - 1;
                        }
                        c = it->get();
                    }
                    entry.slots.push_back(c);
                }
                if (std::any_of(entry.slots.begin(), entry.slots.end(), [](Crossings* c) { return c != nullptr; }))
                    instances.push_back(std::move(entry));
            }
        }
    }

    const Pos origin(point.x, point.y, point.z, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    const float tmin = geometry.raiseMinDistance(0.0f);
    bool counted[RAYS] = {};
    Dir directions[RAYS];
    for (int k = 0; k < RAYS; ++k) {
        const float* d = DIRECTIONS[k];
        const float n = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        directions[k] = Dir(d[0] * n, d[1] * n, d[2] * n, 0.0f);
        int found = 0;
        for (const MediumInstance& mi : instances) {
            const AffineTm toObject = mi.instance->worldToObject(base.time);
            RaySpan ray;
            ray.origin = toObject.transformPoint(origin);
            ray.direction = toObject.transformVector(directions[k]);
            if (!mayMeet(ray, mi.group->getPrimitiveBox())) continue;
            const Stack<Abstract::Primitive*>& primitives = mi.group->primitives;
            for (int p = 0; p < primitives.size() && found <= MAX_CROSSINGS; ++p) {
                const Abstract::Primitive* primitive = primitives[p];
                const unsigned slot = static_cast<unsigned>(primitive->materialSlot);
                if (slot >= mi.slots.size() || !mi.slots[slot]) continue;
                Crossings& c = *mi.slots[slot];
                HitRecord scratch;
                scratch.backface = 0;
                scratch.mapStarts = {{-1, 0, 0}};
                ray.minDistance = tmin;
                ray.maxDistance = inf;
                // Every surface of the primitive along the ray (both sides of a sphere).
                while (found <= MAX_CROSSINGS && primitive->intersect(base.time, ray, *mi.group, scratch)) {
                    const float distance = scratch.distance;
                    if (!(distance > ray.minDistance)) break;
                    c.distances[k].push_back(distance);
                    ++found;
                    if (distance > c.farthest) {
                        c.farthest = distance;
                        c.farthestRay = k;
                        c.hit.copySurface(scratch);
                        c.hit.primitive = const_cast<Abstract::Primitive*>(primitive);
                        c.instance = mi.instance;
                        c.group = mi.group;
                    }
                    ray.minDistance = std::nextafter(distance, inf);
                }
            }
        }
        counted[k] = found <= MAX_CROSSINGS;
    }

    ShadeContext seg;
    seg.session = base.session;
    seg.startPath(base.services, nullptr, base.time, base.threadIndex < 0 ? 0 : base.threadIndex, base.rayType);
    EnclosingMedia out;
    std::vector<const Crossings*> inside;
    for (const auto& owned : crossings) {
        Crossings& c = *owned;
        if (c.farthest < 0.0f) continue;
        int odd = 0, rays = 0;
        for (int k = 0; k < RAYS; ++k) {
            if (!counted[k]) continue;
            ++rays;
            std::vector<float>& d = c.distances[k];
            std::sort(d.begin(), d.end());
            int distinct = 0;
            float last = -inf;
            for (float t : d) {
                if (t <= geometry.raiseMinDistance(last)) continue;
                ++distinct;
                last = t;
            }
            odd += distinct & 1;
        }
        if (odd != 0 && odd != rays && !out.unclosed) out.unclosed = c.material;
        if (2 * odd <= rays) continue;
        // The medium as a path entering the material at its farthest crossing reads it.
        seg.setRay(origin, directions[c.farthestRay], 0.0f, inf);
        seg.hit.copySurface(c.hit);
        seg.hit.primitive = c.hit.primitive;
        seg.hit.group = const_cast<GeometryGroup*>(c.group);
        seg.hit.instance = const_cast<SceneInstance*>(c.instance);
        completeHitSurface(seg, *c.instance, *c.group, *c.hit.primitive, const_cast<Abstract::Material*>(c.material));
        c.medium = mediumOf(*c.material, seg, nullptr);
        inside.push_back(&c);
    }
    // Outermost first: its farthest crossing lies beyond those of the media it holds.
    std::sort(inside.begin(), inside.end(), [](const Crossings* a, const Crossings* b) { return a->farthest > b->farthest; });
    out.count = static_cast<int>(inside.size());
    out.record = PathRecord::uniform(outermost);
    const int first = std::max(0, out.count - PathRecord::STACK_CAPACITY);
    for (int i = first; i < out.count; ++i) out.record.mediumStack[out.record.mediumCount++] = inside[i]->medium;
    if (out.count > 0) {
        out.record.surfaceMedia[PathRecord::FAR_SIDE] = inside.back()->medium;
        out.record.surfaceMedia[PathRecord::NEAR_SIDE] = inside.back()->medium;
    }
    return out;
}

} // namespace Nuvela
