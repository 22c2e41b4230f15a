// Samples/s and rays/s of the progressive engine on the material preview scene (full shading,
// 256 x 192 pixels: about 50 work ranges per pass, enough to keep eight workers busy), for 1, 2,
// 4, 8 and all worker threads; one iteration renders two passes. A second case runs
// geometry-only samples (doShading off) to show the engine's own cost per sample.
#include <benchmark/benchmark.h>

#include <memory>

#include "api/Logger.h"
#include "support/SilentLogger.h"
#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"

using namespace Nuvela;

namespace {

// Sets up one complete render per benchmark case and times only the engine's render call.
// PreviewRender owns the settings, scene, frame buffer, counters and session, and its constructor
// does all preparation before the timing loop starts. renderPasses then builds the engine on that
// session and renders the whole image in each iteration. Throughput comes from the shared
// counters, read once before and once after the loop.
constexpr int W = 256, H = 192;
constexpr int PASSES_PER_ITERATION = 2;

using Nuvela::Testing::SilentLogger;

// The preview scene prepared for rendering once; each iteration renders one more pass.
struct PreviewRender {
    // The session is given raw pointers to the scene, settings, frame buffer, logger, stats and
    // scheduler, so all of these must outlive it.
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Scene> scene;
    FrameBuffer frameBuffer;
    SilentLogger logger;
    Stats stats;
    Scheduler scheduler;
    std::unique_ptr<RenderSession> session;

    // Stats and scheduler are sized for the full worker count in every case; the case's own thread
    // count goes in through NUM_THREADS.
    PreviewRender(int threads, bool shading) : stats(workerThreadCount()), scheduler(workerThreadCount()) {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        settings->set(SettingId::IMAGE_WIDTH, W);
        settings->set(SettingId::IMAGE_HEIGHT, H);
        MaterialPreviewParams params;
        params.materials = defaultPreviewMaterials();
        scene.reset(static_cast<Scene*>(createMaterialPreviewScene(params, *settings)));
        // These values are set after the scene call, which is handed the same store, so they are
        // the ones in force when prepare() runs.
        settings->set(SettingId::PROGRESSIVE_MAX_PASSES, PASSES_PER_ITERATION);
        settings->set(SettingId::NUM_THREADS, threads);
        settings->set(SettingId::LOW_THREAD_PRIORITY, false);
        settings->set(SettingId::DO_SHADING, shading);
        frameBuffer.setup(*settings, nullptr, 0);
        session = std::make_unique<RenderSession>(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        session->prepare();
        // The lighting update and GI precomputation run here so that their cost stays out of the
        // timed loop; geometry-only cases skip both.
        if (shading) {
            if (session->directLighting.solver) session->directLighting.solver->update();
            session->shading.precomputeGi();
        }
    }
    ~PreviewRender() {
        // The session goes before the scene it points to.
        session.reset();
        scene.reset();
        PropertyDescriptor::clearRegistry();
    }
    // Adds one counter over all stats blocks.
    std::uint64_t sum(int index) const {
        std::uint64_t n = 0;
        for (int b = 0; b < stats.blockCount(); ++b) n += stats.get(b, index);
        return n;
    }
};

void renderPasses(benchmark::State& state, bool shading) {
    const int threads = static_cast<int>(state.range(0));
    PreviewRender r(threads, shading);
    ProgressiveRenderer engine(*r.session);
    const RenderRegion region{0, 0, W, H};
    // Baselines are taken after setup, so rays already counted during preparation do not raise the
    // rate.
    const std::uint64_t samples0 = r.sum(13), rays0 = r.sum(STATS_TOTAL_RAYS);
    for (auto _ : state) engine.render(region);
    state.counters["samples/s"] = benchmark::Counter(double(r.sum(13) - samples0), benchmark::Counter::kIsRate);
    state.counters["rays/s"] = benchmark::Counter(double(r.sum(STATS_TOTAL_RAYS) - rays0), benchmark::Counter::kIsRate);
    // An argument of 0 is reported as the actual worker count.
    state.counters["threads"] = threads == 0 ? workerThreadCount() : threads;
}

void BM_ProgressivePreview(benchmark::State& state) { renderPasses(state, true); }
void BM_ProgressiveGeometryOnly(benchmark::State& state) { renderPasses(state, false); }

// Wall time is needed because the rates would otherwise be divided by the calling thread's CPU
// time, which leaves out the workers.
BENCHMARK(BM_ProgressivePreview)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressiveGeometryOnly)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
