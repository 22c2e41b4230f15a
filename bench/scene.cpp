// Ray casting through the instance hierarchy: build time, closest-hit and occlusion throughput
// per thread and over all worker threads, on 10k static instances of a 1k-triangle group and on
// a scene of moving instances. Every figure comes with the hit count and a checksum of the hits.
// The once-per-frame medium enclosure of a point (the camera's) in the middle of the static
// scene compares with its build.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "scene/MediumEnclosure.h"
#include "threads/Scheduler.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Casts one fixed batch of 65,536 random rays through generated scenes and times builds,
// closest-hit queries and occlusion queries. BenchScene creates the geometry, builds the hierarchy
// and stores the rays; staticScene and movingScene keep one instance of it each for the whole
// process. castRange is the common inner loop: traceSingle calls it directly, and traceAll runs it
// on the scheduler through TraceTask. Both pass their tally to report, which publishes the
// counters.
constexpr int RAY_COUNT = 1 << 16;

// The harness is built on the scene and declared after it, so it is destroyed first.
struct BenchScene {
    Scene scene;
    std::unique_ptr<GeometryHarness> harness;
    std::vector<ShadeContext> rays;

    // All geometry and rays draw from one seeded generator in sequence, so adding or moving a draw
    // changes everything after it, including hit counts and checksums. A movingEvery of 0 makes
    // all instances static.
    BenchScene(int instances, int movingEvery, std::uint32_t seed) {
        std::mt19937 rng(seed);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        // Draws points in a cube and keeps those inside the unit ball, which gives directions
        // without a bias towards the cube's corners. The lower bound avoids dividing by a tiny
        // length. For example (0.3, 0.4, 0) has l = 0.25 and becomes (0.6, 0.8, 0), while (0.9,
        // 0.9, 0) has l = 1.62 and is drawn again.
        auto randomDir = [&] {
            for (;;) {
                Dir d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
                float l = d.lengthSquared();
                if (l > 0.01f && l <= 1.0f) return d / std::sqrt(l);
            }
        };
        auto* opaque = new TestMaterial(Rgb::WHITE, true);
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        for (int i = 0; i < 1000; ++i) {
            Pos c(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), 1.0f);
            // Each corner lies 0.15 from the centre c, so the triangles are small and the group
            // stays within about 1.15 of its origin on each axis.
            addTriangle(*g, c + randomDir() * 0.15f, c + randomDir() * 0.15f, c + randomDir() * 0.15f, 0);
        }
        const float extent = 100.0f;
        for (int i = 0; i < instances; ++i) {
            AffineTm tm = AffineTm::translation(Dir(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent))) *
                          AffineTm::rotation(randomDir(), uniform(0.0f, 6.28f)) * AffineTm::scaling(uniform(0.5f, 2.0f));
            AnimatedValue<AffineTm> keys = staticTransform(tm);
            // A moving instance has two keys: its placement, and that placement combined with a
            // translation of length 4.
            if (movingEvery > 0 && i % movingEvery == 0) keys = keyedTransform({tm, AffineTm::translation(randomDir() * 4.0f) * tm});
            g->createInstance(keys, 0, nullptr)->addMaterial(materialRecord(opaque));
        }
        harness = std::make_unique<GeometryHarness>(scene, 1, workerThreadCount());
        harness->build();
        rays.reserve(RAY_COUNT);
        for (int i = 0; i < RAY_COUNT; ++i) {
            // Origins span 1.2 times the extent (-120 to 120), so some rays start outside the
            // region of the instance centres.
            Pos from(uniform(-1.2f * extent, 1.2f * extent), uniform(-1.2f * extent, 1.2f * extent), uniform(-1.2f * extent, 1.2f * extent), 1.0f);
            rays.push_back(RandomGroup::makeContext(from, randomDir(), 0.0f, std::numeric_limits<float>::infinity(), uniform(0.0f, 1.0f)));
        }
    }
};

