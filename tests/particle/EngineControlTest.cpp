// Time limits, stop requests and scenes without light for the particle engines; concurrent
// light splats.
#include <chrono>
#include <limits>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "BoxRenders.h"
#include "components/renderers/LightTracerRenderer.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/PathtracingRenderer.h"
#include "components/renderers/VcmRenderer.h"
#include "preview/MaterialPreviewScene.h"
#include "renderers/EngineFixture.h"

namespace Nuvela::Testing {
namespace {

struct EngineCase {
    int renderer;
    int mode;
};
const EngineCase ENGINES[] = {{4, 0}, {1, 0}, {3, 4}, {3, 5}, {3, 1}};

class EngineControl : public BoxRenders {
protected:
    std::uint64_t samples() const {
        std::uint64_t n = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) n += core->stats.get(b, STATS_SAMPLES);
        return n;
    }
    // After a stopped or timed-out render: the frame buffer holds exactly the samples counted,
    // and the light-splat scale covers the paths traced. A merging mode stopped during its
    // first (collecting) iteration has no samples and says so.
    void expectConsistent(const FrameBuffer& fb, const EngineCase& c, std::uint64_t counted) {
        const bool merging = c.renderer == 3 && (c.mode == 2 || c.mode == 3 || c.mode == 5);
        if (counted == 0 && merging) {
            bool explained = false;
            for (const auto& line : logger.lines)
                if (line.second == Abstract::Logger::LOG_ERROR && line.first.find("no samples") != std::string::npos)
                    explained = true;
            EXPECT_TRUE(explained);
            EXPECT_EQ(weightSum(fb), 0.0);
            return;
        }
        EXPECT_GT(counted, 0u);
        if (c.renderer == 1) {
            EXPECT_EQ(weightSum(fb), 0.0);
            EXPECT_FLOAT_EQ(fb.lightSplatScale(), static_cast<float>(W * H) / static_cast<float>(counted));
        } else {
            EXPECT_DOUBLE_EQ(weightSum(fb), static_cast<double>(counted));
            if (c.renderer == 3 && c.mode != 0 && !merging) {
                EXPECT_FLOAT_EQ(fb.lightSplatScale(), static_cast<float>(W * H) / static_cast<float>(counted));
            }
        }
    }
};

// An unbounded render with a time limit ends by itself and leaves a consistent frame buffer.
TEST_F(EngineControl, TimeLimitEndsEachEngine) {
    settings.put(SettingId::PROGRESSIVE_TIME_LIMIT, 60);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    for (const EngineCase& c : ENGINES) {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " mode " << c.mode);
        settings.put(SettingId::VCM_MODE, c.mode);
        settings.put(SettingId::RENDERER, c.renderer);
        const std::uint64_t before = samples();
        logger.lines.clear();
        FrameBuffer& fb = render(c.renderer, 0, 5);
        expectConsistent(fb, c, samples() - before);
    }
}

// A stop request from another thread ends an unbounded render; what was rendered stays
// consistent.
TEST_F(EngineControl, StopRequestEndsEachEngine) {
    settings.put(SettingId::PROGRESSIVE_TIME_LIMIT, 0);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    for (const EngineCase& c : ENGINES) {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " mode " << c.mode);
        settings.put(SettingId::VCM_MODE, c.mode);
        settings.put(SettingId::RENDERER, c.renderer);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 0);
        settings.put(SettingId::RANDOM_SEED, 9);
        FrameBuffer& fb = newFrameBuffer();
        const std::uint64_t before = samples();
        core->setupRender(box.get(), &settings, &fb, &logger, RenderPaths{String("data"), String("box.max"), String("1")});
        // The stop comes once the engine has added samples (or traced light paths).
        std::thread stopper([&] {
            while (samples() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            core->stopRender();
        });
        core->render();
        stopper.join();
        EXPECT_TRUE(core->isStopRequested());
        core->endRender();
        expectConsistent(fb, c, samples() - before);
    }
}

