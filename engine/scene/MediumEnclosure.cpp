#include "scene/MediumEnclosure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/GeometryCore.h"
#include "scene/MediumTransition.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"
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

struct Crossings {
    const Abstract::Material* material;
    int count[RAYS];
    // The farthest crossing over all rays, with the medium read there.
    float farthest;
    MediumEntry medium;
};

} // namespace

EnclosingMedia findEnclosingMedia(const GeometryCore& geometry, const Pos& point, const ShadeContext& base,
                                  const MediumEntry& outermost) {
    std::vector<Crossings> crossings;
    ShadeContext seg;
    seg.session = base.session;
    seg.startPath(base.services, nullptr, base.time, base.threadIndex < 0 ? 0 : base.threadIndex, base.rayType);
    const Pos origin(point.x, point.y, point.z, 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    bool counted[RAYS] = {};
    for (int k = 0; k < RAYS; ++k) {
        const float* d = DIRECTIONS[k];
        const float n = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        seg.setRay(origin, Dir(d[0] * n, d[1] * n, d[2] * n, 0.0f), 0.0f, inf);
        bool complete = false;
        for (int i = 0; i < MAX_CROSSINGS; ++i) {
            HitList list = HitList::closestHit();
            seg.hit.primitive = nullptr;
            seg.hit.material = nullptr;
            geometry.intersect(seg, list);
            if (!seg.hit.primitive) {
                complete = true;
                break;
            }
            HitRecord found = seg.hit;
            geometry.completeRecordedHit(seg, found, seg.rayType);
            const Abstract::Material* m = seg.hit.material;
            const float distance = seg.hit.distance;
            if (m && m->hasMedium) {
                auto it = std::find_if(crossings.begin(), crossings.end(), [m](const Crossings& c) { return c.material == m; });
                if (it == crossings.end()) {
                    crossings.push_back(Crossings{m, {}, -1.0f, outermost});
                    it = crossings.end() - 1;
                }
                ++it->count[k];
                if (distance > it->farthest) {
                    it->farthest = distance;
                    it->medium = mediumOf(*m, seg, nullptr);
                }
            }
            seg.tmin = distance;
            seg.tmax = inf;
        }
        counted[k] = complete;
    }

    EnclosingMedia out;
    std::vector<const Crossings*> inside;
    for (const Crossings& c : crossings) {
        int odd = 0, rays = 0;
        for (int k = 0; k < RAYS; ++k) {
            if (!counted[k]) continue;
            ++rays;
            odd += c.count[k] & 1;
        }
        if (odd != 0 && odd != rays && !out.unclosed) out.unclosed = c.material;
        if (2 * odd > rays) inside.push_back(&c);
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