// Built on the first call and then shared, so repeated benchmark runs do not pay for it again and
// a filtered run builds only the scenes it uses.
BenchScene& staticScene() {
    static BenchScene s(10000, 0, 7u);
    return s;
}
BenchScene& movingScene() {
    // With movingEvery = 2 the even indices move, 5,000 of the 10,000 instances.
    static BenchScene s(10000, 2, 11u);
    return s;
}

struct Tally {
    std::uint64_t hits = 0;
    double checksum = 0.0;
};

void castRange(const BenchScene& s, bool occlusion, int threadIndex, std::int64_t begin, std::int64_t end, Tally& tally) {
    for (std::int64_t i = begin; i < end; ++i) {
        // Works on a copy, because the query writes its hit into the context while the stored rays
        // are reused by later iterations and shared between threads.
        ShadeContext ctx = s.rays[static_cast<std::size_t>(i)];
        ctx.threadIndex = threadIndex;
        if (occlusion) {
            if (s.harness->occluded(ctx)) {
                ++tally.hits;
                // An occlusion query is summed by ray index, so the checksum shows which rays were
                // blocked: rays 3 and 10 give 13. These whole numbers add up exactly in any order.
                tally.checksum += static_cast<double>(i);
            }
        } else if (s.harness->closest(ctx)) {
            ++tally.hits;
            // Distances are rounded as they are added, so the last digits may depend on how the
            // work was split.
            tally.checksum += ctx.hit.distance;
        }
    }
}