// A pass limit of n puts n samples in every pixel (path tracer, VCM) or traces n x pixels light
// paths (light tracer), and counts n passes; VCM logs one pass caption per iteration.
TEST_F(EngineControl, PassLimitsCountPasses) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    settings.put(SettingId::VCM_MODE, 4);
    for (int renderer : {4, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "renderer " << renderer);
        settings.put(SettingId::RENDERER, renderer);
        const std::uint64_t before = samples();
        std::uint64_t passesBefore = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) passesBefore += core->stats.get(b, STATS_PASSES);
        logger.lines.clear();
        FrameBuffer& fb = render(renderer, 3, 4);
        std::uint64_t passes = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) passes += core->stats.get(b, STATS_PASSES);
        EXPECT_EQ(passes - passesBefore, 3u);
        EXPECT_EQ(samples() - before, 3u * W * H);
        if (renderer == 1) {
            EXPECT_FLOAT_EQ(fb.lightSplatScale(), 1.0f / 3.0f);
        } else {
            const BoxImage im = read(fb);
            for (float w : im.weight) ASSERT_EQ(w, 3.0f);
        }
        if (renderer == 3) {
            std::vector<std::string> captions;
            for (const auto& line : logger.lines)
                if (line.second == Abstract::Logger::LOG_PASS_CAPTION) captions.push_back(line.first);
            EXPECT_EQ(captions, (std::vector<std::string>{"Rendering initial pass", "Rendering 3rd pass"}));
        }
    }
}

// Every engine leaves an opaque image: the light tracer's pixels get no camera samples (its
// image is the light-splat image alone) and still read alpha 1, in the beauty and in the
// alpha channel. A cleared frame buffer is transparent again. (Four passes: a merging mode's
// first iteration, two passes here, only collects.)
TEST_F(EngineControl, RendersAreOpaque) {
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    const int region[4] = {0, 0, W, H};
    for (const EngineCase& c : ENGINES) {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " mode " << c.mode);
        settings.put(SettingId::VCM_MODE, c.mode);
        FrameBuffer& fb = render(c.renderer, 4, 7);
        Rgb row[W];
        float alpha[W];
        for (int channel : {-1, -2})
            for (int y = 0; y < H; ++y) {
                fb.readPixels(Pixel(0, y), W, channel, true, false, row, alpha);
                for (int x = 0; x < W; ++x) {
                    ASSERT_NEAR(alpha[x], 1.0f, 1e-5f) << "pixel " << x << "," << y << " channel " << channel;
                    ASSERT_NEAR(row[x].a, 1.0f, 1e-5f) << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        fb.clearRegion(region, false);
        fb.readPixels(Pixel(0, H / 2), W, -1, true, false, row, alpha);
        for (int x = 0; x < W; ++x) ASSERT_EQ(alpha[x], 0.0f) << "cleared pixel " << x;
    }
}

// On the material preview scene many light subpaths leave it without a hit; the next sample's
// subpaths still start from a complete first vertex (its thread counts every ray). Each engine
// traces at least one ray per sample. (A merging mode's first iteration, two passes here, only
// collects light vertices.)
TEST_F(EngineControl, EveryEngineCountsItsRaysOnThePreviewScene) {
    MaterialPreviewParams params;
    params.materials = defaultPreviewMaterials();
    IScene* preview = core->createMaterialPreviewScene(params, settings);
    settings.put(SettingId::IMAGE_WIDTH, W);
    settings.put(SettingId::IMAGE_HEIGHT, H);
    settings.put(SettingId::LOW_THREAD_PRIORITY, false);
    settings.put(SettingId::GI_PHOTONS_EMITTED, 1000);
    for (const EngineCase& c : ENGINES) {
        SCOPED_TRACE(testing::Message() << "renderer " << c.renderer << " mode " << c.mode);
        settings.put(SettingId::VCM_MODE, c.mode);
        settings.put(SettingId::RENDERER, c.renderer);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 4);
        const std::uint64_t rendered = c.renderer == 3 && c.mode == 5 ? 2u : 4u;
        std::uint64_t rays0 = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) rays0 += core->stats.get(b, STATS_TOTAL_RAYS);
        const std::uint64_t samples0 = samples();
        FrameBuffer& fb = newFrameBuffer();
        core->setupRender(preview, &settings, &fb, &logger, RenderPaths{String("data"), String("preview"), String("0")});
        core->render();
        core->endRender();
        std::uint64_t rays = 0;
        for (int b = 0; b < core->stats.blockCount(); ++b) rays += core->stats.get(b, STATS_TOTAL_RAYS);
        EXPECT_EQ(samples() - samples0, rendered * W * H);
        EXPECT_GE(rays - rays0, samples() - samples0);
    }
    core->destroyScene(preview);
}

