// Build names, settings errors, the element layout of a build (flattened and shared groups,
// views, standalone primitives, motion segments) and the kernel hit handling cases.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EmbreeFixtures.h"
#include "scene/GeometryCoreQuery.h"
#include "base/Exception.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

struct GroupFixture {
    Scene scene;
    std::vector<Abstract::Material*> surfaces = makeSurfaceMaterials();

    GeometryGroup* group() { return static_cast<GeometryGroup*>(scene.createGeometryGroup()); }
    SceneInstance* place(GeometryGroup* g, const AnimatedValue<AffineTm>& tm) {
        auto* inst = static_cast<SceneInstance*>(g->createInstance(tm, 0, nullptr));
        addSurfaceMaterials(*inst, surfaces);
        return inst;
    }
    void addSphere(GeometryGroup* g, Surface s) {
        SphereData d;
        d.materialSlot = static_cast<int>(s);
        g->addPrimitive(d);
    }
};

int slot(Surface s) { return static_cast<int>(s); }

ShadeContext downRay(float x, float y, float time = 0.0f, RayType type = RAY_OTHER) {
    return RandomGroup::makeContext(Pos(x, y, 10.0f, 1.0f), Dir(0, 0, -1), 0.0f, 100.0f, time, type);
}

std::string stopText(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(EmbreeNames, FromSettings) {
    struct Case {
        int structure, triangles;
        const char *accel, *builder, *intersector, *top;
        RTCSceneFlags flags;
        RTCBuildQuality quality;
    } cases[] = {
        {5, 0, "bvh4.triangle4", "spatialsplit", "fast.moeller", "bvh4", RTC_SCENE_FLAG_NONE, RTC_BUILD_QUALITY_HIGH},
        {5, 1, "bvh4.triangle4v", "spatialsplit", "fast.pluecker", "bvh4", RTC_SCENE_FLAG_ROBUST, RTC_BUILD_QUALITY_HIGH},
        {5, 2, "bvh4.triangle4i", "spatialsplit", "fast.moeller", "bvh4", RTC_SCENE_FLAG_COMPACT, RTC_BUILD_QUALITY_HIGH},
        {4, 0, "bvh4.triangle4", "objectsplit", "fast.moeller", "bvh4", RTC_SCENE_FLAG_NONE, RTC_BUILD_QUALITY_MEDIUM},
        {3, 1, "bvh2.triangle4v", "spatialsplit", "fast.pluecker", "bvh2", RTC_SCENE_FLAG_ROBUST, RTC_BUILD_QUALITY_HIGH},
        {2, 2, "bvh2.triangle4i", "objectsplit", "fast.moeller", "bvh2", RTC_SCENE_FLAG_COMPACT, RTC_BUILD_QUALITY_MEDIUM},
    };
    for (const Case& c : cases) {
        EmbreeBuildNames n = EmbreeBuildNames::fromSettings(c.structure, c.triangles);
        EXPECT_EQ(n.triangleAccel.toNarrow(), c.accel);
        EXPECT_EQ(n.builder.toNarrow(), c.builder);
        EXPECT_EQ(n.intersector.toNarrow(), c.intersector);
        EXPECT_EQ(n.motionIntersector.toNarrow(), c.intersector);
        EXPECT_EQ(n.topAccel.toNarrow(), c.top);
        EXPECT_EQ(n.motionSegments, -1);
        EXPECT_EQ(n.sceneFlags(), c.flags);
        EXPECT_EQ(n.buildQuality(), c.quality);
    }
}

// Bad settings stop the build before anything is built, also through the geometry core.
TEST(EmbreeNames, BadSettingsStop) {
    const std::string line111 = "STOP@NuvelaCore\\scene\\geometry\\embree\\EmbreeScene(111)";
    const std::string line128 = "STOP@NuvelaCore\\scene\\geometry\\embree\\EmbreeScene(128)";
    for (int structure : {6, 1, 0, -1}) EXPECT_EQ(stopText([&] { EmbreeBuildNames::fromSettings(structure, 0); }), line111);
    for (int triangles : {3, -1}) EXPECT_EQ(stopText([&] { EmbreeBuildNames::fromSettings(5, triangles); }), line128);

    GroupFixture f;
    GeometryGroup* g = f.group();
    addSquare(*g, 1.0f, 0);
    f.place(g, staticTransform());
    EmbreeHarness good(f.scene, 5);
    good.build();
    ASSERT_EQ(good.core.embreeScene.elements.size(), 1);
    struct Bad {
        int structure, triangles;
        const std::string& text;
    } bad[] = {{6, 0, line111}, {5, 3, line128}};
    for (const Bad& b : bad) {
        setEmbreeSettings(good.settings, b.structure, b.triangles);
        g->dirty = true;
        EXPECT_EQ(stopText([&] { good.build(); }), b.text);
        EXPECT_EQ(good.core.embreeScene.elements.size(), 0);
        ShadeContext ray = downRay(0.2f, 0.1f);
        EXPECT_FALSE(good.closest(ray));
    }
}

// instance.minSize < (instances - 1) x primitives shares a group; moving instances always share.
TEST(EmbreeBuild, FlatteningAndSharingThresholds) {
    for (int instances : {51, 52}) {
        GroupFixture f;
        GeometryGroup* g = f.group();
        for (int i = 0; i < 500; ++i) addSquare(*g, 0.001f * static_cast<float>(i + 1), slot(Surface::TINTED));
        ASSERT_EQ(g->getPrimitiveCount(), 1000);
        for (int j = 0; j < instances; ++j) f.place(g, staticTransform(AffineTm::translation(Dir(3.0f * static_cast<float>(j), 0, 0))));
        EmbreeHarness h(f.scene, 4);
        h.build();
        const auto& elements = h.core.embreeScene.elements;
        if (instances == 51) {
            EXPECT_EQ(elements.size(), 1); // one flattened world-space mesh
        } else {
            ASSERT_EQ(elements.size(), 52); // the owning tree and 51 views
            EXPECT_FALSE(static_cast<EmbreeTree*>(elements[0])->isView());
            EXPECT_EQ(static_cast<EmbreeTree*>(elements[51])->instanceIndex, 51);
        }
        // Either way the last instance answers with its own identity.
        ShadeContext ray = downRay(3.0f * static_cast<float>(instances - 1) + 0.0003f, 0.0001f);
        ASSERT_TRUE(h.closest(ray));
        EXPECT_EQ(ray.hit.instance, g->instances[instances - 1]);
    }

    // One instance with transform keys: shared, one tree and no view; its keys give the
    // top-level segments (three keys: two segments).
    GroupFixture f;
    GeometryGroup* g = f.group();
    addSquare(*g, 1.0f, slot(Surface::TINTED));
    f.place(g, keyedTransform({AffineTm::IDENTITY, AffineTm::IDENTITY, AffineTm::translation(Dir(10, 0, 0))}));
    GeometryGroup* other = f.group();
    addSquare(*other, 1.0f, slot(Surface::TINTED));
    f.place(other, staticTransform(AffineTm::translation(Dir(0, 50, 0))));
    EmbreeHarness h(f.scene, 5);
    h.build();
    EXPECT_EQ(h.core.embreeScene.elements.size(), 2);
    EXPECT_EQ(h.core.embreeScene.instanceSegments, 2);
    EXPECT_EQ(h.core.embreeScene.topLevel.size(), 2);
    // t = 0.75 lies in segment 1 at local time 0.5: the square sits at x = 5.
    MotionSegment s = locateMotionSegment(2, 0.75f);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.local, 0.5f);
    ShadeContext at5 = downRay(5.0f, 0.1f, 0.75f), at0 = downRay(0.0f, 0.1f, 0.75f), start = downRay(0.0f, 0.1f, 0.25f);
    EXPECT_TRUE(h.closest(at5));
    EXPECT_FALSE(h.closest(at0));
    EXPECT_TRUE(h.closest(start));
}

