#pragma once
// The one writer of keyed triangle meshes: the meshes of an object's geometry keys go into a
// geometry group (each key's vertices and unit normals, in object space), and every face gets one
// vertex and one normal index triple per key. Every translation that emits triangles uses it.
#include <vector>

#include "Mesh.h"
#include "MaxTypes.h"
#include "math/Dir.h"
#include "scene/HitRecord.h"
#include "scene/IScene.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

class RenderParams;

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

    // n divided by its length; the fallback when n has no direction. A normal too long or too
    // short for its square in single precision is measured in double precision: it keeps its
    // direction.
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

// Called per face: defined here to be inlined into the translations' face loops.
inline bool KeyedMeshWriter::faceInRange(int f) const {
    for (const Key& key : keys_) {
        const Face& face = key.mesh->faces[f];
        for (int c = 0; c < 3; ++c) {
            const int normal = key.normals->GetNormalIndex(f, c);
            if (!(face.v[c] < static_cast<DWORD>(key.mesh->getNumVerts()) && normal >= 0 && normal < key.normals->GetNumNormals()))
                return false;
        }
    }
    return true;
}

inline void KeyedMeshWriter::indexFace(int f) {
    for (size_t k = 0; k < keys_.size(); ++k) {
        const Key& key = keys_[k];
        const Face& face = key.mesh->faces[f];
        for (int c = 0; c < 3; ++c) {
            vertexKeys_[k][c] = static_cast<int>(face.v[c]) + key.vertexBase;
            normalKeys_[k][c] = key.normals->GetNormalIndex(f, c) + key.normalBase;
        }
    }
}

inline bool KeyedMeshWriter::faceMoves() const {
    if (vertexKeys_.size() < 2) return false;
    const Stack<Pos>& vertices = group_.getVertices();
    const Stack<Dir>& normals = group_.getNormals();
    for (size_t k = 0; k + 1 < vertexKeys_.size(); ++k)
        for (int c = 0; c < 3; ++c) {
            const Pos& p0 = vertices[vertexKeys_[k][c]];
            const Pos& p1 = vertices[vertexKeys_[k + 1][c]];
            const Dir& n0 = normals[normalKeys_[k][c]];
            const Dir& n1 = normals[normalKeys_[k + 1][c]];
            if (p0.x != p1.x || p0.y != p1.y || p0.z != p1.z || n0.x != n1.x || n0.y != n1.y || n0.z != n1.z) return true;
        }
    return false;
}

inline void KeyedMeshWriter::setIndices(TriangleData& triangle, bool keyed) const {
    triangle.vertexIndices = AnimatedValue<IndexTriple>(vertexKeys_[0]);
    triangle.normalIndices = AnimatedValue<IndexTriple>(normalKeys_[0]);
    if (keyed && keys_.size() > 1) {
        triangle.vertexIndices.setKeys(vertexKeys_.data(), keyCount());
        triangle.normalIndices.setKeys(normalKeys_.data(), keyCount());
    }
}

} // namespace Nuvela
