// The particle engines: samples/s and rays/s of the path-tracing engine, the light tracer and
// the six VCM modes, against the progressive engine (path-traced GI, one sample per bounce), on
// the material preview scene and on a closed diffuse box lit by a panel (also with an absorbing
// medium under the panel), at 1 and all worker threads (128 x 96 pixels, two passes per
// iteration). VCM reports how its time splits between
// tracing and rebuilding the merge tree. Point tree: build and k-nearest queries on 1M and 10M
// uniform points, on the calling thread and on a pool of 8.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "api/Logger.h"
#include "support/SilentLogger.h"
#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/LightTracerRenderer.h"
#include "components/renderers/PathtracingRenderer.h"
#include "components/renderers/PointTree.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "components/renderers/VcmRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "preview/MaterialPreviewScene.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/NativeMtl.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int W = 128, H = 96;
constexpr int PASSES = 2;

using Nuvela::Testing::SilentLogger;

// A cube of half size 6 seen from inside, Lambert walls of albedo 0.5 and a 8 x 8 panel
// emitting 6 under the ceiling.
Scene* diffuseBox(SettingsStore& settings) {
    auto* scene = new Scene();
    scene->setEnvironment(ColorOrMap(Rgb::BLACK));
    scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.0f, 0.0f, 5.0f, 1.0f)), AnimatedValue<Pos>(Pos(0, 0, 0, 1)),
                                 AnimatedValue<Dir>(Dir(0.0f, 1.0f, 0.0f)), AnimatedValue<float>(0.8f));
    auto* walls = static_cast<GeometryGroup*>(scene->createGeometryGroup());
    addCube(*walls, Pos(0, 0, 0, 1), 6.0f, 0);
    NativeMtlData wall;
    wall.diffuse = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    walls->createInstance(staticTransform(), 2, nullptr)->addMaterial(materialRecord(wall.createMaterial()));
    auto* panel = static_cast<GeometryGroup*>(scene->createGeometryGroup());
    addSquare(*panel, 4.0f, 0);
    NativeMtlData emitter;
    emitter.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
    emitter.emission.emission = ColorOrMap(Rgb(6.0f, 6.0f, 6.0f));
    const AffineTm tm(Matrix33::fromColumns(Dir(1, 0, 0), Dir(0, 0, 1), Dir(0, -1, 0)), Dir(0, 5.5f, 0));
    panel->createInstance(staticTransform(tm), 3, nullptr)->addMaterial(materialRecord(emitter.createMaterial()));
    settings.set(SettingId::RAYCASTER_MAX_DEPTH, 100);
    settings.set(SettingId::MAX_PT_SAMPLE_INTENSITY, 0.0f);
    return scene;
}

// The box with a clear absorbing slab (half its height) under
// the panel: every light path and the camera rays to the upper half cross a medium.
Scene* boxWithMedium(SettingsStore& settings) {
    Scene* scene = diffuseBox(settings);
    NativeMtlData clear;
    clear.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
    clear.opacity = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
    clear.attenuationColor = Rgb(0.5f, 0.5f, 0.5f);
    clear.attenuationDist = 3.0f;
    IMaterial* medium = clear.createMaterial();
    auto* slab = static_cast<GeometryGroup*>(scene->createGeometryGroup());
    addCube(*slab, Pos(0, 0, 0, 1), 1.0f, 0);
    const AffineTm place = AffineTm::translation(Dir(0.0f, 2.5f, 0.0f)) * AffineTm::scaling(Dir(5.9f, 3.0f, 5.9f));
    slab->createInstance(staticTransform(place), 4, nullptr)->addMaterial(materialRecord(medium));
    return scene;
}

struct Render {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<Scene> scene;
    FrameBuffer frameBuffer;
    SilentLogger logger;
    Stats stats;
    Scheduler scheduler;
    std::unique_ptr<RenderSession> session;