// Each owning tree's views live in a block of their own, between elements owned one by one
// (the standalone spheres of a shared group come first): a rebuild and the release delete each
// owned element once and no view (ASan checks), and every instance answers with its own
// identity after each build.
TEST(EmbreeBuild, ViewBlocksBetweenOwnedElements) {
    GroupFixture f;
    GeometryGroup* spheres = f.group();
    f.addSphere(spheres, Surface::SOLID);
    addSquare(*spheres, 0.5f, slot(Surface::TINTED));
    GeometryGroup* squares = f.group();
    addSquare(*squares, 0.5f, slot(Surface::TINTED));
    GeometryGroup* single = f.group();
    addSquare(*single, 0.5f, slot(Surface::TINTED));
    for (int j = 0; j < 3; ++j) {
        const float x = 4.0f * static_cast<float>(j);
        f.place(spheres, staticTransform(AffineTm::translation(Dir(x, 0, 0))));
        f.place(squares, staticTransform(AffineTm::translation(Dir(x, 20, 0))));
    }
    f.place(single, staticTransform(AffineTm::translation(Dir(0, 40, 0))));
    EmbreeHarness h(f.scene, 5, 0, 0);
    for (int build = 0; build < 2; ++build) {
        h.build();
        const EmbreeSceneAcc& acc = h.core.embreeScene;
        // The flattened tree of the single instance; 3 spheres, a tree and 2 views; a tree and
        // 2 views.
        ASSERT_EQ(acc.elements.size(), 10);
        ASSERT_EQ(acc.views.size(), 2u);
        EXPECT_EQ(acc.views[0]->firstElement, 5);
        EXPECT_EQ(acc.views[1]->firstElement, 8);
        for (int i : {5, 6, 8, 9}) EXPECT_EQ(acc.elements[i], acc.views[i < 8 ? 0 : 1]->view(i < 8 ? i - 5 : i - 8));
        for (int j = 0; j < 3; ++j) {
            const float x = 4.0f * static_cast<float>(j);
            ShadeContext square = downRay(x + 0.2f, 20.1f), sphere = downRay(x, 0.0f);
            ASSERT_TRUE(h.closest(square)) << "build " << build << " instance " << j;
            EXPECT_EQ(square.hit.instance, squares->instances[j]);
            ASSERT_TRUE(h.closest(sphere));
            EXPECT_EQ(sphere.hit.instance, spheres->instances[j]);
        }
        ShadeContext alone = downRay(0.2f, 40.1f);
        ASSERT_TRUE(h.closest(alone));
        EXPECT_EQ(alone.hit.instance, single->instances[0]);
    }
}

