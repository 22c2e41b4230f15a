/*
 * Drives the render core through its public calls and checks what they leave behind: the stop
 * flag, the session, statistics, logged stages and pixels. Most tests share a fixture with a
 * one-square scene and a frame buffer, and go through frame buffer setup, setupRender, render and
 * endRender in that order. Stopping between set-up and render gives a short run that prepares the
 * session but starts no engine. The library tests at the end use no fixture, because they start
 * and shut down the library themselves, which fills and empties the settings registry.
 */
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

#include "win/RecordingHostUi.h"

#include "CoreDoubles.h"
#include "CoreFixture.h"
#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "core/Core.h"
#include "core/RenderSession.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/SettingIds.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

// A core with small render settings and a one-square scene.
class CoreTest : public CoreFixture {
protected:
    // The base set-up has to come first, as it registers the settings and creates the core and the
    // scene used here.
    void SetUp() override {
        CoreFixture::SetUp();
        settings.put(SettingId::IMAGE_WIDTH, 16);
        settings.put(SettingId::IMAGE_HEIGHT, 12);
        settings.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
        auto* g = static_cast<GeometryGroup*>(scene->createGeometryGroup());
        addSquare(*g, 1.0f, 0);
        // The material counts through a pointer to the fixture's member, which is still alive when
        // TearDown destroys the scene.
        g->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(new PreparedMaterial(&prepared)));
        frameBuffer = core->createFrameBuffer();
    }
    void TearDown() override {
        // The frame buffer must go before the base TearDown destroys the core that created it.
        core->destroyFrameBuffer(frameBuffer);
        CoreFixture::TearDown();
    }

    void setup(const char* folder = "data") {
        // The frame buffer is set up before the session, because the session takes its render
        // passes from it.
        frameBuffer->setup(&settings, nullptr);
        core->setupRender(scene, &settings, frameBuffer, &logger, RenderPaths{String(folder), String("s.max"), String("3")});
    }

    IFrameBuffer* frameBuffer = nullptr;
    int prepared = 0;
};

TEST_F(CoreTest, StopFlagFollowsTheSession) {
    core->stopRender();
    core->clearStop();
    EXPECT_FALSE(core->isStopRequested()); // no session: ignored
    EXPECT_THROW(core->render(), Exception);
    // Ending without a session has to be harmless; an exception here would fail the test.
    core->endRender();

    setup();
    EXPECT_FALSE(core->isStopRequested());
    core->stopRender();
    EXPECT_TRUE(core->isStopRequested());
    core->clearStop();
    EXPECT_FALSE(core->isStopRequested());
    // The flag is raised again so that endRender has something to clear. Without this the last
    // flag check would pass on the earlier clearStop alone.
    core->stopRender();
    core->endRender();
    EXPECT_FALSE(core->isStopRequested());
    EXPECT_EQ(core->currentSession(), nullptr);
}

TEST_F(CoreTest, SetupRenderStartsASession) {
    core->stats.setStage(4);
    setup("data");
    ASSERT_NE(core->currentSession(), nullptr);
    // The session's folder gains a closing separator, "data" becoming "data/".
    EXPECT_EQ(core->currentSession()->paths.folder.toNarrow(), "data/");
    EXPECT_EQ(core->stats.renderPaths().folder.toNarrow(), "data"); // the statistics keep the text as given
    EXPECT_EQ(core->stats.renderPaths().sceneFile.toNarrow(), "s.max");
    EXPECT_EQ(core->stats.renderPaths().frame.toNarrow(), "3");
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines[0], std::make_pair(std::string("====RENDER STARTED===="), 1054));

    // A second set-up while a session exists is refused and keeps the first session.
    RenderSession* first = core->currentSession();
    EXPECT_THROW(setup(), Exception);
    EXPECT_EQ(core->currentSession(), first);
    core->endRender();
}

