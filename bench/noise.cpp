// Noise against CPU time on the diffuse box at path depth 100 (progressive engine, one worker
// thread, 64 x 64 pixels, one BSDF and one light sample per hit), per random sampler:
// - Noise/<sampler>: renders 4, 8, ..., 256 passes in one session and after each measures the
//   RMSE of the mean-radiance image against a converged reference, relative to the reference's
//   mean, and the CPU seconds of the passes so far. Reports the fitted slope of log RMSE over
//   log samples, each step's relative RMSE ("rmse<N>") and CPU seconds ("cpu<N>"), and the CPU
//   that the default sampler (3) needs to reach this sampler's RMSE at 16 and 64 passes,
//   over this sampler's own ("gain16", "gain64": above 1, this sampler gives less noise per
//   second).
// - The reference: two independent renders of REF_PASSES passes with the default sampler
//   (other seeds, four threads), cached under the build tree (noise-ref-*.bin); its own
//   variance, from the difference of its two halves, is taken off every measured mean
//   squared error.
// bench/noise.sh puts these curves beside another path tracer's on the same box.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;

namespace {

constexpr int W = 64, H = 64, THREADS = 1, REF_THREADS = 4, DEPTH = 100;
constexpr int REF_PASSES = 4096, REF_SAMPLER = 3, DEFAULT_SAMPLER = 3;
constexpr int STEPS[] = {4, 8, 16, 32, 64, 128, 256};

double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct BoxRun : Testing::DiffuseBoxSession {
    std::unique_ptr<ProgressiveRenderer> engine;

    BoxRun(int sampler, int seed, int threads)
        : DiffuseBoxSession(W, H, threads, [&](SettingsStore& s) {
              s.set(SettingId::RANDOM_SAMPLER, sampler);
              s.set(SettingId::RANDOM_SEED, seed);
              s.set(SettingId::RAYCASTER_MAX_DEPTH, DEPTH);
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
    double mean = 0.0;
};

const Reference& reference() {
    static Reference ref;
    if (!ref.image.empty()) return ref;
    const std::string path = std::string(NUVELA_BENCH_CACHE_DIR) + "/noise-ref-" + std::to_string(DEPTH) + "-" +
                             std::to_string(W) + "x" + std::to_string(H) + "-" + std::to_string(REF_SAMPLER) + "-" +
                             std::to_string(REF_PASSES) + ".bin";
    ref.image.resize(std::size_t(W) * H);
    bool loaded = false;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        loaded = std::fread(ref.image.data(), sizeof(double), ref.image.size(), f) == ref.image.size() &&
                 std::fread(&ref.variance, sizeof(double), 1, f) == 1;
        std::fclose(f);
    }
    if (!loaded) {
        std::vector<double> half[2];
        for (int h = 0; h < 2; ++h) {
            BoxRun run(REF_SAMPLER, 777 + h, REF_THREADS);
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
    }
    for (double v : ref.image) ref.mean += v;
    ref.mean /= double(ref.image.size());
    return ref;
}

struct Curve {
    std::vector<double> passes, rmse, cpu; // relative RMSE, cumulative CPU seconds
    double slope = 0.0;
};

const Curve& measure(int sampler) {
    static std::map<int, Curve> cache;
    if (auto found = cache.find(sampler); found != cache.end()) return found->second;
    const Reference& ref = reference();
    Curve c;
    BoxRun run(sampler, 1234, THREADS);
    int done = 0;
    double cpu = 0.0;
    for (int step : STEPS) {
        const double c0 = processSeconds();
        run.addPasses(step - done);
        cpu += processSeconds() - c0;
        done = step;
        const std::vector<double> img = run.image();
        double e2 = 0.0;
        for (std::size_t i = 0; i < img.size(); ++i) e2 += (img[i] - ref.image[i]) * (img[i] - ref.image[i]);
        const double mse = std::max(e2 / double(img.size()) - ref.variance, 1e-30);
        c.passes.push_back(step);
        c.rmse.push_back(std::sqrt(mse) / ref.mean);
        c.cpu.push_back(cpu);
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(c.passes.size());
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
        const double x = std::log(c.passes[i]), y = std::log(c.rmse[i]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    c.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return cache.emplace(sampler, c).first->second;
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

double cpuAt(const Curve& c, double passes) {
    for (std::size_t i = 0; i < c.passes.size(); ++i)
        if (c.passes[i] == passes) return c.cpu[i];
    return 0.0;
}

void BM_Noise(benchmark::State& state) {
    const int sampler = int(state.range(0));
    const Curve* c = nullptr;
    for (auto _ : state) c = &measure(sampler);
    const Curve& base = measure(DEFAULT_SAMPLER);
    state.counters["slope"] = c->slope;
    state.counters["mean"] = reference().mean;
    for (std::size_t i = 0; i < c->passes.size(); ++i) {
        const std::string n = std::to_string(int(c->passes[i]));
        state.counters["rmse" + n] = c->rmse[i];
        state.counters["cpu" + n] = c->cpu[i];
    }
    for (int n : {16, 64})
        state.counters["gain" + std::to_string(n)] = cpuForRmse(base, at(*c, n)) / cpuAt(*c, n);
}

BENCHMARK(BM_Noise)->ArgName("sampler")->Arg(3)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