TEST(EmbreeBuild, SegmentsAtTheEnds) {
    struct Case {
        int segments;
        float t;
        int index;
        float local;
    } cases[] = {{2, 0.75f, 1, 0.5f}, {2, 0.0f, 0, 0.0f}, {2, 1.0f, 1, 1.0f}, {3, 0.5f, 1, 0.5f}, {1, 0.3f, 0, 0.3f}};
    for (const Case& c : cases) {
        MotionSegment s = locateMotionSegment(c.segments, c.t);
        EXPECT_EQ(s.index, c.index) << c.segments << " " << c.t;
        EXPECT_NEAR(s.local, c.local, 1e-6f) << c.segments << " " << c.t;
    }
}

// Standalone elements, the single-element shortcut and the log line.
TEST(EmbreeBuild, StandaloneElementsAndLogLine) {
    {
        GroupFixture f;
        GeometryGroup* g = f.group();
        f.addSphere(g, Surface::SOLID);
        for (int j = 0; j < 3; ++j) f.place(g, staticTransform(AffineTm::translation(Dir(5.0f * static_cast<float>(j), 0, 0))));
        EmbreeHarness h(f.scene, 5);
        h.build();
        ASSERT_EQ(h.core.embreeScene.elements.size(), 3);
        for (auto* e : h.core.embreeScene.elements) EXPECT_NE(dynamic_cast<EmbreeStandalonePrimitive*>(e), nullptr);
        // An opaque standalone primitive answers occlusion.
        ShadeContext ray = downRay(10.0f, 0.0f);
        EXPECT_TRUE(h.occluded(ray));
        ShadeContext miss = downRay(2.5f, 0.0f);
        EXPECT_FALSE(h.occluded(miss));
    }
    {
        // A slot hidden from reflection rays hides the standalone primitive from them only.
        GroupFixture f;
        GeometryGroup* g = f.group();
        f.addSphere(g, Surface::REFLECTION_HIDDEN);
        addSquare(*g, 3.0f, slot(Surface::TINTED));
        f.place(g, staticTransform(AffineTm::translation(Dir(0, 0, -5))));
        EmbreeHarness h(f.scene, 5);
        h.build();
        ASSERT_EQ(h.core.embreeScene.elements.size(), 2);
        ShadeContext reflect = downRay(0.0f, 0.0f, 0.0f, RAY_REFLECT), other = downRay(0.0f, 0.0f);
        ASSERT_TRUE(h.closest(reflect));
        ASSERT_TRUE(h.closest(other));
        EXPECT_NEAR(reflect.hit.distance, 15.0f, 1e-4f); // the square
        EXPECT_NEAR(other.hit.distance, 14.0f, 1e-4f);   // the sphere's top
    }
    {
        // One static mesh: one element, queried without the top level.
        GroupFixture f;
        GeometryGroup* g = f.group();
        addSquare(*g, 1.0f, slot(Surface::TINTED));
        f.place(g, staticTransform());
        RecordingLogger logger;
        EmbreeHarness h(f.scene, 2);
        h.context.logger = &logger;
        h.build();
        EXPECT_EQ(h.core.embreeScene.elements.size(), 1);
        ShadeContext ray = downRay(0.5f, 0.25f);
        ASSERT_TRUE(h.closest(ray));
        EXPECT_NEAR(ray.hit.distance, 10.0f, 1e-5f);
        ASSERT_FALSE(logger.lines.empty());
        EXPECT_EQ(logger.lines.back().first, "EMBREE: Created 1 elements");
        EXPECT_EQ(logger.lines.back().second, Abstract::Logger::LOG_TIMING);
    }
    EXPECT_EQ(EmbreeSceneAcc::createdText(12).toNarrow(), "EMBREE: Created 12 elements");
}

