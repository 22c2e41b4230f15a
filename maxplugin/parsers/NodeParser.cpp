// Mesh translation: the render mesh of one object into the primitives of a geometry group, in
// object space, with one index triple per geometry key.
#include <cmath>
#include <memory>
#include <vector>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "Notify.h"
#include "maxApi/MaxMap.h"
#include "maxApi/RenderParams.h"
#include "Proxy/Proxy.h"
#include "parsers/KeyedMeshWriter.h"
#include "parsers/SceneParser.h"
#include "parsers/SkipReport.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

namespace {


struct KeyMesh {
    std::unique_ptr<Mesh> localCopy;
    Mesh* mesh = nullptr;
    BOOL needDelete = FALSE;
};

// Deletes the temporary meshes of the keys on every way out.
struct KeyMeshes {
    std::vector<KeyMesh> keys;
    ~KeyMeshes() { releaseFrom(0); }
    void releaseFrom(size_t first) {
        for (size_t k = first; k < keys.size(); ++k)
            if (keys[k].needDelete && keys[k].mesh) {
                keys[k].mesh->DeleteThis();
                keys[k].mesh = nullptr;
            }
    }
    std::vector<Mesh*> meshes() const {
        std::vector<Mesh*> out;
        for (const KeyMesh& key : keys) out.push_back(key.mesh);
        return out;
    }
};

bool finite3(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// The displacement of one material slot, made the first time a face of the slot is displaced;
// the slot's records share its map.
struct SlotDisplacementMap {
    std::shared_ptr<Abstract::Map> map;
    float minimum = 0.f, maximum = 0.f, waterLevel = 0.f;
};

// The render meshes of the keys over the shutter (one key: at the frame's time), each with
// specified normals; false when the object gives no mesh.
bool evaluateKeys(const NodeRecord& record, RenderParams& params, KeyMeshes& meshes) {
    const int keyCount = static_cast<int>(meshes.keys.size());
    for (int k = 0; k < keyCount; ++k) {
        KeyMesh& key = meshes.keys[static_cast<size_t>(k)];
        const TimeValue t = geometryKeyTime(k, keyCount, params);
        Mesh* mesh = nullptr;
        if (record.classId == MESH_INSTANCER_CLASS) {
            mesh = reinterpret_cast<Mesh*>(record.object);
        } else if (record.node) {
            ::Object* object = record.node->EvalWorldState(t, TRUE).obj;
            auto* geom = dynamic_cast<GeomObject*>(object);
            if (geom) mesh = geom->GetRenderMesh(t, record.node, params.view, key.needDelete);
        }
        if (!mesh) return false;
        key.mesh = mesh;
        if (key.needDelete) {
            mesh->SpecifyNormals();
        } else if (!mesh->GetSpecifiedNormals() || mesh->GetSpecifiedNormals()->GetNumNormals() < 1) {
            key.localCopy = std::make_unique<Mesh>(*mesh);
            key.localCopy->SpecifyNormals();
            key.mesh = key.localCopy.get();
        }
    }
    return true;
}

// The map channels of the mesh into the group; answers where each channel's coordinates start.
std::vector<int> copyMapChannels(Mesh& mesh, int channels, IGeometryGroup* group) {
    Stack<Pos>& mapCoords = group->getMapCoords();
    std::vector<int> channelBase(static_cast<size_t>(channels), 0);
    for (int c = 0; c < channels; ++c) {
        channelBase[static_cast<size_t>(c)] = mapCoords.size();
        const UVVert* uvw = mesh.mapVerts(c);
        const int count = uvw ? mesh.getNumMapVerts(c) : 0;
        for (int i = 0; i < count; ++i)
            mapCoords.push(finite3(uvw[i].x, uvw[i].y, uvw[i].z) ? Pos(uvw[i].x, uvw[i].y, uvw[i].z) : Pos::ZERO);
    }
    if (mapCoords.size() == 0) {
        mapCoords.push(Pos::ZERO);
        group->getMapIndices().push(0);
    }
    return channelBase;
}

// Whether every map index of face f lies inside its channel; a damaged file may hold others.
bool mapFaceInRange(Mesh& middle, int channels, int f) {
    for (int j = 0; j < channels; ++j) {
        const TVFace* tf = middle.mapFaces(j);
        for (int c = 0; c < 3 && tf; ++c)
            if (!(tf[f].t[c] < static_cast<DWORD>(middle.getNumMapVerts(j)))) return false;
    }
    return true;
}

// Face f's map indices appended (corner by corner, channel by channel); answers where each
// corner's map indices start.
IndexTriple faceMapIndices(Mesh& middle, const std::vector<int>& channelBase, int f, Stack<int>& mapIndices) {
    const int channels = static_cast<int>(channelBase.size());
    const int s0 = mapIndices.size();
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < channels; ++j) {
            const TVFace* tf = middle.mapFaces(j);
            mapIndices.push(tf ? static_cast<int>(tf[f].t[c]) + channelBase[static_cast<size_t>(j)] : 0);
        }
    return IndexTriple {{s0, s0 + channels, s0 + 2 * channels}};
}

bool zeroArea(const Stack<Pos>& vertices, const IndexTriple& corners) {
    const Pos& p0 = vertices[corners[0]];
    const Pos& p1 = vertices[corners[1]];
    const Pos& p2 = vertices[corners[2]];
    const float ax = p2.x - p0.x, ay = p2.y - p0.y, az = p2.z - p0.z;
    const float bx = p1.x - p0.x, by = p1.y - p0.y, bz = p1.z - p0.z;
    const float cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    const float area2 = cx * cx + cy * cy + cz * cz;
    return area2 == 0.f || std::isnan(area2);
}

// A displaced triangle of the slot's displacement with corners (and normals) at each key given.
DisplacedTriangleData displacedFace(const SlotDisplacementMap& entry, const Stack<Pos>& vertices, const Stack<Dir>& normals,
                                    const std::vector<IndexTriple>& vertexKeys, const std::vector<IndexTriple>& normalKeys) {
    DisplacedTriangleData displaced;
    displaced.displacementMap = entry.map;
    displaced.displacementMinimum = entry.minimum;
    displaced.displacementMaximum = entry.maximum;
    displaced.displacementWaterLevel = entry.waterLevel;
    const int n = static_cast<int>(vertexKeys.size());
    for (int c = 0; c < 3; ++c) {
        std::vector<Pos> positions;
        std::vector<Dir> cornerNormals;
        for (int k = 0; k < n; ++k) {
            positions.push_back(vertices[vertexKeys[static_cast<size_t>(k)][c]]);
            cornerNormals.push_back(normals[normalKeys[static_cast<size_t>(k)][c]]);
        }
        displaced.corners[c] = AnimatedValue<Pos>(positions[0]);
        displaced.cornerNormals[c] = AnimatedValue<Dir>(cornerNormals[0]);
        if (n > 1) {
            displaced.corners[c].setKeys(positions.data(), n);
            displaced.cornerNormals[c].setKeys(cornerNormals.data(), n);
        }
    }
    return displaced;
}

// A proxy whose file gives no triangles renders nothing: its node is reported with the proxy's
// reason (the file missing, unreadable, refused by its reader, or empty).
void reportEmptyProxy(const NodeRecord& record) {
    if (!record.object || !record.node || !(record.classId == ClassIdTable::Proxy)) return;
    // The class id says the object is the utility module's proxy.
    std::wstring why = static_cast<const Proxy*>(record.object)->loadError();
    if (why.empty()) why = L"its proxy mesh holds no triangles";
    const MCHAR* name = record.node->GetName();
    reportSkipped(L"Node", name ? name : L"", why);
}

// The displacement of a face's slot, its map made at the slot's first face; null when the
// slot displaces nothing.
const SlotDisplacementMap* slotDisplacement(std::vector<SlotDisplacementMap>& displacement, const NodeRecord& record, int slot,
                                            const RenderParams& params) {
    Texmap* displacementMap = slot < record.materials.size() ? record.materials[slot].key.displacement.map : nullptr;
    if (!displacementMap) return nullptr;
    SlotDisplacementMap& entry = displacement[static_cast<size_t>(slot)];
    if (!entry.map) {
        const DisplacementKey& key = record.materials[slot].key.displacement;
        entry.map = std::make_shared<MaxMap>(displacementMap, &params, MaxMap::UNFILTERED, 1.f, 1.f);
        entry.minimum = key.minHeight;
        entry.maximum = key.maxHeight;
        entry.waterLevel = key.waterLevel;
    }
    return &entry;
}

// A displaced face: its corners' map coordinates of every channel copied from the mesh's.
void addDisplacedFace(IGeometryGroup* group, const SlotDisplacementMap& entry, const KeyedMeshWriter& writer, bool moves, int slot,
                      std::int32_t faceId, const std::uint8_t (&edges)[3], const IndexTriple& starts, int channels) {
    const std::vector<IndexTriple>& vertexKeys = writer.vertexKeys();
    const std::vector<IndexTriple>& normalKeys = writer.normalKeys();
    DisplacedTriangleData displaced = displacedFace(entry, group->getVertices(), group->getNormals(),
                                                    moves ? vertexKeys : std::vector<IndexTriple>(1, vertexKeys[0]),
                                                    moves ? normalKeys : std::vector<IndexTriple>(1, normalKeys[0]));
    displaced.materialSlot = slot;
    displaced.faceId = faceId;
    std::copy(edges, edges + 3, displaced.edgeVisible);
    const Stack<Pos>& mapCoords = group->getMapCoords();
    const Stack<int>& mapIndices = group->getMapIndices();
    const int indexCount = mapIndices.size();
    for (int j = 0; j < channels; ++j) {
        PosTriple uvw;
        for (int c = 0; c < 3; ++c) uvw[c] = mapCoords[mapIndices[std::min(starts[c] + j, indexCount - 1)]];
        displaced.cornerMapCoords.push(uvw);
    }
    group->addPrimitive(displaced);
}

} // namespace

