#pragma once
// The structure query of GeometryCore, inline for the units that cast rays through it.
#include "scene/GeometryCore.h"
#include "scene/geometry/embree/EmbreeScene.h"

namespace Nuvela {

inline bool GeometryCore::queryStructure(ShadeContext& ctx, HitList& hits) const {
    return useEmbree ? embreeScene.intersect(ctx, hits) : instanceBvh.intersect(ctx, hits);
}

} // namespace Nuvela