// stopRender before render: colour mapping and samplers only, no engine, stage and dirty flags kept.
TEST_F(CoreTest, StopBeforeRenderRunsNoEngine) {
    core->stats.setStage(4);
    setup();
    core->stopRender();
    core->render();
    RenderSession* s = core->currentSession();
    // A sampler without a camera marks how far the stopped render got: past the sampler's
    // creation, but not as far as giving the session a camera.
    EXPECT_NE(s->pixelSampler, nullptr);
    EXPECT_EQ(s->camera, nullptr);
    EXPECT_TRUE(logger.stages.empty());
    EXPECT_EQ(core->stats.getStage(), 4);
    // The square's one material is prepared exactly once, even though no engine starts.
    EXPECT_EQ(prepared, 1);
    for (GeometryGroup* g : static_cast<Scene*>(scene)->groupList()) EXPECT_TRUE(g->dirty);
    core->endRender();
}

TEST_F(CoreTest, RenderHandsTheDumpLimitAndRegionToDistributedRendering) {
    settings.put(SettingId::DR_MAX_DUMP_PIXELS, 4096);
    settings.put(SettingId::IMAGE_REGION_START_X, 2);
    settings.put(SettingId::IMAGE_REGION_END_Y, 5);
    setup();
    core->stopRender();
    core->render();
    core->endRender();
    // The values are read after endRender, so they must outlive the session that supplied them.
    EXPECT_EQ(core->distributedRender.maxDumpPixels(), 4096);
    const RenderRegion r = core->distributedRender.renderRegion();
    // Just two edges were set. Start x 2 and end y 5 are taken as given, while the others fall
    // back to the image's own edges, 0 and the width 16, which leaves a region of 14 by 5 pixels.
    EXPECT_EQ(r.x0, 2);
    EXPECT_EQ(r.y0, 0);
    EXPECT_EQ(r.x1, 16);
    EXPECT_EQ(r.y1, 5);
    EXPECT_FALSE(core->getDistributedRender()->isSlaveLinked());
}

TEST_F(CoreTest, EndRenderResetsTheRunningNumbersAndReports) {
    setup();
    core->stopRender();
    core->render();
    auto* s = static_cast<Scene*>(scene);
    // Checked before endRender so that the zeros below prove a reset and not counters that were
    // untouched from the start.
    EXPECT_GT(s->groupCounter + s->instanceCounter, 0);
    core->endRender();
    EXPECT_EQ(s->groupCounter, 0);
    EXPECT_EQ(s->instanceCounter, 0);
    EXPECT_TRUE(logger.logged(Abstract::Logger::LOG_TIMING));
}

// A report that fails still ends the session: the next render can be set up.
TEST_F(CoreTest, EndRenderDeletesTheSessionWhenTheReportFails) {
    setup();
    // The value is spoiled after set-up, so that set-up succeeds and the failure falls inside
    // endRender.
    settings.put(SettingId::GI_PRIMARY_SOLVER, 9); // the report's solver lines refuse this kind
    EXPECT_THROW(core->endRender(), Exception);
    EXPECT_EQ(core->currentSession(), nullptr);
    EXPECT_FALSE(core->isStopRequested());
    // A valid kind is needed again, or the report of the second session would fail as well.
    settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
    setup();
    EXPECT_NE(core->currentSession(), nullptr);
    core->endRender();
}

// stopRender and isStopRequested from another thread while sessions come and go.
TEST_F(CoreTest, StopFromAnotherThreadWhileSessionsEnd) {
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    // The host thread does not know whether a session exists, so its calls can land before, during
    // or after a set-up or an end. The many short sessions below give these overlaps a chance to
    // occur.
    std::thread host([&] {
        while (!done.load()) {
            core->stopRender();
            if (core->isStopRequested()) seen.fetch_add(1);
            core->clearStop();
        }
    });
    for (int i = 0; i < 300; ++i) {
        setup();
        core->endRender();
    }
    done = true;
    // The host thread must be finished before the final checks, and before TearDown destroys the
    // core it calls.
    host.join();
    EXPECT_EQ(core->currentSession(), nullptr);
    EXPECT_FALSE(core->isStopRequested());
}

