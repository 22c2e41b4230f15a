// Area light translation: the light's emitter becomes a geometry group of its own (a unit
// sphere for an evenly scaled sphere light, else the triangles of its shape mesh) with an
// emissive native material carrying colour, units, directionality, IES profile and exclusions.
#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "Light/NuvelaLight.h"
#include "Light/Orthonormalize.h"
#include "maxApi/RenderParams.h"
#include "parsers/AreaLightParser.h"
#include "parsers/KeyedMeshWriter.h"
#include "parsers/SceneParser.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

namespace {

// Problems with a light are told once per translation, by the light's name.
void warnLight(INode* node, const std::wstring& what) {
    const std::wstring name = node ? node->GetName() : L"";
    report({Severity::Warning, {}, L"Area light \"" + name + L"\": " + what, {}, L"Nuvela warning", MB_OK});
}

float columnLength(const AffineTm& tm, int column) {
    return std::sqrt(tm.m[0][column] * tm.m[0][column] + tm.m[1][column] * tm.m[1][column] + tm.m[2][column] * tm.m[2][column]);
}

// The three axes of the host transform (the columns of the core's linear part) have equal
// lengths.
bool evenlyScaled(const AffineTm& tm) {
    const float a = columnLength(tm, 0), b = columnLength(tm, 1), c = columnLength(tm, 2);
    return std::fabs(a - b) < 1e-4f && std::fabs(b - c) < 1e-4f && std::fabs(a - c) < 1e-4f;
}

// A shape-mesh normal without a direction faces where the rectangle and disk lights emit (their
// -z axis), not along an arbitrary axis.
const Dir EMITTER_FALLBACK_NORMAL(0.f, 0.f, -1.f);

// The transform with its linear part scaled by s, translation kept.
AffineTm scaledBy(const AffineTm& tm, float s) {
    AffineTm out = tm;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] *= s;
    return out;
}

// The light's shape and size can emit; when told to, says why not otherwise.
bool shapeCanEmit(INode* node, int shape, float width, float height, bool tell) {
    if (shape < LightPb::SHAPE_SPHERE || shape > LightPb::SHAPE_CYLINDER) {
        if (tell) warnLight(node, L"its light type " + std::to_wstring(shape) + L" is none of 0..3 (a damaged parameter block); the light is not rendered.");
        return false;
    }
    if (!(width > LightPb::MIN_SIZE) ||
        ((shape == LightPb::SHAPE_RECTANGLE || shape == LightPb::SHAPE_CYLINDER) && !(height > LightPb::MIN_SIZE))) {
        if (tell) warnLight(node, L"its size is zero; the light is not rendered.");
        return false;
    }
    return true;
}

// The emission frame and centre of each key; a transform without a rotation part (a zero
// scale) cannot emit (told when `tell`).
bool emissionFrames(const NodeRecord& record, int keyCount, std::vector<AffineTm>& frames, std::vector<Pos>& positions, bool tell) {
    const int segments = keyCount - 1;
    frames.assign(static_cast<size_t>(keyCount), AffineTm {});
    positions.assign(static_cast<size_t>(keyCount), Pos {});
    for (int k = 0; k < keyCount; ++k) {
        const float f = segments == 0 ? 0.f : std::min(static_cast<float>(k) / static_cast<float>(segments), 0.9999999f);
        const AffineTm tm = record.transform.evaluate(f);
        if (!orthonormalize(tm, frames[static_cast<size_t>(k)])) {
            if (tell) warnLight(record.node, L"its transform is singular (a zero scale); the light is not rendered.");
            return false;
        }
        positions[static_cast<size_t>(k)] = Pos(tm.m[0][3], tm.m[1][3], tm.m[2][3]);
    }
    return true;
}

// A sphere light evenly scaled at every key is drawn as a sphere primitive.
bool isEvenSphere(const NodeRecord& record, int shape) {
    if (shape != LightPb::SHAPE_SPHERE) return false;
    if (!record.transform.hasKeys()) return evenlyScaled(record.transform.value);
    bool even = true;
    for (const AffineTm& tm : record.transform.keys) even = even && evenlyScaled(tm);
    return even;
}

