#include "parsers/KeyedMeshWriter.h"

#include <cmath>

#include "Mesh.h"
#include "maxApi/RenderParams.h"
#include "parsers/SceneParser.h"
#include "scene/IScene.h"
#include "scene/primitives/Primitive.h"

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
    vertexKeys_.assign(keys_.size(), IndexTriple {{0, 0, 0}});
    normalKeys_.assign(keys_.size(), IndexTriple {{0, 0, 0}});
    return keyCount();
}

bool KeyedMeshWriter::faceInRange(int f) const {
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

void KeyedMeshWriter::indexFace(int f) {
    for (size_t k = 0; k < keys_.size(); ++k) {
        const Key& key = keys_[k];
        const Face& face = key.mesh->faces[f];
        for (int c = 0; c < 3; ++c) {
            vertexKeys_[k][c] = static_cast<int>(face.v[c]) + key.vertexBase;
            normalKeys_[k][c] = key.normals->GetNormalIndex(f, c) + key.normalBase;
        }
    }
}

bool KeyedMeshWriter::faceMoves() const {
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

void KeyedMeshWriter::setIndices(TriangleData& triangle, bool keyed) const {
    triangle.vertexIndices = AnimatedValue<IndexTriple>(vertexKeys_[0]);
    triangle.normalIndices = AnimatedValue<IndexTriple>(normalKeys_[0]);
    if (keyed && keys_.size() > 1) {
        triangle.vertexIndices.setKeys(vertexKeys_.data(), keyCount());
        triangle.normalIndices.setKeys(normalKeys_.data(), keyCount());
    }
}

} // namespace Nuvela
