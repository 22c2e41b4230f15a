// Camera samples through the shading integrator: a path-traced furnace and a stack of
// transparent layers.
#include <benchmark/benchmark.h>

#include "gi/GiFixture.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Camera rays into a unit-albedo Lambert sphere in a constant environment, traced through the
// integrator with the path-tracing estimator; argument: pathtracingSamples. Items: camera rays.
void BM_ShadeHitsFurnace(benchmark::State& state) {
    GiScene s(17u);
    s.addSphere(1.0f, Dir(0, 0, 0), new ShadedMaterial(1.0f, WideRGB::BLACK, 1.0f));
    s.environment = 1.0f;
    s.settings.set(SettingId::PATHTRACING_SAMPLES, static_cast<int>(state.range(0)));
    s.prepare();
    int i = 0;
    for (auto _ : state) {
        const float x = static_cast<float>(i % 16) * 0.08f - 0.6f, y = static_cast<float>((i / 16) % 16) * 0.08f - 0.6f;
        ++i;
        ShadeContext c = s.cameraRay(Pos(x, y, 5, 1), Dir(0, 0, -1));
        ShadeResult r = s.trace(c);
        benchmark::DoNotOptimize(r.direct.diffuse);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadeHitsFurnace)->Arg(1)->Arg(16);

// A camera ray through `layers` semi-transparent squares: multi-hit query, sorting, compositing
// and the shading of every hit (materials without BSDF). Items: camera rays.
void BM_ShadeHitsLayers(benchmark::State& state) {
    GiScene s;
    auto* layer = new ShadedMaterial(0.2f, WideRGB(1, 0, 0, 0));
    for (int k = 0; k < state.range(0); ++k) s.addSquare(4.0f, -0.1f * static_cast<float>(k), layer);
    s.environment = 1.0f;
    s.prepare();
    for (auto _ : state) {
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        ShadeResult r = s.trace(c);
        benchmark::DoNotOptimize(r.direct.diffuse);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShadeHitsLayers)->Arg(1)->Arg(8)->Arg(35);

} // namespace
