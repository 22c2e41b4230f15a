/*
 * Checks the small studio scene built to preview materials: the render settings derived from the
 * quality, the triangles and their material slots, the camera, what rays hit, and the materials of
 * backdrop and light panels. The fixture builds the scene from counted materials and a settings
 * store, and a derived fixture adds the structures needed to cast rays into it. Slots tie the
 * parts together: with n previewed materials, slots 0 to n-1 belong to them, n to the backdrop,
 * n+1 to the key light and n+2 to the fill light. Teardown runs from user to used: ray harness,
 * scene, settings, then the descriptor registry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>
#include <memory>
#include <string>

#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "scene/ShadeContext.h"
#include "scene/SceneInstance.h"
#include "scene/accel/GroupQuery.h"
#include "scene/materials/NativeMtl.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

using namespace SettingId;

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The descriptors are registered before the store is made and cleared after it is gone, so
        // the store never exists without them.
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
    }
    void TearDown() override {
        scene.reset();
        settings.reset();
        PropertyDescriptor::clearRegistry();
    }

    // Builds the preview with n counted materials (owned by the scene from then on).
    Scene& build(int materialCount, int objectKind = 1, float size = 1.0f, float quality = 1.0f,
                 bool checker = true) {
        MaterialPreviewParams p;
        p.size = size;
        p.quality = quality;
        p.objectKind = objectKind;
        p.checkerBackground = checker;
        for (int i = 0; i < materialCount; ++i) {
            // The scene takes ownership, so previewed holds plain pointers. It is not emptied
            // between builds: after a second build its earlier entries belong to a scene already
            // deleted and must not be dereferenced.
            auto* m = new CountedMaterial(&log);
            previewed.push_back(m);
            p.materials.push(materialRecord(m));
        }
        // The new scene is complete before reset deletes the old one. References from an earlier
        // build() or group() end here.
        scene.reset(static_cast<Scene*>(createMaterialPreviewScene(p, *settings)));
        return *scene;
    }
    GeometryGroup& group() { return *scene->groupList().at(0); }

    // Materials report their deletion here, so the log has to outlive the scene.
    DeletionLog log;
    std::vector<CountedMaterial*> previewed;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Scene> scene;
};

// --- settings ---

TEST_F(PreviewTest, SettingsFollowTheQuality) {
    struct Row {
        float quality;
        int passes;
        int samples;
        bool doAa;
        float filterWidth;
    };
    // The rows agree with 32 samples times the quality, held between 1 and 32: 0.5 gives 16, 0.01
    // gives 1 and 4.0 gives 32. Passes follow the whole part of the quality, at least 1, so 1.9
    // still gives one pass.
    const Row rows[] = {
        {.quality = 0.5f, .passes = 1, .samples = 16, .doAa = false, .filterWidth = 1.75f},
        {.quality = 4.0f, .passes = 4, .samples = 32, .doAa = true, .filterWidth = 1.5f},
        {.quality = 1.9f, .passes = 1, .samples = 32, .doAa = false, .filterWidth = 1.75f},
        {.quality = 0.01f, .passes = 1, .samples = 1, .doAa = false, .filterWidth = 1.75f},
        {.quality = -3.0f, .passes = 1, .samples = 1, .doAa = false, .filterWidth = 1.75f},
    };
    for (const Row& row : rows) {
        // The store is filled with other values before each build, to tell apart what the build
        // keeps (image size), what it sets itself (depth 50 becomes 6) and what it returns to the
        // default.
        settings->set(IMAGE_WIDTH, PropertyValue(321));
        settings->set(IMAGE_HEIGHT, PropertyValue(123));
        settings->set(RAYCASTER_MAX_DEPTH, PropertyValue(50));
        settings->set(DO_AA, PropertyValue(false));
        settings->set(IMAGEFILTER_WIDTH, PropertyValue(2.5f));
        // The opposite of the default, whichever that is, so a missing reset is noticed.
        settings->set(DO_SHADING, PropertyValue(!PropertyDescriptor::get(DO_SHADING)->defaultValue.getBool()));
        build(1, 1, 1.0f, row.quality);
        std::string q = "q = " + std::to_string(row.quality);
        EXPECT_EQ(settings->get(PROGRESSIVE_MAX_PASSES).getInt(), row.passes) << q;
        EXPECT_EQ(settings->get(PATHTRACING_SAMPLES).getInt(), row.samples) << q;
        EXPECT_EQ(settings->get(DO_AA).getBool(), row.doAa) << q;
        EXPECT_FLOAT_EQ(settings->get(IMAGEFILTER_WIDTH).getFloat(), row.filterWidth) << q;
        // The fixed preview values.
        EXPECT_EQ(settings->get(GI_SECONDARY_SOLVER).getInt(), 1) << q;
        EXPECT_EQ(settings->get(RAYCASTER_MAX_DEPTH).getInt(), 6) << q;
        EXPECT_FLOAT_EQ(settings->get(MAX_PT_SAMPLE_INTENSITY).getFloat(), 3.0f) << q;
        EXPECT_EQ(settings->get(LIGHTS_ENV_RESOLUTION).getInt(), 100) << q;
        EXPECT_TRUE(settings->get(COLOR_EXIT).getRgb() == Rgb::BLACK) << q;
        EXPECT_FLOAT_EQ(settings->get(LIGHTS_AREA_SAMPLES_MULT).getFloat(), 2.0f) << q;
        EXPECT_FLOAT_EQ(settings->get(COLOR_MAPPING_WHITE_MULTIPLIER).getFloat(), 1.5f) << q;
        EXPECT_EQ(settings->get(IMAGE_FILTER).getInt(), 3) << q;
        EXPECT_EQ(settings->get(FB_INTERNAL_RESOLUTION_MULT).getInt(), 2) << q;
        // The image size survives; every other built-in setting is back at its default.
        EXPECT_EQ(settings->get(IMAGE_WIDTH).getInt(), 321) << q;
        EXPECT_EQ(settings->get(IMAGE_HEIGHT).getInt(), 123) << q;
        EXPECT_EQ(settings->get(DO_SHADING).getBool(), PropertyDescriptor::get(DO_SHADING)->defaultValue.getBool())
            << q;
    }
}

// --- geometry ---

TEST_F(PreviewTest, TriangleCountsAndSlots) {
    struct Row {
        int materials;
        int objectKind;
        int triangles;
    };
    // 40 triangles are the studio: 36 for the backdrop and 2 for each light panel. The sphere adds
    // 15 * 32 quads of two triangles and 2 * 32 cap triangles, 960 + 64 = 1024. Kind 7 gives the
    // studio alone, like kind 0.
    const Row rows[] = {{1, 0, 40}, {3, 0, 40}, {1, 1, 1064}, {3, 1, 1064}, {2, 7, 40}};
    for (const Row& row : rows) {
        Scene& s = build(row.materials, row.objectKind);
        ASSERT_EQ(s.getGeometryGroupCount(), 1);
        GeometryGroup& g = group();
        EXPECT_EQ(g.getPrimitiveCount(), row.triangles) << row.materials << " " << row.objectKind;
        ASSERT_EQ(g.getInstanceCount(), 1);
        const int n = row.materials;
        // The previewed materials come first, then background, key and fill light.
        EXPECT_EQ(static_cast<int>(g.getInstance(0)->getMaterialCount()), n + 3);
        // Large enough for the rows above, which need at most 3 + 3 slots. The two assertions in
        // the loop keep the index in range before it is used.
        int perSlot[8] = {};
        for (Abstract::Primitive* p : g.primitives) {
            ASSERT_GE(p->materialSlot, 0);
            ASSERT_LT(p->materialSlot, n + 3);
            ++perSlot[p->materialSlot];
        }
        EXPECT_EQ(perSlot[n], 36);
        EXPECT_EQ(perSlot[n + 1], 2);
        EXPECT_EQ(perSlot[n + 2], 2);
        // The vertex, normal, mapping and map-index arrays grow together.
        EXPECT_EQ(g.vertices.size(), g.normals.size());
        EXPECT_EQ(g.mapCoords.size(), g.mapIndices.size());
        // The map indices simply count up, so each index refers to a mapping coordinate of its
        // own.
        for (int i = 0; i < g.mapIndices.size(); ++i) ASSERT_EQ(g.mapIndices[i], i);
    }
}

TEST_F(PreviewTest, SphereSlotsRunInStripes) {
    // One material: every sphere triangle uses slot 0.
    build(1);
    // The studio's triangles take the first 40 places, so the sphere starts at index 40.
    for (int i = 40; i < 1064; ++i) ASSERT_EQ(group().primitives[i]->materialSlot, 0) << i;

    // Three: the counter advances before each quad (two triangles), then before each of the
    // first 31 fan steps (a top and a bottom triangle); the last fan step takes the next two.
    build(3);
    const Stack<Abstract::Primitive*>& prims = group().primitives;
    // Advanced before use, so the first quad gets slot 1, then come 2, 0, 1 and so on.
    int counter = 0;
    int i = 40;
    for (int quad = 0; quad < 15 * 32; ++quad) {
        counter = (counter + 1) % 3;
        ASSERT_EQ(prims[i++]->materialSlot, counter) << "quad " << quad;
        ASSERT_EQ(prims[i++]->materialSlot, counter) << "quad " << quad;
    }
    for (int step = 0; step < 31; ++step) {
        counter = (counter + 1) % 3;
        ASSERT_EQ(prims[i++]->materialSlot, counter) << "fan " << step;
        ASSERT_EQ(prims[i++]->materialSlot, counter) << "fan " << step;
    }
    // The last step advances between its two triangles. After 480 quads the counter is 0 and after
    // 31 fan steps it is 1, so these two get slots 2 and 0.
    EXPECT_EQ(prims[i++]->materialSlot, (counter + 1) % 3);
    EXPECT_EQ(prims[i++]->materialSlot, (counter + 2) % 3);
    EXPECT_EQ(i, 1064);
    // Neighbouring quads around a ring differ: stripes rather than one colour.
    EXPECT_NE(prims[40]->materialSlot, prims[42]->materialSlot);
}

TEST_F(PreviewTest, CameraStandsFourSizesInFront) {
    // Two sizes show that the distance scales with the object: size 2.5 puts the camera at y =
    // -10.
    for (float size : {1.0f, 2.5f}) {
        Scene& s = build(1, 1, size);
        const CameraParams& c = s.getCamera();
        Pos o = c.origin.evaluate(0.5f);
        Pos t = c.target.evaluate(0.5f);
        EXPECT_FLOAT_EQ(o.x, 0.0f);
        EXPECT_FLOAT_EQ(o.y, -4.0f * size);
        EXPECT_FLOAT_EQ(o.z, 0.0f);
        EXPECT_FLOAT_EQ(t.x, 0.0f);
        EXPECT_FLOAT_EQ(t.y, 0.0f);
        EXPECT_FLOAT_EQ(t.z, 0.0f);
        EXPECT_FLOAT_EQ(c.fov.evaluate(0.5f), 0.64577186f);
        EXPECT_NE(c.projection, CameraParams::PROJECTION_ORTHOGRAPHIC);
        EXPECT_FALSE(c.origin.hasKeys());
        // Image up is world +z, image right is world +x.
        Dir y = c.yVect.evaluate(0.5f);
        Dir x = c.xVect.evaluate(0.5f);
        // Compared with the vector's own length, so the axes need not be unit vectors.
        EXPECT_GT(y.z, 0.99f * y.length());
        EXPECT_GT(x.x, 0.99f * x.length());
        // The surroundings give no light: a ray that leaves the studio finds black.
        EXPECT_TRUE(s.getEnvironment().map == nullptr);
        EXPECT_TRUE(s.getEnvironment().colour == Rgb::BLACK);
    }
}

// Rays cast into the built preview with s = 1.
class PreviewRays : public PreviewTest {
protected:
    // Built on a reference to the scene, so it has to be destroyed before the scene.
    std::unique_ptr<GeometryHarness> harness;
    ShadeServices services;

    // Each ray test calls this first. With one material the slots are 0 for the sphere, 1 for the
    // backdrop, 2 for the key panel and 3 for the fill panel. services points into the scene and
    // the harness and is valid until TearDown.
    void prepare() {
        build(1);
        harness = std::make_unique<GeometryHarness>(*scene);
        harness->build();
        services.scene = scene.get();
        services.geometry = &harness->core;
        services.stats = &harness->stats;
    }
    void TearDown() override {
        harness.reset();
        PreviewTest::TearDown();
    }
    // Follows one ray without a distance limit and returns the context with the nearest hit. On a
    // miss the surface is not completed, so callers check hit.primitive before using the rest. The
    // context refers to services and must not outlive the fixture.
    ShadeContext cast(const Pos& origin, const Dir& direction) {
        ShadeContext c;
        c.startPath(&services, nullptr, 0.0f, 0);
        c.setRay(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
        if (harness->closest(c)) {
            const SceneInstance& instance = *c.hit.instance;
            // The search finds the primitive; this fills in the surface data, using the material
            // that the primitive's slot selects in the instance.
            completeHitSurface(c, instance, *c.hit.group, *c.hit.primitive,
                               instance.getMaterial(c.hit.primitive->materialSlot, c.rayType));
        }
        return c;
    }
};

TEST_F(PreviewRays, FloorTouchesTheSphereAndTheBackdropIsMapped) {
    prepare();
    const int n = 1;
    struct Row {
        const char* what;
        Pos origin;
        Dir direction;
        Pos expectedHit;
        int slot;
        Pos mapCoords; // w unused; x < -100: not checked
    };
    // Mapping coordinates are the position shifted by 0.5 in x, 0.5 in y and -0.62135 in z. The
    // floor uses them in the order x, y, z, the wall as x, z, y, so the first two vary across
    // either surface. On the wall, height 2.5 gives 2.5 - 0.62135 = 1.87865, and depth 4 gives 4.5
    // as the third.
    const Row rows[] = {
        {"floor", Pos(0.3f, -2.6f, 5.0f, 1.0f), Dir(0, 0, -1), Pos(0.3f, -2.6f, -1.0f, 1.0f), n,
         Pos(0.8f, -2.1f, -1.62135f, 0.0f)},
        {"sphere top", Pos(0.0f, 0.0f, 5.0f, 1.0f), Dir(0, 0, -1), Pos(0.0f, 0.0f, 1.0f, 1.0f), 0,
         Pos(-1000.0f, 0, 0, 0)},
        {"wall", Pos(0.3f, 0.0f, 2.5f, 1.0f), Dir(0, 1, 0), Pos(0.3f, 4.0f, 2.5f, 1.0f), n,
         Pos(0.8f, 3.5f - 1.62135f, 4.5f, 0.0f)},
        {"camera view of the centre", Pos(0.0f, -4.0f, 0.0f, 1.0f), Dir(0, 1, 0), Pos(0.0f, -1.0f, 0.0f, 1.0f), 0,
         Pos(-1000.0f, 0, 0, 0)},
    };
    for (const Row& row : rows) {
        ShadeContext c = cast(row.origin, row.direction);
        ASSERT_NE(c.hit.primitive, nullptr) << row.what;
        Pos p = c.hit.getPosition();
        // The sphere is a polyhedron: its faces lie slightly inside the radius.
        float tolerance = row.slot == 0 ? 0.03f : 1e-3f;
        EXPECT_NEAR(p.x, row.expectedHit.x, tolerance) << row.what;
        EXPECT_NEAR(p.y, row.expectedHit.y, tolerance) << row.what;
        EXPECT_NEAR(p.z, row.expectedHit.z, tolerance) << row.what;
        EXPECT_EQ(c.hit.primitive->materialSlot, row.slot) << row.what;
        // Every surface faces the inside of the studio.
        EXPECT_FALSE(c.isBackfaceHit()) << row.what;
        // The sphere rows carry -1000 here and skip the mapping check.
        if (row.mapCoords.x > -100.0f) {
            Pos uvw = c.getMapCoords(0);
            EXPECT_NEAR(uvw.x, row.mapCoords.x, 1e-3f) << row.what;
            EXPECT_NEAR(uvw.y, row.mapCoords.y, 1e-3f) << row.what;
            EXPECT_NEAR(uvw.z, row.mapCoords.z, 1e-3f) << row.what;
        }
    }
    // Straight down just beside the sphere's bottom the floor lies at z = -1, where the sphere ends.
    ShadeContext below = cast(Pos(0.0f, 0.0f, -0.9f, 1.0f), Dir(0, 0, -1));
    ASSERT_NE(below.hit.primitive, nullptr);
    // Only the height is checked: sphere and floor meet at this point, so either may be the one
    // hit.
    EXPECT_NEAR(below.hit.getPosition().z, -1.0f, 1e-4f);
}

TEST_F(PreviewRays, LightPanelsFaceTheSphere) {
    prepare();
    // From the sphere's centre towards the key panel's centre and along -x... +x to the fill panel.
    const float s = 1.0f / 500.0f;
    // Works out to (-2, -2, 2): 1500 / 500 is 3, and the floor lies 1 below the origin.
    Pos keyCentre(-1000.0f * s, -1000.0f * s, 1500.0f * s - 1.0f, 1.0f);
    Dir toKey = (keyCentre - Pos(0.0f, 0.0f, 0.0f, 1.0f)).normalized();
    // Starts 1.1 from the centre, outside the sphere of radius 1, which would otherwise be hit
    // first from within.
    ShadeContext key = cast(Pos(0.0f, 0.0f, 0.0f, 1.0f) + toKey * 1.1f, toKey);
    ASSERT_NE(key.hit.primitive, nullptr);
    EXPECT_EQ(key.hit.primitive->materialSlot, 2);
    Dir kn = key.hit.getGeometricNormal();
    // With a normal of about (0.5, 0.5, -0.707) and toKey of about (-0.577, -0.577, 0.577) the
    // product is about -0.985, so the panel is nearly square to the ray.
    EXPECT_LT(dot(kn, toKey), -0.9f); // it faces the sphere
    EXPECT_FALSE(key.isBackfaceHit());
    EXPECT_NEAR(kn.x, 0.5f, 1e-3f);
    EXPECT_NEAR(kn.z, -0.707107f, 1e-3f);

    ShadeContext fill = cast(Pos(1.1f, 0.0f, 0.0f, 1.0f), Dir(1, 0, 0));
    ASSERT_NE(fill.hit.primitive, nullptr);
    EXPECT_EQ(fill.hit.primitive->materialSlot, 3);
    EXPECT_FALSE(fill.isBackfaceHit());
    // The fill panel stands at x = 3 and its normal points back along -x to the sphere.
    EXPECT_NEAR(fill.hit.getPosition().x, 3.0f, 1e-4f);
    EXPECT_NEAR(fill.hit.getGeometricNormal().x, -1.0f, 1e-4f);
    Pos uv = fill.getMapCoords(0);
    EXPECT_GE(uv.x, 0.0f);
    EXPECT_LE(uv.x, 1.0f);
    EXPECT_GE(uv.y, 0.0f);
    EXPECT_LE(uv.y, 1.0f);
}

// --- materials ---

// A lookup point with given mapping coordinates.
class UvContext : public TestShadeContext {
public:
    Pos uv;
    explicit UvContext(float u, float v) : uv(u, v, 0.0f, 0.0f) {}
    // Gives the same point for every channel asked for.
    Pos getMapCoords(std::int32_t) const override { return uv; }
};

// Gives null both for a material of another kind and for one whose diffuse channel has no map. The
// caller does not become the owner.
Abstract::Map* checkerOf(IMaterial* m) {
    auto* native = dynamic_cast<NativeMtl*>(m);
    return native ? native->data().diffuse.map : nullptr;
}

TEST(PreviewMaterials, CheckerColoursAndUnsupportedEvaluations) {
    std::unique_ptr<IMaterial> material(backgroundMtl(true));
    Abstract::Map* map = checkerOf(material.get());
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->getName() == String("MtlBackgroundChecker"));
    EXPECT_EQ(map->getSubResourceCount(), 0);
    struct Row {
        float u, v, grey;
    };
    // Cells are half a unit wide: 0.5 where both fractions lie in the same half, 0.25 where they
    // differ. Fractions are taken downwards for negative values: -2.2 counts as 0.8, which matches
    // the 0.6 of 3.6 and gives 0.5, while -2.7 counts as 0.3 and gives 0.25.
    const Row rows[] = {{0.25f, 0.25f, 0.5f},  {0.75f, 0.75f, 0.5f},  {0.75f, 0.25f, 0.25f},
                        {0.25f, 0.75f, 0.25f}, {-0.25f, -0.25f, 0.5f}, {1.25f, 0.75f, 0.25f},
                        {3.6f, -2.7f, 0.25f}, {3.6f, -2.2f, 0.5f}};
    for (const Row& row : rows) {
        // Starts at an impossible value, so the 1 found afterwards must have been written by
        // evalColor.
        float alpha = -1.0f;
        Rgb c = map->evalColor(UvContext(row.u, row.v), nullptr, alpha);
        EXPECT_FLOAT_EQ(c.r, row.grey) << row.u << " " << row.v;
        EXPECT_FLOAT_EQ(c.g, row.grey);
        EXPECT_FLOAT_EQ(c.b, row.grey);
        EXPECT_FLOAT_EQ(alpha, 1.0f);
    }
    // Passes only if f throws an Exception with code 123 and exactly this message; returning
    // normally is recorded as a failure.
    auto expectStop = [](const std::function<void()>& f, const char* message) {
        try {
            f();
            ADD_FAILURE() << "no stop: " << message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), 123);
            EXPECT_STREQ(e.what(), message);
        }
    };
    UvContext ctx(0.1f, 0.1f);
    float a;
    // The checker supports colour lookups only. Each of the other evaluations stops with a message
    // of its own, so the three cannot be mixed up.
    expectStop([&] { map->evalMono(ctx, nullptr, a); }, "STOP@NuvelaCore\\misc\\MaterialPreviewScene(30)");
    expectStop([&] { map->evalBump(ctx, nullptr); }, "STOP@NuvelaCore\\misc\\MaterialPreviewScene(33)");
    Bitmap<Rgb, 1> bitmap;
    expectStop([&] { map->renderTo(bitmap); }, "STOP@NuvelaCore\\misc\\MaterialPreviewScene(36)");
    // The map belongs to the material's resource tree; the scene deletes both.
    delete map;
}

TEST(PreviewMaterials, ChannelsOfTheMadeMaterials) {
    std::unique_ptr<IMaterial> plain(backgroundMtl(false));
    std::unique_ptr<IMaterial> key(keyLightMtl());
    std::unique_ptr<IMaterial> fill(fillLightMtl());
    // Casts to a reference, so a material of another kind throws instead of yielding a null
    // pointer.
    auto data = [](IMaterial* m) -> const NativeMtlData& { return dynamic_cast<NativeMtl&>(*m).data(); };
    EXPECT_TRUE(data(plain.get()).diffuse.colour == Rgb(0.375f, 0.375f, 0.375f));
    EXPECT_EQ(data(plain.get()).diffuse.map, nullptr);
    EXPECT_TRUE(data(key.get()).emission.emission.colour == Rgb(8.0f, 8.0f, 8.0f));
    EXPECT_TRUE(data(fill.get()).emission.emission.colour == Rgb(0.25f, 0.5f, 1.0f));
    // Everything else stays at the record's defaults.
    NativeMtlData def;
    // The key light differs from a default material in its emission and not in its diffuse colour;
    // the plain backdrop is the reverse.
    EXPECT_TRUE(data(key.get()).diffuse.colour == def.diffuse.colour);
    EXPECT_TRUE(data(plain.get()).emission.emission.colour == def.emission.emission.colour);
    EXPECT_TRUE(data(plain.get()).reflect.colour == def.reflect.colour);
}

TEST_F(PreviewTest, SceneOwnsTheMaterials) {
    // Object kind 0 has no sphere, so no triangle uses the previewed materials. The scene must
    // delete them all the same.
    build(2, 0);
    for (CountedMaterial* m : previewed) EXPECT_FALSE(log.deleted(m));
    scene.reset();
    // Exactly one deletion each: 0 would be a leak and 2 a double delete.
    for (CountedMaterial* m : previewed) EXPECT_EQ(log.count(m), 1);
}

TEST(PreviewMaterials, DefaultSetIsNativeAndDistinct) {
    Stack<InstanceMaterial> materials = defaultPreviewMaterials();
    ASSERT_GE(materials.size(), 2);
    for (int i = 0; i < materials.size(); ++i) {
        ASSERT_NE(dynamic_cast<NativeMtl*>(materials[i].main), nullptr);
        // Compares each pair once. Distinct pointers also matter for the loop below, which would
        // otherwise delete an object twice.
        for (int j = 0; j < i; ++j) EXPECT_NE(materials[i].main, materials[j].main);
    }
    // No scene has taken these materials over, so the test deletes them itself.
    for (int i = 0; i < materials.size(); ++i) delete materials[i].main;
}

} // namespace
} // namespace Nuvela::Testing
