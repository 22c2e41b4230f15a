#pragma once
#include <cstdint>

#include <embree3/rtcore.h>

namespace Nuvela {

class ShadeContext;
class EmbreeMesh;
struct HitList;

// Context of one query against the top level: Embree's context first, then the caller's
// shade context and hit list, which the callbacks read and fill.
struct EmbreeQueryContext {
    RTCIntersectContext base;
    ShadeContext* ctx;
    HitList* hits;
};

// Context of one traversal of a tree's mesh: adds the mesh whose tables the triangle
// identifiers index and the instance offset of the tree (its view's instance index).
struct EmbreeMeshContext {
    RTCIntersectContext base;
    ShadeContext* ctx;
    HitList* hits;
    const EmbreeMesh* mesh;
    std::int32_t instanceBase;
};

} // namespace Nuvela
