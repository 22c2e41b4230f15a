// Built Embree scenes kept for a later build of the same static triangles (the next frame of an
// animation): what is taken, what is built anew, and the store's bound.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "EmbreeFixtures.h"
#include "scene/geometry/embree/EmbreeElements.h"
#include "scene/geometry/embree/EmbreeKeptScenes.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int COLUMNS = 10;

// One render's scene: a grid of triangles in the plane z = shift, and its built structure.
struct Frame {
    Scene scene;
    std::vector<Abstract::Material*> surfaces = makeSurfaceMaterials();
    GeometryGroup* group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    std::unique_ptr<EmbreeHarness> harness;

    Frame(float shift, Surface surface, int triangles, float corner = 0.8f) {
        for (int i = 0; i < triangles; ++i) {
            float x = static_cast<float>(i % COLUMNS), y = static_cast<float>(i / COLUMNS);
            addTriangle(*group, Pos(x, y, 0, 1), Pos(x + corner, y, 0, 1), Pos(x, y + 0.8f, 0, 1), static_cast<int>(surface));
        }
        addSurfaceMaterials(*group->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, shift))), 0, nullptr), surfaces);
        harness = std::make_unique<EmbreeHarness>(scene, 5);
        harness->build();
    }
    ~Frame() { harness.reset(); }

    RTCScene built() const {
        const auto* tree = dynamic_cast<const EmbreeTree*>(harness->core.embreeScene.elements[0]);
        return tree ? tree->mesh->scenes[0] : nullptr;
    }
};

} // namespace