// The emissive material's settings but its colour and profile.
void readEmissionSettings(const NodeRecord& record, IParamBlock2* pb, TimeValue time, int shape, const std::vector<AffineTm>& frames,
                          const std::vector<Pos>& positions, NativeMtlData& data) {
    data.castsShadows = pb->GetInt(LightPb::castsShadows, time) != 0;
    data.name = String("light_") + String(record.node ? record.node->GetName() : L"");
    EmissionParams& emission = data.emission;
    emission.distributionCenterOn = pb->GetInt(LightPb::sharpnessFake, time) != 0;
    if (shape == LightPb::SHAPE_RECTANGLE || shape == LightPb::SHAPE_DISK)
        emission.emissionExponent = pb->GetFloat(LightPb::rectangleDirectionality, 0);
    const int keyCount = static_cast<int>(frames.size());
    if (keyCount == 1) {
        emission.distributionTm = AnimatedValue<AffineTm>(frames[0]);
        emission.distributionCenter = AnimatedValue<Pos>(positions[0]);
    } else {
        emission.distributionTm.setKeys(frames.data(), keyCount);
        emission.distributionCenter.setKeys(positions.data(), keyCount);
    }
}

// The light's IES profile when it uses one; a file that is missing or unusable is told and the
// light emits evenly.
std::unique_ptr<DirectionDistributionImpl> loadProfile(Light* light, IParamBlock2* pb, INode* node) {
    std::unique_ptr<DirectionDistributionImpl> profile;
    if (!pb->GetInt(LightPb::iesOn, 0)) return profile;
    String label, message;
    int status = IES_NO_FILE;
    // The light's own box would say the same as this warning.
    profile = light->loadIes(label, message, status, false);
    if (status == IES_MISSING) {
        const MCHAR* file = pb->GetStr(LightPb::iesFile, 0);
        warnLight(node, L"the IES file \"" + std::wstring(file ? file : L"") + L"\" was not found; the light emits evenly.");
    } else if (status == IES_INVALID) {
        warnLight(node, L"the " + message.toWide() + L"; the light emits evenly.");
    }
    return profile;
}

// The instance transform of a sphere emitter (a unit sphere): the node's, scaled by the radius
// (the radius at each transform key for an animated one).
AnimatedValue<AffineTm> sphereInstanceTm(const NodeRecord& record, IParamBlock2* pb, const RenderParams& params, float width) {
    AnimatedValue<AffineTm> instanceTm = record.transform;
    const int m = record.transform.keyCount();
    if (m >= 2) {
        for (int i = 0; i < m; ++i) {
            const TimeValue t = motionKeyTime(i, m - 1, params.shutterOpen, params.shutterClose);
            instanceTm.keys[i] = scaledBy(record.transform.keys[i], pb->GetFloat(LightPb::rectangleWidth, t));
        }
    } else {
        instanceTm = AnimatedValue<AffineTm>(scaledBy(record.transform.evaluate(0.f), width));
    }
    return instanceTm;
}

void writeSphereEmitter(IGeometryGroup& group) {
    SphereData sphere;
    sphere.materialSlot = 0;
    sphere.faceId = -1;
    group.addPrimitive(sphere);
}

// The area of a mesh's faces, summed in double.
double meshArea(const Mesh& mesh) {
    double sum = 0.0;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Point3& a = mesh.verts[mesh.faces[f].v[0]];
        const Point3& b = mesh.verts[mesh.faces[f].v[1]];
        const Point3& c = mesh.verts[mesh.faces[f].v[2]];
        const Point3 u = b - a, v = c - a;
        const double x = double(u.y) * v.z - double(u.z) * v.y, y = double(u.z) * v.x - double(u.x) * v.z,
                     z = double(u.x) * v.y - double(u.y) * v.x;
        sum += 0.5 * std::sqrt(x * x + y * y + z * z);
    }
    return sum;
}

// The light's shape mesh at each key, its normals specified.
std::vector<Mesh> emitterMeshes(Light* light, int keyCount, const RenderParams& params) {
    std::vector<Mesh> meshes(static_cast<size_t>(keyCount));
    for (int k = 0; k < keyCount; ++k) {
        Mesh& mesh = meshes[static_cast<size_t>(k)];
        mesh = light->lightType->getMesh(geometryKeyTime(k, keyCount, params));
        mesh.SpecifyNormals();
    }
    return meshes;
}

