// The utility plug-in's maps evaluated through the renderer's map bridge (MaxMap over a
// scripted core point, bridge built per sample), against the same map written directly in the
// core where one exists: a constant colour for the solid map, the core's ray-switch map, and
// the core shaders the wire and occlusion maps call. The scripted point is no ray hit, so the
// wire and occlusion figures are the bridge's and the map's own cost without ray tracing.
#include <benchmark/benchmark.h>

#include "Maps/AoTex.h"
#include "Maps/CompositeTex.h"
#include "Maps/DevMaps.h"
#include "Maps/FractalTex.h"
#include "Maps/MapsPb.h"
#include "Maps/NormalRaySwitchTex.h"
#include "Maps/WireSolidTex.h"
#include "MaxHost.h"
#include "maxApi/MaxMap.h"
#include "maxApi/MaxShadeContext.h"
#include "maxplugin/BridgeFixtures.h"
#include "shaders/Shaders.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace {

using namespace Nuvela;

// A map answering a colour that varies with the point, as a bitmap would.
class Ramp : public Texmap {
public:
    BOOL AutoDelete() override { return FALSE; }
    AColor EvalColor(::ShadeContext& sc) override {
        const Point3 p = sc.P();
        return AColor(p.x, 0.5f, 1.f - p.x, 1.f);
    }
};

Ramp& ramp() {
    static Ramp r;
    return r;
}

template <class T>
T* made(ClassDescCommon& cd, void (*setup)(T&)) {
    host::registerNativeClasses();
    auto* map = static_cast<T*>(cd.Create(FALSE));
    setup(*map);
    Interval valid = FOREVER;
    map->Update(0, valid);
    return map;
}

Texmap* solid() {
    static Texmap* m = made<SolidTex>(solidTexClassDesc(), [](SolidTex&) {});
    return m;
}
Texmap* wire() {
    static Texmap* m = made<WireTex>(wireTexClassDesc(), [](WireTex&) {});
    return m;
}
Texmap* mix() {
    static Texmap* m = made<MixTex>(mixTexClassDesc(), [](MixTex& t) {
        t.paramBlock()->SetValue(MixTexPb::mixOperation, 0, 10);
        t.paramBlock()->SetValue(MixTexPb::mixAmount, 0, 0.5f);
        t.SetSubTexmap(0, &ramp());
    });
    return m;
}
Texmap* output() {
    static Texmap* m = made<OutputTex>(outputTexClassDesc(), [](OutputTex& t) {
        t.SetSubTexmap(0, &ramp());
        t.paramBlock()->SetValue(OutputTexPb::affectedByColorMapping, 0, 0);
    });
    return m;
}
Texmap* frontBack() {
    static Texmap* m = made<FrontBackTex>(frontBackTexClassDesc(), [](FrontBackTex&) {});
    return m;
}
Texmap* normal() {
    static Texmap* m = made<NormalTex>(normalTexClassDesc(), [](NormalTex& t) { t.SetSubTexmap(0, &ramp()); });
    return m;
}
Texmap* raySwitch() {
    static Texmap* m = made<RaySwitchTex>(raySwitchTexClassDesc(), [](RaySwitchTex& t) {
        t.paramBlock()->SetValue(RaySwitchTexPb::reflectColor, 0, Color(1.f, 0.f, 0.f));
    });
    return m;
}
Texmap* ao() {
    static Texmap* m = made<AoTex>(aoTexClassDesc(), [](AoTex&) {});
    return m;
}
Texmap* viz() {
    static Texmap* m = made<VizTex>(vizTexClassDesc(), [](VizTex& t) { t.paramBlock()->SetValue(VizTexPb::mode, 0, 4); });
    return m;
}
Texmap* colorMapper() {
    static Texmap* m = made<ColorMapperTex>(colorMapperTexClassDesc(), [](ColorMapperTex& t) {
        t.SetSubTexmap(0, &ramp());
        t.appendPoint(0.5f, Color(1.f, 0.f, 0.f), 0);
    });
    return m;
}
Texmap* fractal() {
    static Texmap* m = made<FractalTex>(fractalTexClassDesc(), [](FractalTex&) {});
    return m;
}

// Through the bridge: the core point moves along x in [0, 1).
void throughMaxMap(benchmark::State& state, Texmap* (*map)(), bool bump = false) {
    RenderParams params;
    params.devWidth = params.devHeight = 512;
    bridgetest::ScriptedPoint point;
    MaxMap wrapped(map(), &params, 0, 1.f, 1.f);
    EvalCache cache;
    float u = 0.f;
    for (auto _ : state) {
        u += 0.0007f;
        if (u >= 1.f) u = 0.f;
        point.position = Pos(u, 0.5f, 0.f);
        cache.reset();
        float alpha;
        if (bump) {
            benchmark::DoNotOptimize(wrapped.evalBump(point, &cache));
        } else {
            benchmark::DoNotOptimize(wrapped.evalColor(point, &cache, alpha));
        }
    }
    state.SetItemsProcessed(state.iterations());
}

#define MAP_BENCH(name, fn, ...)                                                                                     \
    void BM_##name##ThroughMaxMap(benchmark::State& state) { throughMaxMap(state, fn, ##__VA_ARGS__); }             \
    BENCHMARK(BM_##name##ThroughMaxMap)

MAP_BENCH(Solid, solid);
MAP_BENCH(Wire, wire);
MAP_BENCH(Mix, mix);
MAP_BENCH(Output, output);
MAP_BENCH(FrontBack, frontBack);
MAP_BENCH(NormalBump, normal, true);
MAP_BENCH(RaySwitch, raySwitch);
MAP_BENCH(Ao, ao);
MAP_BENCH(Viz, viz);
MAP_BENCH(ColorMapper, colorMapper);
MAP_BENCH(Fractal, fractal);

// ---- the core's own forms ------------------------------------------------------------------

void BM_SolidCoreConstant(benchmark::State& state) {
    const ColorOrMap constant(Rgb(1.f, 1.f, 1.f));
    bridgetest::ScriptedPoint point;
    for (auto _ : state) benchmark::DoNotOptimize(constant.readAlbedo(point, nullptr));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolidCoreConstant);

void BM_RaySwitchCore(benchmark::State& state) {
    RaySwitcherMap core(ColorOrMap(Rgb(0.f, 0.f, 0.f)));
    core.addOverride(ColorOrMap(Rgb(1.f, 0.f, 0.f)), RAY_REFLECT);
    bridgetest::ScriptedPoint point;
    for (auto _ : state) {
        float alpha;
        benchmark::DoNotOptimize(core.evalColor(point, nullptr, alpha));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RaySwitchCore);

void BM_WireCoreShader(benchmark::State& state) {
    WireShader shader;
    bridgetest::ScriptedPoint point;
    for (auto _ : state) benchmark::DoNotOptimize(shader.eval(point));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WireCoreShader);

void BM_AoCoreShader(benchmark::State& state) {
    AoShader shader;
    bridgetest::ScriptedPoint point;
    for (auto _ : state) benchmark::DoNotOptimize(shader.eval(point, 100.f));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AoCoreShader);

// The fractal value alone (no coordinate generator, no bridge), at the default 100 iterations.
void BM_FractalValue(benchmark::State& state) {
    FractalParams params;
    params.type = static_cast<int>(state.range(0));
    float u = 0.f, x = 0.f;
    for (auto _ : state) {
        u += 0.0007f;
        if (u >= 1.f) u = 0.f;
        fractalValue(params, u, 0.52f, x);
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FractalValue)->Arg(0)->Arg(1)->Arg(2);

} // namespace
