// The noise of one path sample on the diffuse box split by depth (progressive engine, two
// worker threads, 64 x 64 pixels, no clamping), per random sampler and pathtracingSamples:
// - Variance/<sampler>/<pt>/<depth>/<passes>: two renders of `passes` passes with different
//   seeds; the mean over pixels of half their squared difference is the variance of one
//   render, which times the passes over the squared image mean is reported as "relvar" (the
//   relative variance of one sample: 1 for a render whose RMSE at one pass equals its mean;
//   it stays constant over the passes for independent samples and falls where the sampler
//   stratifies them), beside the image mean and the relative RMSE.
//   Depth 0: direct light only (no GI solver); otherwise raycaster.maxDepth, 1 the first
//   bounce, 100 full paths (bench_noise's set-up). The difference between two depths is the
//   noise that the bounces between them add, and that between samplers 7 (independent values)
//   and 3 at one pass count what its stratification takes off.
// No reference is needed, so any set-up can be compared with another renderer's same terms.
#include <benchmark/benchmark.h>

#include "BoxConvergence.h"

using namespace Nuvela;
using namespace Nuvela::BoxConvergence;

namespace {

constexpr int THREADS = 2;

void BM_Variance(benchmark::State& state) {
    const int sampler = int(state.range(0)), pt = int(state.range(1)), depth = int(state.range(2));
    const int passes = int(state.range(3));
    std::vector<double> img[2];
    for (auto _ : state)
        for (int h = 0; h < 2; ++h) {
            BoxRun run(THREADS, [&](SettingsStore& s) {
                s.set(SettingId::RANDOM_SAMPLER, sampler);
                s.set(SettingId::RANDOM_SEED, 100 + h);
                s.set(SettingId::PATHTRACING_SAMPLES, pt);
                s.set(SettingId::MAX_PT_SAMPLE_INTENSITY, 0.0f);
                if (depth == 0) s.set(SettingId::GI_PRIMARY_SOLVER, 0);
                else s.set(SettingId::RAYCASTER_MAX_DEPTH, depth);
            });
            run.addPasses(passes);
            img[h] = run.image();
        }
    const std::size_t n = img[0].size();
    const double variance = meanSquaredDifference(img[0], img[1], n) / 2.0;
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += 0.5 * (img[0][i] + img[1][i]);
    mean /= double(n);
    state.counters["mean"] = mean;
    state.counters["rel_rmse"] = std::sqrt(variance) / mean;
    state.counters["relvar"] = variance * passes / (mean * mean);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sampler", "pt", "depth", "passes"});
    for (int pt : {1, 16})
        for (int sampler : {7, 3})
            for (int depth : {0, 1, 2, 100})
                for (int passes : {16, 256}) b->Args({sampler, pt, depth, passes});
}

BENCHMARK(BM_Variance)->Apply(cases)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
