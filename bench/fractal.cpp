// Single-thread cost of the volume fractal primitive: ns per ray for rays that hit near the
// centre and rays that cross the box without meeting the fractal, for the Mandelbulb (power 8
// closed form and the general power form) and the Mandelbox, and the cost of completing a hit.
// One iteration casts one ray, so the reported time is the time per ray. Every ray set is
// checked (all hit, or all miss) before it is timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "scene/GeometryGroup.h"
#include "scene/primitives/VolumeFractal.h"

namespace Nuvela {
namespace {

constexpr int RAYS = 256;

VolumeFractalData record(int type, int power = 8) {
    VolumeFractalData d;
    d.fractalType = type;
    d.formulaPower = power;
    return d;
}

// Rays from a sphere of radius 3 at points within 0.25 of the centre, or straight through the
// box's corner columns (outside both fractals).
std::vector<RaySpan> makeRays(bool towardsCentre) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), corner(1.0f, 1.09f);
    std::vector<RaySpan> rays;
    while (rays.size() < RAYS) {
        RaySpan r;
        if (towardsCentre) {
            Dir from(u(rng), u(rng), u(rng));
            if (from.lengthSquared() < 0.01f) continue;
            r.origin = Pos(0, 0, 0) + from.normalized() * 3.0f;
            Pos target(u(rng) * 0.25f, u(rng) * 0.25f, u(rng) * 0.25f);
            r.direction = (target - r.origin).normalized();
        } else {
            float sx = u(rng) < 0 ? -1.0f : 1.0f, sy = u(rng) < 0 ? -1.0f : 1.0f;
            r.origin = Pos(sx * corner(rng), sy * corner(rng), -3.0f);
            r.direction = Dir(0.0f, 0.0f, 1.0f);
        }
        r.minDistance = 0.0f;
        r.maxDistance = std::numeric_limits<float>::infinity();
        rays.push_back(r);
    }
    return rays;
}

void trace(benchmark::State& state, VolumeFractalData params, bool towardsCentre, bool complete) {
    VolumeFractal fractal(params);
    GeometryGroup group(nullptr, 0);
    std::vector<RaySpan> rays = makeRays(towardsCentre);
    for (const RaySpan& r : rays) {
        HitRecord hit{};
        if (fractal.intersect(0.0f, r, group, hit) != towardsCentre) {
            state.SkipWithError(towardsCentre ? "a ray at the centre missed" : "a ray past the fractal hit");
            return;
        }
    }
    std::size_t i = 0;
    float checksum = 0.0f;
    for (auto _ : state) {
        HitRecord hit{};
        const RaySpan& r = rays[i++ % RAYS];
        if (fractal.intersect(0.0f, r, group, hit)) {
            if (complete) fractal.fillHit(0.0f, group, hit);
            checksum += hit.distance + hit.normal.x;
        }
        benchmark::DoNotOptimize(hit);
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations());
}

void BM_BulbHit(benchmark::State& s) { trace(s, record(0), true, false); }
void BM_BulbMiss(benchmark::State& s) { trace(s, record(0), false, false); }
void BM_BulbHitComplete(benchmark::State& s) { trace(s, record(0), true, true); }
void BM_BulbPower5Hit(benchmark::State& s) { trace(s, record(0, 5), true, false); }
void BM_BulbPower5Miss(benchmark::State& s) { trace(s, record(0, 5), false, false); }
void BM_BoxHit(benchmark::State& s) { trace(s, record(1), true, false); }
void BM_BoxMiss(benchmark::State& s) { trace(s, record(1), false, false); }
void BM_BoxHitComplete(benchmark::State& s) { trace(s, record(1), true, true); }

BENCHMARK(BM_BulbHit);
BENCHMARK(BM_BulbMiss);
BENCHMARK(BM_BulbHitComplete);
BENCHMARK(BM_BulbPower5Hit);
BENCHMARK(BM_BulbPower5Miss);
BENCHMARK(BM_BoxHit);
BENCHMARK(BM_BoxMiss);
BENCHMARK(BM_BoxHitComplete);

} // namespace
} // namespace Nuvela
