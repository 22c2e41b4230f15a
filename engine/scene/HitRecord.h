#pragma once
#include <cstddef>
#include <cstdint>

#include "math/MemberAt.h"
#include "math/Pos.h"
#include "math/WideRGB.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
namespace Abstract {
class Primitive;
class Material;
} // namespace Abstract

// Three indices, one per triangle corner, in corner order 0, 1, 2.
struct IndexTriple {
    std::int32_t index[3];

    std::int32_t& operator[](int i) { return index[i]; }
    std::int32_t operator[](int i) const { return index[i]; }
    bool operator==(const IndexTriple& o) const {
        return index[0] == o.index[0] && index[1] == o.index[1] && index[2] == o.index[2];
    }
};

// Three floats, the x, y, z of a hit vector whose fourth lane is the next scalar field.
struct HitVector {
    float x, y, z;

    float operator[](int i) const { return memberAt<float>(*this, i); }
    float& operator[](int i) { return memberAt<float>(*this, i); }
};

// The result of an intersection query; a plain value copied whole. The surface fields run from
// `position` to `backface`: primitives write only these. Each vector with the scalar after it
// forms one 16-byte lane group (position and distance, normal and baryU, geometricNormal and
// baryV), read and written through the accessors below.
struct alignas(16) HitRecord {
    // Marker `material` of an opaque hit recorded without completion.
    static Abstract::Material* blockingMarker() { return reinterpret_cast<Abstract::Material*>(~std::uintptr_t(0)); }

    Abstract::Primitive* primitive;
    Abstract::Material* material;
    GeometryGroup* group;
    SceneInstance* instance;
    WideRGB transmission;
    HitVector position;
    float distance;
    HitVector normal;
    float baryU;
    HitVector geometricNormal;
    float baryV;
    IndexTriple mapStarts;
    std::uint8_t backface;

    // position with distance in the fourth lane, and so on.
    Pos getPosition() const { return Pos(_mm_load_ps(&position.x)); }
    Dir getNormal() const { return Dir(_mm_load_ps(&normal.x)); }
    Dir getGeometricNormal() const { return Dir(_mm_load_ps(&geometricNormal.x)); }
    // Write x, y, z only; the scalar field in the fourth lane keeps its value.
    void setPosition(const Pos& p) { store3(&position.x, p.m); }
    void setNormal(const Dir& n) { store3(&normal.x, n.m); }
    void setGeometricNormal(const Dir& n) { store3(&geometricNormal.x, n.m); }

    // Writers of whole 16-byte lane groups for the hot paths: a copy of the record soon after a
    // narrower store into a group waits for that store (the store cannot be forwarded).
    void setPrimitiveAndMaterial(Abstract::Primitive* p, Abstract::Material* m) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&primitive),
                        _mm_set_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(m)),
                                       static_cast<long long>(reinterpret_cast<std::uintptr_t>(p))));
    }
    void setGroupAndInstance(GeometryGroup* g, SceneInstance* i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&group),
                        _mm_set_epi64x(static_cast<long long>(reinterpret_cast<std::uintptr_t>(i)),
                                       static_cast<long long>(reinterpret_cast<std::uintptr_t>(g))));
    }
    // distance, baryU and baryV, with position and both normals zero until the hit is completed.
    void setUnfilled(float d, float u, float v) {
        _mm_store_ps(&position.x, _mm_setr_ps(0.0f, 0.0f, 0.0f, d));
        _mm_store_ps(&normal.x, _mm_setr_ps(0.0f, 0.0f, 0.0f, u));
        _mm_store_ps(&geometricNormal.x, _mm_setr_ps(0.0f, 0.0f, 0.0f, v));
    }
    // mapStarts, with backface 0.
    void setMapStarts(const IndexTriple& s) {
        _mm_store_si128(reinterpret_cast<__m128i*>(&mapStarts), _mm_setr_epi32(s[0], s[1], s[2], 0));
    }
    void setBackface(std::uint8_t b) {
        __m128i* tail = reinterpret_cast<__m128i*>(&mapStarts);
        const __m128i keep = _mm_setr_epi32(-1, -1, -1, 0);
        _mm_store_si128(tail, _mm_or_si128(_mm_and_si128(_mm_load_si128(tail), keep), _mm_setr_epi32(0, 0, 0, b)));
    }

    // Copies the surface fields (position to backface) of another record.
    void copySurface(const HitRecord& o) {
        _mm_store_ps(&position.x, _mm_load_ps(&o.position.x));
        _mm_store_ps(&normal.x, _mm_load_ps(&o.normal.x));
        _mm_store_ps(&geometricNormal.x, _mm_load_ps(&o.geometricNormal.x));
        mapStarts = o.mapStarts;
        backface = o.backface;
    }

private:
    static void store3(float* target, __m128 v) {
        __m128 keep = _mm_load_ps(target);
        _mm_store_ps(target, Simd::select(Simd::mask3(), v, keep));
    }
};

static_assert(offsetof(HitRecord, distance) == offsetof(HitRecord, position) + 12);
static_assert(offsetof(HitRecord, position) % 16 == 0);
static_assert(offsetof(HitRecord, normal) % 16 == 0 && offsetof(HitRecord, geometricNormal) % 16 == 0);
static_assert(offsetof(HitRecord, primitive) == 0 && offsetof(HitRecord, material) == 8 && offsetof(HitRecord, group) == 16 &&
              offsetof(HitRecord, instance) == 24);
static_assert(offsetof(HitRecord, mapStarts) % 16 == 0 && offsetof(HitRecord, backface) == offsetof(HitRecord, mapStarts) + 12);

} // namespace Nuvela
