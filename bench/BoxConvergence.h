#pragma once
// Error against samples on the diffuse box or another box scene (progressive engine, 64 x 64
// pixels), shared by the convergence and noise benchmarks: the session that adds passes, the
// converged reference made of two independent halves (cached in a file), the RMSE curve over
// pass counts and its fitted slope.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "core/Stats.h"
#include "scene/Scene.h"
#include "settings/PropertyDescriptor.h"
#include "support/DiffuseBox.h"
#include "support/SilentLogger.h"
#include "threads/Scheduler.h"
#include "api/SettingsStore.h"

namespace Nuvela::BoxConvergence {

constexpr int W = 64, H = 64;
constexpr int STEPS[] = {4, 8, 16, 32, 64, 128, 256};

inline double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A session over the box that `makeScene` builds (the diffuse box unless given), with the box's
// settings and those `configure` sets, its GI precomputed.
struct BoxRun {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Scene> scene;
    FrameBuffer frameBuffer;
    Testing::SilentLogger logger;
    Stats stats;
    Scheduler scheduler;
    std::unique_ptr<RenderSession> session;
    std::unique_ptr<ProgressiveRenderer> engine;

    BoxRun(int threads, const std::function<void(SettingsStore&)>& configure,
           std::unique_ptr<Scene> (*makeScene)() = [] { return Testing::DiffuseBox::build(); })
        : stats(workerThreadCount()), scheduler(workerThreadCount()) {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        Testing::DiffuseBox::configure(*settings, W, H);
        settings->set(SettingId::NUM_THREADS, threads);
        settings->set(SettingId::LOW_THREAD_PRIORITY, false);
        if (configure) configure(*settings);
        scene = makeScene();
        frameBuffer.setup(*settings, nullptr, 0);
        session = std::make_unique<RenderSession>(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        session->prepare();
        if (session->directLighting.solver) session->directLighting.solver->update();
        session->shading.precomputeGi();
        engine = std::make_unique<ProgressiveRenderer>(*session);
    }
    BoxRun(const BoxRun&) = delete;
    BoxRun& operator=(const BoxRun&) = delete;
    ~BoxRun() {
        engine.reset();
        session.reset();
        scene.reset();
        PropertyDescriptor::clearRegistry();
    }

    void addPasses(int passes) {
        settings->set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        engine->render(RenderRegion{0, 0, W, H});
    }

    // Per pixel, the mean of r, g and b; with `channels`, then r, g and b each as an image of
    // their own.
    std::vector<double> image(bool channels = false) const {
        const std::size_t n = std::size_t(W) * H;
        std::vector<double> out(channels ? 4 * n : n);
        std::vector<Rgb> row(W);
        for (int y = 0; y < H; ++y) {
            const_cast<FrameBuffer&>(frameBuffer).readPixels(Pixel(0, y), W, -1, false, false, row.data(), nullptr);
            for (int x = 0; x < W; ++x) {
                const std::size_t i = std::size_t(y) * W + x;
                out[i] = (row[x].r + row[x].g + row[x].b) / 3.0;
                if (channels) out[n + i] = row[x].r, out[2 * n + i] = row[x].g, out[3 * n + i] = row[x].b;
            }
        }
        return out;
    }
};

struct Reference {
    std::vector<double> image; // grey
    std::vector<double> channels; // r, g and b images one after the other, if asked for
    double variance = 0.0; // mean over pixels of the reference's own variance
    double mean = 0.0;
};

// The mean over the first n pixels of the squared difference of images a and b; for two
// independent renders of variance v, 2 v.
inline double meanSquaredDifference(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
    double d2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = a[i] - b[i];
        d2 += d * d;
    }
    return d2 / double(n);
}

// The reference cached in `path`, else made of the two halves `renderHalf(0)` and
// `renderHalf(1)` and written there (through a temporary file). With `channels`, the halves
// are images of BoxRun::image(true) and the reference keeps their channels too; its variance
// is the grey image's.
inline Reference loadOrMakeReference(const std::string& path, const std::function<std::vector<double>(int)>& renderHalf,
                                     bool channels = false) {
    Reference ref;
    const std::size_t n = std::size_t(W) * H;
    std::vector<double> all(channels ? 4 * n : n);
    bool loaded = false;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        loaded = std::fread(all.data(), sizeof(double), all.size(), f) == all.size() &&
                 std::fread(&ref.variance, sizeof(double), 1, f) == 1;
        std::fclose(f);
    }
    if (!loaded) {
        const std::vector<double> half[2] = {renderHalf(0), renderHalf(1)};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = 0.5 * (half[0][i] + half[1][i]);
        // The halves have variance v; the mean of both has v / 2.
        ref.variance = meanSquaredDifference(half[0], half[1], n) / 4.0;
        const std::string temporary = path + ".tmp";
        if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
            const bool ok = std::fwrite(all.data(), sizeof(double), all.size(), f) == all.size() &&
                            std::fwrite(&ref.variance, sizeof(double), 1, f) == 1;
            if (std::fclose(f) == 0 && ok) std::rename(temporary.c_str(), path.c_str());
            else std::remove(temporary.c_str());
        }
    }
    ref.image.assign(all.begin(), all.begin() + std::ptrdiff_t(n));
    ref.channels.assign(all.begin() + std::ptrdiff_t(n), all.end());
    for (double v : ref.image) ref.mean += v;
    ref.mean /= double(ref.image.size());
    return ref;
}

