// The progressive photon mapping engine: convergence towards path tracing on the closed box,
// its iterations (captions, samples per pixel, no preview), time limits and scenes without light.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PhotonBox.h"

namespace Nuvela::Testing {
namespace {

class PpmRender : public PhotonBox {
protected:
    void SetUp() override {
        PhotonBox::SetUp();
        settings.put(SettingId::PPM_PHOTONS_PER_ITER, 5000);
        settings.put(SettingId::PPM_SAMPLES_PER_ITER, 1);
    }
    // The iteration captions logged since the last call.
    std::vector<std::string> captions() {
        std::vector<std::string> out;
        std::lock_guard<std::mutex> guard(logger.mutex);
        for (const auto& line : logger.lines)
            if (line.second == Abstract::Logger::LOG_PASS_CAPTION && line.first.rfind("[Iteration", 0) == 0)
                out.push_back(line.first);
        logger.lines.clear();
        return out;
    }
    static std::vector<std::string> expectedCaptions(int iterations, bool lastTraced = true) {
        std::vector<std::string> out;
        for (int k = 1; k <= iterations; ++k) {
            out.push_back("[Iteration " + std::to_string(k) + "] Computing photon map");
            if (k < iterations || lastTraced) out.push_back("[Iteration " + std::to_string(k) + "] Path tracing");
        }
        return out;
    }
    static void expectSamplesPerPixel(const FrameBuffer& fb, float samples) {
        const PassBuffer& beauty = fb.record(0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) ASSERT_EQ(beauty.cells[static_cast<size_t>(beauty.pixelIndex(x, y))].w, samples) << x << "," << y;
    }
};

// Each iteration adds samples that read a fresh photon map at a smaller radius: the error
// against converged path tracing falls with the iterations (measured rms 0.037 after 2, 0.017
// after 32, of which about 0.013 is the reference's own noise) and the remaining bias is small
// (mean 1.3 % low, worst block 4 % after 32 iterations of 5000 photons).
TEST_F(PpmRender, ConvergesTowardsPathTracing) {
    const BoxImage& ref = reference();
    const BoxImage few = read(render(6, 2, 5));
    const BoxImage many = read(render(6, 32, 6));
    EXPECT_LT(many.rmsTo(ref), 0.7 * few.rmsTo(ref));
    EXPECT_NEAR(many.mean(), ref.mean(), 0.03 * ref.mean());
    EXPECT_LT(worstBlockError(many, ref), 0.08);
}

// Every iteration shoots one photon map and takes samplesPerIter samples of every pixel; the
// frame buffer is never reset and shows no photon preview; the captions count the iterations
// from the statistics.
TEST_F(PpmRender, IterationsCaptionsAndSamples) {
    struct Case {
        int iterations, samples;
    };
    for (const Case c : {Case{1, 4}, Case{3, 1}}) {
        settings.put(SettingId::PPM_SAMPLES_PER_ITER, c.samples);
        core->stats.reset();
        captions();
        const FrameBuffer& fb = render(6, c.iterations, 7);
        expectSamplesPerPixel(fb, static_cast<float>(c.iterations * c.samples));
        EXPECT_EQ(captions(), expectedCaptions(c.iterations));
        EXPECT_EQ(core->stats.counter(STATS_PASSES), static_cast<std::uint64_t>(c.iterations));
        EXPECT_EQ(core->stats.counter(STATS_SAMPLES), static_cast<std::uint64_t>(c.iterations * c.samples * W * H));
    }
}

// The time limit acts between steps: one that passes while the first photon map is shot ends
// the render before any camera sample.
TEST_F(PpmRender, TimeLimitDuringShootingEndsBeforeSampling) {
    settings.put(SettingId::PPM_PHOTONS_PER_ITER, 20000);
    settings.put(SettingId::PROGRESSIVE_TIME_LIMIT, 1);
    captions();
    const FrameBuffer& fb = render(6, 0, 8);
    EXPECT_EQ(weightSum(fb), 0.0);
    EXPECT_EQ(captions(), expectedCaptions(1, false));
}

// The time limit acts between steps only: a step under way when it passes runs to its end.
// The logger holds the render thread past the limit as a step is announced: a shooting then
// still shoots all its photons (every one of the closed box's photons is stored at its first
// hit) and samples nothing; a path-tracing pass still gives every pixel all its samples, and
// the render ends after it.
TEST_F(PpmRender, TimeLimitLetsAStartedStepEnd) {
    constexpr int LIMIT_MS = 100;
    struct HoldingLogger : StageLogger {
        std::string hold;
        void log(const String& text, int kind) override {
            StageLogger::log(text, kind);
            if (text.toNarrow() == hold) std::this_thread::sleep_for(std::chrono::milliseconds(2 * LIMIT_MS));
        }
    };
    struct Case {
        const char* hold;
        int photons, samples;
        float expectedSamples;
    };
    for (const Case c : {Case{"[Iteration 1] Computing photon map", 200000, 1, 0.0f},
                         Case{"[Iteration 1] Path tracing", 1000, 50, 50.0f}}) {
        SCOPED_TRACE(c.hold);
        HoldingLogger holding;
        holding.hold = c.hold;
        settings.put(SettingId::RENDERER, 6);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 0);
        settings.put(SettingId::PROGRESSIVE_TIME_LIMIT, LIMIT_MS);
        settings.put(SettingId::PPM_PHOTONS_PER_ITER, c.photons);
        settings.put(SettingId::PPM_SAMPLES_PER_ITER, c.samples);
        core->stats.reset();
        FrameBuffer& fb = newFrameBuffer();
        core->setupRender(box.get(), &settings, &fb, &holding, RenderPaths{String("data"), String("box.max"), String("1")});
        core->render();
        core->endRender();
        expectSamplesPerPixel(fb, c.expectedSamples);
        EXPECT_GE(core->stats.counter(STATS_PHOTONS), static_cast<std::uint64_t>(c.photons));
        EXPECT_EQ(core->stats.counter(STATS_PASSES), 0u);
    }
}

// A stop request during the second photon shooting ends the render before that iteration's
// samples; the first iteration's samples stay.
TEST_F(PpmRender, StopRequestEndsAtTheNextCheck) {
    struct StoppingLogger : StageLogger {
        ICore* core = nullptr;
        void log(const String& text, int kind) override {
            StageLogger::log(text, kind);
            if (text.toNarrow() == "[Iteration 2] Computing photon map") core->stopRender();
        }
    } stopping;
    stopping.core = core.get();
    settings.put(SettingId::RENDERER, 6);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 0);
    FrameBuffer& fb = newFrameBuffer();
    core->setupRender(box.get(), &settings, &fb, &stopping, RenderPaths{String("data"), String("box.max"), String("1")});
    core->render();
    core->endRender();
    expectSamplesPerPixel(fb, 1.0f);
    EXPECT_EQ(core->stats.counter(STATS_PASSES), 1u);
}

// Without light nothing is shot and nothing is sampled.
TEST_F(PpmRender, SceneWithoutLightRendersNothing) {
    settings.put(SettingId::RENDERER, 6);
    settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 3);
    FrameBuffer& fb = newFrameBuffer();
    captions();
    core->setupRender(scene, &settings, &fb, &logger, RenderPaths{String("data"), String("dark.max"), String("1")});
    core->render();
    core->endRender();
    EXPECT_EQ(weightSum(fb), 0.0);
    EXPECT_TRUE(captions().empty());
}

// The engine's solver takes the primary place; a primary that also served the later bounces
// (the HD cache) stays as the secondary solver, and the render ends cleanly.
TEST_F(PpmRender, ReplacesAPrimaryThatServesBothRoles) {
    settings.put(SettingId::GI_PRIMARY_SOLVER, 3);
    const FrameBuffer& fb = render(6, 2, 9);
    expectSamplesPerPixel(fb, 2.0f);
    const BoxImage im = read(fb);
    EXPECT_GT(im.mean(), 0.1);
}

} // namespace
} // namespace Nuvela::Testing