// The triangles of the meshes, one key each. Answers the emitting area (of the middle key
// written).
float writeMeshEmitter(IGeometryGroup& group, std::vector<Mesh>& meshes) {
    group.getMapCoords().push(Pos::ZERO);
    group.getMapIndices().push(0);
    std::vector<Mesh*> keyMeshes;
    for (Mesh& mesh : meshes) keyMeshes.push_back(&mesh);
    // The segment count is a parameter: a key of another topology cannot be blended.
    KeyedMeshWriter writer(group, EMITTER_FALLBACK_NORMAL);
    const int usedKeys = writer.writeKeys(keyMeshes);
    TriangleData triangle;
    triangle.materialSlot = 0;
    triangle.mapStarts = IndexTriple {{0, 0, 0}};
    for (int f = 0; f < meshes[0].getNumFaces(); ++f) {
        writer.indexFace(f);
        writer.setIndices(triangle, true);
        triangle.faceId = packPrimitiveIndex(static_cast<std::uint32_t>(f), 0);
        group.addPrimitive(triangle);
    }
    return static_cast<float>(meshArea(meshes[static_cast<size_t>(usedKeys / 2)]));
}

// What an emitter is written from, as bits: the instance transform and, for a mesh emitter,
// each key's vertices, faces and specified normals as they are before being completed (which
// follows from them). Equal words write equal primitives.
void appendBits(std::vector<std::uint32_t>& words, float v) { words.push_back(std::bit_cast<std::uint32_t>(v)); }

void appendTransform(std::vector<std::uint32_t>& words, const AffineTm& tm) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) appendBits(words, tm.m[i][j]);
}

std::vector<std::uint32_t> emitterShape(const AnimatedValue<AffineTm>& instanceTm, std::vector<Mesh>* meshes) {
    std::vector<std::uint32_t> words;
    words.push_back(static_cast<std::uint32_t>(instanceTm.keyCount()));
    if (instanceTm.hasKeys()) {
        for (int i = 0; i < instanceTm.keyCount(); ++i) appendTransform(words, instanceTm.keys[i]);
    } else {
        appendTransform(words, instanceTm.value);
    }
    if (!meshes) return words;
    words.push_back(static_cast<std::uint32_t>(meshes->size()));
    for (Mesh& mesh : *meshes) {
        words.push_back(static_cast<std::uint32_t>(mesh.getNumVerts()));
        for (int v = 0; v < mesh.getNumVerts(); ++v) {
            const Point3& p = mesh.verts[v];
            for (float c : {p.x, p.y, p.z}) appendBits(words, c);
        }
        words.push_back(static_cast<std::uint32_t>(mesh.getNumFaces()));
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const Face& face = mesh.faces[f];
            for (DWORD w : {face.v[0], face.v[1], face.v[2], face.smGroup}) words.push_back(static_cast<std::uint32_t>(w));
        }
        MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
        words.push_back(normals ? static_cast<std::uint32_t>(normals->GetNumNormals()) : 0xFFFFFFFFu);
        if (!normals) continue;
        for (int n = 0; n < normals->GetNumNormals(); ++n) {
            const Point3& p = normals->Normal(n);
            for (float c : {p.x, p.y, p.z}) appendBits(words, c);
            words.push_back(normals->GetNormalExplicit(n) ? 1u : 0u);
        }
        words.push_back(static_cast<std::uint32_t>(normals->GetNumFaces()));
        for (int f = 0; f < normals->GetNumFaces(); ++f)
            for (int c = 0; c < 3; ++c) {
                const MeshNormalFace& face = normals->Face(f);
                words.push_back(static_cast<std::uint32_t>(face.GetNormalID(c)));
                words.push_back(face.GetSpecified(c) ? 1u : 0u);
            }
    }
    return words;
}

// A colour given per area (lux-like units) spread over the emitter's area in square metres.
Rgb perAreaColour(Rgb colour, float area) {
    const double s = GetMasterScale(UNITS_METERS);
    const float divisor = static_cast<float>(double(area) * s * s);
    if (divisor > 0.f && std::isfinite(divisor)) colour = Rgb(colour.r / divisor, colour.g / divisor, colour.b / divisor);
    return colour;
}

