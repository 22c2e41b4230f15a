// Ray throughput of the Embree path (filters applying the hit acceptance rule, user-geometry
// top level) against raw Embree on the same world-space triangles and rays (a plain
// rtcIntersect1 loop without filters), and Embree build time against the own SAH hierarchy.
// The Ratio cases time both loops back to back and report Embree path over raw Embree, for
// closest hits (Ratio) and occlusion (RatioOcclusion).
// Workloads: 80,000-triangle terrains (one, or sixteen shared instances) and a one-million-
// triangle terrain, each with a semi-transparent or an opaque material slot.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include <embree3/rtcore.h>

#include "scene/primitives/Triangle.h"
#include "scene/geometry/embree/EmbreeScene.h"
#include "support/SceneDoubles.h"

namespace Nuvela {
namespace {

using namespace Testing;

constexpr int RAYS = 1 << 16;
constexpr int CELLS = 200;      // 80,000 triangles per instance
constexpr int CELLS_1M = 707;   // 999,698 triangles

// A terrain placed by `instances` static instances side by side, prepared for the Embree path
// (flattened, or shared through views when `shared`), the same triangles in world space in a
// raw Embree scene, and the rays.
struct Workload {
    std::unique_ptr<RandomGroup> rg;
    std::unique_ptr<GeometryHarness> harness;
    RTCDevice device = nullptr;
    RTCScene raw = nullptr;
    // Our loop's rays, as compact as raw Embree's (a shade context per ray would make the
    // loop measure the rays' memory instead of the casts).
    struct Query {
        Pos origin;
        Dir direction;
        float tmin, tmax, time;
        RayType rayType;
    };
    std::vector<Query> rays;
    std::vector<RTCRayHit> rawRays;
    std::string error;

    Workload(int instances, bool shared, Surface surface, int cells) {
        rg = std::make_unique<RandomGroup>(7u);
        rg->addSlot(makeSurfaceMaterial(surface));
        rg->addTerrain(cells, cells, 10.0f, 1.5f, 0);
        for (int j = 1; j < instances; ++j) {
            auto* inst = rg->group->createInstance(staticTransform(AffineTm::translation(Dir(21.0f * static_cast<float>(j), 0, 0))), 0, nullptr);
            inst->addMaterial(materialRecord(rg->instance->materialSlots[0].materials[0]));
        }
        harness = std::make_unique<GeometryHarness>(rg->scene, 5);
        harness->settings.values[166] = PropertyValue(0);
        harness->settings.values[14] = PropertyValue(shared ? 1 : 50000000);
        harness->build();

        // Raw Embree: every instance's triangles in world space, the same build quality.
        device = rtcNewDevice(nullptr);
        raw = rtcNewScene(device);
        rtcSetSceneBuildQuality(raw, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const GeometryGroup& g = *rg->group;
        std::size_t nv = static_cast<std::size_t>(g.vertices.size()), nt = static_cast<std::size_t>(g.primitives.size());
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, nv * instances));
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, nt * instances));
        for (int j = 0; j < instances; ++j) {
            const AffineTm& tm = g.instances[j]->midTransform;
            for (std::size_t i = 0; i < nv; ++i) {
                Pos p = tm.transformPoint(g.vertices[static_cast<int>(i)]);
                float* o = v + 4 * (j * nv + i);
                o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = 0.0f;
            }
            for (std::size_t t = 0; t < nt; ++t) {
                const auto* tri = static_cast<const Triangle*>(g.primitives[static_cast<int>(t)]);
                for (int c = 0; c < 3; ++c) idx[3 * (j * nt + t) + c] = static_cast<unsigned>(j * nv) + static_cast<unsigned>(tri->vertexIndices[c]);
            }
        }
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(raw, geometry);
        rtcReleaseGeometry(geometry);
        rtcCommitScene(raw);

