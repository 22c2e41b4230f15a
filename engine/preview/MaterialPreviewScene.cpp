/*
 * Builds the studio scene for a material preview and sets the render settings that go with it.
 * createMaterialPreviewScene first resets and tunes the settings, then creates a scene with one
 * geometry group and one instance, and appends backdrop, light panels and sphere to the group as
 * indexed triangles. The instance's material list and the slot numbers written into the triangles
 * must agree: previewed materials come first, then backdrop, key light and fill light. The mesh
 * helpers build on each other, from single vertices through corners and triangles to quads.
 */
#include "preview/MaterialPreviewScene.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "api/Settings.h"
#include "base/Exception.h"
#include "settings/EngineKinds.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "scene/CameraParams.h"
#include "scene/IShadeContext.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/maps/Map.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

namespace {

// The backdrop's checker: grey 0.5 and 0.25 squares of unit size over map channel 0.
class MtlBackgroundChecker : public Abstract::Map {
public:
    String getName() const override { return "MtlBackgroundChecker"; }
    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        Pos uv = context.getMapCoords(0);
        // Each square is half a map unit wide, so the pattern repeats every whole unit;
        // subtracting the floor keeps that true for negative coordinates. For example (-0.25,
        // 0.25) has fractions 0.75 and 0.25, which fall in different halves and give the darker
        // grey.
        bool u = uv.x - std::floor(uv.x) > 0.5f;
        bool v = uv.y - std::floor(uv.y) > 0.5f;
        return u == v ? Rgb(0.5f, 0.5f, 0.5f) : Rgb(0.25f, 0.25f, 0.25f);
    }
    float evalMono(const IShadeContext&, EvalCache*, float&) const override {
        NUVELA_STOP("misc/MaterialPreviewScene", 30);
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { NUVELA_STOP("misc/MaterialPreviewScene", 33); }
    void renderTo(Bitmap<Rgb, 1>&) const override { NUVELA_STOP("misc/MaterialPreviewScene", 36); }
};

constexpr float PI = 3.14159265358979f;

// Appends one vertex with its own normal, map coordinate and map-index entry; the four arrays
// grow together. Answers the map-index position (the triangle's map start).
int addVertex(IGeometryGroup& g, const Pos& p, const Dir& n, const Pos& uvw) {
    int mapStart = g.getMapIndices().size();
    // The index must be taken before the coordinate is pushed: size() is then the position the
    // coordinate is about to get.
    g.getMapIndices().push(g.getMapCoords().size());
    g.getMapCoords().push(uvw);
    g.getVertices().push(p);
    g.getNormals().push(n);
    return mapStart;
}

struct Corner {
    int vertex;
    int normal;
    int mapStart;
};

Corner addCorner(IGeometryGroup& g, const Pos& p, const Dir& n, const Pos& uvw) {
    Corner c;
    c.vertex = g.getVertices().size();
    c.normal = g.getNormals().size();
    c.mapStart = addVertex(g, p, n, uvw);
    return c;
}

void addTriangle(IGeometryGroup& g, const Corner& a, const Corner& b, const Corner& c, int slot) {
    TriangleData t;
    t.vertexIndices.value = {{a.vertex, b.vertex, c.vertex}};
    t.normalIndices.value = {{a.normal, b.normal, c.normal}};
    t.mapStarts = {{a.mapStart, b.mapStart, c.mapStart}};
    t.materialSlot = slot;
    g.addPrimitive(t);
}

// Two triangles over the parallelogram c00, c10, c11, c01 (in order around it), turned so that
// their geometric normal faces the side of `facing`.
void addQuad(IGeometryGroup& g, const Corner& c00, const Corner& c10, const Corner& c11, const Corner& c01,
             const Dir& facing, int slot) {
    const Stack<Pos>& v = g.getVertices();
    // Reads the positions back through the corners' vertex indices, so the corners must already be
    // in the group. Only the sign of the dot product counts; neither vector needs unit length.
    Dir n = cross(v[c10.vertex] - v[c00.vertex], v[c11.vertex] - v[c00.vertex]);
    if (dot(n, facing) >= 0.0f) {
        addTriangle(g, c00, c10, c11, slot);
        addTriangle(g, c00, c11, c01, slot);
    } else {
        addTriangle(g, c00, c11, c10, slot);
        addTriangle(g, c00, c01, c11, slot);
    }
}

// A quad whose corners carry the unit square's map coordinates.
void addPanel(IGeometryGroup& g, const Pos corners[4], const Dir& n, float scale, int slot) {
    static const float UV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    Corner c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = addCorner(g, Pos(corners[i].x * scale, corners[i].y * scale, corners[i].z * scale, 1.0f), n,
                         Pos(UV[i][0], UV[i][1], 0.0f, 0.0f));
    addQuad(g, c[0], c[1], c[2], c[3], n, slot);
}

// The backdrop: floor, cove and wall swept along x, 18 segments of two triangles each.
void addBackdrop(IGeometryGroup& g, float scale, int slot) {
    constexpr int COVE_STEPS = 16;
    // Profile points (y, z) with their normals (ny, nz); a point carries its own normal in
    // every segment that meets it.
    struct ProfilePoint {
        float y, z, ny, nz;
    };
    ProfilePoint profile[COVE_STEPS + 3];
    int count = 0;
    profile[count++] = {-2000.0f, 0.0f, 0.0f, 1.0f};
    for (int k = 0; k <= COVE_STEPS; ++k) {
        // Quadratic curve from (1000, 0) at t = 0 to (2000, 1000) at t = 1. At t = 1/2 the point
        // is (1750, 250) and the normal (-1, 1) before division by its length, which is never zero
        // because ny and nz do not vanish together.
        float t = static_cast<float>(k) / COVE_STEPS;
        // Tangent (2 - 2t, 2t); the normal turned towards the camera side (-y, +z).
        float ny = -2.0f * t, nz = 2.0f - 2.0f * t;
        float len = std::sqrt(ny * ny + nz * nz);
        profile[count++] = {1000.0f + 1000.0f * (2.0f * t - t * t), 1000.0f * t * t, ny / len, nz / len};
    }
    profile[count++] = {2000.0f, 2121.35f, 0.0f, -1.0f};

    // Segments up to the cove point at t = 1/2 project the map from above, the rest from the front.
    const int lastFloorSegment = 1 + COVE_STEPS / 2;
    for (int s = 0; s + 1 < count; ++s) {
        // lastFloorSegment is 9, one past the last segment mapped from above: segment 0 is the
        // floor, 1 to 8 the lower half of the cove.
        bool fromAbove = s < lastFloorSegment;
        // Corners are not shared between segments, because two neighbours may need different map
        // coordinates at the same profile point; the repeated normal keeps the shading continuous
        // there.
        Corner c[4];
        const float xs[2] = {-2000.0f, 2000.0f};
        for (int e = 0; e < 2; ++e) {
            const ProfilePoint& p = profile[s + e];
            for (int side = 0; side < 2; ++side) {
                float x = xs[side];
                Pos uvw = fromAbove ? Pos(x / 500.0f + 0.5f, p.y / 500.0f + 0.5f, p.z / 500.0f - 1.62135f, 0.0f)
                                    : Pos(x / 500.0f + 0.5f, p.z / 500.0f - 1.62135f, p.y / 500.0f + 0.5f, 0.0f);
                c[e * 2 + side] = addCorner(g, Pos(x * scale, p.y * scale, p.z * scale, 1.0f),
                                            Dir(0.0f, p.ny, p.nz, 0.0f), uvw);
            }
        }
        const ProfilePoint& a = profile[s];
        const ProfilePoint& b = profile[s + 1];
        Dir facing(0.0f, a.ny + b.ny, a.nz + b.nz, 0.0f);
        // Around the quad: (x0, a), (x1, a), (x1, b), (x0, b).
        addQuad(g, c[0], c[1], c[3], c[2], facing, slot);
    }
}

IMaterial* nativeMaterial(const NativeMtlData& data) { return data.createMaterial(); }

// Settings value of the quality: q kept to a range the integer settings can hold.
float saneQuality(float q) { return q > 0.0f ? std::min(q, 9999.0f) : 0.0f; }

void setPreviewSettings(float quality, Abstract::Settings& settings) {
    using namespace SettingId;
    // The defaults go in first, since they would otherwise overwrite the values set further down.
    // Settings that are not built in keep what they have.
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (!d || !d->isBuiltIn || d->id == IMAGE_WIDTH || d->id == IMAGE_HEIGHT) continue;
        settings.set(d->id, d->defaultValue);
    }
    float q = saneQuality(quality);
    // Quality below 1 lowers the samples, above 1 it adds passes: 0.5 gives 1 pass and 16 samples,
    // 3 gives 3 passes and 32 samples. Zero, negative and NaN quality all arrive here as 0 and
    // give 1 pass with 1 sample.
    int passes = std::max(1, static_cast<int>(q));
    int samples = std::clamp(static_cast<int>(std::min(q * 32.0f, 1000.0f)), 1, 32);
    settings.set(GI_SECONDARY_SOLVER, PropertyValue(settingValue(GiSolverKind::PathTracing)));
    settings.set(PROGRESSIVE_MAX_PASSES, PropertyValue(passes));
    settings.set(RAYCASTER_MAX_DEPTH, PropertyValue(6));
    settings.set(MAX_PT_SAMPLE_INTENSITY, PropertyValue(3.0f));
    settings.set(LIGHTS_ENV_RESOLUTION, PropertyValue(100));
    settings.set(COLOR_EXIT, PropertyValue(Rgb::BLACK));
    settings.set(LIGHTS_AREA_SAMPLES_MULT, PropertyValue(2.0f));
    settings.set(COLOR_MAPPING_WHITE_MULTIPLIER, PropertyValue(1.5f));
    settings.set(PATHTRACING_SAMPLES, PropertyValue(samples));
    settings.set(IMAGE_FILTER, PropertyValue(3));
    settings.set(IMAGEFILTER_WIDTH, PropertyValue(1.5f));
    settings.set(FB_INTERNAL_RESOLUTION_MULT, PropertyValue(2));
    // True for every quality below 2. This has to follow the general filter width of 1.5, which it
    // replaces.
    if (passes == 1) {
        settings.set(DO_AA, PropertyValue(false));
        settings.set(IMAGEFILTER_WIDTH, PropertyValue(1.75f));
    }
}

} // namespace

