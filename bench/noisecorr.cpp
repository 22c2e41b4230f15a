// Whether neighbouring pixels' noise is correlated on the diffuse box (progressive engine, one
// worker thread, 128 x 128 pixels unless said, depth 100, 16 passes). Two renders that differ
// only in their seed; their difference is pure noise. NoiseCorrelation/<case> reports, for lags
// of 1, 2, 3, 4 and 8 pixels along x ("x<lag>") and y ("y<lag>"), the correlation of the
// difference image with itself shifted by the lag, and the largest standard error of those
// estimates ("se", from the spread of the products). Beyond the image filter's footprint every
// figure should lie within about 3 se of 0. The correlation weights pixels by their noise:
// where a few pixels carry most of it (an emitter's rim in view) se grows accordingly.
// Cases (label): the default sampler with 16 and with 1 path-tracing samples per pixel sample
// and no filter (a sample adds to its own pixel only); the same with the tent filter of width
// 1.5 on a frame buffer of twice the resolution (its footprint reaches the next pixel, so lag 1
// is correlated); the HD cache as secondary solver (its records serve neighbouring pixels);
// random sampler 4; and at 96 x 192, whose taller view takes in the panel's front edge,
// the tent filter over the whole image and with the panel and two pixels around it left out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "support/NoiseCorrelation.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int DEPTH = 100, PASSES = 16, SEED_A = 1001, SEED_B = 2002;
constexpr double PANEL_LIMIT = 1.0; // above the walls' radiance, below the panel's
constexpr int LAGS[] = {1, 2, 3, 4, 8};

struct Case {
    const char* label;
    int sampler, pathtracingSamples, filter, resolutionMult, secondarySolver;
    int width = 128, height = 128;
    bool panelLeftOut = false; // the panel and two pixels around it
};

constexpr Case CASES[] = {
    {"sampler 3, 16 pt samples, no filter", 3, 16, 0, 1, 1},
    {"sampler 3, 1 pt sample, no filter", 3, 1, 0, 1, 1},
    {"sampler 3, 16 pt samples, tent 1.5 at 2x", 3, 16, 3, 2, 1},
    {"sampler 3, 16 pt samples, HD cache secondary", 3, 16, 0, 1, 3},
    {"sampler 4, 16 pt samples, no filter", 4, 16, 0, 1, 1},
    {"sampler 3, 16 pt samples, tent 1.5 at 2x, panel in view", 3, 16, 3, 2, 1, 96, 192},
    {"sampler 3, 16 pt samples, tent 1.5 at 2x, panel in view, left out", 3, 16, 3, 2, 1, 96, 192, true},
};

void BM_NoiseCorrelation(benchmark::State& state) {
    const Case& c = CASES[state.range(0)];
    std::vector<double> d;
    for (auto _ : state)
        d = seedDifference(c.width, c.height, PASSES, [&](SettingsStore& s) {
            s.set(SettingId::RANDOM_SAMPLER, c.sampler);
            s.set(SettingId::RAYCASTER_MAX_DEPTH, DEPTH);
            s.set(SettingId::PATHTRACING_SAMPLES, c.pathtracingSamples);
            s.set(SettingId::IMAGE_FILTER, c.filter);
            s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, c.resolutionMult);
            s.set(SettingId::GI_SECONDARY_SOLVER, c.secondarySolver);
        }, SEED_A, SEED_B, c.panelLeftOut ? PANEL_LIMIT : HUGE_VAL);
    double se = 0.0;
    for (int lag : LAGS) {
        const LaggedCorrelation x = laggedCorrelation(d, c.width, c.height, lag, 0),
                                y = laggedCorrelation(d, c.width, c.height, 0, lag);
        state.counters["x" + std::to_string(lag)] = x.value;
        state.counters["y" + std::to_string(lag)] = y.value;
        se = std::max({se, x.standardError, y.standardError});
    }
    state.counters["se"] = se;
    state.SetLabel(c.label);
}

BENCHMARK(BM_NoiseCorrelation)->ArgName("case")->DenseRange(0, int(std::size(CASES)) - 1)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