    // box: 0 the material preview scene, 1 the diffuse box, 2 the box with a medium.
    Render(int box, int renderer, int mode, int threads) : stats(workerThreadCount()), scheduler(workerThreadCount()) {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        settings->set(SettingId::IMAGE_WIDTH, W);
        settings->set(SettingId::IMAGE_HEIGHT, H);
        if (box) {
            scene.reset(box == 2 ? boxWithMedium(*settings) : diffuseBox(*settings));
        } else {
            MaterialPreviewParams params;
            params.materials = defaultPreviewMaterials();
            scene.reset(static_cast<Scene*>(createMaterialPreviewScene(params, *settings)));
        }
        settings->set(SettingId::RENDERER, renderer);
        settings->set(SettingId::VCM_MODE, mode);
        settings->set(SettingId::GI_PRIMARY_SOLVER, 1);
        settings->set(SettingId::GI_SECONDARY_SOLVER, 1);
        settings->set(SettingId::PATHTRACING_SAMPLES, 1);
        settings->set(SettingId::PROGRESSIVE_ADAPTIVITY, 0.0f);
        settings->set(SettingId::PROGRESSIVE_MAX_PASSES, PASSES);
        // VCM: one light path per pixel and iteration, so that a merging mode's first
        // iteration (which only collects light vertices) is not the whole render.
        settings->set(SettingId::GI_PHOTONS_EMITTED, renderer == 3 ? W * H : W * H * PASSES);
        settings->set(SettingId::NUM_THREADS, threads);
        settings->set(SettingId::LOW_THREAD_PRIORITY, false);
        frameBuffer.setup(*settings, nullptr, 0);
        session = std::make_unique<RenderSession>(scene.get(), settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        session->prepare();
        if (renderer == 2) {
            if (session->directLighting.solver) session->directLighting.solver->update();
            session->shading.precomputeGi();
        }
    }
    ~Render() {
        session.reset();
        scene.reset();
        PropertyDescriptor::clearRegistry();
    }
    std::uint64_t sum(int index) const {
        std::uint64_t n = 0;
        for (int b = 0; b < stats.blockCount(); ++b) n += stats.get(b, index);
        return n;
    }
};

double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// range(0): threads (0 = all); range(1): 0 preview scene, 1 diffuse box, 2 box with a medium;
// range(2): VCM mode.
void renderEngine(benchmark::State& state, int renderer) {
    const int threads = static_cast<int>(state.range(0));
    const int box = static_cast<int>(state.range(1));
    const int mode = static_cast<int>(state.range(2));
    Render r(box, renderer, mode, threads);
    std::unique_ptr<Abstract::Renderer> engine;
    VcmRenderer* vcm = nullptr;
    switch (renderer) {
    case 1: engine = std::make_unique<LightTracerRenderer>(*r.session); break;
    case 2: engine = std::make_unique<ProgressiveRenderer>(*r.session); break;
    case 3: engine.reset(vcm = new VcmRenderer(*r.session)); break;
    default: engine = std::make_unique<PathtracingRenderer>(*r.session); break;
    }
    const RenderRegion region{0, 0, W, H};
    const std::uint64_t samples0 = r.sum(STATS_SAMPLES), rays0 = r.sum(STATS_TOTAL_RAYS);
    double tracing = 0.0, tree = 0.0;
    const double cpu0 = processSeconds();
    for (auto _ : state) {
        engine->render(region);
        if (vcm) {
            tracing += vcm->tracingMs();
            tree += vcm->treeMs();
        }
    }
    const double cpu = processSeconds() - cpu0;
    const double samples = double(r.sum(STATS_SAMPLES) - samples0);
    // Per CPU-second of the whole process: on a shared machine the wall-time rates above
    // move with the load, these much less.
    state.counters["samples/cpu_s"] = samples / cpu;
    state.counters["rays/cpu_s"] = double(r.sum(STATS_TOTAL_RAYS) - rays0) / cpu;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["rays/s"] = benchmark::Counter(double(r.sum(STATS_TOTAL_RAYS) - rays0), benchmark::Counter::kIsRate);
    state.counters["ns/sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (vcm) {
        state.counters["trace ms"] = tracing / double(state.iterations());
        state.counters["tree ms"] = tree / double(state.iterations());
    }
}

void BM_Progressive(benchmark::State& s) { renderEngine(s, 2); }
void BM_Pathtracing(benchmark::State& s) { renderEngine(s, 4); }
void BM_LightTracer(benchmark::State& s) { renderEngine(s, 1); }
void BM_Vcm(benchmark::State& s) { renderEngine(s, 3); }

void engineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "box", "mode"});
    for (int box : {0, 1, 2})
        for (int threads : {1, 0}) b->Args({threads, box, 0});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}
void vcmArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "box", "mode"});
    for (int box : {0, 1})
        for (int threads : {1, 0})
            for (int mode = 0; mode <= 5; ++mode) b->Args({threads, box, mode});
    for (int threads : {1, 0}) b->Args({threads, 2, 4});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Progressive)->Apply(engineArgs);
BENCHMARK(BM_Pathtracing)->Apply(engineArgs);
BENCHMARK(BM_LightTracer)->Apply(engineArgs);
BENCHMARK(BM_Vcm)->Apply(vcmArgs);

// Point tree over n uniform points in the unit cube.
struct alignas(16) Point {
    float pad[8];
    float position[4];
    float more[4];
};

const std::vector<Point>& points(int n) {
    static std::vector<Point> cache;
    if (static_cast<int>(cache.size()) != n) {
        cache.assign(static_cast<size_t>(n), Point{});
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (Point& p : cache) {
            p.position[0] = u(rng);
            p.position[1] = u(rng);
            p.position[2] = u(rng);
        }
    }
    return cache;
}

// range(1): threads of the pool (1: the calling thread alone).
void BM_PointTreeBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const std::vector<Point>& p = points(n);
    PointTree tree;
    Scheduler pool;
    for (auto _ : state) tree.build(p.data(), p.data() + p.size(), PointTreeWorkers{&pool, threads, false});
    state.counters["points/s"] = benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(tree.memoryUsage()) / 1e6;
}

// Queries whose sphere holds about 2k points, capped at k.
void BM_PointTreeQuery(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int k = static_cast<int>(state.range(1));
    const std::vector<Point>& p = points(n);
    PointTree tree;
    tree.build(p.data(), p.data() + p.size());
    const float radius = std::cbrt(3.0f * 2.0f * static_cast<float>(k) / (4.0f * 3.14159265f * static_cast<float>(n)));
    std::vector<PointTreeResult> results(static_cast<size_t>(k));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.1f, 0.9f);
    std::int64_t found = 0;
    for (auto _ : state) {
        const Pos q(u(rng), u(rng), u(rng), 1.0f);
        found += tree.query(q, radius, results.data(), k);
    }
    state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_PointTreeBuild)
    ->Args({250000, 1})
    ->Args({250000, 8})
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Args({10000000, 1})
    ->Args({10000000, 8})
    ->ArgNames({"points", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointTreeQuery)->Args({1000000, 50})->Args({1000000, 1000})->Args({10000000, 50})->Args({10000000, 1000})->ArgNames({"points", "k"});

} // namespace
