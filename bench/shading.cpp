// Shading-point costs: context set-up per hit (copy, child), the mapping operations at a
// triangle hit, colour mapping, and ambient-occlusion rays in a closed box.
#include <benchmark/benchmark.h>

#include "shaders/Shaders.h"
#include "shading/ShadingFixture.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Times shading-context operations on one shared scene that is built on the first call and then
// kept for the rest of the process. Most benchmarks take a triangle hit from that scene before
// their timed loop, so only the copy, child set-up or mapping work is measured; the cast benchmark
// takes its hit inside the loop. Because the scene is shared, a benchmark that changes it has to
// put it back, as the colour-mapping one does. The ambient-occlusion benchmark builds a closed box
// of its own.
ShadingScene& fixture() {
    static ShadingScene* s = [] {
        auto* scene = new ShadingScene;
        scene->build();
        return scene;
    }();
    return *s;
}

// Copy of a path vertex with `estimates` valid light estimates (the copy is bounded by it).
void BM_ContextCopy(benchmark::State& state) {
    ShadeContext src = fixture().triangleHit();
    src.lightEstimates.count = static_cast<int>(state.range(0));
    for (int i = 0; i < src.lightEstimates.count; ++i) src.lightEstimates.sums[i] = static_cast<float>(i);
    ShadeContext dst;
    for (auto _ : state) {
        // Exposing the address of src makes the compiler assume its contents may have changed, so
        // the copy can't be hoisted out of the loop.
        benchmark::DoNotOptimize(&src);
        dst = src;
        benchmark::DoNotOptimize(&dst);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContextCopy)->Arg(0)->Arg(16)->Arg(255);

void BM_ContextSpawnChild(benchmark::State& state) {
    ShadeContext parent = fixture().triangleHit();
    for (auto _ : state) {
        // The child is declared inside the loop, so its construction is timed together with
        // spawnFrom.
        ShadeContext child;
        child.spawnFrom(parent, RAY_OTHER, 0.05f);
        benchmark::DoNotOptimize(&child);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContextSpawnChild);

// Closest hit, completion and BSDF-free set-up of a camera hit.
void BM_ContextCastAndComplete(benchmark::State& state) {
    ShadingScene& s = fixture();
    for (auto _ : state) {
        ShadeContext c = s.triangleHit();
        benchmark::DoNotOptimize(c.hit.primitive);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContextCastAndComplete);

void BM_MappingOperations(benchmark::State& state) {
    ShadeContext c = fixture().triangleHit();
    for (auto _ : state) {
        Pos uvw = c.getMapCoords(1);
        Matrix33 frame = c.getTangentFrame(0);
        Dir d = c.getUvwDerivative(0);
        benchmark::DoNotOptimize(uvw);
        benchmark::DoNotOptimize(frame);
        benchmark::DoNotOptimize(d);
    }
    // One item is all three lookups together, not a single lookup.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MappingOperations);

void BM_ColorMapping(benchmark::State& state) {
    ShadingScene& s = fixture();
    s.colorMapping = ColorMappingTransform::build(5000.0f, 0, 1.0f, 0.9f, 1.1f, 0.5f, 2.0f, 2.2f, 3.0f);
    ShadeContext c = s.triangleHit();
    Rgb colour(0.3f, 0.6f, 0.9f);
    for (auto _ : state) {
        Rgb mapped = c.applyColorMapping(colour);
        Rgb back = c.inverseColorMappingContrast(mapped);
        benchmark::DoNotOptimize(back);
    }
    // Each iteration counts as two items, the forward mapping and its inverse.
    state.SetItemsProcessed(state.iterations() * 2);
    // The fixture outlives this function, so without the reset later benchmarks would run with
    // this mapping.
    s.colorMapping = ColorMappingTransform::identity();
}
BENCHMARK(BM_ColorMapping);

// 50 occlusion rays per evaluation from inside a closed box of 12 triangles.
void BM_AmbientOcclusion(benchmark::State& state) {
    static ShadingScene* s = [] {
        auto* scene = new ShadingScene;
        auto* g = static_cast<GeometryGroup*>(scene->scene.createGeometryGroup());
        const float h = 3.0f;
        for (int axis = 0; axis < 3; ++axis)
            for (float side : {-h, h}) {
                // Fixes one coordinate at side and puts u and v on the next two axes in cyclic
                // order, then shifts the box. For axis 1 and side -3, corner(-3, -3) gives (8, -2,
                // -3); the whole box spans x 8 to 14, y -2 to 4 and z -3 to 3.
                auto corner = [&](float u, float v) {
                    float c[3];
                    c[axis] = side;
                    c[(axis + 1) % 3] = u;
                    c[(axis + 2) % 3] = v;
                    return Pos(c[0] + 11.0f, c[1] + 1.0f, c[2], 1.0f);
                };
                addTriangle(*g, corner(-h, -h), corner(h, -h), corner(h, h), 0);
                addTriangle(*g, corner(-h, -h), corner(h, h), corner(-h, h), 0);
            }
        g->createInstance(staticTransform(), 2, nullptr)->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
        scene->build();
        return scene;
    }();
    ShadeContext c = s->cast(Pos(10.5f, 0.5f, 1.0f, 1), Dir(0, 0, -1));
    AoShader ao;
    ao.falloff = static_cast<float>(state.range(0));
    double sum = 0.0;
    for (auto _ : state) sum += ao.eval(c, 100.0f);
    benchmark::DoNotOptimize(sum);
    state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * ao.samples,
                                                  benchmark::Counter::kIsRate);
    // Mean result per evaluation, reported so that a change in the computed value shows up beside
    // a change in speed.
    state.counters["occlusion"] = sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AmbientOcclusion)->Arg(1);

} // namespace