// A standalone primitive in the three query kinds: an occlusion query that reaches an opaque
// one stops without writing a hit; the transmission list holds a fully transparent sphere's two
// surfaces; a closest hit takes the sphere's top.
TEST(EmbreeBuild, StandalonePrimitivesInEachQueryKind) {
    for (Surface kind : {Surface::SOLID, Surface::CLEAR, Surface::TINTED}) {
        SCOPED_TRACE(static_cast<int>(kind));
        GroupFixture f;
        GeometryGroup* g = f.group();
        f.addSphere(g, kind);
        f.place(g, staticTransform());
        EmbreeHarness h(f.scene, 5);
        h.build();
        ASSERT_EQ(h.core.embreeScene.elements.size(), 1);

        ShadeContext occlusion = downRay(0.0f, 0.0f);
        occlusion.hit.primitive = nullptr;
        occlusion.hit.distance = -7.0f;
        HitList none = HitList::occlusion();
        EXPECT_TRUE(h.core.queryStructure(occlusion, none)) << "any surface occludes";
        if (kind == Surface::SOLID) {
            EXPECT_EQ(occlusion.hit.primitive, nullptr);
            EXPECT_EQ(occlusion.hit.distance, -7.0f);
        }

        ShadeContext segment = downRay(0.0f, 0.0f);
        HitRecord entries[TRANSMISSION_HITS];
        HitList list = HitList::multiHit(entries, TRANSMISSION_HITS, true);
        EXPECT_EQ(h.core.queryStructure(segment, list), kind == Surface::SOLID);
        if (kind == Surface::SOLID) {
            EXPECT_EQ(list.count, 0) << "an opaque hit ends the query unrecorded";
        } else {
            ASSERT_EQ(list.count, 2) << "both surfaces listed";
            EXPECT_NEAR(std::min(entries[0].distance, entries[1].distance), 9.0f, 1e-4f);
            EXPECT_NEAR(std::max(entries[0].distance, entries[1].distance), 11.0f, 1e-4f);
        }

        ShadeContext closest = downRay(0.0f, 0.0f);
        ASSERT_TRUE(h.closest(closest));
        EXPECT_NEAR(closest.hit.distance, 9.0f, 1e-4f);
    }
}

// Identifiers keep full width: items beyond 65,536 in a flattened mesh and instances beyond
// 32,768 of a shared one answer with their own instance.
TEST(EmbreeBuild, ManyItemsAndInstances) {
    struct Case {
        int instances;
        int minSize;
        bool views;
    } cases[] = {{66000, 999999, false}, {33000, 1, true}};
    for (const Case& c : cases) {
        GroupFixture f;
        GeometryGroup* g = f.group();
        addTriangle(*g, Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), slot(Surface::TINTED));
        for (int j = 0; j < c.instances; ++j) f.place(g, staticTransform(AffineTm::translation(Dir(2.0f * static_cast<float>(j), 0, 0))));
        EmbreeHarness h(f.scene, 4, 0, c.minSize);
        h.build();
        EXPECT_EQ(h.core.embreeScene.elements.size(), c.views ? c.instances : 1);
        for (int j : {c.instances - 1, 40000 % c.instances, 65537 % c.instances, 3}) {
            ShadeContext ray = downRay(2.0f * static_cast<float>(j) + 0.25f, 0.25f);
            ASSERT_TRUE(h.closest(ray)) << j;
            EXPECT_EQ(ray.hit.instance, g->instances[j]) << j;
            EXPECT_EQ(ray.hit.primitive, g->primitives[0]);
        }
    }
}