// The emissive material with the light's ray visibility.
void attachMaterial(IInstance& instance, NativeMtlData& data, IParamBlock2* pb, TimeValue time) {
    InstanceMaterial slot;
    slot.main = data.createMaterial();
    slot.visible[0] = 1;
    slot.visible[1] = pb->GetInt(LightPb::visibleRefl, time) != 0;
    slot.visible[2] = pb->GetInt(LightPb::visibleRefr, time) != 0;
    slot.visible[3] = pb->GetInt(LightPb::visibleDirectly, time) != 0;
    instance.addMaterial(slot);
}

} // namespace

bool AreaLightTranslator::translateRecord(NodeRecord& record) {
    if (translateAreaLight(record)) ++emitters_;
    return true;
}

bool AreaLightTranslator::translateAreaLight(NodeRecord& record) { return emit(record, nullptr); }

bool AreaLightTranslator::refreshAreaLight(NodeRecord& record, GeometryRecord& emitter) {
    if (!emitter.emitter || emitter.group->getInstanceCount() != 1) return false;
    return emit(record, &emitter);
}

bool AreaLightTranslator::emit(NodeRecord& record, GeometryRecord* kept) {
    const RenderParams& params = parser_.params();
    // Recognised by class and run-time type; the object is the utility module's Light.
    auto* base = dynamic_cast<LightObject*>(record.object);
    if (!base || record.classId != ClassIdTable::Light) return false;
    Light* light = static_cast<Light*>(base);
    IParamBlock2* pb = light->paramBlock();
    const TimeValue time = params.time;
    // The switch at time 0, as the light's viewport drawing reads it.
    if (!pb || !light->lightType || !light->GetUseLight()) return false;

    // A kept emitter that would change is translated anew, which tells what is wrong with it.
    const bool tell = kept == nullptr;
    const int shape = pb->GetInt(LightPb::type, time);
    const float width = pb->GetFloat(LightPb::rectangleWidth, time);
    const float height = pb->GetFloat(LightPb::rectangleHeight, time);
    if (!shapeCanEmit(record.node, shape, width, height, tell)) return false;

    // Emission keys: one, unless the light changes within the shutter and geometry motion
    // blur is on.
    const int keyCount = geometryKeyCount(light->Validity(time), params);
    std::vector<AffineTm> frames;
    std::vector<Pos> positions;
    if (!emissionFrames(record, keyCount, frames, positions, tell)) return false;
    const bool evenSphere = isEvenSphere(record, shape);
    const AnimatedValue<AffineTm> instanceTm = evenSphere ? sphereInstanceTm(record, pb, params, width) : record.transform;
    std::vector<Mesh> meshes;
    if (!evenSphere) meshes = emitterMeshes(light, keyCount, params);
    std::vector<std::uint32_t> shapeWords = emitterShape(instanceTm, evenSphere ? nullptr : &meshes);
    // The sphere's area is the radius's at the frame time.
    appendBits(shapeWords, width);
    if (kept && kept->emitter->words != shapeWords) return false;

    NativeMtlData data;
    readEmissionSettings(record, pb, time, shape, frames, positions, data);
    Interval emissionValid = FOREVER;
    bool perArea = false;
    const Rgb colour = light->getEmission(time, emissionValid, perArea);
    // The profile belongs to the scene once the material holds it.
    std::unique_ptr<DirectionDistributionImpl> profile = loadProfile(light, pb, record.node);
    readNodeList(pb, LightPb::excludeList, LightPb::includeMod, data.emission.emissionExclude);

    IInstance* instance = nullptr;
    float area = 0.f;
    if (kept) {
        instance = kept->group->getInstance(0);
        instance->clearMaterials();
        area = kept->emitter->area;
    } else {
        GeometryRecord& made = parser_.createGroup(record.ownerNode);
        IGeometryGroup* group = made.group;
        if (evenSphere) {
            writeSphereEmitter(*group);
            area = 12.566371f * width * width;
        } else {
            area = writeMeshEmitter(*group, meshes);
        }
        instance = group->createInstance(instanceTm, nodeHandle(record.ownerNode), parser_.createInstanceData(record));
        instance->setNodeOrder(nodeOrder(record.ownerNode));
        made.emitter = std::make_unique<EmitterShape>(EmitterShape {std::move(shapeWords), area});
    }
    data.emission.emission = ColorOrMap(perArea ? perAreaColour(colour, area) : colour);
    data.emission.distribution = profile.release();
    attachMaterial(*instance, data, pb, time);
    return true;
}

} // namespace Nuvela
