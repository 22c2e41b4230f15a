// The GI caches on the closed diffuse box at 64 x 64: precomputation time and record counts of the
// HD cache by precompMult and of the irradiance cache by search structure, whole renders with
// the irradiance cache, lookups per second, and the irradiance cache's memory per record.
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "core/Core.h"
#include "core/CoreDoubles.h"
#include "core/RenderSession.h"
#include "gi/GiFixture.h"
#include "support/DiffuseBox.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr int SIZE = 64;

// A prepared render session over the box, with the given solvers, on the core's worker pool.
class BoxSession {
public:
    // prepare false leaves the session to ICore::render.
    BoxSession(int primary, int secondary, float precompMult, int search, bool prepare = true,
               bool pathtracedCorners = true) {
        PropertyDescriptor::registerBuiltins(false);
        core_ = static_cast<Core*>(ICore::createInstance());
        scene_ = DiffuseBox::build();
        frameBuffer_ = core_->createFrameBuffer();
        DiffuseBox::configure(settings_, SIZE, SIZE);
        settings_.put(SettingId::IMAGE_WIDTH, SIZE);
        settings_.put(SettingId::IMAGE_HEIGHT, SIZE);
        settings_.put(SettingId::LOW_THREAD_PRIORITY, false);
        settings_.put(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
        settings_.put(SettingId::PATHTRACING_SAMPLES, 8);
        settings_.put(SettingId::GI_PRIMARY_SOLVER, primary);
        settings_.put(SettingId::GI_SECONDARY_SOLVER, secondary);
        settings_.put(SettingId::GI_HD_CACHE_PRECOMP_MULT, precompMult);
        settings_.put(SettingId::GI_IC_SEARCH_STRUCTURE, search);
        settings_.put(SettingId::GI_IC_PATHTRACING_CORNERS, pathtracedCorners);
        settings_.put(SettingId::RENDERER, 2);
        settings_.put(SettingId::PROGRESSIVE_MAX_PASSES, 4);
        frameBuffer_->setup(&settings_, nullptr);
        core_->setupRender(scene_.get(), &settings_, frameBuffer_, &logger_, RenderPaths{String("/tmp/"), String("b"), String("1")});
        session_ = core_->currentSession();
        if (prepare) session_->prepare();
    }
    void render() { core_->render(); }
    ~BoxSession() {
        core_->endRender();
        core_->destroyFrameBuffer(frameBuffer_);
        scene_.reset();
        ICore::destroyInstance(core_);
        PropertyDescriptor::clearRegistry();
    }
    RenderSession& session() { return *session_; }
    std::uint64_t counter(int i) { return core_->getStats()->counter(i); }

    // Prepared hits of rays from the box centre, as after a diffuse bounce.
    std::vector<ShadeContext> hits(int n, Abstract::PixelSampler* sampler) {
        std::vector<ShadeContext> out;
        std::mt19937 rng(3u);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        while (static_cast<int>(out.size()) < n) {
            Dir d(u(rng), u(rng), u(rng), 0.0f);
            if (d.length() < 0.2f) continue;
            ShadeContext c;
            c.session = session_;
            c.startPath(&session_->services, sampler, 0.5f, 0, RAY_OTHER);
            c.depth = 1;
            c.pathSpread = 0.3f;
            c.setRay(Pos(0, 0, 0, 1), d.normalized().xyz0(), 0.0f, 1e30f);
            if (traceSurfaceHit(c, session_->geometry)) out.push_back(c);
        }
        return out;
    }

private:
    Core* core_ = nullptr;
    std::unique_ptr<Scene> scene_;
    IFrameBuffer* frameBuffer_ = nullptr;
    LooseSettings settings_;
    StageLogger logger_;
    RenderSession* session_ = nullptr;
};

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// HD-cache precomputation over the region; argument: precompMult x 4. Counters: records made.
void BM_HdPrecompute(benchmark::State& state) {
    const float mult = static_cast<float>(state.range(0)) / 4.0f;
    double records = 0.0;
    for (auto _ : state) {
        BoxSession box(1, 3, mult, 0);
        state.SetIterationTime(seconds([&] { box.session().shading.secondarySolver->precompute(); }));
        records = static_cast<double>(box.counter(STATS_HD_RECORDS));
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_HdPrecompute)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Lookups of a frozen HD cache at wall points after a diffuse bounce. Items: lookups.
void BM_HdLookup(benchmark::State& state) {
    BoxSession box(1, 3, 1.0f, 0);
    auto* hd = dynamic_cast<HdCacheGiSolver*>(box.session().shading.secondarySolver);
    hd->precompute();
    std::unique_ptr<Abstract::PixelSampler> sampler(box.session().randomSampler->createPixelSampler());
    const std::vector<ShadeContext> points = box.hits(1024, sampler.get());
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        WideRGB v;
        float a;
        found += hd->lookup(points[i++ & 1023], v, a) == HdCacheGiSolver::FOUND;
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HdLookup);

// Irradiance-cache precomputation (primary) with path-traced later bounces; argument: search
// structure. Counters: records and bytes per record.
void BM_IcPrecompute(benchmark::State& state) {
    double records = 0.0, bytes = 0.0;
    for (auto _ : state) {
        BoxSession box(5, 1, 1.0f, static_cast<int>(state.range(0)));
        Abstract::PrimaryGiSolver* ic = box.session().shading.primarySolver;
        state.SetIterationTime(seconds([&] { ic->precompute(); }));
        records = static_cast<double>(box.counter(STATS_IC_RECORDS));
        bytes = static_cast<double>(ic->memoryUsage()) / std::max(records, 1.0);
    }
    state.counters["records"] = records;
    state.counters["bytes/record"] = bytes;
}
BENCHMARK(BM_IcPrecompute)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole render with the irradiance cache as primary solver: precomputation and four
// progressive passes; argument: corners path traced (1) or cached (0, records made while
// rendering). Counters: records.
void BM_IcRender(benchmark::State& state) {
    double records = 0.0;
    for (auto _ : state) {
        BoxSession box(5, 1, 1.0f, 0, false, state.range(0) != 0);
        state.SetIterationTime(seconds([&] { box.render(); }));
        records = static_cast<double>(box.counter(STATS_IC_RECORDS));
    }
    state.counters["records"] = records;
}
BENCHMARK(BM_IcRender)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Render lookups of the filled irradiance cache; argument: search structure. Items: lookups.
void BM_IcLookup(benchmark::State& state) {
    BoxSession box(5, 1, 1.0f, static_cast<int>(state.range(0)));
    auto* ic = dynamic_cast<IcGiSolverBase*>(box.session().shading.primarySolver);
    ic->precompute();
    std::unique_ptr<Abstract::PixelSampler> sampler(box.session().randomSampler->createPixelSampler());
    std::vector<ShadeContext> points = box.hits(1024, sampler.get());
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        ShadeContext& c = points[i++ & 1023];
        WideRGB v;
        found += ic->cache().lookup(v, c, IcSide::FRONT);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IcLookup)->Arg(0)->Arg(1)->Arg(2);

} // namespace

namespace {

// Points on the six faces of the box [-1, 1]^3, as records lie on a room's walls.
std::vector<HdRecord> wallRecords(int n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<HdRecord> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float p[3] = {u(rng), u(rng), u(rng)};
        const int face = i % 6;
        p[face / 2] = face % 2 ? 1.0f : -1.0f;
        out[static_cast<std::size_t>(i)].position = Pos(p[0], p[1], p[2], 1.0f);
    }
    return out;
}

} // namespace

