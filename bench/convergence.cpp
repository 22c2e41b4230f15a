// Error against samples on the diffuse box, per random sampler, path depth and
// pathtracingSamples (progressive engine, two worker threads, 64 x 64 pixels):
// - Convergence/<sampler>/<depth>/<ptSamples>: renders 4, 8, ..., 256 passes in one session and
//   measures the RMSE of the mean-radiance image against a converged reference after each;
//   reports the fitted slope of log RMSE over log samples, the RMSE at 64 passes, CPU seconds
//   per pass, and the CPU seconds the run needs to reach the RMSE that the default sampler
//   reaches at 64 passes with pathtracingSamples 1 (interpolated along the run's curve, or
//   extrapolated along its fitted slope past the ends).
//   Depth 0: direct light only (no GI solver); 1: one bounce (raycaster.maxDepth 1); 2: full
//   paths (maxDepth 25).
// - The reference of each depth: two independent renders of REF_PASSES passes each with the
//   path-tracing sampler and pathtracingSamples 16 (other seeds than the measured runs), cached
//   under the build tree (convergence-ref-*.bin). Its own variance, from the difference of its
//   two halves, is taken off every measured mean squared error.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <tuple>

#include "BoxConvergence.h"

using namespace Nuvela;
using namespace Nuvela::BoxConvergence;

namespace {

constexpr int THREADS = 2;
constexpr int REF_PASSES = 2048, REF_SAMPLER = 4, REF_PT_SAMPLES = 16;
constexpr int DEFAULT_SAMPLER = 3;

std::function<void(SettingsStore&)> boxSettings(int sampler, int depth, int ptSamples, int seed) {
    return [=](SettingsStore& s) {
        s.set(SettingId::RANDOM_SAMPLER, sampler);
        s.set(SettingId::RANDOM_SEED, seed);
        s.set(SettingId::PATHTRACING_SAMPLES, ptSamples);
        if (depth == 0) s.set(SettingId::GI_PRIMARY_SOLVER, 0);
        if (depth == 1) s.set(SettingId::RAYCASTER_MAX_DEPTH, 1);
    };
}

const Reference& reference(int depth) {
    static std::map<int, Reference> cache;
    auto found = cache.find(depth);
    if (found != cache.end()) return found->second;
    const std::string path = std::string(NUVELA_BENCH_CACHE_DIR) + "/convergence-ref-" + std::to_string(depth) + "-" +
                             std::to_string(W) + "x" + std::to_string(H) + "-" + std::to_string(REF_SAMPLER) + "-" +
                             std::to_string(REF_PT_SAMPLES) + "-" + std::to_string(REF_PASSES) + ".bin";
    Reference ref = loadOrMakeReference(path, [&](int h) {
        BoxRun run(THREADS, boxSettings(REF_SAMPLER, depth, REF_PT_SAMPLES, 777 + h));
        run.addPasses(REF_PASSES);
        return run.image();
    });
    return cache.emplace(depth, std::move(ref)).first->second;
}

Curve measure(int sampler, int depth, int ptSamples) {
    static std::map<std::tuple<int, int, int>, Curve> cache;
    const auto key = std::make_tuple(sampler, depth, ptSamples);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    const Reference& ref = reference(depth);
    BoxRun run(THREADS, boxSettings(sampler, depth, ptSamples, 1234));
    return cache.emplace(key, measureCurve(run, ref, 1.0)).first->second;
}

void BM_Convergence(benchmark::State& state) {
    const int sampler = int(state.range(0)), depth = int(state.range(1)), ptSamples = int(state.range(2));
    Curve c;
    for (auto _ : state) c = measure(sampler, depth, ptSamples);
    const double target = at(measure(DEFAULT_SAMPLER, depth, 1), 64);
    state.counters["slope"] = c.slope;
    state.counters["rmse4"] = c.rmse.front();
    state.counters["rmse64"] = at(c, 64);
    state.counters["rmse256"] = c.rmse.back();
    state.counters["bias"] = c.bias;
    state.counters["cpu_per_pass"] = c.cpu.back() / c.passes.back();
    state.counters["cpu_equal_rmse"] = cpuForRmse(c, target);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sampler", "depth", "pt"});
    for (int pt : {1, 16})
        for (int depth = 0; depth < 3; ++depth)
            for (int sampler = 0; sampler < 8; ++sampler) b->Args({sampler, depth, pt});
}

BENCHMARK(BM_Convergence)->Apply(cases)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