        float width = 21.0f * static_cast<float>(instances);
        for (int i = 0; i < RAYS; ++i) {
            Pos from(rg->uniform(-10.0f, width - 10.0f), rg->uniform(-10.0f, 10.0f), 12.0f, 1.0f);
            Pos to(rg->uniform(-10.0f, width - 10.0f), rg->uniform(-10.0f, 10.0f), -2.0f, 1.0f);
            rays.push_back({from, to - from, 0.0f, std::numeric_limits<float>::infinity(), 0.0f, RAY_OTHER});
            RTCRayHit rh{};
            rh.ray.org_x = from.x, rh.ray.org_y = from.y, rh.ray.org_z = from.z;
            Dir d = to - from;
            rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
            rh.ray.tnear = 0.0f;
            rh.ray.tfar = std::numeric_limits<float>::infinity();
            rh.ray.mask = ~0u;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rawRays.push_back(rh);
        }
        // Both answer the same distances and occlusions before anything is timed.
        for (int i = 0; i < 500 && error.empty(); ++i) {
            float a = traceOurs(i), b = traceRaw(i);
            if (std::fabs(a - b) > 1e-3f * std::max(1.0f, std::fabs(a)) && !(std::isinf(a) && std::isinf(b)))
                error = "the Embree path and raw Embree disagree";
            if (occludedOurs(i) != occludedRaw(i)) error = "the Embree path and raw Embree disagree on occlusion";
        }
    }
    ~Workload() {
        harness.reset();
        if (raw) rtcReleaseScene(raw);
        if (device) rtcReleaseDevice(device);
    }

    // The caller's context is reused: a cast sets its ray and clears its hit.
    float traceOurs(int i) const {
        thread_local ShadeContext ctx = RandomGroup::makeContext(Pos::ZERO, Dir::UNIT_Z, 0.0f, 0.0f);
        const Query& ray = rays[static_cast<std::size_t>(i)];
        ctx.setRay(ray.origin, ray.direction, ray.tmin, ray.tmax);
        ctx.time = ray.time;
        ctx.rayType = ray.rayType;
        ctx.hit.primitive = nullptr;
        HitList hits = HitList::closestHit();
        harness->core.embreeScene.intersect(ctx, hits);
        return ctx.hit.primitive ? ctx.hit.distance : std::numeric_limits<float>::infinity();
    }
    // Occlusion of the segment over the first half of ray i (above the terrain) or the whole
    // of it (through the terrain), alternately.
    static float occlusionEnd(int i) { return (i & 1) ? 1.0f : 0.5f; }
    bool occludedOurs(int i) const {
        thread_local ShadeContext ctx = RandomGroup::makeContext(Pos::ZERO, Dir::UNIT_Z, 0.0f, 0.0f);
        const Query& ray = rays[static_cast<std::size_t>(i)];
        ctx.setRay(ray.origin, ray.direction, ray.tmin, occlusionEnd(i));
        ctx.time = ray.time;
        ctx.rayType = ray.rayType;
        HitList hits = HitList::occlusion();
        return harness->core.embreeScene.intersect(ctx, hits);
    }
    bool occludedRaw(int i) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay ray = rawRays[static_cast<std::size_t>(i)].ray;
        ray.tfar = occlusionEnd(i);
        rtcOccluded1(raw, &context, &ray);
        return ray.tfar < 0.0f;
    }
    float traceRaw(int i) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh = rawRays[static_cast<std::size_t>(i)];
        rtcIntersect1(raw, &context, &rh);
        return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? rh.ray.tfar : std::numeric_limits<float>::infinity();
    }
};

Workload& workload(int instances, bool shared, Surface surface, int cells) {
    static std::vector<std::unique_ptr<Workload>> cache;
    static std::vector<std::tuple<int, bool, Surface, int>> keys;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == std::make_tuple(instances, shared, surface, cells)) return *cache[i];
    keys.emplace_back(instances, shared, surface, cells);
    cache.push_back(std::make_unique<Workload>(instances, shared, surface, cells));
    return *cache.back();
}

