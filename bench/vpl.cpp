// Virtual point lights on the closed diffuse box, at 1 and all worker threads:
// - Shooting: one precompute of the VPL GI solver (gi.vpl.emittedCount light paths); light
//   paths/s, VPLs/s and ns per VPL.
// - Gather: passes of the progressive engine with VPL GI (gi.vpl.usedCount VPLs per shading)
//   and of the VPL engine (progressiveBatch VPLs per shading, a fresh set per pass); ns per
//   shading point (one per camera sample here: every wall is diffuse) and shadow rays/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "api/Logger.h"
#include "support/SilentLogger.h"
#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "components/renderers/VplRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;
using Nuvela::Testing::DiffuseBox;

namespace {

constexpr int W = 64, H = 48;

// primary: gi.primarySolver; the VPL settings are set before the session is prepared.
struct BoxSession : Nuvela::Testing::DiffuseBoxSession {
    BoxSession(int threads, int primary, int emitted, int used, int batch)
        : DiffuseBoxSession(W, H, threads, [=](SettingsStore& s) {
              s.set(SettingId::PROGRESSIVE_ADAPTIVITY, 0.0f);
              s.set(SettingId::PROGRESSIVE_MAX_PASSES, 1);
              s.set(SettingId::RAYCASTER_MAX_DEPTH, 100);
              s.set(SettingId::GI_PRIMARY_SOLVER, primary);
              s.set(SettingId::GI_SECONDARY_SOLVER, 1);
              s.set(SettingId::GI_VPL_EMITTED_COUNT, emitted);
              s.set(SettingId::GI_VPL_USED_COUNT, used);
              s.set(SettingId::GI_VPL_PROGRESSIVE_BATCH, batch);
          }) {}
};

// range(0): threads (0 = all); range(1): light paths per shooting.
void BM_VplShooting(benchmark::State& state) {
    const int paths = static_cast<int>(state.range(1));
    BoxSession box(static_cast<int>(state.range(0)), 1, paths, 150, 150);
    VplGiSolver solver(*box.session, false);
    std::int64_t vpls = 0;
    for (auto _ : state) {
        solver.precompute();
        vpls += solver.vpls().size();
    }
    const double iterations = double(state.iterations());
    state.counters["paths/s"] = benchmark::Counter(double(paths) * iterations, benchmark::Counter::kIsRate);
    state.counters["VPLs/s"] = benchmark::Counter(double(vpls), benchmark::Counter::kIsRate);
    state.counters["ns/VPL"] = benchmark::Counter(double(vpls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["VPLs/path"] = double(vpls) / (double(paths) * iterations);
}
BENCHMARK(BM_VplShooting)
    ->ArgNames({"threads", "paths"})
    ->Args({1, 100000})
    ->Args({0, 100000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// range(0): threads (0 = all); range(1): VPLs per shading; range(2): 0 VPL GI under the
// progressive engine, 1 the VPL engine (its shooting of 100 x batch paths included).
void BM_VplGather(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const int used = static_cast<int>(state.range(1));
    const bool engineMode = state.range(2) != 0;
    BoxSession box(threads, engineMode ? 1 : 4, 100000, used, used);
    std::unique_ptr<Abstract::Renderer> engine;
    if (engineMode) {
        engine = std::make_unique<VplRenderer>(*box.session);
    } else {
        box.session->shading.precomputeGi();
        engine = std::make_unique<ProgressiveRenderer>(*box.session);
    }
    const RenderRegion region{0, 0, W, H};
    const std::uint64_t samples0 = box.sum(STATS_SAMPLES), shadow0 = box.sum(STATS_SHADOW_RAYS);
    for (auto _ : state) engine->render(region);
    const double samples = double(box.sum(STATS_SAMPLES) - samples0);
    state.counters["ns/shading"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["shadow rays/s"] =
        benchmark::Counter(double(box.sum(STATS_SHADOW_RAYS) - shadow0), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VplGather)
    ->ArgNames({"threads", "vpls", "engine"})
    ->Args({1, 150, 0})
    ->Args({0, 150, 0})
    ->Args({1, 150, 1})
    ->Args({0, 150, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
