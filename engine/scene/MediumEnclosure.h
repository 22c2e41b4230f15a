#pragma once
// The media around a point in the scene (a camera or a light standing inside a volume object),
// found once per frame by casting rays from the point through every surface, and the records
// that the first rays of paths start with.
#include <vector>

#include "math/Pos.h"
#include "scene/PathRecord.h"

namespace Nuvela {

class GeometryCore;
class ShadeContext;

// What findEnclosingMedia found around a point.
struct EnclosingMedia {
    // The record of a path standing at the point: the enclosing media on the stack, oldest
    // (outermost) first, the two innermost kept as crossing surfaces keeps them; both surface
    // media the innermost one, or the outermost medium when none encloses the point.
    PathRecord record;
    // How many medium materials enclose the point.
    int count = 0;
    // A medium material whose surface the rays from the point crossed an odd number of times
    // along some directions and an even number along others: not closed, or the point lies on it
    // (null when every material agreed). Its enclosure went by the majority.
    const Abstract::Material* unclosed = nullptr;
};

// Casts three rays from point through every surface (as base's ray type, at base's time, with
// its session services); a medium material whose surfaces a ray crosses an odd number of times
// encloses the point along that ray, and the majority of the three decides. Each medium entry
// is read at the material's farthest crossing, as a path entering it there would read it;
// nesting follows the order of those crossings (the farthest is the outermost). Per frame, not
// per ray: it allocates.
EnclosingMedia findEnclosingMedia(const GeometryCore& geometry, const Pos& point, const ShadeContext& base,
                                  const MediumEntry& outermost);

// The records the first rays of paths start with, set once per frame before the engine runs:
// the camera's, and one per entry of the direct-lighting core's emission list (read at each
// light's centre). A path root without a record starts in the outermost medium.
struct RootMedia {
    bool cameraEnclosed = false;
    PathRecord camera;
    // By emission index; empty when no light lies inside a medium object.
    std::vector<PathRecord> lights;

    const PathRecord* forCamera() const { return cameraEnclosed ? &camera : nullptr; }
    const PathRecord* forLight(int emissionIndex) const {
        return emissionIndex >= 0 && static_cast<std::size_t>(emissionIndex) < lights.size() ? &lights[emissionIndex]
                                                                                             : nullptr;
    }
};

} // namespace Nuvela
