/*
 * Follows a render session from construction through preparation and rendering to destruction, and
 * checks what each leaves behind. A fixture builds a small scene with known counts, and the tests
 * then vary how far the render gets: stopped beforehand, export only, failing on a bad renderer,
 * or failing on memory. The evidence is the session's own fields, the statistics counters, the
 * stages recorded by the logger and the groups' dirty flags. Settings are changed before the
 * render that should see them. Two tests end the session themselves because it refers to objects
 * local to the test.
 */
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include "CoreDoubles.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/GiSolver.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/lights/DirectLightingSolver.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

// The session appends a slash unless the folder already ends in one. Just the forward slash
// counts, so a trailing backslash still gets one, an empty folder becomes "/", and "a//" is left
// as it is.
TEST(RenderSessionPaths, FolderEndsWithSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"data", "data/"}, {"data/", "data/"}, {"", "/"}, {"C:\\scenes\\", "C:\\scenes\\/"}, {"a//", "a//"},
    };
    Scene scene;
    LooseSettings settings;
    Stats stats(1);
    for (const auto& c : cases) {
        RenderPaths paths{String(c.first), String("scene.max"), String("12")};
        // Construction alone normalises the paths, so the session can do without a frame buffer, a
        // logger and a scheduler here.
        RenderSession session(&scene, &settings, nullptr, nullptr, paths, &stats, nullptr);
        EXPECT_EQ(session.paths.folder.toNarrow(), c.second) << "folder '" << c.first << "'";
        EXPECT_EQ(session.paths.sceneFile.toNarrow(), "scene.max");
        EXPECT_EQ(session.paths.frame.toNarrow(), "12");
    }
}

// Two groups (three triangles placed twice, one square placed once), one material shared by
// every instance and one used by a single instance, one host light.
class SessionRenderTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        settings.put(SettingId::IMAGE_WIDTH, 16);
        settings.put(SettingId::IMAGE_HEIGHT, 12);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings.put(SettingId::ACCELERATION_STRUCTURE, 1);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1); // the release default has no solver in this build

        // Each material gets its own counter. The shared one sits on all three instances, yet its
        // counter must end at 1: preparation runs once per material, not once per use.
        shared = new PreparedMaterial(&sharedPrepared);
        single = new PreparedMaterial(&singlePrepared);
        auto* a = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // Triangle i covers x from i to i + 1 with corners of its own; for i = 2 they are (2, 0),
        // (3, 0) and (2, 1). Neighbours touch but share no vertex entries, which the vertex
        // counter relies on.
        for (int i = 0; i < 3; ++i)
            addTriangle(*a, Pos(float(i), 0, 0, 1), Pos(float(i) + 1, 0, 0, 1), Pos(float(i), 1, 0, 1), 0);
        a->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(shared));
        IInstance* second = a->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, 2))), 2, nullptr);
        second->addMaterial(materialRecord(single));
        second->addMaterial(materialRecord(shared));
        auto* b = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addSquare(*b, 1.0f, 0);
        b->createInstance(staticTransform(AffineTm::translation(Dir(0, 0, -2))), 3, nullptr)
            ->addMaterial(materialRecord(shared));
        scene.addLight(new TestLight());
        lookAtOrigin(scene.camera);
        scene.setEnvironment(ColorOrMap(Rgb(0.25f, 0.5f, 1.0f)));
    }
    // Ends the session before the base fixture is torn down and while the scene, settings and
    // logger members still exist.
    void TearDown() override {
        session.reset();
        RegistryTest::TearDown();
    }

    // Builds the session from the current members, without a frame buffer and with empty paths.
    // The reference is to the object held by the fixture, so it becomes invalid when the session
    // is reset or start is called again.
    RenderSession& start() {
        session = std::make_unique<RenderSession>(&scene, &settings, nullptr, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        return *session;
    }

    void expectSceneCounters() {
        // Pairs of counter number and expected value. The groups hold 3 and 2 triangles, so there
        // are 5 unique primitives, 5 x 3 = 15 unshared vertices and one normal per triangle. The
        // first group counts twice with instancing, giving 8.
        const std::pair<int, std::uint64_t> expected[] = {
            {4, 2},  // groups
            {2, 1},  // host lights
            {0, 8},  // 3 x 2 + 2 x 1 primitives with instancing
            {1, 5},  // unique primitives
            {6, 3},  // instances
            {8, 15}, // vertices
            {9, 5},  // normals
            {10, 0}, // mapping coordinates
            {5, 2},  // distinct materials
        };
        for (const auto& e : expected) EXPECT_EQ(stats.counter(e.first), e.second) << "counter " << e.first;
        EXPECT_EQ(sharedPrepared, 1);
        EXPECT_EQ(singlePrepared, 1);
    }

    Scene scene;
    LooseSettings settings;
    Stats stats{2};
    Scheduler scheduler{2};
    StageLogger logger;
    int sharedPrepared = 0;
    int singlePrepared = 0;
    PreparedMaterial* shared = nullptr;
    PreparedMaterial* single = nullptr;
    std::unique_ptr<RenderSession> session;
};

