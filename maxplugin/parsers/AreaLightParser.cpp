// Area light translation: the light's emitter becomes a geometry group of its own (a unit
// sphere for an evenly scaled sphere light, else the triangles of its shape mesh) with an
// emissive native material carrying colour, units, directionality, IES profile and exclusions.
#include <algorithm>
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

} // namespace

bool AreaLightTranslator::translateRecord(NodeRecord& record) {
    if (translateAreaLight(record)) ++emitters_;
    return true;
}

bool AreaLightTranslator::translateAreaLight(NodeRecord& record) {
    const RenderParams& params = parser_.params();
    // Recognised by class and run-time type; the object is the utility module's Light.
    auto* base = dynamic_cast<LightObject*>(record.object);
    if (!base || record.classId != ClassIdTable::Light) return false;
    Light* light = static_cast<Light*>(base);
    IParamBlock2* pb = light->paramBlock();
    if (!pb || !light->lightType || !light->GetUseLight()) return false;

    const TimeValue time = params.time;
    const int shape = pb->GetInt(LightPb::type, time);
    const float width = pb->GetFloat(LightPb::rectangleWidth, time);
    const float height = pb->GetFloat(LightPb::rectangleHeight, time);
    if (shape < LightPb::SHAPE_SPHERE || shape > LightPb::SHAPE_CYLINDER) {
        warnLight(record.node, L"its light type " + std::to_wstring(shape) + L" is none of 0..3 (a damaged parameter block); the light is not rendered.");
        return false;
    }
    if (!(width > LightPb::MIN_SIZE) ||
        ((shape == LightPb::SHAPE_RECTANGLE || shape == LightPb::SHAPE_CYLINDER) && !(height > LightPb::MIN_SIZE))) {
        warnLight(record.node, L"its size is zero; the light is not rendered.");
        return false;
    }

    // Emission keys: one, unless the light changes within the shutter and geometry motion
    // blur is on.
    const int keyCount = geometryKeyCount(light->Validity(time), params);
    const int segments = keyCount - 1;
    auto keyTime = [&](int k) { return geometryKeyTime(k, keyCount, params); };

    // Emission frames; a transform without a rotation part (a zero scale) cannot emit.
    std::vector<AffineTm> frames(static_cast<size_t>(keyCount));
    std::vector<Pos> positions(static_cast<size_t>(keyCount));
    for (int k = 0; k < keyCount; ++k) {
        const float f = segments == 0 ? 0.f : std::min(static_cast<float>(k) / static_cast<float>(segments), 0.9999999f);
        const AffineTm tm = record.transform.evaluate(f);
        if (!orthonormalize(tm, frames[static_cast<size_t>(k)])) {
            warnLight(record.node, L"its transform is singular (a zero scale); the light is not rendered.");
            return false;
        }
        positions[static_cast<size_t>(k)] = Pos(tm.m[0][3], tm.m[1][3], tm.m[2][3]);
    }

    bool evenSphere = shape == LightPb::SHAPE_SPHERE;
    if (evenSphere) {
        if (record.transform.hasKeys()) {
            for (const AffineTm& tm : record.transform.keys) evenSphere = evenSphere && evenlyScaled(tm);
        } else {
            evenSphere = evenlyScaled(record.transform.value);
        }
    }

    NativeMtlData data;
    data.castsShadows = pb->GetInt(LightPb::castsShadows, time) != 0;
    data.name = String("light_") + String(record.node ? record.node->GetName() : L"");
    EmissionParams& emission = data.emission;
    emission.distributionCenterOn = pb->GetInt(LightPb::sharpnessFake, time) != 0;
    if (shape == LightPb::SHAPE_RECTANGLE || shape == LightPb::SHAPE_DISK)
        emission.emissionExponent = pb->GetFloat(LightPb::rectangleDirectionality, 0);
    if (keyCount == 1) {
        emission.distributionTm = AnimatedValue<AffineTm>(frames[0]);
        emission.distributionCenter = AnimatedValue<Pos>(positions[0]);
    } else {
        emission.distributionTm.setKeys(frames.data(), keyCount);
        emission.distributionCenter.setKeys(positions.data(), keyCount);
    }
    Interval emissionValid = FOREVER;
    bool perArea = false;
    Rgb colour = light->getEmission(time, emissionValid, perArea);

    // The profile belongs to the scene once the material holds it.
    std::unique_ptr<DirectionDistributionImpl> profile;
    if (pb->GetInt(LightPb::iesOn, 0)) {
        String label, message;
        int status = IES_NO_FILE;
        profile = light->loadIes(label, message, status);
        if (status == IES_MISSING) {
            const MCHAR* file = pb->GetStr(LightPb::iesFile, 0);
            warnLight(record.node, L"the IES file \"" + std::wstring(file ? file : L"") + L"\" was not found; the light emits evenly.");
        } else if (status == IES_INVALID) {
            warnLight(record.node, L"its IES file cannot be used; the light emits evenly.");
        }
    }
    readNodeList(pb, LightPb::excludeList, LightPb::includeMod, emission.emissionExclude);

    IGeometryGroup* group = parser_.scene().createGeometryGroup();
    parser_.registerNodeGroup(record.ownerNode, group);
    AnimatedValue<AffineTm> instanceTm = record.transform;
    float area = 0.f;
    if (evenSphere) {
        const int m = record.transform.keyCount();
        if (m >= 2) {
            for (int i = 0; i < m; ++i) {
                const TimeValue t = motionKeyTime(i, m - 1, params.shutterOpen, params.shutterClose);
                instanceTm.keys[i] = scaledBy(record.transform.keys[i], pb->GetFloat(LightPb::rectangleWidth, t));
            }
        } else {
            instanceTm = AnimatedValue<AffineTm>(scaledBy(record.transform.evaluate(0.f), width));
        }
        SphereData sphere;
        sphere.materialSlot = 0;
        sphere.faceId = -1;
        group->addPrimitive(sphere);
        area = 12.566371f * width * width;
    } else {
        group->getMapCoords().push(Pos::ZERO);
        group->getMapIndices().push(0);
        std::vector<Mesh> meshes(static_cast<size_t>(keyCount));
        std::vector<Mesh*> keyMeshes;
        for (int k = 0; k < keyCount; ++k) {
            Mesh& mesh = meshes[static_cast<size_t>(k)];
            mesh = light->lightType->getMesh(keyTime(k));
            mesh.SpecifyNormals();
            keyMeshes.push_back(&mesh);
        }
        // The segment count is a parameter: a key of another topology cannot be blended.
        KeyedMeshWriter writer(*group, EMITTER_FALLBACK_NORMAL);
        const int usedKeys = writer.writeKeys(keyMeshes);
        TriangleData triangle;
        triangle.materialSlot = 0;
        triangle.mapStarts = IndexTriple {{0, 0, 0}};
        for (int f = 0; f < meshes[0].getNumFaces(); ++f) {
            writer.indexFace(f);
            writer.setIndices(triangle, true);
            triangle.faceId = packPrimitiveIndex(static_cast<std::uint32_t>(f), 0);
            group->addPrimitive(triangle);
        }
        const Mesh& middle = meshes[static_cast<size_t>(usedKeys / 2)];
        double sum = 0.0;
        for (int f = 0; f < middle.getNumFaces(); ++f) {
            const Point3& a = middle.verts[middle.faces[f].v[0]];
            const Point3& b = middle.verts[middle.faces[f].v[1]];
            const Point3& c = middle.verts[middle.faces[f].v[2]];
            const Point3 u = b - a, v = c - a;
            const double x = double(u.y) * v.z - double(u.z) * v.y, y = double(u.z) * v.x - double(u.x) * v.z,
                         z = double(u.x) * v.y - double(u.y) * v.x;
            sum += 0.5 * std::sqrt(x * x + y * y + z * z);
        }
        area = static_cast<float>(sum);
    }

    IInstance* instance = group->createInstance(instanceTm, nodeHandle(record.ownerNode), parser_.createInstanceData(record));
    if (perArea) {
        const double s = GetMasterScale(UNITS_METERS);
        const float divisor = static_cast<float>(double(area) * s * s);
        if (divisor > 0.f && std::isfinite(divisor)) {
            colour = Rgb(colour.r / divisor, colour.g / divisor, colour.b / divisor);
        }
    }
    emission.emission = ColorOrMap(colour);
    emission.distribution = profile.release();

    InstanceMaterial slot;
    slot.main = data.createMaterial();
    slot.visible[0] = 1;
    slot.visible[1] = pb->GetInt(LightPb::visibleRefl, time) != 0;
    slot.visible[2] = pb->GetInt(LightPb::visibleRefr, time) != 0;
    slot.visible[3] = pb->GetInt(LightPb::visibleDirectly, time) != 0;
    instance->addMaterial(slot);
    return true;
}

} // namespace Nuvela