TEST(EmbreeKeptScenes, SameTrianglesTakeTheBuiltScene) {
    struct Case {
        const char* name;
        float shift;
        Surface surface;
        int triangles;
        float corner;
        bool taken;
    };
    const Case cases[] = {
        {"same triangles", 0.0f, Surface::SOLID, 40, 0.8f, true},
        {"instance moved", 1.0f, Surface::SOLID, 40, 0.8f, false},
        {"one corner moved", 0.0f, Surface::SOLID, 40, 0.7f, false},
        {"not shadow-opaque", 0.0f, Surface::OPAQUE_UNMARKED, 40, 0.8f, false},
        {"one triangle more", 0.0f, Surface::SOLID, 41, 0.8f, false},
    };
    // Scenes are kept per device: the renders share the process's device.
    startEmbreeDevice();
    for (const Case& c : cases) {
        EmbreeKeptScenes::releaseAll();
        RTCScene first;
        {
            Frame before(0.0f, Surface::SOLID, 40);
            first = before.built();
            ASSERT_NE(first, nullptr);
        }
        EXPECT_EQ(EmbreeKeptScenes::count(), 1u) << c.name;
        Frame after(c.shift, c.surface, c.triangles, c.corner);
        EXPECT_EQ(after.built() == first, c.taken) << c.name;
        EXPECT_EQ(EmbreeKeptScenes::count(), c.taken ? 0u : 1u) << c.name;
        // Every hit names this frame's own triangle and instance at this frame's place.
        int wrong = 0;
        for (int i = 0; i < c.triangles; ++i) {
            ShadeContext ray = RandomGroup::makeContext(Pos(static_cast<float>(i % COLUMNS) + 0.2f, static_cast<float>(i / COLUMNS) + 0.2f,
                                                            10.0f, 1.0f),
                                                        Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_OTHER);
            if (!after.harness->closest(ray) || ray.hit.primitive != after.group->primitives[i] ||
                ray.hit.instance != after.group->instances[0] || std::abs(ray.hit.distance - (10.0f - c.shift)) > 1e-4f)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
    releaseEmbreeDevice();
    EXPECT_EQ(EmbreeKeptScenes::count(), 0u);
}

// The frames of one render: a mesh that moves every frame finds the last frame's scene useless
// and lets it go, so the store never grows; an unchanged scene keeps its whole structure.
TEST(EmbreeKeptScenes, AMovingMeshKeepsNothingFromFrameToFrame) {
    startEmbreeDevice();
    EmbreeKeptScenes::releaseAll();
    {
        Frame frame(0.0f, Surface::SOLID, 40);
        frame.harness.reset(); // the scene keeps the structure for its next frame
        for (int f = 1; f <= 6; ++f) {
            for (Pos& p : frame.group->vertices) p.z += 0.25f;
            frame.group->dirty = true;
            frame.harness = std::make_unique<EmbreeHarness>(frame.scene, 5);
            frame.harness->build();
            EXPECT_EQ(EmbreeKeptScenes::count(), 0u) << "frame " << f;
            ShadeContext ray = RandomGroup::makeContext(Pos(3.2f, 1.2f, 10.0f, 1.0f), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_OTHER);
            ASSERT_TRUE(frame.harness->closest(ray));
            EXPECT_NEAR(ray.hit.distance, 10.0f - 0.25f * static_cast<float>(f), 1e-4f) << "frame " << f;
            frame.harness.reset();
        }
    }
    releaseEmbreeDevice();
}

TEST(EmbreeKeptScenes, OldestGoBeyondTheLimit) {
    EmbreeKeptScenes::releaseAll();
    RTCDevice device = rtcNewDevice(nullptr);
    const float vertices[8] = {};
    const std::vector<unsigned> corners(3 * (EmbreeKeptScenes::KEPT_TRIANGLES + 1), 0u);
    auto input = [&](std::size_t vertexCount, std::size_t triangles) {
        EmbreeMeshInput in;
        in.device = device;
        in.vertices = vertices;
        in.vertexCount = vertexCount;
        in.indices[0] = corners.data();
        in.triangleCounts[0] = triangles;
        return in;
    };
    // The inputs differ in their vertex count.
    constexpr std::size_t HALF = EmbreeKeptScenes::KEPT_TRIANGLES / 2;
    struct Offer {
        std::size_t vertexCount, triangles, keptAfter;
    };
    const Offer offers[] = {{0, HALF, 1}, {1, HALF, 2}, {2, 1, 2}, {2, EmbreeKeptScenes::KEPT_TRIANGLES + 1, 2}};
    for (const Offer& o : offers) {
        EmbreeKeptScenes::offer(rtcNewScene(device), input(o.vertexCount, o.triangles));
        EXPECT_EQ(EmbreeKeptScenes::count(), o.keptAfter) << o.vertexCount << " " << o.triangles;
    }
    EmbreeMeshInput kept;
    auto take = [&](std::size_t vertexCount, std::size_t triangles) {
        RTCScene scene = EmbreeKeptScenes::take(input(vertexCount, triangles), kept);
        if (scene) rtcReleaseScene(scene);
        return scene != nullptr;
    };
    EXPECT_FALSE(take(0, HALF)); // the oldest went
    EXPECT_TRUE(take(1, HALF));
    EXPECT_FALSE(take(1, HALF)); // taken once
    EXPECT_TRUE(take(2, 1));
    EXPECT_EQ(EmbreeKeptScenes::count(), 0u);
    rtcReleaseDevice(device);
}

// Renders on several threads at once build, take and give back scenes of the same triangles: a
// kept scene serves one structure at a time and every build answers for its own frame.
TEST(EmbreeKeptScenes, ConcurrentBuildsEachTakeTheirOwn) {
    startEmbreeDevice();
    EmbreeKeptScenes::releaseAll();
    constexpr int THREADS = 4, ROUNDS = 10;
    std::vector<std::vector<RTCScene>> built(THREADS);
    std::vector<int> wrong(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                Frame frame(0.0f, Surface::SOLID, 40);
                built[t].push_back(frame.built());
                ShadeContext ray = RandomGroup::makeContext(Pos(3.2f, 1.2f, 10.0f, 1.0f), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_OTHER);
                if (!frame.harness->closest(ray) || ray.hit.primitive != frame.group->primitives[13]) ++wrong[t];
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    // At most one scene per thread was ever built: the rest were taken from the store.
    std::set<RTCScene> distinct;
    for (const auto& list : built) distinct.insert(list.begin(), list.end());
    EXPECT_LE(distinct.size(), static_cast<std::size_t>(THREADS));
    EXPECT_LE(EmbreeKeptScenes::count(), static_cast<std::size_t>(THREADS));
    releaseEmbreeDevice();
}

// Materials given again to the instances of unchanged groups (a frame that changes only
// materials): the structure is kept unless a slot's shadow-opaque flag changes, which splits the
// triangles anew; a kept element that copied its materials sees the new ones (the ball, hidden
// to reflection rays before, is seen by them after: its slot is not shadow-opaque either way).
TEST(EmbreeKeptScenes, NewMaterialsKeepTheStructureUnlessTheShadowSplitChanges) {
    struct Case {
        const char* name;
        Surface floor;
        bool kept;
    };
    const Case cases[] = {
        {"same split", Surface::SOLID, true},
        {"floor opaque to tinted", Surface::TINTED, false},
    };
    startEmbreeDevice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        auto* ball = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        SphereData sphere;
        sphere.materialSlot = 0;
        ball->addPrimitive(sphere);
        IInstance& ballInstance = *ball->createInstance(staticTransform(), 0, nullptr);
        InstanceMaterial hidden = materialRecord(makeSurfaceMaterial(Surface::SOLID));
        hidden.visible[RAY_REFLECT] = 0;
        ballInstance.addMaterial(hidden);
        auto* floor = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addTriangle(*floor, Pos(-50, -50, -5, 1), Pos(50, -50, -5, 1), Pos(0, 50, -5, 1), 0);
        IInstance& floorInstance = *floor->createInstance(staticTransform(), 1, nullptr);
        floorInstance.addMaterial(materialRecord(makeSurfaceMaterial(Surface::SOLID)));
        RecordingLogger log;
        auto harness = std::make_unique<EmbreeHarness>(scene, 5);
        harness->context.logger = &log;
        harness->build();
        ASSERT_EQ(harness->core.embreeScene.standalone.size(), 1u);
        ShadeContext before = RandomGroup::makeContext(Pos(0, 0, 10, 1), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_REFLECT);
        ASSERT_TRUE(harness->closest(before));
        EXPECT_NEAR(before.hit.distance, 15.0f, 1e-3f);
        harness.reset(); // kept by the scene for its next render

        ballInstance.clearMaterials();
        ballInstance.addMaterial(materialRecord(makeSurfaceMaterial(Surface::OPAQUE_UNMARKED)));
        floorInstance.clearMaterials();
        floorInstance.addMaterial(materialRecord(makeSurfaceMaterial(c.floor)));
        EXPECT_FALSE(ball->dirty || floor->dirty);
        log.lines.clear();
        harness = std::make_unique<EmbreeHarness>(scene, 5);
        harness->context.logger = &log;
        harness->build();
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first.rfind(c.kept ? "EMBREE: Kept" : "EMBREE: Created", 0), 0u) << log.lines[0].first;
        ShadeContext after = RandomGroup::makeContext(Pos(0, 0, 10, 1), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_REFLECT);
        ASSERT_TRUE(harness->closest(after));
        EXPECT_NEAR(after.hit.distance, 9.0f, 1e-3f);
        // A shadow ray through the floor: a solid one blocks unlisted, a tinted one is listed to be
        // filtered (kept with the old split, it would block unlisted).
        ShadeContext shadow = RandomGroup::makeContext(Pos(5, 5, 10, 1), Dir(0, 0, -1), 0.0f, 100.0f, 0.0f, RAY_OTHER);
        HitRecord entries[4];
        HitList listed = HitList::multiHit(entries, 4, true);
        const bool blocked = harness->core.intersect(shadow, listed);
        EXPECT_EQ(blocked, c.floor == Surface::SOLID);
        EXPECT_EQ(listed.count, c.floor == Surface::SOLID ? 0 : 1);
        harness.reset();
    }
    releaseEmbreeDevice();
}
