// Direct light at a shading point: DirectLightingCore::sampleDirect with the default grouping
// solver over 1, 16, 255 and 10k triangle lights (each its own instance, so its own group),
// a white diffuse point and 16 samples per point, without occluders. Time per iteration is the
// time per shading point.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "components/directLighting/ChoiceSolver.h"
#include "lights/DirectLightingTestSupport.h"
#include "misc/SettingIds.h"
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

    explicit BenchLights(int count) {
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
            t.unitNormal = Dir(0, 0, -1);
            t.area = 0.125f;
            for (Dir& n : t.cornerNormals) n = t.unitNormal;
            t.mapStarts = {{-1, -1, -1}};
            auto* light = new TriangleLight(ReprojectTriangleSampler<TransformedTriangle>(t, WideRGB(4, 4, 4, 0)),
                                            CosineDirSampler(), origin, false);
            light->instance = reinterpret_cast<SceneInstance*>(static_cast<std::uintptr_t>(i + 1) * 64);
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

} // namespace

BENCHMARK(sampleDirect)->Arg(1)->Arg(16)->Arg(255)->Arg(10000)->Unit(benchmark::kNanosecond);
