// Noise against CPU time at path depth 100 (progressive engine, one worker thread, 64 x 64
// pixels) on two scenes: 0, the diffuse box (its panel out of view), and 1, the Cornell box of
// CornellBox.h (two blocks, a small light box whose emitting face is in view); per random
// sampler, pathtracingSamples (1: one BSDF and one light sample per hit; 16, the default: the
// first hit branches into about 13 BSDF and 12 light samples, the deeper hits into one each;
// on the diffuse box also 2, 4 and 8, on the Cornell box 2 and 4)
// and progressive.adaptivity (0: off; else with progressive.recalculateEvery 2: 8 with one and
// two path-tracing samples on both boxes, 2 with one on the Cornell box; with 16 it costs
// minutes a run; also 8 with 2, 4 and 8 samples and buckets-adaptiveThreshold 0.3, given in
// thousandths as <threshold>, 0 for its default 0.03):
// - Noise/<scene>/<sampler>/<ptSamples>/<adaptivity>/<threshold>: renders 4, 8, ..., 256
//   passes in one session and after each measures the RMSE of the mean-radiance image against
//   a converged reference, relative to the reference's mean, and the CPU seconds of the passes
//   so far. Reports the fitted slope of log RMSE over log samples, each step's relative RMSE
//   ("rmse<N>") and CPU seconds ("cpu<N>"), and the CPU that the default sampler (3) with the
//   same pathtracingSamples and no adaptivity needs to reach this run's RMSE at 16 and 64
//   passes, over this run's own ("gain16", "gain64": above 1, this sampler gives less noise
//   per second). With an emitter in view (a reference pixel above 2,
//   with one pixel around: "emitterPixels" of them), also each step's RMSE over the other
//   pixels ("rmseOff<N>", same scale, the reference's variance not taken off) and the share of
//   the squared error in the emitter's pixels ("emitterShare<N>").
//   Each measured step is a render call of its own, so an adaptive run's error map starts
//   empty at each of them (its first recalculateEvery passes of each step take no extra samples).
// - NoiseOneCall/<scene>/<sampler>/<ptSamples>/<adaptivity>/<recalculateEvery>: the same
//   counters, each step a session of its own that renders all its passes in one render call
//   (as a render of that many passes: the error map carries on from batch to batch), its CPU
//   that call's; on the Cornell box with adaptivity 8 and recalculateEvery 0 (adaptivity off),
//   1, 2 and 8.
// - The reference of each scene: two independent renders of REF_PASSES passes with the default sampler and
//   one sample per hit (other seeds, four threads), cached under the build tree
//   (noise-ref-*.bin); its own variance, from the difference of its two halves, is taken off
//   every measured mean squared error. Its mean over each of 4 x 4 regions is reported, grey
//   ("region<row><column>", rows from the top) and per channel ("red", "green", "blue" with the
//   same suffix), for bench/noise.sh to check that another renderer's box is the same.
// - The basis in which colours multiply here ("basis<row><column>"): a linear sRGB colour c is
//   the albedo B c, and light that has met the surfaces in turn is the product of their albedos
//   in this basis (white stays white), taken back to linear sRGB by B's inverse on output. A
//   renderer that multiplies in linear sRGB gives other colours wherever light meets two
//   coloured surfaces; noise.sh has the other renderer multiply in this basis too.
// - NoiseWork/<scene>/<ptSamples>: a fixed amount of work (8 passes, default sampler, no
//   reference) for instruction-count profiles under callgrind; reports the camera samples taken
//   and a digest of the image's bits ("digest", FNV-1a over r, g and b of every pixel), equal
//   for two builds that render the same image.
// Path samples are not clamped (maxPtSampleIntensity 0), as in the other renderer's set-up.
// bench/noise.sh puts these curves beside another path tracer's on the same box.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "BoxConvergence.h"
#include "CornellBox.h"
#include "scene/materials/maps/ColorOrMap.h"

using namespace Nuvela;
using namespace Nuvela::BoxConvergence;

