#pragma once
// The structure query of GeometryCore, inline for the units that cast rays through it.
#include "scene/GeometryCore.h"
#include "scene/geometry/embree/EmbreeScene.h"
#include "scene/materials/Material.h"

namespace Nuvela {

NUVELA_FORCEINLINE float portalCrossingDensity(const HitRecord& hit, const Pos& origin, const Dir& direction) {
    const Abstract::Material* m = hit.material;
    if (!m || m == HitRecord::blockingMarker() || !m->isPortal) return 0.0f;
    return portalMaterialCrossingDensity(hit, origin, direction);
}

// Nearest first (insertion sort: at most a few dozen entries; equal distances keep their order).
NUVELA_FORCEINLINE void sortNearestFirst(HitRecord* entries, int count) {
    for (int i = 1; i < count; ++i) {
        const HitRecord h = entries[i];
        int j = i - 1;
        while (j >= 0 && entries[j].distance > h.distance) {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = h;
    }
}

inline bool GeometryCore::queryStructure(ShadeContext& ctx, HitList& hits) const {
    return useEmbree ? embreeScene.intersect(ctx, hits) : instanceBvh.intersect(ctx, hits);
}

NUVELA_FORCEINLINE int GeometryCore::resolveRecordedHits(ShadeContext& ctx, HitRecord* entries, int count, std::int32_t rayType,
                                                         int* held) const {
    sortNearestFirst(entries, count);
    // Hits behind a trailing run of opaque ones (unevaluated, or shadow-casting without
    // transparency) pass no light.
    for (int k = count - 2; k >= 1; --k) {
        const HitRecord& hit = entries[k];
        if (hit.material != HitRecord::blockingMarker() &&
            !(hit.material->castsShadows && hit.transmission.r <= 0.0f && hit.transmission.g <= 0.0f && hit.transmission.b <= 0.0f))
            break;
        --count;
    }
    int last = -1;
    for (int i = 0; i < count; ++i)
        if (entries[i].material == HitRecord::blockingMarker()) {
            completeRecordedHit(ctx, entries[i], rayType);
            last = i;
        }
    if (held) *held = last;
    return count;
}

} // namespace Nuvela
