#pragma once
#include <cstddef>
#include <cstdint>

#include <embree3/rtcore.h>

#include "math/Dir.h"
#include "math/Pos.h"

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

// Whether Embree may trace the ray: origin and direction finite and within its coordinate range,
// a direction of some length, 0 <= tnear <= tfar and time in [0, 1]. Other rays (NaN, a
// degenerate camera, a point thrown to infinity) miss without reaching Embree.
inline bool traceable(const Pos& origin, const Dir& direction, float tnear, float time, float tfar) {
    const __m128 limit = _mm_set1_ps(1.8e18f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 o = _mm_and_ps(origin.m, magnitude), d = _mm_and_ps(direction.m, magnitude);
    const int inRange = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(o, limit), _mm_cmplt_ps(d, limit))) & 7;
    const int nonZero = _mm_movemask_ps(_mm_cmpgt_ps(d, _mm_setzero_ps())) & 7;
    return inRange == 7 && nonZero != 0 && tnear >= 0.0f && tnear <= tfar && time >= 0.0f && time <= 1.0f;
}

// Fills an Embree ray in three 16-byte stores: origin and near end, direction and time, far end
// with an all-ones mask, id 0 and no flags.
inline void fillRay(RTCRay& ray, const Pos& origin, const Dir& direction, float tnear, float time, float tfar) {
    static_assert(offsetof(RTCRay, tnear) == 12 && offsetof(RTCRay, time) == 28 && offsetof(RTCRay, flags) == 44);
    _mm_store_ps(&ray.org_x, Simd::withW(origin.m, tnear));
    _mm_store_ps(&ray.dir_x, Simd::withW(direction.m, time));
    _mm_store_ps(&ray.tfar, _mm_move_ss(_mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0)), _mm_set_ss(tfar)));
}

} // namespace Nuvela