TEST_F(CoreTest, CreateRenderPassMatchesWholeNamesIgnoringCase) {
    for (const char* type : {"ZDepth", "zdepth", "ZDEPTH", "zDePtH"}) {
        RenderPassData data;
        data.type = String(type);
        data.name = String("depth");
        IRenderPass* pass = core->createRenderPass(data);
        ASSERT_NE(pass, nullptr) << type;
        EXPECT_EQ(pass->getName().toNarrow(), "depth");
        core->destroyRenderPass(pass);
    }
    // A shortened name, a longer one, one with a space inside and an empty one are all refused, so
    // neither a prefix match nor a loose comparison would pass.
    for (const char* type : {"ZDept", "ZDepthX", "Z Depth", ""}) {
        RenderPassData data;
        data.type = String(type);
        // Creation is expected to throw before destroyRenderPass is reached; the outer call frees
        // the pass if one is made after all.
        expectException([&] { core->destroyRenderPass(core->createRenderPass(data)); }, Exception::CODE_STOP,
                        "STOP@NuvelaCore\\core\\Core(344)");
    }
}

// A pass of the host's interface only.
class HostOnlyPass : public IRenderPass {
public:
    String getName() const override { return String("host"); }
    bool isColorMapped() const override { return false; }
};

TEST_F(CoreTest, SessionTakesTheFrameBuffersPasses) {
    RenderPassData alphaData, depthData;
    alphaData.type = String("Alpha");
    depthData.type = String("ZDepth");
    IRenderPass* alpha = core->createRenderPass(alphaData);
    IRenderPass* depth = core->createRenderPass(depthData);
    Stack<IRenderPass*> list;
    // The passes are pushed in the reverse of their creation order, so the checks below show that
    // the session follows the list's order.
    list.push(depth);
    list.push(alpha);
    frameBuffer->setup(&settings, &list);
    core->setupRender(scene, &settings, frameBuffer, &logger, RenderPaths{});
    RenderSession* s = core->currentSession();
    ASSERT_EQ(s->passes.size(), 2);
    EXPECT_EQ(static_cast<IRenderPass*>(s->passes[0]), depth);
    EXPECT_EQ(static_cast<IRenderPass*>(s->passes[1]), alpha);
    core->endRender();

    // A pass the engines cannot evaluate is refused before a session exists.
    HostOnlyPass foreign;
    // The list still holds the two valid passes; a single foreign one is enough to refuse the
    // whole set-up.
    list.push(&foreign);
    frameBuffer->setup(&settings, &list);
    EXPECT_THROW(core->setupRender(scene, &settings, frameBuffer, &logger, RenderPaths{}), Exception);
    EXPECT_EQ(core->currentSession(), nullptr);
    // The frame buffer is set up without passes first, so that it is no longer set up with this
    // list when the passes are destroyed.
    frameBuffer->setup(&settings, nullptr);
    core->destroyRenderPass(alpha);
    core->destroyRenderPass(depth);
}

TEST_F(CoreTest, MaterialPreviewSceneIsBuiltForTheCaller) {
    MaterialPreviewParams params;
    IScene* preview = core->createMaterialPreviewScene(params, settings);
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->getGeometryGroupCount(), 0);
    // The preview scene belongs to the caller, who returns it through destroyScene like any other
    // scene.
    core->destroyScene(preview);
}

TEST_F(CoreTest, DestroyOperationsIgnoreNull) {
    core->destroyScene(nullptr);
    core->destroyFrameBuffer(nullptr);
    core->destroyRenderPass(nullptr);
    ICore::destroyInstance(nullptr);
    EXPECT_EQ(core->getStats(), &core->stats);
    EXPECT_FALSE(core->getVfb()->isShown());
    EXPECT_FALSE(static_cast<FrameBuffer*>(frameBuffer)->isDrSlave());
    // Comparing addresses shows that the frame buffer uses the core's own statistics and not a
    // copy.
    EXPECT_EQ(static_cast<FrameBuffer*>(frameBuffer)->stats(), &core->stats);
}