// Animated triangles whose key counts need more segments than a mesh allows are refused.
TEST(EmbreeBuild, MotionKeyCountsWithoutCommonSegments) {
    GroupFixture f;
    GeometryGroup* g = f.group();
    for (int keys : {8, 10, 12}) {
        TriangleData t;
        t.vertexIndices.keys.resize(keys);
        t.normalIndices.keys.resize(keys);
        for (int k = 0; k < keys; ++k) {
            int v = g->vertices.size();
            g->vertices.push(Pos(0, 0, 0.1f * static_cast<float>(k), 1));
            g->vertices.push(Pos(1, 0, 0.1f * static_cast<float>(k), 1));
            g->vertices.push(Pos(0, 1, 0.1f * static_cast<float>(k), 1));
            g->normals.push(Dir::UNIT_Z);
            int n = g->normals.size() - 1;
            t.vertexIndices.keys[k] = {{v, v + 1, v + 2}};
            t.normalIndices.keys[k] = {{n, n, n}};
        }
        t.mapStarts = {{-1, -1, -1}};
        t.materialSlot = slot(Surface::TINTED);
        g->addPrimitive(t);
    }
    f.place(g, staticTransform());
    EmbreeHarness h(f.scene, 5);
    std::string text = stopText([&] { h.build(); });
    EXPECT_NE(text.find("motion keys"), std::string::npos) << text;
    EXPECT_EQ(h.core.embreeScene.elements.size(), 0);

    // Two of them (7 and 9 segments, 63 in common) are accepted and hit where the own blend says.
    GroupFixture f2;
    GeometryGroup* g2 = f2.group();
    for (int i = 0; i < 2; ++i) g2->primitives.push(g->primitives[i]);
    g2->vertices = g->vertices;
    g2->normals = g->normals;
    f2.place(g2, staticTransform());
    EmbreeHarness h2(f2.scene, 5);
    h2.build();
    for (float t : {0.0f, 0.3f, 0.77f, 1.0f}) {
        ShadeContext ray = downRay(0.2f, 0.2f, t);
        EXPECT_TRUE(h2.closest(ray));
        float own = 10.0f - 0.1f * std::max((8 - 1) * t, (10 - 1) * t);
        EXPECT_NEAR(ray.hit.distance, own, 1e-4f) << t;
    }
    g2->primitives.resize(0); // owned by the first group
}

// Kernel cases: opaque slots recorded unevaluated; each triangle listed once per instance even
// when spatial splits reference it from several leaves.
TEST(EmbreeKernels, OpaqueSlotsAndDuplicates) {
    GroupFixture f;
    GeometryGroup* g = f.group();
    addSquare(*g, 2.0f, slot(Surface::SOLID));
    f.place(g, staticTransform());
    EmbreeHarness h(f.scene, 5);
    h.build();
    ShadeContext ray = downRay(0.3f, 0.1f);
    ASSERT_TRUE(h.closest(ray));
    EXPECT_EQ(ray.hit.material, HitRecord::blockingMarker());
    EXPECT_NEAR(ray.hit.distance, 10.0f, 1e-5f);

    // Long thin semi-transparent triangles crossing a dense field of small ones.
    GroupFixture d;
    GeometryGroup* dg = d.group();
    RandomScene noise(7u, 1, 1); // its random numbers; its own scene is unused
    for (int i = 0; i < 4000; ++i) {
        Pos c = noise.randomPos(10.0f);
        addTriangle(*dg, c, c + noise.randomDir() * 0.3f, c + noise.randomDir() * 0.3f, slot(Surface::TINTED));
    }
    for (int i = 0; i < 40; ++i) {
        float z = -9.5f + 0.5f * static_cast<float>(i);
        addTriangle(*dg, Pos(-12, -12, z, 1), Pos(12, -12, z + 0.1f, 1), Pos(0, 12, z - 0.1f, 1),
                    slot(i % 2 ? Surface::TINTED : Surface::OPAQUE_NO_SHADOW));
    }
    d.place(dg, staticTransform());
    d.place(dg, staticTransform(AffineTm::translation(Dir(0.5f, 0.25f, 0))));
    GeometryHarness own(d.scene, 1);
    own.build();
    for (int structure : {3, 5}) {
        EmbreeHarness em(d.scene, structure, structure == 3 ? 1 : 0);
        em.build();
        int listed = 0;
        for (int r = 0; r < 200; ++r) {
            Pos from(noise.uniform(-8, 8), noise.uniform(-8, 8), 20.0f, 1.0f);
            Dir dir = Dir(noise.uniform(-0.3f, 0.3f), noise.uniform(-0.3f, 0.3f), -1.0f);
            HitRecord a[512], b[512];
            ShadeContext ca = RandomGroup::makeContext(from, dir, 0.0f, 100.0f), cb = ca;
            HitList la = HitList::multiHit(a, 512, false), lb = HitList::multiHit(b, 512, false);
            own.core.instanceBvh.intersect(ca, la);
            em.core.embreeScene.intersect(cb, lb);
            std::set<std::pair<const void*, const void*>> seen;
            for (int i = 0; i < lb.count; ++i) EXPECT_TRUE(seen.insert({b[i].primitive, b[i].instance}).second) << "listed twice";
            EXPECT_EQ(la.count, lb.count) << structure << " ray " << r;
            listed += lb.count;
        }
        EXPECT_GT(listed, 4000);
    }
}

