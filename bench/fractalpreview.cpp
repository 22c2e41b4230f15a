// The volume fractal object's point-cloud preview: tracing the cloud of 1000 x pointPrevizCount
// chords (what a parameter change costs in the viewport), and redrawing from the cache.
#include <benchmark/benchmark.h>

#include "FractalObject/FractalObject.h"
#include "MaxHost.h"

using namespace Nuvela;

namespace {

void BM_PointCloudBuild(benchmark::State& state) {
    host::registerNativeClasses();
    auto* f = static_cast<FractalObject*>(fractalObjectClassDesc().Create(FALSE));
    Interval valid = FOREVER;
    VolumeFractalData d = f->getVolumeFractalData(0, valid);
    const int rays = static_cast<int>(state.range(0));
    int k = 0;
    for (auto _ : state) {
        // A new key every time: the cloud is traced again.
        d.boxF = 1.f + 1e-6f * static_cast<float>(++k);
        f->updatePointCache(d, rays);
        benchmark::DoNotOptimize(f->pointCache().size());
    }
    state.SetItemsProcessed(state.iterations() * rays);
    f->DeleteThis();
}
BENCHMARK(BM_PointCloudBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PointCloudRedraw(benchmark::State& state) {
    host::registerNativeClasses();
    auto* f = static_cast<FractalObject*>(fractalObjectClassDesc().Create(FALSE));
    f->GetParamBlock(0)->SetValue(fractalPrevizType, 0, FRACTAL_PREVIZ_POINTS);
    host::RecordingGraphicsWindow gw;
    for (auto _ : state) {
        gw.clear();
        f->drawPointCloud(0, nullptr, &gw);
    }
    state.counters["points"] = static_cast<double>(f->pointCache().size());
    f->DeleteThis();
}
BENCHMARK(BM_PointCloudRedraw)->Unit(benchmark::kMicrosecond);

} // namespace
