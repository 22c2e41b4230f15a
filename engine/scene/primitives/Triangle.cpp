/*
 * Intersects rays with still and keyed triangles and builds their world-space copies. Corners are
 * looked up through index triples in the group's arrays, and the keyed kind blends them to the
 * requested time first. The ray test leaves only a distance and two corner weights in the hit
 * record; fillHit then turns those weights into position, normals and map starts, so it must
 * follow a hit on the same triangle at the same time. For copies, instantiate moves corners and
 * normals to world space and derives edges, unit normal and area from them, once or per key.
 */
#include "scene/primitives/Triangle.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/UnitVector.h"

namespace Nuvela {

namespace {

constexpr std::uint32_t START_MASK = 0x7FFFFFFFu;

// Start in bits 0-30, edge bit in bit 31. A start of -1 (no mapping coordinates) keeps all
// of bits 0-30 set and is given back as -1.
std::uint32_t packMapStart(std::int32_t start, std::uint8_t edgeVisible) {
    // Start 5 with a visible edge packs to 0x80000005. Masking removes the sign bit of a negative
    // start, which would otherwise read as a visible edge.
    return (static_cast<std::uint32_t>(start) & START_MASK) | (edgeVisible ? Triangle::EDGE_BIT : 0u);
}

std::int32_t unpackMapStart(std::uint32_t packed) {
    std::uint32_t start = packed & START_MASK;
    // Because 0x7FFFFFFF stands for -1, the largest start that survives packing is 0x7FFFFFFE.
    return start == START_MASK ? -1 : static_cast<std::int32_t>(start);
}

IndexTriple unpackMapStarts(const std::uint32_t packed[3]) {
    return {{unpackMapStart(packed[0]), unpackMapStart(packed[1]), unpackMapStart(packed[2])}};
}

IndexTriple firstTriple(const AnimatedValue<IndexTriple>& keyed) {
    return keyed.hasKeys() ? keyed.keys[0] : keyed.value;
}

Box boxOf(const Pos corners[3]) {
    Box b = Box::point(corners[0]);
    b.grow(corners[1]);
    b.grow(corners[2]);
    return b;
}

// Blend of an array entry at the corner indices of two neighbouring keys (or of one triple).
template <class T>
void blendCorners(const AnimatedValue<IndexTriple>& indices, const Stack<T>& values, float t, T out[3]) {
    int n = indices.keyCount();
    if (n < 2) {
        const IndexTriple& tri = n == 1 ? indices.keys[0] : indices.value;
        for (int k = 0; k < 3; ++k) out[k] = values[tri[k]];
        return;
    }
    // The looked-up values are blended, not the indices, since two keys may name unrelated array
    // entries. The key after kb.index is read as well, so kb.index must not exceed n - 2.
    KeyBlend kb = locateKey(n, t);
    const IndexTriple& a = indices.keys[kb.index];
    const IndexTriple& b = indices.keys[kb.index + 1];
    for (int k = 0; k < 3; ++k) out[k] = blendKeys(values[a[k]], values[b[k]], kb.fraction);
}

NUVELA_FORCEINLINE void completeTriangleHit(const Pos p[3], const Dir n[3], const std::uint32_t packedStarts[3], HitRecord& hit) {
    // The weights are those intersectTriangle stored: baryU 0.2 and baryV 0.3 leave 0.5 for corner
    // 2.
    float w0 = hit.baryU, w1 = hit.baryV, w2 = 1.0f - w0 - w1;
    hit.setPosition(p[0] * w0 + p[1] * w1 + p[2] * w2);
    Dir shading = n[0] * w0 + n[1] * w1 + n[2] * w2;
    hit.setNormal(unitOf(shading));
    // Which side this normal points to depends on the corner order alone, not on the ray.
    Dir geometric = cross(p[1] - p[0], p[2] - p[0]);
    hit.setGeometricNormal(unitOf(geometric));
    hit.setMapStarts(unpackMapStarts(packedStarts));
}

// The object-to-world transform of an instance at shutter time t, and its inverse.
void instanceTransformAt(const SceneInstance& instance, float t, AffineTm& toWorld, AffineTm& toObject) {
    // With two or more keys the inverse is interpolated and the result inverted, so both matrices
    // describe the same pose; interpolating each on its own would not keep them inverse to one
    // another. With fewer keys t has no effect.
    if (instance.inverseKeys.keyCount() >= 2) {
        toObject = instance.inverseKeys.evaluate(t);
        toWorld = toObject.inverse();
    } else {
        toWorld = instance.midTransform;
        toObject = instance.midInverse();
    }
}

// Whether the instance mirrors at mid-shutter (3 x 3 determinant not positive).
bool instanceMirrors(const SceneInstance& instance) {
    // The answer from this one time serves all keys of a copy. Deciding per key could change the
    // corner order between neighbouring keys, and blending would then mix different corners. A
    // determinant of zero or NaN counts as mirrored.
    AffineTm toWorld, toObject;
    instanceTransformAt(instance, 0.5f, toWorld, toObject);
    return !(toWorld.determinant() > 0.0f);
}

struct WorldCorners {
    Pos p[3];
    Dir n[3];
};

WorldCorners toWorldCorners(const Pos p[3], const Dir n[3], const AffineTm& toWorld, const AffineTm& toObject,
                            bool mirror) {
    WorldCorners w;
    for (int k = 0; k < 3; ++k) {
        w.p[k] = toWorld.transformPoint(p[k]);
        // Normals need the inverse matrix: under non-uniform scale the forward one would tilt them
        // off the surface.
        w.n[k] = toObject.transformNormal(n[k]).xyz0().normalized();
    }
    // Mirroring reverses the winding. Corners (0,0,0), (1,0,0), (0,1,0) mirrored in x give a cross
    // product along -z; swapping corners 1 and 2 turns it back to +z. Each normal moves with its
    // corner.
    if (mirror) {
        std::swap(w.p[1], w.p[2]);
        std::swap(w.n[1], w.n[2]);
    }
    return w;
}

TriangleFrame frameOf(const WorldCorners& w, Dir& unitNormal, float& area) {
    TriangleFrame f{w.p[0], w.p[1] - w.p[0], w.p[2] - w.p[0]};
    Dir c = cross(f.edge1, f.edge2);
    float len = c.length();
    unitNormal = c / len;
    // The cross product's length is the parallelogram's area: perpendicular edges of 2 and 3 give
    // 6, hence a triangle of 3.
    area = 0.5f * len;
    return f;
}

IndexTriple orderedMapStarts(const std::uint32_t packed[3], bool mirror) {
    IndexTriple s = unpackMapStarts(packed);
    // Must match the swap in toWorldCorners, or starts 1 and 2 would belong to each other's
    // corners. The edge bits are already dropped by unpacking.
    if (mirror) std::swap(s.index[1], s.index[2]);
    return s;
}

// Fills key i (or the constant members when keys is 0) of an animated copy.
void setAnimatedKey(TransformedAnimatedTriangle& out, int i, int keys, const WorldCorners& w) {
    Dir unitNormal;
    float area;
    TriangleFrame f = frameOf(w, unitNormal, area);
    // With keys 0 the index i is ignored; otherwise sizeAnimatedKeys must have run, as the keys
    // are assigned in place.
    if (keys == 0) {
        out.frame.value = f;
        out.unitNormal.value = unitNormal;
        out.area.value = area;
        for (int k = 0; k < 3; ++k) out.cornerNormals[k].value = w.n[k];
    } else {
        out.frame.keys[i] = f;
        out.unitNormal.keys[i] = unitNormal;
        out.area.keys[i] = area;
        for (int k = 0; k < 3; ++k) out.cornerNormals[k].keys[i] = w.n[k];
    }
}

void sizeAnimatedKeys(TransformedAnimatedTriangle& out, int keys) {
    out.frame.keys.resize(keys);
    out.unitNormal.keys.resize(keys);
    out.area.keys.resize(keys);
    for (int k = 0; k < 3; ++k) out.cornerNormals[k].keys.resize(keys);
}

// An animated copy with keys keys (0: constant), filled for i < steps from cornersAt(i), the world
// corners of key i, and its map starts ordered for the instance's handedness.
template <class CornersAt>
TransformedAnimatedTriangle* animatedCopy(int keys, int steps, const std::uint32_t mapStarts[3], bool mirror,
                                          CornersAt&& cornersAt) {
    auto out = std::make_unique<TransformedAnimatedTriangle>();
    sizeAnimatedKeys(*out, keys);
    for (int i = 0; i < steps; ++i) setAnimatedKey(*out, i, keys, cornersAt(i));
    out->mapStarts = orderedMapStarts(mapStarts, mirror);
    return out.release();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Triangle

Triangle::Triangle(const TriangleData& record) : Abstract::Primitive(record) {
    for (int k = 0; k < 3; ++k) mapStarts[k] = packMapStart(record.mapStarts[k], record.edgeVisible[k]);
    // Only the first key is kept, so a keyed record is frozen at its first pose in this class.
    vertexIndices = firstTriple(record.vertexIndices);
    normalIndices = firstTriple(record.normalIndices);
}

void Triangle::getCorners(const GeometryGroup& group, Pos corners[3]) const {
    for (int k = 0; k < 3; ++k) corners[k] = group.vertices[vertexIndices[k]];
}

Box Triangle::getBounds(const GeometryGroup& group, float, float) const {
    Pos p[3];
    getCorners(group, p);
    return boxOf(p);
}

bool Triangle::intersect(float, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const {
    const Pos* v = group.vertices.data();
    return intersectTriangle(v[vertexIndices[0]], v[vertexIndices[1]], v[vertexIndices[2]], ray, hit);
}

void Triangle::fillHit(float, const GeometryGroup& group, HitRecord& hit) const {
    Pos p[3];
    Dir n[3];
    getCorners(group, p);
    for (int k = 0; k < 3; ++k) n[k] = group.normals[normalIndices[k]];
    completeTriangleHit(p, n, mapStarts, hit);
}

Abstract::TransformedPrimitive* Triangle::instantiate(const GeometryGroup& group, const SceneInstance& instance) const {
    Pos p[3];
    Dir n[3];
    getCorners(group, p);
    for (int k = 0; k < 3; ++k) n[k] = group.normals[normalIndices[k]];
    bool mirror = instanceMirrors(instance);
    int keys = instance.inverseKeys.keyCount();

    // A single key is treated as no motion and uses the mid-shutter transform.
    if (keys < 2) {
        WorldCorners w = toWorldCorners(p, n, instance.midTransform, instance.midInverse(), mirror);
        auto* out = new TransformedTriangle;
        out->frame = frameOf(w, out->unitNormal, out->area);
        for (int k = 0; k < 3; ++k) out->cornerNormals[k] = w.n[k];
        out->mapStarts = orderedMapStarts(mapStarts, mirror);
        return out;
    }

    return animatedCopy(keys, keys, mapStarts, mirror, [&](int i) {
        // The small term keeps the last time from passing 1: three keys give 0, just under 0.5 and
        // just under 1.
        float t = static_cast<float>(i) / (static_cast<float>(keys - 1) + 0.000001f);
        AffineTm toWorld, toObject;
        instanceTransformAt(instance, t, toWorld, toObject);
        return toWorldCorners(p, n, toWorld, toObject, mirror);
    });
}

// ---------------------------------------------------------------------------------------------
// AnimatedTriangle

AnimatedTriangle::AnimatedTriangle(const TriangleData& record)
    : Abstract::Primitive(record), vertexIndices(record.vertexIndices), normalIndices(record.normalIndices) {
    for (int k = 0; k < 3; ++k) mapStarts[k] = packMapStart(record.mapStarts[k], record.edgeVisible[k]);
}

void AnimatedTriangle::getCorners(const GeometryGroup& group, float t, Pos corners[3]) const {
    blendCorners(vertexIndices, group.vertices, t, corners);
}

void AnimatedTriangle::getCornerNormals(const GeometryGroup& group, float t, Dir normals[3]) const {
    blendCorners(normalIndices, group.normals, t, normals);
}

Box AnimatedTriangle::getBounds(const GeometryGroup& group, float t0, float t1) const {
    Pos p[3];
    int n = vertexIndices.keyCount();
    if (n < 2) {
        getCorners(group, 0.0f, p);
        return boxOf(p);
    }
    getCorners(group, t0, p);
    Box box = boxOf(p);
    // At t1 = 1 this samples just short of the last key; the loop below then adds that key
    // exactly.
    getCorners(group, t1 < 0.999999f ? t1 : 0.999999f, p);
    box.grow(boxOf(p));
    float last = static_cast<float>(n - 1);
    // Between keys a corner moves in a straight line, so its extremes lie at t0, t1 or a key
    // between them. Five keys with t0 = 0.3 and t1 = 0.8 give ceil(1.2) = 2 and int(3.2) = 3, so
    // keys 2 and 3 are added. If no key lies between, end is below first and the loop does
    // nothing.
    int first = static_cast<int>(std::ceil(last * t0));
    int end = static_cast<int>(last * t1);
    if (first < 0) first = 0;
    if (end > n - 1) end = n - 1;
    for (int i = first; i <= end; ++i) {
        const IndexTriple& tri = vertexIndices.keys[i];
        for (int k = 0; k < 3; ++k) box.grow(group.vertices[tri[k]]);
    }
    return box;
}

bool AnimatedTriangle::intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const {
    Pos p[3];
    getCorners(group, time, p);
    return intersectTriangle(p[0], p[1], p[2], ray, hit);
}

void AnimatedTriangle::fillHit(float time, const GeometryGroup& group, HitRecord& hit) const {
    Pos p[3];
    Dir n[3];
    // The time has to be the one passed to intersect, since the stored weights refer to the
    // corners at that moment.
    getCorners(group, time, p);
    getCornerNormals(group, time, n);
    completeTriangleHit(p, n, mapStarts, hit);
}

Abstract::TransformedPrimitive* AnimatedTriangle::instantiate(const GeometryGroup& group,
                                                              const SceneInstance& instance) const {
    // The copy takes the largest key count of its three sources, and the others are resampled at
    // its times. With 3 vertex keys, no normal keys and 5 instance keys the spans are 2, 0 and 4,
    // giving 5 keys. If no source has two keys, the result is 0, a constant copy.
    auto span = [](int keyCount) { return keyCount > 0 ? keyCount - 1 : 0; };
    int c = span(vertexIndices.keyCount());
    c = std::max(c, span(normalIndices.keyCount()));
    c = std::max(c, span(instance.inverseKeys.keyCount()));
    int keys = c > 0 ? c + 1 : 0;
    bool mirror = instanceMirrors(instance);

    // A constant copy still needs one step to fill its value members, evaluated at time 0.
    return animatedCopy(keys, keys > 0 ? keys : 1, mapStarts, mirror, [&](int i) {
        float t = keys > 0 ? static_cast<float>(i) / (static_cast<float>(c) + 0.000001f) : 0.0f;
        Pos p[3];
        Dir n[3];
        getCorners(group, t, p);
        getCornerNormals(group, t, n);
        AffineTm toWorld, toObject;
        instanceTransformAt(instance, t, toWorld, toObject);
        return toWorldCorners(p, n, toWorld, toObject, mirror);
    });
}

} // namespace Nuvela