// A stop before the render: samplers and mapping only; statistics and materials still run;
// no geometry, camera, solver, light or engine; dirty flags and the statistics stage unchanged.
TEST_F(SessionRenderTest, StopBeforeRenderPreparesOnlyTheFirstSteps) {
    // Value 0 would create a solver object, so the null check below shows that the step was
    // skipped and not that the setting asks for no solver.
    settings.put(SettingId::GI_PRIMARY_SOLVER, 0);
    // An arbitrary marker: the stage must still be 5 afterwards, whereas the export test, which
    // starts from the same value, ends at 0.
    stats.setStage(5);
    RenderSession& s = start();
    s.stop = true;
    s.render();

    expectSceneCounters();
    EXPECT_NE(s.randomSampler, nullptr);
    EXPECT_NE(s.pixelSampler, nullptr);
    EXPECT_EQ(s.camera, nullptr);
    EXPECT_EQ(s.shading.primarySolver, nullptr);
    EXPECT_TRUE(s.directLighting.lights.empty());
    EXPECT_EQ(s.directLighting.solver, nullptr);
    for (GeometryGroup* g : scene.groupList()) EXPECT_TRUE(g->dirty);
    EXPECT_TRUE(logger.stages.empty());
    EXPECT_EQ(stats.getStage(), 5);
}

// exportOnly: everything is prepared, no engine runs, the scene is exported into the folder.
TEST_F(SessionRenderTest, ExportOnlyPreparesAndRunsNoEngine) {
    settings.put(SettingId::EXPORT_ONLY, true);
    stats.setStage(5);
    // The process number keeps test processes that run side by side from writing into the same
    // folder.
    const std::string folder = ::testing::TempDir() + "session_export_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(folder);
    // Not made through start(), which passes empty paths; the export needs a folder.
    session = std::make_unique<RenderSession>(&scene, &settings, nullptr, &logger,
                                              RenderPaths{String(folder), String(), String()}, &stats, &scheduler);
    RenderSession& s = *session;
    s.render();

    expectSceneCounters();
    EXPECT_NE(s.camera, nullptr);
    EXPECT_EQ(s.services.camera, s.camera);
    EXPECT_NE(s.directLighting.solver, nullptr);
    EXPECT_NE(s.directLighting.environment, nullptr);
    for (GeometryGroup* g : scene.groupList()) EXPECT_FALSE(g->dirty);
    // Just the two preparation stages appear. A render with an engine also logs 6 and 7, as the
    // empty-scene test shows.
    EXPECT_EQ(logger.stages, (std::vector<int>{2, 3}));
    EXPECT_FALSE(logger.logged(Abstract::Logger::LOG_ERROR));
    for (const char* file : {"export.scn", "export.mtl", "export.conf", "export.obj"})
        EXPECT_TRUE(std::filesystem::exists(folder + file)) << file;
    EXPECT_EQ(stats.getStage(), 0);
    std::filesystem::remove_all(folder);
}

// An out-of-range renderer fails after the preparation, also with exportOnly; the session keeps
// what was built and a second preparation replaces it without leaking.
TEST_F(SessionRenderTest, BadRendererFailsAfterPreparation) {
    settings.put(SettingId::EXPORT_ONLY, true);
    // The renderer values end at 6, so creating renderer 9 stops with the factory's code 147.
    // Export only does not skip that check.
    settings.put(SettingId::RENDERER, 9);
    RenderSession& s = start();
    expectException([&] { s.render(); }, Exception::CODE_STOP, factoryStop(147));
    EXPECT_NE(s.camera, nullptr);
    EXPECT_EQ(logger.stages, (std::vector<int>{2, 3}));

    // Calls the preparation by itself, which does not create the renderer and so does not throw.
    // It runs over a session that already holds a camera and samplers.
    s.prepare();
    EXPECT_NE(s.camera, nullptr);
    EXPECT_NE(s.pixelSampler, nullptr);
}