IMaterial* backgroundMtl(bool checker) {
    NativeMtlData data;
    if (checker) {
        // The pointer owns the map until createMaterial has returned, so an exception there still
        // deletes it.
        std::unique_ptr<MtlBackgroundChecker> map(new MtlBackgroundChecker());
        data.diffuse = ColorOrMap(data.diffuse.colour, map.get());
        IMaterial* material = data.createMaterial();
        map.release(); // now a sub-resource of the material
        return material;
    }
    data.diffuse = ColorOrMap(Rgb(0.375f, 0.375f, 0.375f));
    return data.createMaterial();
}

IMaterial* keyLightMtl() {
    NativeMtlData data;
    data.emission.emission = ColorOrMap(Rgb(8.0f, 8.0f, 8.0f));
    return nativeMaterial(data);
}

IMaterial* fillLightMtl() {
    NativeMtlData data;
    data.emission.emission = ColorOrMap(Rgb(0.25f, 0.5f, 1.0f));
    return nativeMaterial(data);
}

void addPreviewSphere(IGeometryGroup& g, const Pos& centre, float radius, int slotCount) {
    constexpr int RINGS = 16;
    constexpr int STEPS = 32;
    constexpr int COUNT = 2 + RINGS * STEPS;
    const int m = std::max(1, slotCount);

    Corner corners[COUNT];
    auto add = [&](int index, const Dir& d) {
        // The division gives -0.5 to 0.5, and the negative half moves up by one: direction (0, -1,
        // 0) goes from -0.25 to 0.75.
        float u = std::atan2(d.y, d.x) / (2.0f * PI);
        if (u < 0.0f) u += 1.0f;
        // v runs from 0 at the lower pole to 1 at the upper. The clamp keeps a z rounded slightly
        // past 1 from making acos return NaN.
        float v = std::acos(std::clamp(-d.z, -1.0f, 1.0f)) / PI;
        Pos p(centre.x + radius * d.x, centre.y + radius * d.y, centre.z + radius * d.z, 1.0f);
        corners[index] = addCorner(g, p, d, Pos(u, v, 0.0f, 0.0f));
    };
    g.getVertices().reserve(g.getVertices().size() + COUNT);
    g.getNormals().reserve(g.getNormals().size() + COUNT);
    g.getMapCoords().reserve(g.getMapCoords().size() + COUNT);
    g.getMapIndices().reserve(g.getMapIndices().size() + COUNT);
    add(0, Dir(0.0f, 0.0f, 1.0f, 0.0f));
    add(1, Dir(0.0f, 0.0f, -1.0f, 0.0f));
    for (int k = 1; k <= RINGS; ++k) {
        // Dividing by 17 spaces the 16 rings evenly between the poles without touching them; those
        // would be k = 0 and k = 17.
        float theta = static_cast<float>(k) * PI / 17.0f;
        for (int j = 0; j < STEPS; ++j) {
            float phi = static_cast<float>(j) * PI / 16.0f;
            add(2 + (k - 1) * STEPS + j, Dir(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta),
                                              std::cos(theta), 0.0f));
        }
    }
    // The modulo joins the last column to the first: j = 31 asks for j + 1 = 32 and gets column 0.
    auto ring = [&](int k, int j) -> const Corner& { return corners[2 + (k - 1) * STEPS + (j % STEPS)]; };

    // Corners in increasing azimuth seen from outside run counter-clockwise as (lower, ...):
    // a quad (k, j), (k + 1, j), (k + 1, j + 1), (k, j + 1) faces outwards.
    int slot = 0;
    for (int k = 1; k < RINGS; ++k) {
        for (int j = 0; j < STEPS; ++j) {
            // Stepped before use, so with three slots the quads take 1, 2, 0, 1 and so on; both
            // triangles of a quad share one slot.
            slot = (slot + 1) % m;
            addTriangle(g, ring(k, j), ring(k + 1, j), ring(k + 1, j + 1), slot);
            addTriangle(g, ring(k, j), ring(k + 1, j + 1), ring(k, j + 1), slot);
        }
    }
    for (int j = 0; j < STEPS; ++j) {
        int top, bottom;
        if (j < STEPS - 1) {
            slot = (slot + 1) % m;
            top = bottom = slot;
        } else {
            top = (slot + 1) % m;
            bottom = (slot + 2) % m;
        }
        addTriangle(g, corners[0], ring(1, j), ring(1, j + 1), top);
        // The ring corners are swapped compared with the top cap, because seen from below the
        // azimuth runs the other way.
        addTriangle(g, corners[1], ring(RINGS, j + 1), ring(RINGS, j), bottom);
    }
}