// Arguments: instances, shared (0 flattened, 1 views), surface (0 semi-transparent, 1 opaque
// slot), and optionally 1 for the one-million-triangle terrain.
Workload& fromState(const benchmark::State& state) {
    const int cells = state.range(3) ? CELLS_1M : CELLS;
    return workload(static_cast<int>(state.range(0)), state.range(1) != 0, state.range(2) ? Surface::SOLID : Surface::TINTED,
                    cells);
}

void setMrays(benchmark::State& state, std::int64_t rays) {
    state.counters["Mrays/s"] = benchmark::Counter(static_cast<double>(rays) * 1e-6, benchmark::Counter::kIsRate);
}

void BM_EmbreePath(benchmark::State& state) {
    Workload& w = fromState(state);
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    float sum = 0.0f;
    std::int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < RAYS; ++i) sum += std::min(w.traceOurs(i), 1e3f);
        n += RAYS;
    }
    benchmark::DoNotOptimize(sum);
    setMrays(state, n);
}

void BM_RawEmbree(benchmark::State& state) {
    Workload& w = fromState(state);
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    float sum = 0.0f;
    std::int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < RAYS; ++i) sum += std::min(w.traceRaw(i), 1e3f);
        n += RAYS;
    }
    benchmark::DoNotOptimize(sum);
    setMrays(state, n);
}

// CPU time of the calling thread: the ratio cases time both loops with it, so that other work
// on a shared machine does not count against either.
double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Both loops timed back to back on the same rays: Embree path throughput over raw Embree's.
void BM_Ratio(benchmark::State& state) {
    Workload& w = fromState(state);
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    double ours = 0.0, raw = 0.0;
    float sum = 0.0f;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (int i = 0; i < RAYS; ++i) sum += std::min(w.traceOurs(i), 1e3f);
        const double t1 = threadSeconds();
        for (int i = 0; i < RAYS; ++i) sum += std::min(w.traceRaw(i), 1e3f);
        const double t2 = threadSeconds();
        ours += t1 - t0;
        raw += t2 - t1;
    }
    benchmark::DoNotOptimize(sum);
    state.counters["path_over_raw"] = raw / ours;
}

// The same for occlusion queries (rtcOccluded1), half of them blocked.
void BM_RatioOcclusion(benchmark::State& state) {
    Workload& w = fromState(state);
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    double ours = 0.0, raw = 0.0;
    int blocked = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (int i = 0; i < RAYS; ++i) blocked += w.occludedOurs(i);
        const double t1 = threadSeconds();
        for (int i = 0; i < RAYS; ++i) blocked += w.occludedRaw(i);
        const double t2 = threadSeconds();
        ours += t1 - t0;
        raw += t2 - t1;
    }
    benchmark::DoNotOptimize(blocked);
    state.counters["path_over_raw"] = raw / ours;
}

#define WORKLOADS                                                                                                       \
    ->Args({1, 0, 0, 0})->Args({1, 0, 1, 0})->Args({16, 1, 0, 0})->Args({1, 0, 0, 1})->Args({1, 0, 1, 1})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_EmbreePath) WORKLOADS;
BENCHMARK(BM_RawEmbree) WORKLOADS;
BENCHMARK(BM_Ratio) WORKLOADS;
BENCHMARK(BM_RatioOcclusion) WORKLOADS;

// Build of the whole structure for one terrain group of 2 x cells^2 triangles: the own SAH
// hierarchy (structure 1) against Embree objectsplit (4) and spatialsplit (5).
void BM_Build(benchmark::State& state) {
    int structure = static_cast<int>(state.range(0));
    RandomGroup rg(3u);
    rg.addSlot(makeSurfaceMaterial(Surface::TINTED));
    rg.addTerrain(400, 400, 10.0f, 1.5f, 0);
    GeometryHarness h(rg.scene, structure);
    h.settings.values[166] = PropertyValue(0);
    h.settings.values[14] = PropertyValue(50000);
    for (auto _ : state) {
        rg.group->dirty = true;
        h.build();
    }
    state.counters["Mtriangles/s"] =
        benchmark::Counter(static_cast<double>(rg.group->getPrimitiveCount()) * 1e-6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Build)->Arg(1)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
} // namespace Nuvela
