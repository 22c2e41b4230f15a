// Ray casting with hit completion on the closed diffuse box (Embree path, one thread): the
// closest-hit query as shading runs it (multi-hit list, then resolution and completion of the
// recorded hit), the same query without completion, and shadow segments towards the light
// panel. Figures are thread CPU time per ray; completion's own cost is the difference of the
// first two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/ShadeContext.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int RAYS = 4096;
// Capacity of the stack arrays of hit records; the same number is passed to each multi-hit list as
// its limit.
constexpr int MAX_HITS = 35;

// Origins and directions are parallel arrays of RAYS entries. The fixed seed gives each benchmark
// the same rays, so that their times can be subtracted.
struct Rays {
    std::vector<Pos> origins;
    std::vector<Dir> directions;

    Rays() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-0.9f, 0.9f), n(-1.0f, 1.0f);
        for (int i = 0; i < RAYS; ++i) {
            origins.push_back(Pos(u(rng), u(rng), u(rng), 1.0f));
            Dir d;
            // Points are drawn in a cube and kept only inside the unit ball, which makes the
            // directions uniform instead of crowding towards the cube's corners: (0.9, 0.9, 0.9)
            // has squared length 2.43 and is drawn again. The lower bound keeps near-zero vectors
            // away from normalized().
            do d = Dir(n(rng), n(rng), n(rng)); while (!(d.lengthSquared() > 1e-4f && d.lengthSquared() <= 1.0f));
            directions.push_back(d.normalized());
        }
    }
};

// Member order matters: `core` is a reference into the session owned by `box`, so `box` must be
// declared, and thus constructed, first.
struct Box {
    DiffuseBoxSession box{16, 16, 1, [](SettingsStore& s) { s.set(SettingId::ACCELERATION_STRUCTURE, 2); }};
    const GeometryCore& core = box.session->geometry;
    Rays rays;

    // The context is given the address of the session's services, so it must not outlive this Box.
    ShadeContext context(int i) const {
        ShadeContext ctx;
        ctx.startPath(&box.session->services, nullptr, 0.0f, 0, RAY_OTHER);
        ctx.setRay(rays.origins[i], rays.directions[i], 0.0f, std::numeric_limits<float>::infinity());
        return ctx;
    }
};

// Built on the first call and then shared by the three benchmarks, which call it ahead of their
// timed loops, so the scene's construction is not measured.
Box& box() {
    static Box b;
    return b;
}

void closestHits(benchmark::State& state, bool complete) {
    Box& b = box();
    ShadeContext ctx = b.context(0);
    HitRecord entries[MAX_HITS];
    std::int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < RAYS; ++i) {
            // Only the ray is replaced for each query; the path was started once, in context().
            ctx.setRay(b.rays.origins[i], b.rays.directions[i], b.core.raiseMinDistance(0.0f),
                       std::numeric_limits<float>::infinity());
            HitList hits = HitList::multiHit(entries, MAX_HITS, false);
            b.core.queryStructure(ctx, hits);
            // Both variants run the same query and differ only here, so the gap between their
            // times is the cost of resolution and completion.
            found += complete ? b.core.resolveRecordedHits(ctx, entries, hits.count, RAY_OTHER) : hits.count;
        }
        benchmark::DoNotOptimize(entries[0]);
    }
    // If each ray had found at least one hit, the sum would reach 4096 per iteration; a smaller
    // sum proves that some ray found none.
    if (found < state.iterations() * RAYS) state.SkipWithError("a ray left the closed box");
    state.SetItemsProcessed(state.iterations() * RAYS);
}

void BM_ClosestHitCompleted(benchmark::State& state) { closestHits(state, true); }
void BM_ClosestHitQueryOnly(benchmark::State& state) { closestHits(state, false); }

// From each ray's completed hit towards the centre of the light panel.
void BM_ShadowSegment(benchmark::State& state) {
    Box& b = box();
    ShadeContext ctx = b.context(0);
    std::vector<HitRecord> points;
    HitRecord entries[MAX_HITS];
    for (int i = 0; i < RAYS; ++i) {
        ctx.setRay(b.rays.origins[i], b.rays.directions[i], b.core.raiseMinDistance(0.0f),
                   std::numeric_limits<float>::infinity());
        HitList hits = HitList::multiHit(entries, MAX_HITS, false);
        b.core.queryStructure(ctx, hits);
        // Once the hits are resolved, ctx.hit holds the completed hit, and a copy is kept as the
        // start of a shadow segment. Rays without a hit are skipped, so the item count further
        // down uses points.size() rather than RAYS.
        if (b.core.resolveRecordedHits(ctx, entries, hits.count, RAY_OTHER) > 0) points.push_back(ctx.hit);
    }
    // The target lies 1e-3 below the panel's height, so that a segment ends just short of the
    // panel instead of on it.
    const Pos light(0.0f, 0.0f, DiffuseBox::PANEL_Z - 1e-3f, 1.0f);
    std::vector<Dir> directions;
    std::vector<float> distances;
    for (const HitRecord& p : points) {
        const Dir d = (light - p.getPosition()).xyz0();
        // The length is stored first because the next line divides by it; it later limits the
        // segment, so that nothing beyond the target counts.
        distances.push_back(d.length());
        directions.push_back(d / distances.back());
    }
    WideRGB sum = WideRGB::BLACK;
    for (auto _ : state) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            // No origin is passed to the trace: the starting point travels in ctx.hit, which
            // therefore has to be replaced before each segment.
            ctx.hit = points[i];
            WideRGB t;
            float portal;
            b.core.traceTransmission(t, ctx, directions[i], RAY_OTHER, distances[i], portal);
            sum = sum + t;
        }
        // Using the sum keeps the optimiser from discarding the traced transmissions.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}

} // namespace

BENCHMARK(BM_ClosestHitCompleted);
BENCHMARK(BM_ClosestHitQueryOnly);
BENCHMARK(BM_ShadowSegment);
