// The VCM engine's iteration loop, radius schedule, weights and limits, driven directly on a
// prepared session of the diffuse box.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "BoxRenders.h"
#include "components/renderers/VcmRenderer.h"
#include "components/renderers/VcmThreadState.h"
#include "base/Exception.h"

namespace Nuvela::Testing {
namespace {

constexpr RenderRegion FULL{0, 0, 32, 24};
constexpr int N = 32 * 24;

TEST(VcmSchedule, PassesPerIterationAndRadius) {
    EXPECT_EQ(VcmRenderer::passesPerIteration(5000000, 640 * 480), 17);
    EXPECT_EQ(VcmRenderer::passesPerIteration(1000, 768), 2);
    EXPECT_EQ(VcmRenderer::passesPerIteration(768, 768), 1);
    EXPECT_EQ(VcmRenderer::passesPerIteration(769, 768), 2);
    double r = 2.0;
    for (int n = 0; n < 6; ++n) r *= std::sqrt((n + 0.666) / (n + 1.0));
    EXPECT_NEAR(VcmRenderer::radiusAfter(2.0f, 0.666f, 6), r, 1e-5);
    EXPECT_EQ(VcmRenderer::radiusAfter(2.0f, 0.666f, 0), 2.0f);
}

// The pass captions logged by a render, in order.
std::vector<std::string> passCaptions(StageLogger& logger) {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> guard(logger.mutex);
    for (const auto& line : logger.lines)
        if (line.second == Abstract::Logger::LOG_PASS_CAPTION) out.push_back(line.first);
    logger.lines.clear();
    return out;
}

// A merging render: the first iteration only collects (its samples are discarded) and still
// counts its passes, in the statistics and in the captions; every later one merges against the
// previous; the radius shrinks once per iteration by the progressive photon mapping rule; the
// tree indexes the last iteration's vertices.
TEST_F(BoxRenders, MergingIterationsAndRadiusSchedule) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000); // 2 passes per iteration
    settings.put(SettingId::PPM_INITIAL_RADIUS, 1.5f);
    settings.put(SettingId::PPM_ALPHA, 0.7f);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 10);
    for (int mode : {2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        settings.put(SettingId::VCM_MODE, mode);
        settings.put(SettingId::RENDERER, 3);
        FrameBuffer& fb = newFrameBuffer();
        RenderSession& s = openSession(fb);
        const std::uint64_t passesBefore = core->stats.get(0, STATS_PASSES);
        passCaptions(logger);
        VcmRenderer engine(s);
        engine.render(FULL);
        EXPECT_EQ(engine.iterations(), 5);
        EXPECT_EQ(engine.samples(), 8 * N);
        EXPECT_DOUBLE_EQ(weightSum(fb), 8.0 * N);
        EXPECT_EQ(core->stats.get(0, STATS_PASSES) - passesBefore, 10u);
        EXPECT_EQ(passCaptions(logger), (std::vector<std::string>{"Rendering initial pass", "Rendering 3rd pass", "Rendering 5th pass",
                                                                  "Rendering 7th pass", "Rendering 9th pass"}));
        EXPECT_FLOAT_EQ(engine.lightPathsPerIteration(), 2.0f * N);
        EXPECT_NEAR(engine.radiusFactor(), VcmRenderer::radiusAfter(1.5f, 0.7f, 5), 1e-5);
        EXPECT_EQ(engine.tree().entries.size(), engine.mergeVertices().size());
        EXPECT_GT(engine.mergeVertices().size(), N); // one path per pass and pixel, most hit
        core->endRender();
    }
}

// A pass limit below the passes of one iteration: the only iteration runs the limit's passes;
// in a merging mode it only collects, so the image receives no samples and the log says so;
// a non-merging mode renders them, or runs a short last iteration.
TEST_F(BoxRenders, PassLimitBelowOneIteration) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 3000); // 4 passes per iteration
    struct Case {
        int mode, passes, iterations, rendered;
    };
    for (const Case& c : {Case{2, 1, 1, 0}, Case{5, 3, 1, 0}, Case{4, 1, 1, 1}, Case{4, 6, 2, 6}, Case{0, 5, 2, 5}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " passes " << c.passes);
        settings.put(SettingId::VCM_MODE, c.mode);
        settings.put(SettingId::RENDERER, 3);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, c.passes);
        FrameBuffer& fb = newFrameBuffer();
        RenderSession& s = openSession(fb);
        const std::uint64_t passesBefore = core->stats.get(0, STATS_PASSES);
        logger.lines.clear();
        VcmRenderer engine(s);
        engine.render(FULL);
        EXPECT_EQ(engine.iterations(), c.iterations);
        EXPECT_EQ(engine.samples(), static_cast<std::int64_t>(c.rendered) * N);
        EXPECT_DOUBLE_EQ(weightSum(fb), static_cast<double>(c.rendered) * N);
        EXPECT_EQ(core->stats.get(0, STATS_PASSES) - passesBefore, static_cast<std::uint64_t>(c.passes));
        if (c.rendered > 0) {
            EXPECT_GT(read(fb).mean(), 0.1);
        } else {
            bool explained = false;
            for (const auto& line : logger.lines)
                if (line.second == Abstract::Logger::LOG_ERROR && line.first.find("no samples") != std::string::npos) explained = true;
            EXPECT_TRUE(explained);
        }
        core->endRender();
    }
}

