// BSDF batches: ns per direction of sampleBatch(64) and evalBatch(64) for Lambert and every
// glossy lobe (diffuse + glossy reflection + glossy refraction), and ns per setup.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"

using namespace Nuvela;

namespace {

// Sizes the arrays and is the count passed to the batch calls; the "64" in the names registered by
// BSDF_BENCHES is plain text and has to be changed along with it.
constexpr int BATCH = 64;

// Diffuse, reflection and refraction are all non-black, and the same channels go to each BSDF
// type, so the timings compare like with like.
BsdfChannels makeChannels() {
    BsdfChannels ch;
    ch.diffuse = ColorOrMap(Rgb(0.4f, 0.3f, 0.2f));
    ch.reflect = ColorOrMap(Rgb(1.0f, 1.0f, 1.0f));
    ch.refract = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    ch.reflectGlossiness = ColorOrMap(Rgb(0.4f, 0.4f, 0.4f));
    ch.refractGlossiness = ColorOrMap(Rgb(0.6f, 0.6f, 0.6f));
    ch.anisotropy = ColorOrMap(Rgb(0.7f, 0.7f, 0.7f));
    ch.anisotropic = true;
    return ch;
}

// The ray runs against the normal (their dot product is negative), so the reversed direction the
// benchmarks use as wo lies on the normal's side of the surface.
BsdfShadingPoint makePoint() {
    BsdfShadingPoint p;
    p.normal = normalize(Dir(0.2f, 0.1f, 1.0f));
    p.geometricNormal = p.normal;
    p.rayDirection = normalize(Dir(0.5f, 0.2f, -1.0f));
    p.farIor = p.farFresnelIor = 1.5f;
    return p;
}

template <class B>
void sampleBench(benchmark::State& state) {
    BsdfChannels ch = makeChannels();
    B bsdf(&ch);
    BsdfShadingPoint p = makePoint();
    BsdfHitRecord rec;
    // Filling the record here keeps the setup cost out of the timed loop; setupBench measures that
    // cost by itself.
    bsdf.prepare(p, rec);
    Dir wo = -p.rayDirection;
    std::mt19937 rng(7);
    // The upper bound keeps the numbers below 1 even if float rounding returns the bound itself.
    std::uniform_real_distribution<float> uni(0.0f, 0.9999f);
    Vector2 xi[BATCH];
    for (auto& x : xi) x = Vector2(uni(rng), uni(rng));
    Dir dirs[BATCH];
    BsdfComponents values[BATCH];
    float pdfs[BATCH];
    const Abstract::Bsdf& b = bsdf;
    for (auto _ : state) {
        b.sampleBatch(rec, wo, nullptr, xi, BATCH, dirs, values, pdfs);
        // Nothing reads the results, so these two calls keep the compiler from dropping the batch
        // or its writes to memory.
        benchmark::DoNotOptimize(pdfs);
        benchmark::ClobberMemory();
    }
    // kIsRate divides the directions by the elapsed time and kInvert turns that into time per
    // direction: 1,000,000 iterations in 1.28 s are 64 million directions, 50 million per second,
    // shown as 20n.
    state.counters["ns/direction"] =
        benchmark::Counter(double(state.iterations()) * BATCH, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class B>
void evalBench(benchmark::State& state) {
    BsdfChannels ch = makeChannels();
    B bsdf(&ch);
    BsdfShadingPoint p = makePoint();
    BsdfHitRecord rec;
    bsdf.prepare(p, rec);
    Dir wo = -p.rayDirection;
    std::mt19937 rng(11);
    std::normal_distribution<float> g;
    Dir dirs[BATCH];
    // Normalised Gaussian triples are spread evenly over the whole sphere, so about half the
    // directions lie below the surface and the batch mixes reflection with transmission.
    for (auto& d : dirs) d = normalize(Dir(g(rng), g(rng), g(rng)));
    BsdfComponents values[BATCH];
    float pdfs[BATCH];
    const Abstract::Bsdf& b = bsdf;
    for (auto _ : state) {
        b.evalBatch(rec, wo, dirs, BATCH, values, pdfs);
        benchmark::DoNotOptimize(pdfs);
        benchmark::ClobberMemory();
    }
    state.counters["ns/direction"] =
        benchmark::Counter(double(state.iterations()) * BATCH, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is one setup, so the time column already gives the cost per setup and no counter
// is needed.
template <class B>
void setupBench(benchmark::State& state) {
    BsdfChannels ch = makeChannels();
    B bsdf(&ch);
    BsdfShadingPoint p = makePoint();
    BsdfHitRecord rec;
    const Abstract::Bsdf& b = bsdf;
    for (auto _ : state) {
        // The same record is used throughout, so the flag is cleared to let each prepare start
        // from a record not marked ready.
        rec.bsdfReady = false;
        b.prepare(p, rec);
        benchmark::DoNotOptimize(rec);
    }
}

// T is a single macro argument: a type with a comma between its template arguments would be split
// by the preprocessor and needs an alias. The last line ends in a semicolon, so uses take none.
#define BSDF_BENCHES(T)                             \
    BENCHMARK_TEMPLATE(sampleBench, T)->Name("sampleBatch64/" #T); \
    BENCHMARK_TEMPLATE(evalBench, T)->Name("evalBatch64/" #T);     \
    BENCHMARK_TEMPLATE(setupBench, T)->Name("setup/" #T);

BSDF_BENCHES(LambertBrdf)
BSDF_BENCHES(ModularBsdf<PhongLobe>)
BSDF_BENCHES(ModularBsdf<WardLobe>)
BSDF_BENCHES(ModularBsdf<FakeWardLobe>)
BSDF_BENCHES(ModularBsdf<AshikhminLobe>)
BSDF_BENCHES(ModularBsdf<IsoWardLobe>)
BSDF_BENCHES(ModularBsdf<FakeIsoWardLobe>)
BSDF_BENCHES(ModularBsdf<IsoAshikhminLobe>)

} // namespace
