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

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;

namespace {

constexpr int W = 64, H = 64, THREADS = 2;
constexpr int REF_PASSES = 2048, REF_SAMPLER = 4, REF_PT_SAMPLES = 16;
constexpr int DEFAULT_SAMPLER = 3;
constexpr int STEPS[] = {4, 8, 16, 32, 64, 128, 256};

double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct BoxRun : Testing::DiffuseBoxSession {
    std::unique_ptr<ProgressiveRenderer> engine;

    BoxRun(int sampler, int depth, int ptSamples, int seed)
        : DiffuseBoxSession(W, H, THREADS, [&](SettingsStore& s) {
              s.set(SettingId::RANDOM_SAMPLER, sampler);
              s.set(SettingId::RANDOM_SEED, seed);
              s.set(SettingId::PATHTRACING_SAMPLES, ptSamples);
              if (depth == 0) s.set(SettingId::GI_PRIMARY_SOLVER, 0);
              if (depth == 1) s.set(SettingId::RAYCASTER_MAX_DEPTH, 1);
          }) {
        session->shading.precomputeGi();
        engine = std::make_unique<ProgressiveRenderer>(*session);
    }
    ~BoxRun() { engine.reset(); }

    void addPasses(int passes) {
        settings->set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        engine->render(RenderRegion{0, 0, W, H});
    }

    // Per pixel, the mean of r, g and b.
    std::vector<double> image() const {
        std::vector<double> out(std::size_t(W) * H);
        std::vector<Rgb> row(W);
        for (int y = 0; y < H; ++y) {
            const_cast<FrameBuffer&>(frameBuffer).readPixels(Pixel(0, y), W, -1, false, false, row.data(), nullptr);
            for (int x = 0; x < W; ++x) out[std::size_t(y) * W + x] = (row[x].r + row[x].g + row[x].b) / 3.0;
        }
        return out;
    }
};

struct Reference {
    std::vector<double> image;
    double variance = 0.0; // mean over pixels of the reference's own variance
};

const Reference& reference(int depth) {
    static std::map<int, Reference> cache;
    auto found = cache.find(depth);
    if (found != cache.end()) return found->second;
    Reference ref;
    const std::string path = std::string(NUVELA_BENCH_CACHE_DIR) + "/convergence-ref-" + std::to_string(depth) + "-" +
                             std::to_string(W) + "x" + std::to_string(H) + "-" + std::to_string(REF_SAMPLER) + "-" +
                             std::to_string(REF_PT_SAMPLES) + "-" + std::to_string(REF_PASSES) + ".bin";
    ref.image.resize(std::size_t(W) * H);
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        const bool ok = std::fread(ref.image.data(), sizeof(double), ref.image.size(), f) == ref.image.size() &&
                        std::fread(&ref.variance, sizeof(double), 1, f) == 1;
        std::fclose(f);
        if (ok) return cache.emplace(depth, std::move(ref)).first->second;
    }
    std::vector<double> half[2];
    for (int h = 0; h < 2; ++h) {
        BoxRun run(REF_SAMPLER, depth, REF_PT_SAMPLES, 777 + h);
        run.addPasses(REF_PASSES);
        half[h] = run.image();
    }
    double d2 = 0.0;
    for (std::size_t i = 0; i < ref.image.size(); ++i) {
        ref.image[i] = 0.5 * (half[0][i] + half[1][i]);
        const double d = half[0][i] - half[1][i];
        d2 += d * d;
    }
    // Var(a - b) = 2 v for halves of variance v; the mean of both has v / 2.
    ref.variance = d2 / double(ref.image.size()) / 4.0;
    const std::string temporary = path + ".tmp";
    if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
        const bool ok = std::fwrite(ref.image.data(), sizeof(double), ref.image.size(), f) == ref.image.size() &&
                        std::fwrite(&ref.variance, sizeof(double), 1, f) == 1;
        if (std::fclose(f) == 0 && ok) std::rename(temporary.c_str(), path.c_str());
        else std::remove(temporary.c_str());
    }
    return cache.emplace(depth, std::move(ref)).first->second;
}

struct Curve {
    std::vector<double> passes, rmse, cpu; // cumulative
    double slope = 0.0;
    double bias = 0.0; // mean signed difference at the last step
};

Curve measure(int sampler, int depth, int ptSamples) {
    static std::map<std::tuple<int, int, int>, Curve> cache;
    const auto key = std::make_tuple(sampler, depth, ptSamples);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    const Reference& ref = reference(depth);
    Curve c;
    BoxRun run(sampler, depth, ptSamples, 1234);
    int done = 0;
    double cpu = 0.0;
    for (int step : STEPS) {
        const double c0 = processSeconds();
        run.addPasses(step - done);
        cpu += processSeconds() - c0;
        done = step;
        const std::vector<double> img = run.image();
        double e2 = 0.0, e1 = 0.0;
        for (std::size_t i = 0; i < img.size(); ++i) {
            const double d = img[i] - ref.image[i];
            e2 += d * d;
            e1 += d;
        }
        const double mse = std::max(e2 / double(img.size()) - ref.variance, 1e-30);
        c.passes.push_back(step);
        c.rmse.push_back(std::sqrt(mse));
        c.cpu.push_back(cpu);
        c.bias = e1 / double(img.size());
    }
    // Least squares of log rmse over log passes.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(c.passes.size());
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
        const double x = std::log(c.passes[i]), y = std::log(c.rmse[i]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    c.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return cache.emplace(key, c).first->second;
}

double at(const Curve& c, double passes) {
    for (std::size_t i = 0; i < c.passes.size(); ++i)
        if (c.passes[i] == passes) return c.rmse[i];
    return 0.0;
}

// CPU seconds at which the curve reaches the target RMSE: log-log interpolation between the
// measured steps, the fitted slope beyond them.
double cpuForRmse(const Curve& c, double target) {
    const std::size_t last = c.rmse.size() - 1;
    auto along = [&](std::size_t i) {
        const double passes = c.passes[i] * std::pow(c.rmse[i] / target, -1.0 / c.slope);
        return c.cpu[i] * passes / c.passes[i];
    };
    if (target >= c.rmse[0]) return along(0);
    for (std::size_t i = 1; i <= last; ++i) {
        if (c.rmse[i] <= target) {
            const double t = std::log(c.rmse[i - 1] / target) / std::log(c.rmse[i - 1] / c.rmse[i]);
            return std::exp(std::log(c.cpu[i - 1]) + t * std::log(c.cpu[i] / c.cpu[i - 1]));
        }
    }
    return along(last);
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
            for (int sampler = 0; sampler < 9; ++sampler) b->Args({sampler, depth, pt});
}

BENCHMARK(BM_Convergence)->Apply(cases)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
