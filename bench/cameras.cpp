// Camera ray generation per aperture kind, still and with two keys, and the light-tracing
// queries. Figures: camera rays (or queries) per second. Samples are prepared once; the timed
// loop only calls the camera, which allocates nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "scene/cameras/CameraFactory.h"
#include "math/Constants.h"
#include "sampling/Random.h"
#include "scene/CameraParams.h"

using namespace Nuvela;

namespace {

constexpr int BATCH = 256;
// Film samples are scaled by this size, and REGION covers the same full image, so the two have to
// change together.
constexpr Pixel IMAGE{1920, 1080};
constexpr ImageRegion REGION{0, 0, 1920, 1080};

// The order matters: description() turns on depth of field from CIRCLE upwards and bokeh from
// BLADES upwards, so a new kind has to be placed accordingly.
enum Kind { ORTHO, PINHOLE, CIRCLE, BLADES, PICTURE };

// Builds a camera at the origin looking along +y with z up. PINHOLE gets neither depth of field
// nor bokeh, CIRCLE only depth of field, BLADES both, and PICTURE both plus an aperture image.
CameraParams description(Kind kind, bool animated) {
    CameraParams d;
    d.projection = kind == ORTHO ? CameraParams::PROJECTION_ORTHOGRAPHIC : CameraParams::PROJECTION_PERSPECTIVE;
    d.origin.value = Pos(0.0f, 0.0f, 0.0f, 1.0f);
    d.target.value = Pos(0.0f, 1.0f, 0.0f, 1.0f);
    d.xVect.value = Dir(1.0f, 0.0f, 0.0f);
    d.yVect.value = Dir(0.0f, 0.0f, 1.0f);
    d.orthoUp.value = Dir(0.0f, 0.0f, 1.0f);
    d.orthoWidth.value = 10.0f;
    d.fov.value = HALF_PI;
    d.dofEnabled = kind >= CIRCLE;
    d.bokehEnabled = kind >= BLADES;
    d.exposureEnabled = true;
    if (kind == PICTURE) {
        // A soft-edged disc on black, 64 x 64.
        d.bokehImage.setSize(64, 64);
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 64; ++y) {
                // Pixel centres run from 0 to 63, so 31.5 is the middle. The value stays at 1 up
                // to r = 0.875 (28 pixels out), then falls linearly to 0 at r = 1 (32 pixels); the
                // corners, about 44.5 pixels out, are clamped to black.
                float r = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
                float v = std::fmin(1.0f, std::fmax(0.0f, (1.0f - r) * 8.0f));
                d.bokehImage.setPixel(x, y, Rgb(v, v * 0.9f, v * 0.8f));
            }
    }
    if (animated) {
        // The first key repeats the still camera. The second moves the origin and also turns the
        // view, from (0, 1, 0) to (0.2, 1, 0), so both position and direction change over time.
        const Pos origins[2] = {Pos(0.0f, 0.0f, 0.0f, 1.0f), Pos(1.0f, 0.0f, 0.2f, 1.0f)};
        const Pos targets[2] = {Pos(0.0f, 1.0f, 0.0f, 1.0f), Pos(1.2f, 1.0f, 0.2f, 1.0f)};
        d.origin.setKeys(origins, 2);
        d.target.setKeys(targets, 2);
    }
    return d;
}

// Input shared by the benchmarks: the fixed seed gives every camera kind the same times, film
// positions and lens positions. Film positions are in pixels, while times and lens positions stay
// as floatFromBits returns them.
struct Samples {
    std::vector<float> times;
    std::vector<Vector2> film, lens;
    Samples() : times(BATCH), film(BATCH), lens(BATCH) {
        MultiplyWithCarryRandom random(42);
        for (int i = 0; i < BATCH; ++i) {
            times[i] = floatFromBits(random.next());
            film[i] = Vector2(floatFromBits(random.next()) * IMAGE.x, floatFromBits(random.next()) * IMAGE.y);
            lens[i] = Vector2(floatFromBits(random.next()), floatFromBits(random.next()));
        }
    }
};