// A failed allocation leaves the render as the standard bad-allocation exception; the session
// keeps what was built.
TEST_F(SessionRenderTest, RunningOutOfMemoryLeavesAsBadAlloc) {
    // Simulates exhausted memory at a fixed point: preparing this material throws, whatever memory
    // is really available.
    struct Hungry : PreparedMaterial {
        using PreparedMaterial::PreparedMaterial;
        void prepare(Abstract::Settings&) override { throw std::bad_alloc(); }
    };
    int prepared = 0;
    scene.groupList().front()->instances[0]->addMaterial(materialRecord(new Hungry(&prepared)));
    RenderSession& s = start();
    // The type matters: the error must not arrive as the project's own Exception. The camera check
    // after it shows that the failure came once the camera had been set up.
    EXPECT_THROW(s.render(), std::bad_alloc);
    EXPECT_NE(s.camera, nullptr);
    EXPECT_FALSE(logger.logged(Abstract::Logger::LOG_ERROR));
}

// The session goes: the direct-lighting core first, then the secondary GI solver, then the
// primary.
TEST_F(SessionRenderTest, DestructionFreesTheLightsBeforeTheSolvers) {
    std::vector<std::string> order;
    // A stub whose destructor is the point; it notes its turn in the shared list. The other
    // overrides exist to make the class concrete.
    struct Lighting : Abstract::DirectLightingSolver {
        std::vector<std::string>* order;
        explicit Lighting(std::vector<std::string>* o) : order(o) {}
        ~Lighting() override { order->push_back("direct lighting"); }
        bool build(Stack<LightEntry>&) override { return true; }
        float pdf(float, const Pos&, const Dir&, const Abstract::Light*, LightEstimates&) const override { return 1.0f; }
        void sampleBatch(LightSampleBatch&, int, LightEstimates&) const override {}
    };
    // Implements both solver roles, so one class can fill either of them; the name it was given
    // tells the two objects apart in the list.
    struct Solver : Abstract::PrimaryGiSolver, Abstract::SecondaryGiSolver {
        std::string name;
        std::vector<std::string>* order;
        Solver(std::string n, std::vector<std::string>* o) : name(std::move(n)), order(o) {}
        ~Solver() override { order->push_back(name); }
        bool evaluate(ShadeContext&, ShadeResult&) override { return false; }
        void precompute() override {}
        void save(BinaryStream&) override {}
        void load(BinaryStream&) override {}
        std::size_t memoryUsage() const override { return 0; }
        bool needsSecondarySolver() const override { return true; }
    };
    RenderSession& s = start();
    s.directLighting.solver = std::make_unique<Lighting>(&order);
    s.shading.adoptSecondarySolver(std::make_unique<Solver>("secondary", &order));
    s.shading.adoptPrimarySolver(std::make_unique<Solver>("primary", &order));
    // Destroyed inside the test because the destructors write to the local list, which would be
    // gone by the time TearDown runs.
    session.reset();
    EXPECT_EQ(order, (std::vector<std::string>{"direct lighting", "secondary", "primary"}));
}

// An empty scene: zero scene counters, and the engine still runs.
TEST_F(SessionRenderTest, EmptySceneStillRenders) {
    Scene empty;
    lookAtOrigin(empty.camera);
    empty.setEnvironment(ColorOrMap(Rgb(0.5f, 0.5f, 0.5f)));
    settings.put(SettingId::RENDERER, 2);
    // One pass bounds the progressive renderer, so the render ends by itself and the pass counter
    // can be compared with an exact value.
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 1);
    settings.put(SettingId::DO_SHADING, false);
    session = std::make_unique<RenderSession>(&empty, &settings, nullptr, &logger, RenderPaths{}, &stats, &scheduler);
    FrameBuffer fb(&stats, false);
    // The frame buffer is attached after construction and then set up from the settings, both
    // before the render that writes to it.
    session->frameBuffer = &fb;
    fb.setup(&settings, nullptr);
    session->render();
    for (int c : {0, 1, 4, 6, 8, 9, 10}) EXPECT_EQ(stats.counter(c), 0u) << "counter " << c;
    EXPECT_EQ(logger.stages, (std::vector<int>{2, 3, 6, 7}));
    EXPECT_EQ(stats.counter(14), 1u); // one pass
    // The session points to the local scene and frame buffer, so it has to go before they leave
    // scope.
    session.reset();
}

} // namespace
} // namespace Nuvela::Testing
