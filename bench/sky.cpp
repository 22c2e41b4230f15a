// Benchmarks of the sky shader: sky evaluations per second for each model (over the whole
// sphere of directions, a disc-free sun), the cost of init with the ground average, the sun
// colour and the 200 x 200 sun texture, and the two Hosek-Wilkie evaluations on their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "PrecompiledLibs/HosekSky/ArHosekSkyModel.h"
#include "shaders/SkyShader.h"

using namespace Nuvela;

namespace {

// Directions spread over the sphere (a Fibonacci lattice).
std::vector<Dir> sphereDirections(int n) {
    std::vector<Dir> d(n);
    const float golden = 2.3999632f;
    for (int i = 0; i < n; ++i) {
        // Takes the middle of n equal steps in z, which cover equal areas of the sphere. With n =
        // 4 this gives 0.75, 0.25, -0.25 and -0.75, so the poles are not hit and the square root
        // below gets a positive value.
        float z = 1.0f - 2.0f * (float(i) + 0.5f) / float(n);
        float r = std::sqrt(1.0f - z * z);
        d[i] = Dir(r * std::cos(golden * float(i)), r * std::sin(golden * float(i)), z);
    }
    return d;
}

Sun benchSun(bool separate) {
    Sun sun;
    // The components already give a vector of unit length: 0.25 + 0.09 + 0.66 = 1.
    sun.direction = Dir(0.5f, 0.3f, 0.8124038f);
    sun.color = Rgb(3e4f, 2.8e4f, 2.5e4f);
    sun.on = 1;
    sun.separateSampling = separate;
    return sun;
}

void BM_EvalSky(benchmark::State& state) {
    SkyParams params;
    params.skyModel = int(state.range(0));
    Sun sun = benchSun(false);
    SkyShader shader;
    shader.init(&params, &sun);
    std::vector<Dir> directions = sphereDirections(4096);
    for (auto _ : state) {
        // Summing makes every evaluation count towards a used result, while DoNotOptimize is
        // needed just once per sweep and adds little to the time.
        Rgb sum = Rgb::BLACK;
        for (const Dir& d : directions) sum += shader.evalSky(d);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(directions.size()));
    state.SetLabel(params.skyModel == 0 ? "Preetham" : params.skyModel == 1 ? "Sorla" : "Hosek-Wilkie");
}
BENCHMARK(BM_EvalSky)->Arg(0)->Arg(1)->Arg(2);

// init with affectGround: 2500 sky evaluations plus the model state.
void BM_Init(benchmark::State& state) {
    SkyParams params;
    params.skyModel = int(state.range(0));
    Sun sun = benchSun(true);
    SkyShader shader;
    // The same shader is initialised again on each pass, so its construction is left out of the
    // figure.
    for (auto _ : state) shader.init(&params, &sun);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Init)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_AvgSunColor(benchmark::State& state) {
    Sun sun = benchSun(true);
    SkyShader shader;
    // The initialisation runs once before the loop, so the time is that of avgSunColor alone.
    shader.init(nullptr, &sun);
    for (auto _ : state) benchmark::DoNotOptimize(shader.avgSunColor());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AvgSunColor)->Unit(benchmark::kMillisecond);

void BM_EvalSunTexture200(benchmark::State& state) {
    Sun sun = benchSun(true);
    // The size must match the 200 * 200 in the item count below, which reports 40,000 texels per
    // iteration; change both together.
    sun.texture.setSize(200, 200);
    SkyShader shader;
    shader.init(nullptr, &sun);
    for (auto _ : state) shader.evalSunTexture(sun.texture);
    state.SetItemsProcessed(state.iterations() * 200 * 200);
}
BENCHMARK(BM_EvalSunTexture200)->Unit(benchmark::kMillisecond);

void BM_HosekTristimulus(benchmark::State& state) {
    HosekSkyState sky;
    const float albedo[3] = {0.2f, 0.2f, 0.2f};
    initHosekTristimulus(sky, 2.5f, albedo, 0.6f);
    std::vector<Dir> directions = sphereDirections(4096);
    for (auto _ : state) {
        float sum = 0.0f;
        // The absolute values fold the whole sphere onto one range of arguments: the offset keeps
        // the first angle argument at 0.001 or above, and the second stays between 0 and 3. The
        // last argument is fixed, so one direction costs one call and counts as one item.
        for (const Dir& d : directions) sum += hosekTristimulusRadiance(sky, std::fabs(d.z) + 0.001f, std::fabs(d.x) * 3.0f, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(directions.size()));
}
BENCHMARK(BM_HosekTristimulus);

void BM_HosekSolarRadiance(benchmark::State& state) {
    HosekSkyState sun;
    initHosekSolar(sun, 2.5f);
    for (auto _ : state) {
        float sum = 0.0f;
        // Sweeps the wavelength from 320 to 720 in steps of 5, which makes 81 calls; the item
        // count below repeats that number.
        for (int k = 0; k < 81; ++k) sum += hosekSolarRadiance(sun, 320.0f + 5.0f * float(k), 0.7f, 0.001f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 81);
}
BENCHMARK(BM_HosekSolarRadiance);

} // namespace
