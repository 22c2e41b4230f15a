// VCM mode 5 at its default merge settings (light paths 19 x the pixels per iteration, radius 2
// pixel footprints, alpha 0.666) on the closed diffuse box seen through a wide view (where a
// merge disc holds hundreds to thousands of light vertices), at equal time: the root mean square
// error per pixel against a long path-traced reference, and the mean relative error of the
// image, with every light vertex of the disc merged (limit 0) and with the merge capped at the
// nearest 1000 (the estimate before the cap was lifted); rmse_walls leaves out the pixels of the
// panel, whose noise dominates rmse. The reference's own noise is reported beside (ref_rmse:
// the error floor of the comparison).
//   NUVELA_VCM_SECONDS (default 12) the time per VCM render, NUVELA_REF_SECONDS (default 60)
//   the reference's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "components/renderers/VcmRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"
#include "support/DiffuseBox.h"
#include "support/SilentLogger.h"

using namespace Nuvela;
using Nuvela::Testing::DiffuseBox;

namespace {

constexpr int W = 64, H = 48;
constexpr float WIDE_VIEW = 2.2f;

int secondsFrom(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// One render of the box for `seconds`: renderer 2 (path tracing) or 3 (VCM mode 5, merges
// capped at mergeLimit, 0 for none). Answers the grey value per pixel.
std::vector<double> renderBox(int renderer, int seconds, int seed, int mergeLimit, std::uint64_t* samples) {
    PropertyDescriptor::registerBuiltins(false);
    auto settings = std::make_unique<SettingsStore>();
    DiffuseBox::configure(*settings, W, H);
    settings->set(SettingId::RENDERER, renderer);
    settings->set(SettingId::VCM_MODE, 5);
    settings->set(SettingId::GI_PHOTONS_EMITTED, 19 * W * H);
    settings->set(SettingId::PPM_INITIAL_RADIUS, 2.0f);
    settings->set(SettingId::PPM_ALPHA, 0.666f);
    settings->set(SettingId::RAYCASTER_MAX_DEPTH, 100);
    settings->set(SettingId::MAX_PT_SAMPLE_INTENSITY, 0.0f);
    settings->set(SettingId::PROGRESSIVE_ADAPTIVITY, 0.0f);
    settings->set(SettingId::PROGRESSIVE_MAX_PASSES, 0);
    settings->set(SettingId::PROGRESSIVE_TIME_LIMIT, seconds * 1000);
    settings->set(SettingId::RANDOM_SEED, seed);
    settings->set(SettingId::LOW_THREAD_PRIORITY, false);
    std::unique_ptr<Scene> scene = DiffuseBox::build();
    scene->getCamera().setLookAt(AnimatedValue<Pos>(DiffuseBox::eye()), AnimatedValue<Pos>(Pos(0.0f, 1.0f, 0.0f, 1.0f)),
                                 AnimatedValue<Dir>(Dir(0.0f, 0.0f, 1.0f, 0.0f)), AnimatedValue<float>(WIDE_VIEW));
    FrameBuffer frameBuffer;
    frameBuffer.setup(*settings, nullptr, 0);
    Testing::SilentLogger logger;
    Stats stats(workerThreadCount());
    Scheduler scheduler(workerThreadCount());
    std::vector<double> image;
    {
        RenderSession session(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats, &scheduler);
        session.prepare();
        if (session.directLighting.solver) session.directLighting.solver->update();
        const RenderRegion region{0, 0, W, H};
        if (renderer == 3) {
            VcmRenderer engine(session);
            engine.mergeLimit = mergeLimit;
            engine.render(region);
        } else {
            session.shading.precomputeGi();
            ProgressiveRenderer engine(session);
            engine.render(region);
        }
        std::vector<Rgb> row(W);
        for (int y = 0; y < H; ++y) {
            frameBuffer.readPixels(Pixel(0, y), W, -1, false, false, row.data(), nullptr);
            for (const Rgb& c : row) image.push_back((c.r + c.g + c.b) / 3.0);
        }
    }
    if (samples) {
        *samples = 0;
        for (int b = 0; b < stats.blockCount(); ++b) *samples += stats.get(b, STATS_SAMPLES);
    }
    scene.reset();
    PropertyDescriptor::clearRegistry();
    return image;
}

double rms(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s / static_cast<double>(a.size()));
}

// Over the pixels that see the walls (reference below 1; the panel is brighter than 3).
double rmsWalls(const std::vector<double>& a, const std::vector<double>& ref) {
    double s = 0.0;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (ref[i] < 1.0) {
            s += (a[i] - ref[i]) * (a[i] - ref[i]);
            ++n;
        }
    return n ? std::sqrt(s / n) : 0.0;
}

double mean(const std::vector<double>& a) {
    double s = 0.0;
    for (double v : a) s += v;
    return s / static_cast<double>(a.size());
}

// The path-traced reference: two halves of different seeds, their mean and its own noise.
struct Reference {
    std::vector<double> image;
    double noise = 0.0;
};
const Reference& reference() {
    static const Reference r = [] {
        const int half = secondsFrom("NUVELA_REF_SECONDS", 60) / 2;
        const std::vector<double> a = renderBox(2, half, 11, 0, nullptr), b = renderBox(2, half, 1011, 0, nullptr);
        Reference out;
        out.image = a;
        for (size_t i = 0; i < a.size(); ++i) out.image[i] = 0.5 * (a[i] + b[i]);
        out.noise = rms(a, b) / 2.0;
        return out;
    }();
    return r;
}

// range(0): the merge limit (0: every vertex in the disc; 1000: the former cap).
void BM_VcmEqualTime(benchmark::State& state) {
    const Reference& ref = reference();
    const int limit = static_cast<int>(state.range(0));
    const int seconds = secondsFrom("NUVELA_VCM_SECONDS", 12);
    double error = 0.0, walls = 0.0, bias = 0.0, samples = 0.0;
    int runs = 0;
    for (auto _ : state) {
        std::uint64_t n = 0;
        const std::vector<double> image = renderBox(3, seconds, 45 + runs, limit, &n);
        error += rms(image, ref.image);
        walls += rmsWalls(image, ref.image);
        bias += mean(image) / mean(ref.image) - 1.0;
        samples += static_cast<double>(n);
        ++runs;
    }
    state.counters["rmse"] = error / runs;
    state.counters["rmse_walls"] = walls / runs;
    state.counters["mean_err_%"] = 100.0 * bias / runs;
    state.counters["samples"] = samples / runs;
    state.counters["ref_rmse"] = ref.noise;
}

BENCHMARK(BM_VcmEqualTime)->ArgName("merge_limit")->Arg(1000)->Arg(0)->Iterations(2)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