namespace {

constexpr int THREADS = 1, REF_THREADS = 4, DEPTH = 100;
constexpr int REF_PASSES = 4096, REF_SAMPLER = 3, DEFAULT_SAMPLER = 3;
constexpr int REGIONS = 4; // per side, for the reference's region means
constexpr int RECALCULATE_EVERY = 2; // with adaptivity

using SceneMaker = std::unique_ptr<Scene> (*)();
SceneMaker sceneMaker(int scene) {
    if (scene == 1) return [] { return CornellBox::build(); };
    return [] { return Testing::DiffuseBox::build(); };
}

// threshold: buckets-adaptiveThreshold in thousandths, 0 for its default.
std::function<void(SettingsStore&)> boxSettings(int sampler, int seed, int ptSamples = 1, int adaptivity = 0,
                                                int threshold = 0, int recalculateEvery = RECALCULATE_EVERY) {
    return [=](SettingsStore& s) {
        s.set(SettingId::RANDOM_SAMPLER, sampler);
        s.set(SettingId::RANDOM_SEED, seed);
        s.set(SettingId::PATHTRACING_SAMPLES, ptSamples);
        s.set(SettingId::RAYCASTER_MAX_DEPTH, DEPTH);
        s.set(SettingId::MAX_PT_SAMPLE_INTENSITY, 0.0f);
        if (adaptivity > 0) {
            s.set(SettingId::PROGRESSIVE_ADAPTIVITY, float(adaptivity));
            s.set(SettingId::PROGRESSIVE_RECALCULATE_EVERY, recalculateEvery);
        }
        if (threshold > 0) s.set(SettingId::BUCKETS_ADAPTIVE_THRESHOLD, 0.001f * float(threshold));
    };
}

const Reference& reference(int scene) {
    static std::map<int, Reference> refs;
    if (auto found = refs.find(scene); found != refs.end()) return found->second;
    const std::string path = std::string(NUVELA_BENCH_CACHE_DIR) + "/noise-ref-" + (scene == 1 ? "cornell-" : "") +
                             std::to_string(DEPTH) + "-" + std::to_string(W) + "x" + std::to_string(H) + "-" +
                             std::to_string(REF_SAMPLER) + "-" + std::to_string(REF_PASSES) + "-unclamped-rgb.bin";
    return refs
        .emplace(scene, loadOrMakeReference(
                            path,
                            [scene](int h) {
                                BoxRun run(REF_THREADS, boxSettings(REF_SAMPLER, 777 + h), sceneMaker(scene));
                                run.addPasses(REF_PASSES);
                                return run.image(true);
                            },
                            true))
        .first->second;
}

// Pixels of an emitter in view: the reference above EMITTER, with one pixel around them.
constexpr double EMITTER = 2.0;
std::vector<bool> emitterPixels(const Reference& ref) {
    std::vector<bool> hot(ref.image.size(), false);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (ref.image[std::size_t(y) * W + x] <= EMITTER) continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(H - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(W - 1, x + 1); ++xx) hot[std::size_t(yy) * W + xx] = true;
        }
    return hot;
}

// The curve of measureCurve (RMSE relative to the reference's mean), and at each step the
// RMSE over the pixels outside an emitter in view (same scale, the reference's own variance
// not taken off) and the share of the squared error that lies in the emitter's pixels.
struct NoiseCurve {
    Curve curve;
    std::vector<double> rmseOff, emitterShare;
    int emitterCount = 0;
};

NoiseCurve measureNoise(const RenderTo& renderTo, const Reference& ref) {
    NoiseCurve out;
    const std::vector<bool> hot = emitterPixels(ref);
    for (bool h : hot) out.emitterCount += h ? 1 : 0;
    const std::size_t off = hot.size() - std::size_t(out.emitterCount);
    out.curve = measureSteps(renderTo, ref, ref.mean, [&](const std::vector<double>& img, double e2) {
        double off2 = 0.0;
        for (std::size_t i = 0; i < img.size(); ++i) {
            const double d = img[i] - ref.image[i];
            if (!hot[i]) off2 += d * d;
        }
        out.rmseOff.push_back(off > 0 ? std::sqrt(off2 / double(off)) / ref.mean : 0.0);
        out.emitterShare.push_back(e2 > 0.0 ? (e2 - off2) / e2 : 0.0);
    });
    return out;
}

const NoiseCurve& measureAll(int scene, int sampler, int ptSamples, int adaptivity, int threshold = 0) {
    static std::map<std::tuple<int, int, int, int, int>, NoiseCurve> cache;
    const std::tuple<int, int, int, int, int> key(scene, sampler, ptSamples, adaptivity, threshold);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    const Reference& ref = reference(scene);
    BoxRun run(THREADS, boxSettings(sampler, 1234, ptSamples, adaptivity, threshold), sceneMaker(scene));
    return cache.emplace(key, measureNoise(inOneSession(run), ref)).first->second;
}

const Curve& measure(int scene, int sampler, int ptSamples, int adaptivity, int threshold = 0) {
    return measureAll(scene, sampler, ptSamples, adaptivity, threshold).curve;
}

// Each step a session of its own whose passes are one render call, as in a render of that many
// passes: an adaptive render's error map then carries on from batch to batch, where the steps
// of one session start it anew at every step. A step's CPU is that call's.
NoiseCurve measureOneCall(int scene, int sampler, int ptSamples, int adaptivity, int recalculateEvery) {
    std::unique_ptr<BoxRun> run;
    return measureNoise(
        [&](int passes) {
            run.reset(); // one session at a time: a session's end clears the settings registry
            run = std::make_unique<BoxRun>(THREADS, boxSettings(sampler, 1234, ptSamples, adaptivity, 0, recalculateEvery),
                                           sceneMaker(scene));
            const double c0 = processSeconds();
            run->addPasses(passes);
            return std::pair<const BoxRun*, double>(run.get(), processSeconds() - c0);
        },
        reference(scene));
}

