/*
 * Copies the meshes of an object's geometry keys into one geometry group, back to back, so that a
 * face can be looked up at every key. The two free functions decide how many keys an object needs
 * and when each is taken. writeKeys then appends the data and remembers where each key starts; the
 * inline face methods of the class add those starts to a mesh's own indices, so writeKeys must run
 * before them.
 */
#include "parsers/KeyedMeshWriter.h"

#include <cmath>
#include <limits>

#include "maxApi/RenderParams.h"
#include "parsers/SceneParser.h"

namespace Nuvela {

int geometryKeyCount(const Interval& validity, const RenderParams& params) {
    if (params.mbUseGeometry && params.geometrySegments >= 1 &&
        !(validity.InInterval(params.shutterOpen) && validity.InInterval(params.shutterClose)))
        return params.geometrySegments + 1;
    return 1;
}

TimeValue geometryKeyTime(int k, int keyCount, const RenderParams& params) {
    return keyCount == 1 ? params.time : motionKeyTime(k, keyCount - 1, params.shutterOpen, params.shutterClose);
}

KeyedMeshWriter::KeyedMeshWriter(IGeometryGroup& group, const Dir& fallbackNormal)
    : group_(group), fallbackNormal_(fallbackNormal) {}

Dir KeyedMeshWriter::unitNormal(const Point3& n, const Dir& fallback) {
    const float square = n.x * n.x + n.y * n.y + n.z * n.z;
    // A length of 1e-20 squares to 1e-40, below the smallest normal float, so it is measured again
    // in double. NaN fails both comparisons and ends at the fallback.
    if (square >= std::numeric_limits<float>::min() && square <= std::numeric_limits<float>::max()) {
        const float length = std::sqrt(square);
        return Dir(n.x / length, n.y / length, n.z / length);
    }
    // The square left the single-precision range (or n has no direction).
    const double x = n.x, y = n.y, z = n.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length)) return fallback;
    return Dir(static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length));
}

int KeyedMeshWriter::writeKeys(const std::vector<Mesh*>& meshes) {
    Stack<Pos>& vertices = group_.getVertices();
    Stack<Dir>& normals = group_.getNormals();
    keys_.clear();
    if (meshes.empty()) return 0;
    vertices.reserve(vertices.size() + meshes[0]->getNumVerts() * static_cast<int>(meshes.size()));
    for (Mesh* mesh : meshes) {
        Key key;
        key.mesh = mesh;
        key.normals = mesh->GetSpecifiedNormals();
        key.normals->CheckNormals();
        key.vertexBase = vertices.size();
        key.normalBase = normals.size();
        if (!keys_.empty()) {
            const Key& first = keys_[0];
            // Checked before this key pushes anything. Cutting back to the end of key 0 drops the
            // later keys but keeps what the group held before this call.
            if (mesh->getNumVerts() != first.mesh->getNumVerts() || mesh->getNumFaces() != first.mesh->getNumFaces() ||
                key.normals->GetNumNormals() != first.normals->GetNumNormals()) {
                vertices.resize(first.vertexBase + first.mesh->getNumVerts());
                normals.resize(first.normalBase + first.normals->GetNumNormals());
                keys_.resize(1);
                break;
            }
        }
        for (int v = 0; v < mesh->getNumVerts(); ++v) {
            const Point3& p = mesh->verts[v];
            vertices.push(Pos(p.x, p.y, p.z));
        }
        for (int n = 0; n < key.normals->GetNumNormals(); ++n) normals.push(unitNormal(key.normals->Normal(n), fallbackNormal_));
        keys_.push_back(key);
    }
    // One triple per kept key, which indexFace overwrites for each face.
    vertexKeys_.assign(keys_.size(), IndexTriple {{0, 0, 0}});
    normalKeys_.assign(keys_.size(), IndexTriple {{0, 0, 0}});
    return keyCount();
}

} // namespace Nuvela