// Settings that count reads and throw at one id.
class CountingSettings : public Abstract::Settings {
public:
    int throwAt = -1;
    // Mutable because get is const but has to record what it was asked.
    mutable std::vector<int> asked;
    PropertyValue get(int id) const override {
        // The id is recorded before the possible throw, so a refused read is counted too.
        asked.push_back(id);
        if (id == throwAt) throw Exception(String("refused"), Exception::CODE_STOP);
        return store.get(id);
    }
    void set(int, const PropertyValue&) override {}
    SettingsStore store;
};

TEST_F(CoreTest, CheckSettingsReadsBuiltInsUntilTheFirstError) {
    PropertyDescriptor added(PropertyValue::TYPE_INT, 99001, "host.extra", PropertyValue(1));
    PropertyDescriptor::addDescriptor(&added);
    // Counted from the registry and not written as a fixed number, so that adding a built-in
    // setting does not break the test.
    int builtIns = 0;
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i)
        if (PropertyDescriptor::getNth(i)->isBuiltIn) ++builtIns;

    CountingSettings all;
    core->checkSettings(&all);
    EXPECT_EQ(static_cast<int>(all.asked.size()), builtIns);
    for (int id : all.asked) EXPECT_NE(id, 99001);

    CountingSettings failing;
    // The index starts at 0, so the third descriptor is the one refused: two reads succeed, the
    // third is recorded and throws, and the list ends with 3 entries.
    failing.throwAt = PropertyDescriptor::getNth(2)->id;
    // The refusal must stay inside checkSettings; the caller sees no exception.
    EXPECT_NO_THROW(core->checkSettings(&failing));
    EXPECT_EQ(failing.asked.size(), 3u);
}

// The whole road through ICore: a camera inside a constant environment sees it in every pixel.
TEST_F(CoreTest, ProgressiveRenderOfAnEnvironment) {
    auto* s = static_cast<Scene*>(scene);
    // The square is removed so that nothing stands between the camera and the environment.
    s->deleteGeometryGroup(s->getGeometryGroup(0));
    const Rgb sky(0.25f, 0.5f, 0.75f);
    s->setEnvironment(ColorOrMap(sky));
    settings.put(SettingId::RENDERER, 2);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    settings.put(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
    setup();
    // The array is a temporary that lives until the end of this statement, so its pointer is good
    // for this call only.
    frameBuffer->clearRegion(std::array<int, 4>{0, 0, 16, 12}.data(), false);
    core->render();
    core->endRender();

    // The stages have to arrive once each and in this order, and the statistics are back at stage
    // 0 after endRender.
    EXPECT_EQ(logger.stages, (std::vector<int>{2, 3, 6, 7}));
    EXPECT_EQ(core->stats.getStage(), 0);
    Rgb row[16];
    for (int y = 0; y < 12; ++y) {
        frameBuffer->readPixels(Pixel(0, y), 16, -1, false, false, row, nullptr);
        for (int x = 0; x < 16; ++x) {
            // A constant environment brings no sampling noise, so even after two passes the
            // tolerance has just rounding to cover.
            EXPECT_NEAR(row[x].r, sky.r, 1e-4f) << x << "," << y;
            EXPECT_NEAR(row[x].g, sky.g, 1e-4f) << x << "," << y;
            EXPECT_NEAR(row[x].b, sky.b, 1e-4f) << x << "," << y;
        }
    }
}

// A secondary GI file that cannot be read stops the render with its message, and the render
// reports the failure instead of returning as if it had finished.
TEST_F(CoreTest, SecondaryGiErrorFailsTheRender) {
    Win::RecordingHostUi ui;
    // The guard puts the recording interface in place, so the error's message box can be counted
    // below. It is declared after the interface and therefore destroyed first, while the interface
    // still exists.
    Win::ScopedHostUi guard(ui);
    settings.put(SettingId::RENDERER, 2);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 1);
    settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
    settings.put(SettingId::GI_SECONDARY_SOLVER, 0);
    settings.put(SettingId::GI_LOAD_SECONDARY, true);
    settings.put(SettingId::GI_SECONDARY_FILE, String("missing-folder/none.ngd"));
    setup();
    try {
        core->render();
        ADD_FAILURE() << "render returned normally";
    } catch (const Exception& e) {
        // A search from position 0 can match only at the start, so this tests the prefix and
        // leaves the rest of the message open.
        EXPECT_EQ(e.getMessage().toNarrow().rfind("Secondary GI error: ", 0), 0u) << e.getMessage().toNarrow();
    }
    EXPECT_TRUE(core->isStopRequested());
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
    // Successful renders log stage 6; here the failure has to come before it.
    EXPECT_EQ(std::count(logger.stages.begin(), logger.stages.end(), 6), 0);
    // A render that throws leaves its session in place, so endRender is still needed.
    core->endRender();
}

