// The photon map and the progressive photon mapping engine on the closed diffuse box, at 1 and
// all worker threads:
// - Shooting: photons emitted per second (1M photons; the tracer on the pool, storing photons from the
//   first hit), with the tree build after it.
// - TreeBuild: the point tree over the photons of one shooting.
// - Estimate: density estimates per second at camera hits (GI mode: 50 photons; progressive
//   mode: up to 1000 within 2 pixels), hits shared read-only by the threads.
// - PpmIteration: one engine iteration (photon map of 100k photons and one sample per pixel of
//   a 128 x 96 image).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "api/Logger.h"
#include "support/SilentLogger.h"
#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/PpmRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "scene/Scene.h"
#include "scene/cameras/Camera.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;
using Nuvela::Testing::DiffuseBox;

namespace {

// Times single stages of photon mapping, each benchmark building its box and any photon map before
// the timed loop so that setup stays out of the figures. Shooting repeats the solver's whole
// precompute(), while the tree and estimate benchmarks call it once and then work on the photons
// it left, so it has to come first there. For estimates, camera rays are turned into shading
// contexts in advance and the pool's threads read them together with the map. The box is declared
// first in every benchmark, because solver, hits and engine refer to its session and must be
// destroyed before it.
constexpr int W = 128, H = 96;

struct Box : Nuvela::Testing::DiffuseBoxSession {
    explicit Box(int threads)
        : DiffuseBoxSession(W, H, threads, [](SettingsStore& s) {
              s.set(SettingId::RAYCASTER_MAX_DEPTH, 100);
              s.set(SettingId::PPM_PHOTONS_PER_ITER, 100000);
              // One pass per render() call, which is what lets BM_PpmIteration count W * H = 12288
              // samples for each iteration.
              s.set(SettingId::PROGRESSIVE_MAX_PASSES, 1);
          }) {}
};

PhotonMapParams giParams(int photons) {
    PhotonMapParams p;
    p.emitted = photons;
    p.doPreviz = false;
    return p;
}

// Real time is needed because the work runs on pool threads: the default rate would divide by the
// calling thread's CPU time alone.
void threadArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads"})->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_Shooting(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)));
    constexpr int PHOTONS = 1000000;
    PhotonMapGiSolver solver(*box.session, giParams(PHOTONS));
    // Summed over all iterations and divided by the photons emitted in all of them, so the ratio
    // is an average; 64 bits keep a long run from overflowing.
    std::int64_t stored = 0;
    for (auto _ : state) {
        solver.precompute();
        stored += solver.map().size();
    }
    state.counters["photons/s"] = benchmark::Counter(double(PHOTONS) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stored/emitted"] = double(stored) / (double(PHOTONS) * double(state.iterations()));
}
BENCHMARK(BM_Shooting)->Apply(threadArgs);

void BM_TreeBuild(benchmark::State& state) {
    Box box(0);
    PhotonMapGiSolver solver(*box.session, giParams(static_cast<int>(state.range(0))));
    solver.precompute();
    // map() hands out a const reference; the cast lets the loop rebuild the tree in place, over
    // the same photons each time.
    PhotonMap& map = const_cast<PhotonMap&>(solver.map());
    for (auto _ : state) map.build();
    state.counters["photons"] = double(map.size());
    state.counters["photons/s"] = benchmark::Counter(double(map.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TreeBuild)->ArgName("emitted")->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

// Estimates at prepared camera hits, spread over the pool.
class EstimateRun : public Abstract::Runnable {
public:
    EstimateRun(RenderSession& s, const PhotonMapGiSolver& solver, const std::vector<ShadeContext>& hits)
        : session_(s), solver_(solver), hits_(hits) {}
    void run(int) override {
        float sink = 0.0f;
        std::int64_t begin, end;
        // getWork() returns true once nothing is left, hence the negation; each range it hands out
        // is half open.
        while (!session_.scheduler->getWork(begin, end))
            for (std::int64_t i = begin; i < end; ++i)
                sink += solver_.densityEstimate(hits_[static_cast<std::size_t>(i % std::int64_t(hits_.size()))]).diffuse.r;
        // Sums stay local to each thread, and this keeps the compiler from dropping estimates
        // whose result is otherwise unused.
        benchmark::DoNotOptimize(sink);
    }

private:
    RenderSession& session_;
    const PhotonMapGiSolver& solver_;
    const std::vector<ShadeContext>& hits_;
};

// Rays that reach no surface, or one without a BSDF, are skipped. The limit of four tries per
// wanted hit ends the loop when many miss, so fewer than count may come back.
std::vector<ShadeContext> cameraHits(RenderSession& session, int count) {
    std::vector<ShadeContext> hits;
    std::unique_ptr<Abstract::PixelSampler> sampler(session.randomSampler->createPixelSampler());
    for (int i = 0; static_cast<int>(hits.size()) < count && i < 4 * count; ++i) {
        sampler->nextSample();
        Vector2 u, lens(0.5f, 0.5f);
        sampler->get2D(0, 1, &u);
        // Scales the unit square to pixels: u.x = 0.25 gives column 32 of 128.
        const Vector2 film(u.x * W, u.y * H);
        const float time = 0.5f;
        WideRGB weight;
        RaySpan ray;
        session.camera->generateRays(&time, &film, &lens, 1, &weight, &ray);
        ShadeContext c;
        c.session = &session;
        c.startPath(&session.services, sampler.get(), time, 0, RAY_DIRECT);
        c.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
        if (!traceToSurface(session.geometry, c)) continue;
        c.prepareBsdf();
        if (!hasBsdf(c)) continue;
        // The sampler dies with this function while the contexts live on, so the pointer is
        // cleared before the copy is stored.
        c.sampler = nullptr;
        hits.push_back(c);
    }
    return hits;
}

void BM_Estimate(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const bool progressive = state.range(1) != 0;
    Box box(threads);
    PhotonMapParams p = progressive ? PhotonMapParams::progressiveFromSettings(*box.settings) : giParams(1000000);
    // Replaces the count taken from the settings, so both modes search a map shot with the same 1M
    // photons.
    if (progressive) p.emitted = 1000000;
    PhotonMapGiSolver solver(*box.session, p);
    solver.precompute();
    const std::vector<ShadeContext> hits = cameraHits(*box.session, 4096);
    EstimateRun run(*box.session, solver, hits);
    constexpr std::int64_t ESTIMATES = 100000;
    for (auto _ : state) box.scheduler.run(false, &run, ESTIMATES, 1000, threads, 0);
    state.counters["estimates/s"] = benchmark::Counter(double(ESTIMATES) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Estimate)
    ->ArgNames({"threads", "progressive"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_PpmIteration(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)));
    PpmRenderer engine(*box.session);
    const RenderRegion region{0, 0, W, H};
    for (auto _ : state) engine.render(region);
    state.counters["samples/s"] =
        benchmark::Counter(double(W) * H * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PpmIteration)->Apply(threadArgs);

} // namespace