// A closest hit on an opaque triangle names that triangle and its instance, for meshes of
// several storage blocks whose runs are broken by another primitive kind, a reordered
// semi-transparent triangle and the border between two placed items, flattened and shared.
TEST(EmbreeKernels, OpaqueHitsNameTheirTriangle) {
    constexpr int COLUMNS = 100, ROWS = 90;
    GroupFixture f;
    GeometryGroup* g = f.group();
    std::vector<Pos> centres;
    for (int i = 0; i < COLUMNS * ROWS; ++i) {
        if (i == 5000) f.addSphere(g, Surface::SOLID);
        float x = 5.0f + static_cast<float>(i % COLUMNS), y = static_cast<float>(i / COLUMNS);
        addTriangle(*g, Pos(x, y, 0, 1), Pos(x + 0.8f, y, 0, 1), Pos(x, y + 0.8f, 0, 1),
                    slot(i == 7000 ? Surface::TINTED : Surface::SOLID));
        centres.push_back(Pos(x + 0.25f, y + 0.25f, 0, 1));
    }
    f.place(g, staticTransform());
    f.place(g, staticTransform(AffineTm::translation(Dir(0, 100.0f, 0))));
    for (int minSize : {999999, 1}) {
        EmbreeHarness h(f.scene, 4, 0, minSize);
        h.build();
        int wrong = 0;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < COLUMNS * ROWS; ++i) {
                ShadeContext ray = downRay(centres[i].x, centres[i].y + 100.0f * static_cast<float>(j));
                const Abstract::Primitive* expected = g->primitives[i < 5000 ? i : i + 1];
                bool hit = h.closest(ray);
                if (!hit || ray.hit.primitive != expected || ray.hit.instance != g->instances[j]) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "instance.minSize " << minSize;
    }
}

// Switching between the Embree path and the own hierarchy keeps answers; exportOnly builds nothing.
TEST(EmbreeBuild, SwitchingStructures) {
    GroupFixture f;
    GeometryGroup* g = f.group();
    addSquare(*g, 1.0f, slot(Surface::TINTED));
    f.place(g, staticTransform(AffineTm::translation(Dir(0, 0, 2))));
    EmbreeHarness h(f.scene, 5);
    for (int structure : {5, 1, 3, 0}) {
        setEmbreeSettings(h.settings, structure, 0);
        h.build();
        EXPECT_EQ(h.core.useEmbree, structure > 1);
        ShadeContext ray = downRay(0.1f, 0.2f);
        ASSERT_TRUE(h.closest(ray)) << structure;
        EXPECT_NEAR(ray.hit.distance, 8.0f, 1e-5f);
        EXPECT_EQ(h.core.embreeScene.elements.size(), structure > 1 ? 1 : 0);
    }
    setEmbreeSettings(h.settings, 5, 0);
    h.settings.values[123] = PropertyValue(true);
    g->dirty = true;
    h.build();
    EXPECT_EQ(h.core.embreeScene.elements.size(), 0);
}