// The tally covers a single iteration, while rays counts all iterations, as the rate is divided by
// the total time.
void report(benchmark::State& state, const Tally& t, std::int64_t rays, int threads) {
    state.counters["hits"] = static_cast<double>(t.hits);
    state.counters["checksum"] = t.checksum;
    state.counters["threads"] = threads;
    state.counters["Mrays/s"] = benchmark::Counter(static_cast<double>(rays) / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mrays/s/thread"] = benchmark::Counter(static_cast<double>(rays) / 1e6 / threads, benchmark::Counter::kIsRate);
}

void traceSingle(benchmark::State& state, BenchScene& s, bool occlusion) {
    Tally t;
    std::int64_t rays = 0;
    for (auto _ : state) {
        // Cleared each time so that hits and checksum do not grow with the iteration count.
        t = Tally();
        castRange(s, occlusion, 0, 0, RAY_COUNT, t);
        rays += RAY_COUNT;
    }
    report(state, t, rays, 1);
}

// Lets the workers share one ray batch without locks: each pulls ranges until getWork returns
// true, counts locally and then adds to the slot of its own thread index. That index must be below
// the thread count given here. Call total() and reset() only while no run is in progress.
class TraceTask : public Abstract::Runnable {
public:
    TraceTask(IScheduler& scheduler, const BenchScene& s, bool occlusion, int threads)
        : scheduler_(scheduler), s_(s), occlusion_(occlusion), tallies_(static_cast<std::size_t>(threads)) {}
    void run(int threadIndex) override {
        Tally local;
        std::int64_t begin, end;
        while (!scheduler_.getWork(begin, end)) castRange(s_, occlusion_, threadIndex, begin, end, local);
        Tally& slot = tallies_[static_cast<std::size_t>(threadIndex)].tally;
        slot.hits += local.hits;
        slot.checksum += local.checksum;
    }
    Tally total() const {
        Tally t;
        for (const auto& p : tallies_) {
            t.hits += p.tally.hits;
            t.checksum += p.tally.checksum;
        }
        return t;
    }
    void reset() {
        for (auto& p : tallies_) p.tally = Tally();
    }

private:
    // A Tally takes 16 bytes, so four would share a 64-byte cache line; the alignment gives each
    // worker its own.
    struct alignas(64) Padded {
        Tally tally;
    };
    IScheduler& scheduler_;
    const BenchScene& s_;
    bool occlusion_;
    std::vector<Padded> tallies_;
};

void traceAll(benchmark::State& state, BenchScene& s, bool occlusion) {
    // Static, so one scheduler serves all calls.
    static Scheduler scheduler;
    int threads = workerThreadCount();
    TraceTask task(scheduler, s, occlusion, threads);
    std::int64_t rays = 0;
    Tally t;
    for (auto _ : state) {
        task.reset();
        scheduler.run(false, &task, RAY_COUNT, 256, 0, 0);
        rays += RAY_COUNT;
        // Relies on run() having returned only after the workers stored their results.
        t = task.total();
    }
    report(state, t, rays, threads);
}

void BM_Build10kInstances(benchmark::State& state) {
    BenchScene& s = staticScene();
    for (auto _ : state) {
        // Marking every group dirty makes the build redo the groups' own structures as well as the
        // instance level.
        for (GeometryGroup* g : s.scene.groupList()) g->dirty = true;
        s.harness->build();
    }
    state.counters["nodes"] = s.harness->core.instanceBvh.nodes.size();
    state.counters["depth"] = s.harness->core.instanceBvh.depth;
}
BENCHMARK(BM_Build10kInstances)->Unit(benchmark::kMillisecond);

void BM_BuildInstanceLevelOnly(benchmark::State& state) {
    BenchScene& s = staticScene();
    // Leaves the dirty flags alone, unlike the benchmark above.
    for (auto _ : state) s.harness->build();
    state.counters["nodes"] = s.harness->core.instanceBvh.nodes.size();
}
BENCHMARK(BM_BuildInstanceLevelOnly)->Unit(benchmark::kMillisecond);

// Three rays from the scene's centre through every surface they meet (the enclosure of a camera
// standing among all 10k instances).
void BM_EnclosureOfAPoint(benchmark::State& state) {
    BenchScene& s = staticScene();
    ShadeContext base;
    base.time = 0.5f;
    base.threadIndex = 0;
    base.rayType = RAY_DIRECT;
    // The counter also holds rays from earlier benchmarks on this shared scene, so only the
    // difference is used.
    const std::uint64_t before = s.harness->counters[STATS_TOTAL_RAYS];
    std::int64_t calls = 0;
    for (auto _ : state) {
        EnclosingMedia found = findEnclosingMedia(s.harness->core, Pos(0.0f, 0.0f, 0.0f, 1.0f), base, MediumEntry::vacuum());
        benchmark::DoNotOptimize(found);
        ++calls;
    }
    state.counters["rays/call"] = calls ? double(s.harness->counters[STATS_TOTAL_RAYS] - before) / double(calls) : 0.0;
}
BENCHMARK(BM_EnclosureOfAPoint)->Unit(benchmark::kMillisecond);

void BM_ClosestStatic(benchmark::State& state) { traceSingle(state, staticScene(), false); }
void BM_OcclusionStatic(benchmark::State& state) { traceSingle(state, staticScene(), true); }
void BM_ClosestMoving(benchmark::State& state) { traceSingle(state, movingScene(), false); }
void BM_OcclusionMoving(benchmark::State& state) { traceSingle(state, movingScene(), true); }
void BM_ClosestStaticAllThreads(benchmark::State& state) { traceAll(state, staticScene(), false); }
void BM_OcclusionStaticAllThreads(benchmark::State& state) { traceAll(state, staticScene(), true); }
void BM_ClosestMovingAllThreads(benchmark::State& state) { traceAll(state, movingScene(), false); }
void BM_OcclusionMovingAllThreads(benchmark::State& state) { traceAll(state, movingScene(), true); }
BENCHMARK(BM_ClosestStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcclusionStatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestMoving)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcclusionMoving)->Unit(benchmark::kMillisecond);
// Wall time, since the tracing happens on worker threads.
BENCHMARK(BM_ClosestStaticAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OcclusionStaticAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClosestMovingAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OcclusionMovingAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