struct Curve {
    std::vector<double> passes, rmse, cpu; // RMSE over `scale`, CPU seconds of the passes so far
    double slope = 0.0;
    double bias = 0.0; // mean signed difference at the last step
};

// Measures the RMSE of a run at each of STEPS passes against the reference (its own variance
// taken off), divided by `scale`; then fits the slope of log RMSE over log passes.
// renderTo(passes) brings a run to that many passes and answers it with the CPU seconds that
// its passes took. step, when given, sees each step's image and its summed squared error
// against the reference.
using StepHook = std::function<void(const std::vector<double>& image, double squaredError)>;
using RenderTo = std::function<std::pair<const BoxRun*, double>(int passes)>;
inline Curve measureSteps(const RenderTo& renderTo, const Reference& ref, double scale, const StepHook& step = {}) {
    Curve c;
    for (int passes : STEPS) {
        const auto [run, cpu] = renderTo(passes);
        const std::vector<double> img = run->image();
        double e2 = 0.0, e1 = 0.0;
        for (std::size_t i = 0; i < img.size(); ++i) {
            const double d = img[i] - ref.image[i];
            e2 += d * d;
            e1 += d;
        }
        const double mse = std::max(e2 / double(img.size()) - ref.variance, 1e-30);
        c.passes.push_back(passes);
        c.rmse.push_back(std::sqrt(mse) / scale);
        c.cpu.push_back(cpu);
        c.bias = e1 / double(img.size());
        if (step) step(img, e2);
    }
    // Least squares of log rmse over log passes.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(c.passes.size());
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
        const double x = std::log(c.passes[i]), y = std::log(c.rmse[i]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    c.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return c;
}

// The steps in one session, each a render call that adds the passes since the last step.
inline RenderTo inOneSession(BoxRun& run) {
    return [&run, done = 0, cpu = 0.0](int passes) mutable {
        const double c0 = processSeconds();
        run.addPasses(passes - done);
        cpu += processSeconds() - c0;
        done = passes;
        return std::pair<const BoxRun*, double>(&run, cpu);
    };
}

inline Curve measureCurve(BoxRun& run, const Reference& ref, double scale, const StepHook& step = {}) {
    return measureSteps(inOneSession(run), ref, scale, step);
}

// The RMSE (at) and the CPU seconds (cpuAt) at a measured pass count (0 for another count).
inline double valueAt(const Curve& c, const std::vector<double>& values, double passes) {
    for (std::size_t i = 0; i < c.passes.size(); ++i)
        if (c.passes[i] == passes) return values[i];
    return 0.0;
}
inline double at(const Curve& c, double passes) { return valueAt(c, c.rmse, passes); }
inline double cpuAt(const Curve& c, double passes) { return valueAt(c, c.cpu, passes); }

// CPU seconds at which the curve reaches the target RMSE: log-log interpolation between the
// measured steps, the fitted slope beyond them.
inline double cpuForRmse(const Curve& c, double target) {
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

} // namespace Nuvela::BoxConvergence
