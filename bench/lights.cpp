// Direct light at a shading point: DirectLightingCore::sampleDirect with the default grouping
// solver over 1, 16, 255 and 10k triangle lights (each its own instance, so its own group),
// a white diffuse point and 16 samples per point, without occluders. Time per iteration is the
// time per shading point.
// pathVertex: the path tracer's case, one light sample per new shading point from the grouping
// solver, over a square panel of two triangles in one instance (one group) seen from points
// below it. Time per iteration is the time per light sample.
// panelBatch: the same panel, 25 light samples per shading point in one batch (the path
// tracer's first vertex). Time per iteration is the time per shading point.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "components/directLighting/ChoiceSolver.h"
#include "lights/DirectLightingTestSupport.h"
#include "settings/SettingIds.h"
#include "scene/lights/EmissionDirSamplers.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

using TriangleLight = PrimitiveLight<ReprojectTriangleSampler<TransformedTriangle>, CosineDirSampler>;

struct BenchLights {
    TestSettings settings;
    LightingContext context;
    DirectLightingCore core;

    // count triangles, each its own instance; panel: one square panel of two triangles, one instance.
    explicit BenchLights(int count, bool panel = false) {
        settings.values[SettingId::LIGHT_SOLVER_LOCAL_FRAC] = PropertyValue(0.33f);
        settings.values[SettingId::LIGHT_SOLVER_GLOBAL_FRAC] = PropertyValue(0.33f);
        context.settings = &settings;
        context.sceneBoxMin = Pos(-10, -10, 0);
        context.sceneBoxMax = Pos(10, 10, 10);
        core.session = &context;
        core.samplesPerPoint = 16;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-10.0f, 10.0f);
        AnimatedValue<Pos> origin;
        for (int i = 0; i < count; ++i) {
            TransformedTriangle t;
            Pos p0(u(rng), u(rng), 5.0f + 0.25f * u(rng));
            t.frame = {p0, Dir(0.5f, 0.0f, 0.0f), Dir(0.0f, -0.5f, 0.0f)};
            if (panel) // corners (-1, -1, 5) .. (1, 1, 5), both triangles facing down
                t.frame = i == 0 ? TriangleFrame{Pos(-1, -1, 5), Dir(0, 2, 0), Dir(2, 2, 0)}
                                 : TriangleFrame{Pos(-1, -1, 5), Dir(2, 2, 0), Dir(2, 0, 0)};
            t.unitNormal = Dir(0, 0, -1);
            t.area = panel ? 2.0f : 0.125f;
            for (Dir& n : t.cornerNormals) n = t.unitNormal;
            t.mapStarts = {{-1, -1, -1}};
            auto* light = new TriangleLight(ReprojectTriangleSampler<TransformedTriangle>(t, WideRGB(4, 4, 4, 0)),
                                            CosineDirSampler(), origin, false);
            light->instance = reinterpret_cast<SceneInstance*>(static_cast<std::uintptr_t>(panel ? 1 : i + 1) * 64);
            core.lights.push({light, nullptr});
            core.totalPower += light->getPower();
        }
        core.solver = std::make_unique<GroupDirectSolver>(&context);
        core.solver->build(core.lights);
    }
};

// A cheap xorshift pixel sampler, so that the figure is the lighting code's.
class FastSampler : public Abstract::PixelSampler {
public:
    std::uint32_t x = 2463534242u;

    float next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
    }
    void get1D(int, int count, float* out) override {
        for (int i = 0; i < count; ++i) out[i] = next();
    }
    void get2D(int, int count, Vector2* out) override {
        for (int i = 0; i < count; ++i) out[i] = Vector2(next(), next());
    }
    void nextSample() override {}
};

void sampleDirect(benchmark::State& state) {
    BenchLights lights(static_cast<int>(state.range(0)));
    PointFixture p;
    FastSampler sampler;
    p.point.sampler = &sampler;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-8.0f, 8.0f);
    std::vector<Pos> points(1024);
    for (Pos& q : points) q = Pos(u(rng), u(rng), 0.0f);
    BsdfComponents direct = BsdfComponents::BLACK;
    WideRGB shadow = WideRGB::BLACK;
    std::size_t k = 0;
    for (auto _ : state) {
        p.point.position = points[k++ & 1023];
        p.estimates.count = 0; // a new shading point
        lights.core.sampleDirect(p.point, 25, direct, shadow);
    }
    benchmark::DoNotOptimize(direct);
    state.counters["samples/point"] = 16;
    state.counters["checksum"] = direct.diffuse.average();
}

// COUNT samples per point from a one-group panel: one is a path vertex's light sample, 25 a
// shading point's batch.
template <int COUNT>
void panelSamples(benchmark::State& state) {
    BenchLights lights(2, true);
    FastSampler sampler;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    std::vector<Pos> points(1024);
    for (Pos& q : points) q = Pos(u(rng), u(rng), 0.5f * u(rng), 1.0f);
    Vector2 random[COUNT];
    Pos samplePos[COUNT];
    WideRGB radiance[COUNT];
    std::uint8_t flags[COUNT];
    LightSampleBatch batch{0.5f, Pos::ZERO, Dir::UNIT_Z, 0, random, samplePos, radiance, flags};
    LightEstimates estimates;
    float checksum = 0.0f;
    std::size_t k = 0;
    for (auto _ : state) {
        batch.position = points[k++ & 1023];
        estimates.count = 0; // a new shading point
        sampler.get2D(0, COUNT, random);
        lights.core.solver->sampleBatch(batch, COUNT, estimates);
        checksum += radiance[COUNT - 1].a;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["checksum"] = checksum / static_cast<float>(state.iterations());
}

void pathVertex(benchmark::State& state) { panelSamples<1>(state); }
void panelBatch(benchmark::State& state) { panelSamples<25>(state); }

} // namespace

BENCHMARK(pathVertex)->Unit(benchmark::kNanosecond);
BENCHMARK(panelBatch)->Unit(benchmark::kNanosecond);
BENCHMARK(sampleDirect)->Arg(1)->Arg(16)->Arg(255)->Arg(10000)->Unit(benchmark::kNanosecond);