// Without emitting lights the engines trace nothing and leave the frame buffer alone.
TEST(ParticleEngines, NoLightRendersNothing) {
    EngineFixture f(6, 4, 2);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    f.set(SettingId::RENDERER, 1);
    RenderSession& s = f.start();
    f.frameBuffer.setLightSplatScale(3.0f);
    PathtracingRenderer pt(s);
    pt.render(RenderRegion{0, 0, 6, 4});
    LightTracerRenderer lt(s);
    lt.render(RenderRegion{0, 0, 6, 4});
    EXPECT_EQ(lt.paths(), 0);
    VcmRenderer vcm(s);
    vcm.render(RenderRegion{0, 0, 6, 4});
    EXPECT_EQ(vcm.samples(), 0);
    EXPECT_EQ(f.counterSum(STATS_SAMPLES), 0u);
    EXPECT_EQ(f.counterSum(STATS_TOTAL_RAYS), 0u);
    EXPECT_EQ(f.frameBuffer.lightSplatScale(), 3.0f);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) EXPECT_EQ(f.camera->samples(x, y), 0);
}

// Splats from many threads into the same pixels lose nothing.
TEST(ParticleEngines, ConcurrentLightSplatsKeepTheTotal) {
    EngineFixture f(4, 3, 1);
    f.set(SettingId::RENDERER, 1);
    f.frameBuffer.setup(*f.settings, nullptr, 0);
    ASSERT_TRUE(f.frameBuffer.hasLightSplat());
    constexpr int THREADS = 8, ADDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < ADDS; ++i) addLightSplat(f.frameBuffer, (i + t) % 2, 1, Rgb(1.0f, 2.0f, 0.5f));
            addLightSplat(f.frameBuffer, 9, 1, Rgb(1.0f, 1.0f, 1.0f)); // outside: ignored
        });
    for (std::thread& t : threads) t.join();
    const Rgb* splat = f.frameBuffer.lightSplat();
    for (int x = 0; x < 2; ++x) {
        const Rgb& c = splat[x * 3 + 1];
        EXPECT_EQ(c.r, THREADS * ADDS / 2);
        EXPECT_EQ(c.g, THREADS * ADDS);
        EXPECT_EQ(c.b, THREADS * ADDS / 4);
    }
    EXPECT_EQ(splat[2 * 3 + 1].r, 0.0f);
}

// A film position maps to the pixel below and left of it: a point seen just left of or below
// the image lies off the film, not in its first column or row (truncation towards zero would
// splat light from outside the view into the edge pixels).
TEST(ParticleEngines, FilmPositionsRoundDownToTheirPixel) {
    const RenderRegion region{2, 1, 6, 4};
    struct Case {
        float fx, fy;
        bool inside;
        int x, y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {2.0f, 1.0f, true, 2, 1},    {5.999f, 3.999f, true, 5, 3}, {2.5f, 0.999f, false, 0, 0},
        {6.0f, 2.0f, false, 0, 0},   {3.0f, 4.0f, false, 0, 0},    {nan, 2.0f, false, 0, 0},
        {3.0f, 2e30f, false, 0, 0},  {-1e30f, 2.0f, false, 0, 0},
    };
    for (const Case& k : cases) {
        int x = -7, y = -7;
        EXPECT_EQ(regionPixel(k.fx, k.fy, region, x, y), k.inside) << k.fx << "," << k.fy;
        if (k.inside) {
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(k.x, k.y)) << k.fx << "," << k.fy;
        }
    }
    // The whole film: (-0.5, 0.5) lies left of column 0.
    const RenderRegion film{0, 0, 4, 3};
    int x = -7, y = -7;
    EXPECT_FALSE(regionPixel(-0.5f, 0.5f, film, x, y));
    EXPECT_FALSE(regionPixel(0.5f, -0.25f, film, x, y));
    EXPECT_TRUE(regionPixel(0.0f, 0.0f, film, x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(0, 0));
}

} // namespace
} // namespace Nuvela::Testing