// Times one call for the whole batch. The camera, samples and output vectors are made before the
// loop, and each iteration counts as BATCH items, so the rate is in rays.
void BM_generateRays(benchmark::State& state, Kind kind, bool animated) {
    std::unique_ptr<Abstract::Camera> camera(createCamera(IMAGE, REGION, description(kind, animated), false, nullptr));
    Samples s;
    std::vector<WideRGB> weights(BATCH);
    std::vector<RaySpan> rays(BATCH);
    for (auto _ : state) {
        camera->generateRays(s.times.data(), s.film.data(), s.lens.data(), BATCH, weights.data(), rays.data());
        benchmark::DoNotOptimize(rays.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// One ray per call, as most engines ask.
void BM_generateRaySingle(benchmark::State& state, Kind kind) {
    std::unique_ptr<Abstract::Camera> camera(createCamera(IMAGE, REGION, description(kind, false), false, nullptr));
    Samples s;
    WideRGB weight;
    RaySpan ray;
    for (auto _ : state) {
        // An iteration still makes BATCH rays, so items per second compare directly with
        // BM_generateRays and the difference shows what single calls cost. Each ray overwrites the
        // last, hence the DoNotOptimize inside this loop.
        for (int i = 0; i < BATCH; ++i) {
            camera->generateRays(&s.times[i], &s.film[i], &s.lens[i], 1, &weight, &ray);
            benchmark::DoNotOptimize(ray);
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

// Times the light-tracing query from a scene point to the camera. The camera is built without
// keys, so one fixed time of 0.5 serves for every point.
void BM_evalImportance(benchmark::State& state, Kind kind) {
    std::unique_ptr<Abstract::Camera> camera(createCamera(IMAGE, REGION, description(kind, false), false, nullptr));
    Samples s;
    std::vector<Pos> points(BATCH);
    // Film x from 0 to 1920 becomes -9.6 to 9.6 and film y from 0 to 1080 becomes -5.4 to 5.4, at
    // depths starting from 5 in front of the camera. A near point such as x = 9.6 at depth 5 is
    // about 62 degrees off the axis, so the queries can include points outside the view.
    for (int i = 0; i < BATCH; ++i)
        points[i] = Pos(s.film[i].x / 100.0f - 9.6f, 5.0f + s.times[i] * 50.0f, s.film[i].y / 100.0f - 5.4f, 1.0f);
    CameraEndPoint end;
    Vector2 film;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) {
            WideRGB importance = camera->evalImportance(0.5f, points[i], s.lens[i], end, film);
            benchmark::DoNotOptimize(importance);
        }
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
}

} // namespace

// The second argument becomes the name suffix, as in BM_generateRays/orthographic, and the rest
// are passed to the function. Each kind appears again as _keyed with animation on, so a pair shows
// the cost of interpolating the keys.
BENCHMARK_CAPTURE(BM_generateRays, orthographic, ORTHO, false);
BENCHMARK_CAPTURE(BM_generateRays, pinhole, PINHOLE, false);
BENCHMARK_CAPTURE(BM_generateRays, circle, CIRCLE, false);
BENCHMARK_CAPTURE(BM_generateRays, blades, BLADES, false);
BENCHMARK_CAPTURE(BM_generateRays, picture, PICTURE, false);
BENCHMARK_CAPTURE(BM_generateRays, orthographic_keyed, ORTHO, true);
BENCHMARK_CAPTURE(BM_generateRays, pinhole_keyed, PINHOLE, true);
BENCHMARK_CAPTURE(BM_generateRays, circle_keyed, CIRCLE, true);
BENCHMARK_CAPTURE(BM_generateRays, blades_keyed, BLADES, true);
BENCHMARK_CAPTURE(BM_generateRays, picture_keyed, PICTURE, true);
BENCHMARK_CAPTURE(BM_generateRaySingle, pinhole, PINHOLE);
BENCHMARK_CAPTURE(BM_generateRaySingle, circle, CIRCLE);
BENCHMARK_CAPTURE(BM_evalImportance, pinhole, PINHOLE);
BENCHMARK_CAPTURE(BM_evalImportance, picture, PICTURE);