bool SceneParser::translateMesh(const NodeRecord& record, int slotCount, IGeometryGroup* group) {
    const ObjectFlags* flags = flagsOf(record.object);
    const Interval validity = flags ? flags->validity : FOREVER;
    int keyCount = geometryKeyCount(validity, params_);

    KeyMeshes meshes;
    meshes.keys.resize(static_cast<size_t>(keyCount));
    if (!evaluateKeys(record, params_, meshes)) {
        reportEmptyProxy(record);
        return false;
    }
    if (meshes.keys[0].mesh->getNumFaces() == 0) reportEmptyProxy(record);
    KeyedMeshWriter writer(*group, Dir::UNIT_X);
    keyCount = writer.writeKeys(meshes.meshes());
    // A static fallback keeps key 0 only.
    meshes.releaseFrom(static_cast<size_t>(keyCount));
    meshes.keys.resize(static_cast<size_t>(keyCount));

    Mesh& middle = *meshes.keys[static_cast<size_t>(keyCount / 2)].mesh;
    const int channels = std::min(middle.getNumMaps(), MAX_MESHMAPS);
    const std::vector<int> channelBase = copyMapChannels(middle, channels, group);

    const Stack<Pos>& vertices = group->getVertices();
    Stack<int>& mapIndices = group->getMapIndices();
    const bool rendHidden = params_.rendParams.rendHidden != FALSE;
    Interface* ip = GetCOREInterface();
    const bool displace = !params_.rendParams.inMtlEdit && ip && ip->GetRendDisplacement();
    std::vector<SlotDisplacementMap> displacement(static_cast<size_t>(std::max(slotCount, 1)));
    const int faceCount = meshes.keys[0].mesh->getNumFaces();
    const int slots = std::max(slotCount, 1);
    int added = 0;
    const std::vector<IndexTriple>& vertexKeys = writer.vertexKeys();
    TriangleData triangle;
    int outOfRange = 0;
    for (int f = 0; f < faceCount; ++f) {
        const Face& face = middle.faces[f];
        if ((face.flags & FACE_HIDDEN) && !rendHidden) continue;
        if (!writer.faceInRange(f) || !mapFaceInRange(middle, channels, f)) {
            ++outOfRange;
            continue;
        }
        writer.indexFace(f);
        const IndexTriple starts = faceMapIndices(middle, channelBase, f, mapIndices);
        if (keyCount == 1 && zeroArea(vertices, vertexKeys[0])) continue;
        ++added;
        const bool moves = writer.faceMoves();
        const unsigned mtlId = face.getMatID();
        const int slot = static_cast<int>(mtlId % static_cast<unsigned>(slots));
        const std::int32_t faceId = packPrimitiveIndex(static_cast<std::uint32_t>(f), mtlId);
        const std::uint8_t edges[3] = {static_cast<std::uint8_t>(face.getEdgeVis(1)), static_cast<std::uint8_t>(face.getEdgeVis(2)),
                                 static_cast<std::uint8_t>(face.getEdgeVis(0))};
        if (const SlotDisplacementMap* entry = displace ? slotDisplacement(displacement, record, slot, params_) : nullptr) {
            addDisplacedFace(group, *entry, writer, moves, slot, faceId, edges, starts, channels);
            continue;
        }
        writer.setIndices(triangle, moves);
        triangle.materialSlot = slot;
        triangle.faceId = faceId;
        triangle.mapStarts = starts;
        std::copy(edges, edges + 3, triangle.edgeVisible);
        group->addPrimitive(triangle);
    }
    if (outOfRange > 0) {
        const MCHAR* name = record.node ? record.node->GetName() : nullptr;
        host::log(host::LogLevel::Warning, std::wstring(L"Mesh of node \"") + (name ? name : L"") + L"\": " +
                                               std::to_wstring(outOfRange) + L" faces with indices outside the mesh left out");
    }
    return added > 0;
}

} // namespace Nuvela
