// Cost of the primitive-light samplers: one sampleBatch of 64 samples per iteration, reported
// as time per sample; evalHit per call; direction samplers per direction.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "scene/IShadeContext.h"
#include "scene/lights/GoniometricEmission.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"
#include "scene/lights/SphereSamplers.h"
#include "scene/lights/TexturedTriangleEmission.h"
#include "scene/lights/TriangleSamplers.h"
#include "scene/materials/maps/Map.h"

using namespace Nuvela;

namespace {

// Must stay a power of two, because the loops below wrap their index with a mask of BATCH - 1.
constexpr int BATCH = 64;

// The edge cross product is (0, 0, -6), so the unit normal is (0, 0, -1) and the area 3. The
// normal points down towards the shading points of the benchmarks, which lie at z = -0.5, below
// the triangle's plane at z = 1.
TransformedTriangle makeTriangle() {
    TransformedTriangle t;
    t.frame = {Pos(0.0f, 0.0f, 1.0f), Dir(0.0f, 2.0f, 0.0f), Dir(3.0f, 0.0f, 0.0f)};
    const Dir m = cross(t.frame.edge1, t.frame.edge2);
    t.unitNormal = normalize(m);
    t.area = 0.5f * m.length();
    for (Dir& n : t.cornerNormals) n = t.unitNormal;
    t.mapStarts = IndexTriple{{0, 0, 0}};
    return t;
}

// A unit sphere centred at z = 4; the benchmarks' shading point is about 4.6 units from the
// centre, well outside it.
TransformedSphere makeSphere() {
    TransformedSphere s;
    s.centre.value = Pos(0.0f, 0.0f, 4.0f);
    s.radius.value = 1.0f;
    return s;
}

// A procedural pattern that needs no bitmap. Cells are a quarter unit wide and the parity of the
// two cell numbers picks the colour: (0.3, 0.1) gives 1 + 0, which is odd, so the bright value 4.
// The casts truncate towards zero, so the cells next to an axis join across it.
class CheckerMap : public Abstract::Map {
public:
    Rgb evalColor(const IShadeContext& ctx, EvalCache*, float& alpha) const override {
        const Pos p = ctx.getPosition();
        alpha = 1.0f;
        return (int(p.x * 4.0f) + int(p.y * 4.0f)) & 1 ? Rgb(4.0f, 4.0f, 4.0f) : Rgb(0.5f, 0.5f, 0.5f);
    }
    float evalMono(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return 1.0f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
};

// Static storage, because makeLight hands out its address in an emitter and the light is used
// after makeLight has returned.
const CheckerMap CHECKER;

// Deduces the sampler type and hides it behind the common Light pointer, so that the benchmarks
// can choose a light at run time.
template <class S>
std::unique_ptr<Abstract::Light> light(const S& shape) {
    return std::make_unique<PrimitiveLight<S, CosineDirSampler>>(shape, CosineDirSampler(), AnimatedValue<Pos>(), false);
}

// The case order must match NAMES, which is indexed with the same number; any value outside 0 to 3
// builds the textured triangle.
std::unique_ptr<Abstract::Light> makeLight(int kind) {
    const WideRGB c(1.0f, 1.0f, 1.0f, 0.0f);
    switch (kind) {
    case 0: return light(UniformAreaSampler<TransformedSphere>(makeSphere(), c));
    case 1: return light(ProjectionSphereSampler(makeSphere(), c));
    case 2: return light(UniformAreaSampler<TransformedTriangle>(makeTriangle(), c));
    case 3: return light(ReprojectTriangleSampler<TransformedTriangle>(makeTriangle(), c));
    default: {
        TexturedEmitter e;
        e.map = &CHECKER;
        TexturedRaster r;
        return light(TriangleTexSampler(makeTriangle(), e, r));
    }
    }
}

const char* const NAMES[] = {"sphere uniform", "sphere cone", "triangle uniform", "triangle reprojected", "triangle textured"};

// The random numbers are drawn once from a fixed seed, so every iteration repeats the same batch
// and the generator is not timed. The inverted rate divides the time by 64 per iteration: 640 ns
// for a batch reads as 10 ns per sample.
void BM_SampleBatch(benchmark::State& state) {
    auto l = makeLight(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    Vector2 random[BATCH];
    Pos points[BATCH];
    WideRGB values[BATCH];
    std::uint8_t flags[BATCH];
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (Vector2& v : random) v = Vector2(uni(rng), uni(rng));
    LightSampleBatch batch{0.5f, Pos(0.5f, 0.5f, -0.5f), Dir::UNIT_Z, 0, random, points, values, flags};
    for (auto _ : state) {
        l->sampleBatch(batch, BATCH);
        benchmark::DoNotOptimize(values);
        // Makes the compiler treat memory as observed, so that the stores into the output arrays
        // are not dropped.
        benchmark::ClobberMemory();
    }
    // Seconds per sample (printed with an SI prefix: "n" is ns).
    state.counters["per_sample"] =
        benchmark::Counter(double(BATCH), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SampleBatch)->DenseRange(0, 4);

// The points to evaluate come from one untimed sampleBatch of the same light, seen from the same
// viewer that evalHit receives.
void BM_EvalHit(benchmark::State& state) {
    auto l = makeLight(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    const Pos viewer(0.5f, 0.5f, -0.5f);
    Pos onLight[BATCH];
    WideRGB values[BATCH];
    Vector2 random[BATCH];
    std::uint8_t flags[BATCH];
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (Vector2& v : random) v = Vector2(uni(rng), uni(rng));
    LightSampleBatch batch{0.5f, viewer, Dir::UNIT_Z, 0, random, onLight, values, flags};
    l->sampleBatch(batch, BATCH);
    int i = 0;
    for (auto _ : state) {
        WideRGB out;
        l->evalHit(out, 0.5f, onLight[i], &viewer);
        benchmark::DoNotOptimize(out);
        // Cycles through the stored points: after 63, 64 & 63 gives 0.
        i = (i + 1) & (BATCH - 1);
    }
}
BENCHMARK(BM_EvalHit)->DenseRange(0, 4);

// Varies with height and jumps by one where x turns positive: straight up gives 1 + 3 = 4, and
// along +x gives 1 + 1 = 2.
class Bumpy : public Abstract::DirectionDistribution {
public:
    float eval(const Dir& d) const override { return 1.0f + 3.0f * d.z * d.z + (d.x > 0.0f ? 1.0f : 0.0f); }
    Pixel getResolution() const override { return Pixel(72, 90); }
    float getAverage() const override { return 1.0f; }
};

void BM_Direction(benchmark::State& state) {
    // Static, so that the repeated calls of this function for each argument and trial run build
    // the sampler once. The distribution must come first, since the sampler is constructed from
    // it.
    static const Bumpy bumpy;
    static const GonioSampler gonio(bumpy, AnimatedValue<AffineTm>(AffineTm::scaling(1.0f)));
    const CosineDirSampler cosine;
    const PowerCosSampler power(20.0f);
    const int kind = static_cast<int>(state.range(0));
    // Same order as the switch below: 0 to 2 sample a direction, 3 to 5 evaluate one.
    const char* labels[] = {"cosine sample", "power-cosine sample", "gonio sample", "cosine eval", "power-cosine eval", "gonio eval"};
    state.SetLabel(labels[kind]);
    Vector2 random[BATCH];
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (Vector2& v : random) v = Vector2(uni(rng), uni(rng));
    const Dir n = normalize(Dir(0.1f, 0.2f, 1.0f));
    Dir dirs[BATCH];
    // All three evaluation kinds read these cosine-sampled directions, so their figures compare
    // like with like.
    for (int i = 0; i < BATCH; ++i) cosine.sampleDirection(0.5f, random[i], n, dirs[i]);
    int i = 0;
    for (auto _ : state) {
        Dir w;
        WideRGB f;
        switch (kind) {
        case 0: f = cosine.sampleDirection(0.5f, random[i], n, w); break;
        case 1: f = power.sampleDirection(0.5f, random[i], n, w); break;
        case 2: f = gonio.sampleDirection(0.5f, random[i], n, w); break;
        case 3: f = cosine.evalDirection(0.5f, dirs[i], n); break;
        case 4: f = power.evalDirection(0.5f, dirs[i], n); break;
        default: f = gonio.evalDirection(0.5f, dirs[i], n); break;
        }
        benchmark::DoNotOptimize(f);
        benchmark::DoNotOptimize(w);
        i = (i + 1) & (BATCH - 1);
    }
}
BENCHMARK(BM_Direction)->DenseRange(0, 5);

} // namespace