// A curve's counters: the slope, the reference's mean, each step's RMSE and CPU, with an emitter
// in view the split at its pixels, and the gains over the default sampler's curve without
// adaptivity.
void reportCurve(benchmark::State& state, int scene, int ptSamples, const NoiseCurve& all) {
    const Curve& c = all.curve;
    const Curve& base = measure(scene, DEFAULT_SAMPLER, ptSamples, 0);
    state.counters["slope"] = c.slope;
    state.counters["mean"] = reference(scene).mean;
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
        const std::string n = std::to_string(int(c.passes[i]));
        state.counters["rmse" + n] = c.rmse[i];
        state.counters["cpu" + n] = c.cpu[i];
    }
    if (all.emitterCount > 0) {
        state.counters["emitterPixels"] = all.emitterCount;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            const std::string n = std::to_string(int(c.passes[i]));
            state.counters["rmseOff" + n] = all.rmseOff[i];
            state.counters["emitterShare" + n] = all.emitterShare[i];
        }
    }
    for (int n : {16, 64}) state.counters["gain" + std::to_string(n)] = cpuForRmse(base, at(c, n)) / cpuAt(c, n);
}

void BM_Noise(benchmark::State& state) {
    const int scene = int(state.range(0)), sampler = int(state.range(1)), ptSamples = int(state.range(2)),
              adaptivity = int(state.range(3)), threshold = int(state.range(4));
    for (auto _ : state) measure(scene, sampler, ptSamples, adaptivity, threshold);
    reportCurve(state, scene, ptSamples, measureAll(scene, sampler, ptSamples, adaptivity, threshold));
    for (int column = 0; column < 3; ++column) {
        const Rgb unit(column == 0 ? 1.0f : 0.0f, column == 1 ? 1.0f : 0.0f, column == 2 ? 1.0f : 0.0f);
        const WideRGB b = ColorOrMap::ALBEDO_SCALE * ColorOrMap::toWide(unit);
        const float rows[3] = {b.r, b.g, b.b};
        for (int row = 0; row < 3; ++row) state.counters["basis" + std::to_string(row) + std::to_string(column)] = rows[row];
    }
    const Reference& ref = reference(scene);
    const std::size_t n = std::size_t(W) * H;
    const std::pair<const char*, const double*> planes[] = {{"region", ref.image.data()},
                                                            {"red", ref.channels.data()},
                                                            {"green", ref.channels.data() + n},
                                                            {"blue", ref.channels.data() + 2 * n}};
    for (const auto& [name, img] : planes)
        for (int ry = 0; ry < REGIONS; ++ry) // from the top; the image's row 0 is its bottom
            for (int rx = 0; rx < REGIONS; ++rx) {
                double sum = 0.0;
                int count = 0;
                for (int y = H - (ry + 1) * H / REGIONS; y < H - ry * H / REGIONS; ++y)
                    for (int x = rx * W / REGIONS; x < (rx + 1) * W / REGIONS; ++x, ++count) sum += img[std::size_t(y) * W + x];
                state.counters[name + std::to_string(ry) + std::to_string(rx)] = sum / count;
            }
}

void BM_NoiseOneCall(benchmark::State& state) {
    const int scene = int(state.range(0)), sampler = int(state.range(1)), ptSamples = int(state.range(2)),
              adaptivity = int(state.range(3)), recalculateEvery = int(state.range(4));
    NoiseCurve all;
    for (auto _ : state) all = measureOneCall(scene, sampler, ptSamples, adaptivity, recalculateEvery);
    reportCurve(state, scene, ptSamples, all);
}

void BM_NoiseWork(benchmark::State& state) {
    const int scene = int(state.range(0)), ptSamples = int(state.range(1));
    constexpr int PASSES = 8;
    BoxRun run(THREADS, boxSettings(DEFAULT_SAMPLER, 1234, ptSamples), sceneMaker(scene));
    for (auto _ : state) run.addPasses(PASSES);
    state.counters["samples"] = double(run.stats.counter(STATS_SAMPLES));
    std::uint32_t digest = 2166136261u;
    for (const double v : run.image(true)) {
        const float f = float(v);
        unsigned char bytes[sizeof f];
        std::memcpy(bytes, &f, sizeof f);
        for (const unsigned char b : bytes) digest = (digest ^ b) * 16777619u;
    }
    state.counters["digest"] = double(digest);
}

BENCHMARK(BM_NoiseWork)
    ->ArgNames({"scene", "pt"})
    ->ArgsProduct({{0}, {1, 2, 4, 16}})
    ->ArgsProduct({{1}, {1, 16}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Noise)
    ->ArgNames({"scene", "sampler", "pt", "adapt", "thr"})
    ->ArgsProduct({{0}, {3}, {1, 2, 4, 8, 16}, {0}, {0}})
    ->ArgsProduct({{1}, {3}, {1, 2, 4, 16}, {0}, {0}})
    ->ArgsProduct({{0}, {3}, {1, 2}, {8}, {0}})
    ->ArgsProduct({{1}, {3}, {1}, {2}, {0}})
    ->ArgsProduct({{1}, {3}, {1, 2}, {8}, {0}})
    ->ArgsProduct({{0, 1}, {3}, {2, 4, 8}, {8}, {300}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_NoiseOneCall)
    ->ArgNames({"scene", "sampler", "pt", "adapt", "re"})
    ->ArgsProduct({{1}, {3}, {1}, {8}, {0, 1, 2, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