// A stop before the first iteration renders nothing, leaves the light-splat scale alone and
// says why the image is empty.
TEST_F(BoxRenders, StopBeforeFirstIteration) {
    settings.put(SettingId::VCM_MODE, 5);
    settings.put(SettingId::RENDERER, 3);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    fb.setLightSplatScale(7.0f);
    s.stop.store(true);
    VcmRenderer engine(s);
    engine.render(FULL);
    EXPECT_EQ(engine.samples(), 0);
    EXPECT_EQ(weightSum(fb), 0.0);
    EXPECT_EQ(fb.lightSplatScale(), 7.0f);
    bool explained = false;
    for (const auto& line : logger.lines)
        if (line.second == Abstract::Logger::LOG_ERROR && line.first.find("no samples") != std::string::npos) explained = true;
    EXPECT_TRUE(explained);
    core->endRender();
}

// More light vertices in one iteration than the merge tree may index: the render fails with a
// clear error before the tree is built over them.
TEST_F(BoxRenders, TooManyLightVerticesAreRefused) {
    settings.put(SettingId::VCM_MODE, 3);
    settings.put(SettingId::RENDERER, 3);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 4);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    VcmRenderer engine(s);
    engine.vertexLimit = 500;
    try {
        engine.render(FULL);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.getMessage().toNarrow().find("gi.photons.emitted"), std::string::npos) << e.getMessage().toNarrow();
    }
    EXPECT_LE(engine.mergeVertices().size(), 500);
    EXPECT_EQ(engine.tree().entries.size(), engine.mergeVertices().size());
    core->endRender();
}

// With bidir.doMis off, modes 2 to 5 weigh a strategy 1 / (a + b + 4): next-event estimation
// at the first camera vertex 1/3, the connection of the first vertices 1/4, a splat of the
// first light vertex 1/3 and emission found at the second camera vertex 1/3; mode 1 weighs 1.
TEST_F(BoxRenders, WeightsWithoutMis) {
    settings.put(SettingId::BIDIR_DO_MIS, false);
    settings.put(SettingId::RENDERER, 3);
    FrameBuffer& fb = newFrameBuffer();
    RenderSession& s = openSession(fb);
    VcmVertex a{}, b{};
    a.dVCM = a.dVC = a.dVM = 3.0f;
    b.dVCM = b.dVC = b.dVM = 5.0f;
    a.kind = b.kind = VcmVertex::NON_SPECULAR;
    const Dir w(0, 0, 1);
    for (int mode = 1; mode <= 5; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        settings.put(SettingId::VCM_MODE, mode);
        VcmRenderer engine(s);
        engine.prepare(FULL);
        const float expect3 = mode == 1 ? 1.0f : 1.0f / 3.0f, expect4 = mode == 1 ? 1.0f : 0.25f;
        EXPECT_FLOAT_EQ(engine.weight(&a, 0, 1, nullptr, -1, 0.7f, 0.3f, 2.0f, w), expect3);
        EXPECT_FLOAT_EQ(engine.weight(&a, 0, 2, &b, 0, 0.7f, 0.3f, 0.0f, w), expect4);
        EXPECT_FLOAT_EQ(engine.weight(nullptr, -1, 2, &b, 0, 0.0f, 0.3f, 0.0f, w), expect3);
        EXPECT_FLOAT_EQ(engine.weight(&a, 1, 0, nullptr, -2, 0.0f, 0.3f, 2.0f, w), expect3);
        EXPECT_FLOAT_EQ(engine.weight(&a, 2, 2, &b, 3, 0.7f, 0.3f, 0.0f, w), mode == 1 ? 1.0f : 1.0f / 9.0f);
    }
    // Mode 0's two strategies: emission 1 / (dVCM pA + 1), next-event 1 / (d / pA + 1).
    settings.put(SettingId::VCM_MODE, 0);
    VcmRenderer engine(s);
    engine.prepare(FULL);
    EXPECT_FLOAT_EQ(engine.weight(&a, 1, 0, nullptr, -2, 0.0f, 0.3f, 2.0f, w), 1.0f / 7.0f);
    EXPECT_FLOAT_EQ(engine.weight(&a, 1, 1, nullptr, -1, 0.0f, 6.0f, 2.0f, w), 0.25f);
    core->endRender();
}

} // namespace
} // namespace Nuvela::Testing
