// Environment lights: raster-table build time (rasterising on the scheduler's workers plus the
// sampler's distribution) and the cost of one light sample, at resolutions 500, 1000, 2000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lights/EnviroTestSupport.h"
#include "threads/Scheduler.h"
#include "scene/Sun.h"
#include "scene/lights/SunLights.h"

using namespace Nuvela;
using namespace Nuvela::EnviroTest;

namespace {

// A smooth sky: brighter overhead, a bright glow around a sun direction, dim ground.
class SkyLikeMap : public CellMap {
public:
    // Depends on the ray direction alone. The two negations cancel, so up is the z of the ray
    // direction and c its cosine to toSun. Directions below the horizon return early and get no
    // glow.
    Rgb evalColor(const IShadeContext& context, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        const Dir w = -context.getRay().direction;
        const Dir toSun = normalize(Dir(0.3f, 0.4f, 0.6f));
        const float up = -w.z;
        if (up < 0.0f) return Rgb(0.1f, 0.09f, 0.08f);
        const float c = std::max(0.0f, -dot(w, toSun));
        // The power of 200 keeps the glow narrow: 5 degrees off the sun the cosine is 0.9962,
        // which gives about 0.47 and a glow near 14, while at 10 degrees it is down to about 1.4.
        const float glow = 30.0f * std::pow(c, 200.0f);
        return Rgb(0.3f + 0.2f * up + glow, 0.4f + 0.3f * up + glow, 0.7f + 0.3f * up + glow);
    }
};

// Constructed on the first call and then shared by every light built here, so the cases do not
// each set up their own.
Scheduler& scheduler() {
    static Scheduler instance;
    return instance;
}

// The setup receives bare pointers to the settings, the map and the scheduler. Callers own the
// first two and declare them before the light, so that they are destroyed after it.
template <class Sampler>
std::unique_ptr<EnviroLight<Sampler>> buildLight(int resolution, const Abstract::Map* map, EnviroSettings& settings) {
    settings.set(SettingId::LIGHTS_ENV_RESOLUTION, resolution);
    EnviroLightSetup setup;
    setup.settings = &settings;
    setup.scheduler = &scheduler();
    // The cast is needed because the map arrives as const, while ColorOrMap is given a non-const
    // pointer.
    setup.environment = ColorOrMap(Rgb::BLACK, const_cast<Abstract::Map*>(map));
    return std::make_unique<EnviroLight<Sampler>>(setup);
}

template <class Sampler>
void BM_EnviroBuild(benchmark::State& state) {
    SkyLikeMap map;
    EnviroSettings settings;
    for (auto _ : state) {
        // The light is destroyed at the end of each pass, so its release is timed along with its
        // construction.
        auto light = buildLight<Sampler>(static_cast<int>(state.range(0)), &map, settings);
        benchmark::DoNotOptimize(light->meanLuminance);
    }
    int rows, columns;
    // Fills rows and columns by reference. The texel count lets build times at different
    // resolutions be compared per texel.
    EnviroLightBase::tableSize(static_cast<int>(state.range(0)), rows, columns);
    state.counters["texels"] = static_cast<double>(rows) * columns;
}

// One batch of 64 light samples per iteration, from a pool of pre-drawn random pairs; the
// counter is the time per sample.
void drawLoop(benchmark::State& state, const Abstract::Light& light) {
    // Must stay a power of two and a multiple of 64, because the offset below wraps with a mask.
    constexpr int POOL = 1 << 16;
    std::vector<Vector2> random(POOL);
    // The fixed seed gives every light the same random pairs, so their times are comparable.
    MultiplyWithCarryRandom rng(7);
    for (auto& r : random) r = Vector2(floatFromBits(rng.next()), floatFromBits(rng.next()));
    std::vector<Pos> positions(64);
    std::vector<WideRGB> radiance(64);
    std::vector<std::uint8_t> flags(64);
    LightSampleBatch batch;
    batch.time = 0.5f;
    batch.position = Pos::ZERO;
    batch.normal = Dir::UNIT_Z;
    batch.node = 0;
    // The batch points into the three vectors above, which hold 64 entries each; a larger sample
    // count needs larger vectors.
    batch.samplePos = positions.data();
    batch.radiance = radiance.data();
    batch.flags = flags.data();
    int offset = 0;
    for (auto _ : state) {
        batch.random = random.data() + offset;
        // Steps through 1024 batches before repeating: 65472 + 64 = 65536, which the mask turns
        // into 0.
        offset = (offset + 64) & (POOL - 1);
        light.sampleBatch(batch, 64);
        benchmark::DoNotOptimize(radiance.data());
    }
    // The inverted rate is seconds per sample: 64 million samples in 0.64 s are 1e8 per second,
    // shown as 10 ns.
    state.counters["per_draw"] = benchmark::Counter(static_cast<double>(state.iterations()) * 64.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Sampler>
void BM_EnviroDraw(benchmark::State& state) {
    SkyLikeMap map;
    EnviroSettings settings;
    // Built ahead of the loop, so the table's cost stays out of the sample time.
    auto light = buildLight<Sampler>(static_cast<int>(state.range(0)), &map, settings);
    drawLoop(state, *light);
}

void BM_UniformDraw(benchmark::State& state) {
    EnviroLightSetup setup;
    setup.environment = ColorOrMap(Rgb(0.5f, 0.6f, 0.7f));
    EnviroLight<UniformSampler> light(setup);
    drawLoop(state, light);
}

void BM_SunDraw(benchmark::State& state) {
    Sun sun;
    sun.on = true;
    sun.color = Rgb(5.0f, 5.0f, 5.0f);
    sun.direction = normalize(Dir(0.3f, 0.4f, 0.6f));
    sun.textured = state.range(0) != 0;
    if (sun.textured) {
        sun.texture.setSize(64, 64);
        for (int i = 0; i < 64; ++i)
            for (int j = 0; j < 64; ++j) {
                // Maps texel centres to the square from -1 to 1: index 0 gives -0.984 and index 63
                // gives 0.984.
                const float x = (i + 0.5f) / 32.0f - 1.0f, y = (j + 0.5f) / 32.0f - 1.0f;
                const float d = x * x + y * y;
                // A disc that darkens from (5, 4.8, 4.5) at the centre to (3, 2.8, 2) at the rim,
                // with black corners.
                sun.texture(i, j) = d <= 1.0f ? Rgb(5.0f - 2.0f * d, 4.8f - 2.0f * d, 4.5f - 2.5f * d) : Rgb::BLACK;
            }
    }
    EnviroLightSetup setup;
    setup.sun = &sun;
    std::unique_ptr<Abstract::EnviroLight> light(createSunLight(setup));
    drawLoop(state, *light);
}

} // namespace

BENCHMARK(BM_EnviroBuild<FastSampler>)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnviroBuild<PreciseSampler>)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnviroBuild<FastCompensatedSampler>)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnviroDraw<FastSampler>)->Arg(500)->Arg(1000)->Arg(2000);
BENCHMARK(BM_EnviroDraw<PreciseSampler>)->Arg(500)->Arg(1000)->Arg(2000);
BENCHMARK(BM_EnviroDraw<FastCompensatedSampler>)->Arg(500)->Arg(1000)->Arg(2000);
BENCHMARK(BM_UniformDraw);
BENCHMARK(BM_SunDraw)->Arg(0)->Arg(1);