// Library start and end, with a render on the Embree structure in between (the process's
// device is shared by the structure and outlives nothing).
TEST(CoreLibrary, InitRenderShutdown) {
    // Asking to be a slave must still give a standalone library here. The second round also shows
    // that the library can start again after a shutdown in the same process.
    for (bool trySlave : {false, true}) {
        EXPECT_EQ(ICore::initLib(trySlave), ICore::InitResult::INIT_STANDALONE);
        EXPECT_GT(PropertyDescriptor::descriptorsCount(), 0);
        ICore* core = ICore::createInstance();
        {
            // The inner scope ends the settings and the logger before the core is destroyed and
            // the library shut down.
            LooseSettings settings;
            settings.put(SettingId::IMAGE_WIDTH, 8);
            settings.put(SettingId::IMAGE_HEIGHT, 6);
            settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
            settings.put(SettingId::ACCELERATION_STRUCTURE, 5);
            settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 1);
            settings.put(SettingId::LOW_THREAD_PRIORITY, false);
            IScene* scene = core->createScene();
            lookAtOrigin(scene->getCamera());
            auto* g = static_cast<GeometryGroup*>(scene->createGeometryGroup());
            addSquare(*g, 1.0f, 0);
            g->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
            IFrameBuffer* fb = core->createFrameBuffer();
            fb->setup(&settings, nullptr);
            StageLogger logger;
            core->setupRender(scene, &settings, fb, &logger, RenderPaths{});
            core->render();
            core->endRender();
            EXPECT_EQ(logger.stages, (std::vector<int>{2, 3, 6, 7}));
            // The frame buffer and the scene go back to the core while it still exists.
            core->destroyFrameBuffer(fb);
            core->destroyScene(scene);
        }
        ICore::destroyInstance(core);
        ICore::shutdownLib();
        EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0);
    }
}

// A second start-up without a shutdown is refused: the registry keeps what the plug-in added.
TEST(CoreLibrary, ASecondInitLibKeepsTheStartedLibrary) {
    ICore::initLib(false);
    // The registry hands back this very address, so the descriptor must live as long as it is
    // registered; a static one outlasts the shutdown.
    static const PropertyDescriptor added(PropertyValue::TYPE_INT, 9001, "plugin.only", PropertyValue(5));
    PropertyDescriptor::addDescriptor(&added);
    // Count and hash are taken after the addition, so a second start that rebuilt the registry
    // without the added descriptor would show in the count.
    const int count = PropertyDescriptor::descriptorsCount();
    const unsigned hash = PropertyDescriptor::descriptorsHash();
    ::testing::internal::CaptureStderr();
    // The refused call gives the same result as a normal start, so the message on the error stream
    // is what tells the two apart.
    EXPECT_EQ(ICore::initLib(false), ICore::InitResult::INIT_STANDALONE);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ICore::initLib called again without ICore::shutdownLib"), std::string::npos) << err;
    EXPECT_EQ(PropertyDescriptor::get(String("plugin.only")), &added);
    EXPECT_EQ(PropertyDescriptor::get(9001), &added);
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), count);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), hash);
    ICore::shutdownLib();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0);
    // After a shutdown the library starts afresh.
    ICore::initLib(false);
    // The added descriptor is gone while the built-in ones are back, so a plug-in has to add its
    // own again after each restart.
    EXPECT_EQ(PropertyDescriptor::get(String("plugin.only")), nullptr);
    EXPECT_GT(PropertyDescriptor::descriptorsCount(), 0);
    ICore::shutdownLib();
}

} // namespace
} // namespace Nuvela::Testing
