// Benchmarks of the sky map "NuvelaSky" as renders use it: the shader's initialisation after an
// update (reached by the first lookup), and lookups per second from one and several threads
// once it is initialised (the lookups then only read an atomic flag).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "MaxHost.h"
#include "SkyTex/SkyTex.h"

using namespace Nuvela;

namespace {

// A host lookup along a fixed view direction.
class ViewContext : public ShadeContext {
public:
    BOOL InMtlEditor() override { return FALSE; }
    int Antialias() override { return TRUE; }
    LightDesc* Light(int) override { return nullptr; }
    TimeValue CurTime() override { return 0; }
    INode* Node() override { return nullptr; }
    Point3 BarycentricCoords() override { return {}; }
    int FaceNumber() override { return 0; }
    Point3 Normal() override { return {0.f, 0.f, 1.f}; }
    void SetNormal(Point3) override {}
    Point3 GNormal() override { return {0.f, 0.f, 1.f}; }
    Point3 V() override { return view; }
    void SetView(Point3 p) override { view = p; }
    Point3 ReflectVector() override { return view; }
    Point3 RefractVector(float) override { return view; }
    Point3 CamPos() override { return {}; }
    Point3 P() override { return {}; }
    void DP(Point3& a, Point3& b) override { a = b = Point3(); }
    Point3 DP() override { return {}; }
    Point3 PObj() override { return {}; }
    Point3 DPObj() override { return {}; }
    Box3 ObjectBox() override { return {}; }
    Point3 PObjRelBox() override { return {}; }
    Point3 DPObjRelBox() override { return {}; }
    void ScreenUV(Point2& uv, Point2& duv) override { uv = duv = Point2(0.f, 0.f); }
    IPoint2 ScreenCoord() override { return {}; }
    Point3 UVW(int) override { return {}; }
    Point3 DUVW(int) override { return {}; }
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(); }
    void GetBGColor(Color& bg, Color& transp, BOOL) override { bg = transp = Color(0.f, 0.f, 0.f); }
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }
    Point3 view {0.3f, 0.4f, 0.866f};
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
