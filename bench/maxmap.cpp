// Host maps evaluated through the core's map interface (bridge built per sample) against the
// host map evaluated directly at a host shade context.
#include <benchmark/benchmark.h>

#include "MaxHost.h"
#include "maxplugin/BridgeFixtures.h"
#include "maxApi/MaxMap.h"
#include "maxApi/MaxShadeContext.h"

namespace {

using namespace Nuvela;

Texmap* checker() {
    static Texmap* map = [] {
        host::registerNativeClasses();
        Texmap* m = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
        Interval valid = FOREVER;
        m->Update(0, valid);
        return m;
    }();
    return map;
}

// A constant map: what is left is the cost of the bridge itself.
class Flat : public Texmap {
public:
    AColor EvalColor(::ShadeContext&) override { return AColor(0.5f, 0.5f, 0.5f, 1.f); }
};

void run(benchmark::State& state, Texmap* map, bool throughBridge) {
    RenderParams params;
    params.devWidth = params.devHeight = 512;
    params.textureFilter = 1;
    bridgetest::ScriptedPoint point;
    MaxMap wrapped(map, &params, 0, 1.f, 1.f);
    UvwContext direct;
    EvalCache cache;
    float u = 0.f;
    for (auto _ : state) {
        u += 0.001f;
        if (u > 1.f) u = 0.f;
        if (throughBridge) {
            point.position = Pos(u, 0.5f, 0.f);
            cache.reset();
            float alpha;
            benchmark::DoNotOptimize(wrapped.evalColor(point, &cache, alpha));
        } else {
            direct.uvw = Point3(u, 0.5f, 0.f);
            benchmark::DoNotOptimize(map->EvalColor(direct));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CheckerThroughMaxMap(benchmark::State& state) { run(state, checker(), true); }
void BM_CheckerDirect(benchmark::State& state) { run(state, checker(), false); }
void BM_FlatThroughMaxMap(benchmark::State& state) {
    static Flat flat;
    run(state, &flat, true);
}
void BM_FlatDirect(benchmark::State& state) {
    static Flat flat;
    run(state, &flat, false);
}

BENCHMARK(BM_CheckerThroughMaxMap)->Threads(1)->Threads(4);
BENCHMARK(BM_CheckerDirect)->Threads(1)->Threads(4);
BENCHMARK(BM_FlatThroughMaxMap)->Threads(1)->Threads(4);
BENCHMARK(BM_FlatDirect)->Threads(1)->Threads(4);

// Rasterising a map into the 1024 x 1024 image the core asks for.
void BM_RenderTo(benchmark::State& state) {
    RenderParams params;
    MaxMap wrapped(checker(), &params, 0, 1.f, 1.f);
    Nuvela::Bitmap<Rgb, 1> image;
    for (auto _ : state) wrapped.renderTo(image);
    state.SetItemsProcessed(state.iterations() * MaxMap::RASTER_SIZE * MaxMap::RASTER_SIZE);
}
BENCHMARK(BM_RenderTo)->Unit(benchmark::kMillisecond);

} // namespace
