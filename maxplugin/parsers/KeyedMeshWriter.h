#pragma once
// The one writer of keyed triangle meshes: the meshes of an object's geometry keys go into a
// geometry group (each key's vertices and unit normals, in object space), and every face gets one
// vertex and one normal index triple per key. Every translation that emits triangles uses it.
#include <vector>

#include "MaxTypes.h"
#include "misc/math/Dir.h"
#include "scene/HitRecord.h"

class Mesh;
class MeshNormalSpec;
class Point3;

namespace Nuvela {

class IGeometryGroup;
class RenderParams;
class TriangleData;

// Geometry keys of an object valid over `validity`: 1, or `geometrySegments` + 1 when geometry
// motion blur is on and the object changes within the shutter.
int geometryKeyCount(const Interval& validity, const RenderParams& params);
// The time of geometry key k of keyCount: the frame time for a single key, else spread over the
// shutter as motionKeyTime spreads transform keys.
TimeValue geometryKeyTime(int k, int keyCount, const RenderParams& params);

class KeyedMeshWriter {
public:
    // `fallbackNormal` stands for a specified normal without a direction (zero or not finite).
    KeyedMeshWriter(IGeometryGroup& group, const Dir& fallbackNormal);

    // Completes the specified normals of each key's mesh (each mesh has them) and appends its
    // vertices and unit normals. A key whose vertex, face or normal count differs from key 0's
    // makes the mesh static: only key 0's data stays in the group. Answers the keys kept.
    int writeKeys(const std::vector<Mesh*>& meshes);
    int keyCount() const { return static_cast<int>(keys_.size()); }

    // Whether every vertex and normal index of face f lies inside its key's mesh.
    bool faceInRange(int f) const;
    // Face f's vertex and normal index triples in the group, one per key.
    void indexFace(int f);
    const std::vector<IndexTriple>& vertexKeys() const { return vertexKeys_; }
    const std::vector<IndexTriple>& normalKeys() const { return normalKeys_; }
    // Whether a corner of the face last indexed moves: its position or normal differs between
    // two successive keys.
    bool faceMoves() const;
    // The face last indexed into the triangle's index triples: one per key when keyed, else
    // key 0's as the constant value.
    void setIndices(TriangleData& triangle, bool keyed) const;

    // n divided by its length (taken in double precision, so that a normal too long or too short
    // for its square in single precision keeps its direction); the fallback when n has none.
    static Dir unitNormal(const Point3& n, const Dir& fallback);

private:
    struct Key {
        Mesh* mesh = nullptr;
        MeshNormalSpec* normals = nullptr;
        int vertexBase = 0;
        int normalBase = 0;
    };
    IGeometryGroup& group_;
    Dir fallbackNormal_;
    std::vector<Key> keys_;
    std::vector<IndexTriple> vertexKeys_, normalKeys_;
};

} // namespace Nuvela