IScene* createMaterialPreviewScene(const MaterialPreviewParams& params, Abstract::Settings& settings) {
    setPreviewSettings(params.quality, settings);
    const float s = params.size;

    std::unique_ptr<Scene> scene(new Scene());
    scene->setEnvironment(ColorOrMap(Rgb::BLACK));
    scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.0f, -4.0f * s, 0.0f, 1.0f)),
                                 AnimatedValue<Pos>(Pos(0.0f, 0.0f, 0.0f, 1.0f)),
                                 AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(0.64577186f));

    IGeometryGroup* group = scene->createGeometryGroup();
    // The group is built with its floor at z = 0 and lowered by s here, which puts the centre of
    // the sphere at the world origin, where the camera looks.
    IInstance* instance = group->createInstance(
        AnimatedValue<AffineTm>(AffineTm::translation(Dir(0.0f, 0.0f, -s, 0.0f))), 0, nullptr);
    // n is the first slot after the previewed materials: with two of them, backdrop, key and fill
    // get slots 2, 3 and 4. The addOwn calls below must keep that order.
    const int n = params.materials.size();
    for (int i = 0; i < n; ++i) instance->addMaterial(params.materials[i]);

    // Each made material is handed to the instance at once, so the scene owns it from then on.
    auto addOwn = [&](IMaterial* made) {
        std::unique_ptr<IMaterial> material(made);
        InstanceMaterial record;
        record.main = material.get();
        instance->addMaterial(record);
        material.release();
    };
    addOwn(backgroundMtl(params.checkerBackground));
    addOwn(keyLightMtl());
    addOwn(fillLightMtl());

    // 500 units of the backdrop and panel coordinates make one sphere radius, so the floor's x
    // range of -2000 to 2000 becomes -4s to 4s.
    const float scale = s / 500.0f;
    addBackdrop(*group, scale, n);
    static const Pos KEY[4] = {Pos(-1905.33f, -844.67f, 969.67f, 1.0f), Pos(-844.67f, -1905.33f, 969.67f, 1.0f),
                               Pos(-94.67f, -1155.33f, 2030.33f, 1.0f), Pos(-1155.33f, -94.67f, 2030.33f, 1.0f)};
    // KEY is a square 1500 units wide, centred on (-1000, -1000, 1500) and tilted down. Its
    // corners run the opposite way to the given normal, so addQuad turns the triangles.
    addPanel(*group, KEY, Dir(0.5f, 0.5f, -0.707107f, 0.0f), scale, n + 1);
    static const Pos FILL[4] = {Pos(1500.0f, 0.0f, 0.0f, 1.0f), Pos(1500.0f, 1000.0f, 0.0f, 1.0f),
                                Pos(1500.0f, 1000.0f, 1000.0f, 1.0f), Pos(1500.0f, 0.0f, 1000.0f, 1.0f)};
    addPanel(*group, FILL, Dir(-1.0f, 0.0f, 0.0f, 0.0f), scale, n + 2);

    // Without previewed materials the sphere shows the backdrop material of slot 0.
    if (params.objectKind == 1) addPreviewSphere(*group, Pos(0.0f, 0.0f, s, 1.0f), s, std::max(1, n));
    return scene.release();
}

Stack<InstanceMaterial> defaultPreviewMaterials() {
    Stack<InstanceMaterial> materials;
    auto add = [&](NativeMtlData& data, const char* name) {
        data.name = name;
        InstanceMaterial record;
        record.main = data.createMaterial();
        materials.push(record);
    };
    // The order of the add calls is the slot order when the list is used as params.materials:
    // RedGlossy gets 0, GoldMetal 1, WhiteDiffuse 2.
    NativeMtlData plastic;
    plastic.diffuse = ColorOrMap(Rgb(0.6f, 0.05f, 0.04f));
    plastic.reflect = ColorOrMap(Rgb(1.0f, 1.0f, 1.0f));
    plastic.reflectGlossiness = scalarChannel(0.85f);
    plastic.fresnelIor = scalarChannel(0.5f);
    add(plastic, "RedGlossy");
    NativeMtlData metal;
    metal.reflect = ColorOrMap(Rgb(0.9f, 0.7f, 0.35f));
    metal.reflectGlossiness = scalarChannel(0.9f);
    add(metal, "GoldMetal");
    NativeMtlData white;
    white.diffuse = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
    add(white, "WhiteDiffuse");
    return materials;
}

} // namespace Nuvela