// The record tree's k-nearest query on records spread over walls, the radius three record
// spacings; arguments: record count, k. The tree is built at once (grown false) or grown record
// by record, as the precomputation leaves it before its rebuild. Items: queries.
void runHdNearest(benchmark::State& state, bool grown) {
    const int n = static_cast<int>(state.range(0));
    const int k = static_cast<int>(state.range(1));
    const std::vector<HdRecord> records = wallRecords(n, 5u);
    const std::vector<HdRecord> queries = wallRecords(4096, 9u);
    HdRecordTree tree;
    tree.setBounds(Pos(-1, -1, -1, 0), Pos(1, 1, 1, 0));
    if (grown) {
        tree.rebuild(nullptr, 0);
        for (const HdRecord& r : records) tree.insert(r.position);
    } else {
        tree.rebuild(records.data(), n);
    }
    const float radius = 3.0f * std::sqrt(24.0f / static_cast<float>(n));
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        HdRecordTree::Neighbour out[HdRecordTree::MAX_K];
        found += static_cast<std::size_t>(tree.nearest(queries[i++ & 4095].position, radius, k, out));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// k: 3 is the default interpolationCount, 10 its largest.
void BM_HdNearest(benchmark::State& state) { runHdNearest(state, false); }
BENCHMARK(BM_HdNearest)->Args({1500, 3})->Args({1500, 10})->Args({100000, 3})->Args({100000, 10});

void BM_HdNearestGrown(benchmark::State& state) { runHdNearest(state, true); }
BENCHMARK(BM_HdNearestGrown)->Args({1500, 3})->Args({100000, 3});
