// Benchmarks of the sky map "NuvelaSky" as renders use it: the shader's initialisation after an
// update (reached by the first lookup), and lookups per second from one and several threads
// once it is initialised (the lookups then only read an atomic flag).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MaxHost.h"
#include "common/HostShadeContext.h"
#include "SkyTex/SkyTex.h"

using namespace Nuvela;

namespace {

// A host lookup along a fixed view direction.
class ViewContext : public hosttest::PlainShadeContext {
public:
    ViewContext() {
        view = Point3(0.3f, 0.4f, 0.866f);
        uvw = Point3();
    }
};

SkyTex* sharedSky() {
    static SkyTex* sky = [] {
        auto* s = static_cast<SkyTex*>(skyTexClassDesc().Create(FALSE));
        Interval valid = FOREVER;
        s->Update(0, valid);
        ViewContext sc;
        s->EvalColor(sc);
        return s;
    }();
    return sky;
}

// Update, then the first lookup: the initialisation a render pays once per update.
void BM_SkyTexInitOnFirstLookup(benchmark::State& state) {
    auto* sky = static_cast<SkyTex*>(skyTexClassDesc().Create(FALSE));
    sky->paramBlock()->SetValue(SkyPb::skyModel, 0, static_cast<int>(state.range(0)));
    ViewContext sc;
    for (auto _ : state) {
        Interval valid = FOREVER;
        sky->Update(0, valid);
        benchmark::DoNotOptimize(sky->EvalColor(sc));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "Preetham" : state.range(0) == 1 ? "Sorla" : "Hosek-Wilkie");
    sky->DeleteThis();
}
BENCHMARK(BM_SkyTexInitOnFirstLookup)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Lookups of an initialised map (Hosek-Wilkie), from one and several threads at once.
void BM_SkyTexLookups(benchmark::State& state) {
    SkyTex* sky = sharedSky();
    ViewContext sc;
    const int n = 1024;
    std::vector<Point3> views(n);
    for (int i = 0; i < n; ++i) {
        const float z = 1.f - 2.f * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        const float r = std::sqrt(1.f - z * z);
        views[static_cast<size_t>(i)] = Point3(r * std::cos(2.4f * static_cast<float>(i)), r * std::sin(2.4f * static_cast<float>(i)), z);
    }
    for (auto _ : state) {
        float sum = 0.f;
        for (const Point3& v : views) {
            sc.view = v;
            sum += sky->EvalColor(sc).g;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SkyTexLookups)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();

} // namespace
