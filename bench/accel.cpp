// Hierarchy build time and single-thread ray throughput of the own ray-casting structures.
// Every trace case reports a checksum of its hits; each workload is checked against brute force
// on a sample of rays before it is timed, and fails when the answers differ. The Raw cases
// time the own hierarchy and a plain rtcIntersect1 / rtcOccluded1 loop over the same world-space
// triangles (Embree's high-quality build) back to back on the same rays: own over raw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <memory>
#include <vector>

#include <embree3/rtcore.h>

#include "scene/primitives/Triangle.h"
#include "support/RandomGeometry.h"
#include "scene/InstancesBvh.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;
using Testing::TestSettings;

// Sets up ray workloads on first use, checks them, then times tracing or building on them. Each
// workload function keeps one Workload in a function-local static, so the cases that name it share
// its geometry, rays and hierarchy. A trace or Raw case verifies the workload before its timed
// loop and skips itself when an error is recorded. Build cases put their newest hierarchy back
// into the shared workload, because the hierarchy and the group's primitive order belong together.
// The Raw cases also keep one Embree copy of the terrain and report throughput from their own
// clock readings.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int RAYS = 1 << 16;
constexpr int CHECKED_RAYS = 200;

// A scene, its structure and the rays cast at it.
struct Workload {
    std::unique_ptr<RandomGroup> scene;
    // Stays null in a workload that traces through `instances`; cast() picks the structure by
    // useInstances.
    std::unique_ptr<Bvh> bvh;
    InstancesBvh instances;
    bool useInstances = false;
    std::vector<ShadeContext> closestRays;
    std::vector<ShadeContext> occlusionRays;
    std::string error;
    // Set by the first check against brute force; later runs of a case only time.
    bool verified = false;

    // The result of a closest-hit query comes back in ctx (hit and shortened tmax), so callers
    // that keep their rays must pass a copy or reset the context before the next cast.
    bool cast(ShadeContext& ctx, HitList& hits) const {
        return useInstances ? instances.intersect(ctx, hits) : bvh->intersect(ctx, *scene->instance, hits);
    }
    // The same query by brute force over every instance and primitive.
    bool castNaive(const NaiveAccStructure& naive, ShadeContext& ctx, HitList& hits) const {
        // The same ctx and hits go from instance to instance, so what one instance found carries
        // over to the next; a true result ends the search at once.
        for (SceneInstance* instance : scene->group->instances)
            if (naive.intersect(ctx, *instance, hits)) return true;
        return false;
    }
    void verify() {
        // Set before the checks run, so a workload that failed is not checked again: its error
        // string stays and makes later cases skip.
        verified = true;
        const NaiveAccStructure naive(nullptr, *scene->group, scene->group->primitives.size());
        for (int i = 0; i < CHECKED_RAYS && error.empty(); ++i) {
            // The stride spreads the sample over columns and rows of the raster: ray 3 is index
            // 291, which is row 1, column 35 of a 256-wide image. Both copies are made before
            // either cast, since a cast changes its context.
            ShadeContext a = closestRays[i * 97 % closestRays.size()], b = a;
            HitList la = HitList::closestHit(), lb = la;
            cast(a, la);
            castNaive(naive, b, lb);
            // The distances must be equal to the last bit, with no tolerance. The primitive is not
            // compared, so two triangles that meet at the hit point may each be reported.
            if (a.tmax != b.tmax) error = "closest hit differs from brute force";
            ShadeContext c = occlusionRays[i * 89 % occlusionRays.size()], d = c;
            HitList lc = HitList::occlusion(), ld = lc;
            if (cast(c, lc) != castNaive(naive, d, ld)) error = "occlusion differs from brute force";
        }
    }
};

// Shared by the workloads and the build cases, so that the hierarchy being timed is built with the
// same settings as the one being traced.
TestSettings hierarchySettings() {
    TestSettings s;
    s.set(101, 1);
    s.set(123, false);
    return s;
}

// Call this after all geometry is added and before any ray is cast: the build reorders the group's
// primitives, and terrainRays() already traces through the result.
void buildGroupBvh(Workload& w) {
    TestSettings settings = hierarchySettings();
    w.bvh.reset(SahBvhBuilder().build(*w.scene->group, settings));
}

// Camera rays in raster order from above one side of a height field of half-size `size`
// (closest hit), and shadow segments from the surface points they reach towards a light
// above (occlusion); rays that miss get a random segment across the field instead.
void terrainRays(Workload& w, float size, float height) {
    RandomGroup& g = *w.scene;
    const int side = 256;
    // Scales with the field: size 50 and height 4 put the eye at (0, -65, 24) and the light at
    // (15, 10, 80).
    Pos eye(0.0f, -1.3f * size, 6.0f * height, 1.0f);
    Pos light(0.3f * size, 0.2f * size, 20.0f * height, 1.0f);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Row 0 looks out flattest and later rows tilt down. Before normalizing, x runs from
            // -0.8 to just under 0.8 and z from -0.15 to about -0.75. With the eye at height 24,
            // the row 0 ray comes down to z = 0 only at y = 95, past the field's edge at 50.
            Dir d(-0.8f + 1.6f * static_cast<float>(x) / side, 1.0f, -0.15f - 0.6f * static_cast<float>(y) / side);
            // The shadow segment below gets the same time, so on a moving mesh it meets the
            // surface in the pose that the camera ray hit.
            float time = g.uniform(0.0f, 1.0f);
            ShadeContext ray = RandomGroup::makeContext(eye, d.normalized(), 0.0f, INF, time);
            // Stored before the cast, while tmax is still infinite and no hit is recorded.
            w.closestRays.push_back(ray);
            HitList list = HitList::closestHit();
            w.cast(ray, list);
            // After a hit, tmax is the hit distance. Stopping at 0.9999 of it, 0.01 short at
            // distance 100, starts the segment on the eye's side of the surface and not on it.
            Pos from = ray.hit.primitive ? eye + ray.rayDirection * (ray.tmax * 0.9999f)
                                         : Pos(g.uniform(-size, size), g.uniform(-size, size), height, 1.0f);
            // The direction is left unnormalized, so the parameter is a fraction of the segment
            // and tmax = 1 ends it exactly at the light.
            w.occlusionRays.push_back(RandomGroup::makeContext(from, light - from, 0.0f, 1.0f, time));
        }
    }
}

// Built at the first call and never deleted, so the returned reference stays valid until the
// process ends.
Workload& terrain() {
    static Workload* w = [] {
        auto* w = new Workload;
        w->scene = std::make_unique<RandomGroup>(1);
        w->scene->addSlot(Testing::makeSurfaceMaterial(Testing::Surface::SOLID));
        w->scene->addTerrain(1000, 500, 50.0f, 4.0f);
        buildGroupBvh(*w);
        terrainRays(*w, 50.0f, 4.0f);
        return w;
    }();
    return *w;
}

Workload& movingMesh() {
    static Workload* w = [] {
        auto* w = new Workload;
        w->scene = std::make_unique<RandomGroup>(2);
        w->scene->addSlot(Testing::makeSurfaceMaterial(Testing::Surface::SOLID));
        w->scene->addMovingTerrain(400, 320, 40.0f, 3.0f, 3);
        buildGroupBvh(*w);
        // Size and height must match those given to addMovingTerrain above, since the eye, light
        // and fallback points are derived from them.
        terrainRays(*w, 40.0f, 3.0f);
        return w;
    }();
    return *w;
}

// 2000 spheres: instances of a one-sphere group, scattered and scaled.
Workload& spheres() {
    static Workload* w = [] {
        auto* w = new Workload;
        w->scene = std::make_unique<RandomGroup>(3);
        RandomGroup& g = *w->scene;
        g.addSlot(Testing::makeSurfaceMaterial(Testing::Surface::SOLID));
        g.addSpheres(1);
        // Starts at 1 because the group's first instance already counts: 1999 more make 2000.
        for (int i = 1; i < 2000; ++i) {
            AffineTm tm = AffineTm::translation(g.randomPos(50.0f).toDir()) * AffineTm::scaling(g.uniform(0.5f, 2.5f));
            auto* instance = static_cast<SceneInstance*>(g.group->createInstance(Testing::staticTransform(tm), i + 1, nullptr));
            // All instances share the first one's material.
            instance->addMaterial(InstanceMaterial{g.instance->materialSlots[0].materials[0]});
        }
        TestSettings settings = hierarchySettings();
        GeometryContext context;
        context.scene = &g.scene;
        context.settings = &settings;
        InstancesBvhBuildState state;
        InstancesBvh::build(state, context, w->instances);
        w->useInstances = true;
        for (int i = 0; i < RAYS; ++i) {
            Pos from = g.randomPos(70.0f);
            // Origins and targets are random, so neighbouring rays have little in common, unlike
            // the raster order of the terrain rays. The time is fixed because the transforms are
            // static.
            w->closestRays.push_back(RandomGroup::makeContext(from, (g.randomPos(40.0f) - from).normalized(), 0.0f, INF, 0.5f));
            Pos a = g.randomPos(50.0f), b = g.randomPos(50.0f);
            w->occlusionRays.push_back(RandomGroup::makeContext(a, b - a, 0.0f, 1.0f, 0.5f));
        }
        return w;
    }();
    return *w;
}

// Traces the whole ray set once per iteration. Creating and verifying the workload happens before
// the loop and is not part of the measured time.
void traceCase(benchmark::State& state, Workload& (*workload)(), bool occlusion) {
    Workload& w = workload();
    if (!w.verified && state.thread_index() == 0) w.verify();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const std::vector<ShadeContext>& rays = occlusion ? w.occlusionRays : w.closestRays;
    double checksum = 0.0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // Reset for each iteration, so the reported checksum and hit count describe one pass over
        // the rays and do not depend on how many iterations ran.
        checksum = 0.0;
        hits = 0;
        for (const ShadeContext& ray : rays) {
            // A fresh copy is needed because the cast shortens tmax and records a hit; the stored
            // ray must be the same in the next iteration. The copy is part of the measured time.
            ShadeContext ctx = ray;
            HitList list = occlusion ? HitList::occlusion() : HitList::closestHit();
            bool blocked = w.cast(ctx, list);
            if (occlusion) {
                hits += blocked;
            } else if (ctx.hit.primitive) {
                ++hits;
                // The low 16 bits of the face number add at most 0.065535, so a different face at
                // the same distance still changes the sum. Face 70000 gives 4464, which adds
                // 0.004464.
                checksum += ctx.hit.distance + static_cast<double>(ctx.hit.primitive->faceId & 0xFFFF) * 1e-6;
            }
        }
        benchmark::DoNotOptimize(checksum);
    }
    // kIsRate divides the total by the measured time: 65536 rays over 100 iterations are 6.5536
    // million, and in 2 seconds that is 3.2768 Mrays/s.
    state.counters["Mrays/s"] = benchmark::Counter(static_cast<double>(rays.size()) * 1e-6 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["hits"] = static_cast<double>(hits);
    if (!occlusion) state.counters["checksum"] = checksum;
}

void BM_Trace_Terrain1M_Closest(benchmark::State& s) { traceCase(s, terrain, false); }
void BM_Trace_Terrain1M_Occlusion(benchmark::State& s) { traceCase(s, terrain, true); }
void BM_Trace_MovingMesh3Keys_Closest(benchmark::State& s) { traceCase(s, movingMesh, false); }
void BM_Trace_MovingMesh3Keys_Occlusion(benchmark::State& s) { traceCase(s, movingMesh, true); }
void BM_Trace_Spheres2k_Closest(benchmark::State& s) { traceCase(s, spheres, false); }
void BM_Trace_Spheres2k_Occlusion(benchmark::State& s) { traceCase(s, spheres, true); }

void buildCase(benchmark::State& state, Workload& (*workload)()) {
    Workload& w = workload();
    TestSettings settings = hierarchySettings();
    double triangles = static_cast<double>(w.scene->group->primitives.size());
    double seconds = 0.0;
    std::int64_t nodes = 0;
    for (auto _ : state) {
        // Timed separately from the benchmark's own clock, so that ms/Mtri covers the build alone
        // and not the release of the previous hierarchy at the end of the iteration.
        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<Bvh> bvh(SahBvhBuilder().build(*w.scene->group, settings));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        nodes = bvh->nodes.size();
        benchmark::DoNotOptimize(bvh->nodes.data());
        // A build reorders the group's primitives: only the newest hierarchy matches them.
        w.bvh = std::move(bvh);
    }
    // Three builds of a million triangles in 1.5 seconds altogether give 500 ms/Mtri.
    state.counters["ms/Mtri"] = seconds * 1e3 / static_cast<double>(state.iterations()) / (triangles * 1e-6);
    state.counters["nodes"] = static_cast<double>(nodes);
}

// The terrain's triangles in a raw Embree scene (the group is placed by the identity).
struct RawTerrain {
    // Must be declared before `scene`, whose initializer uses it.
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);

    // Copies vertices and indices into buffers owned by Embree, so a later build that reorders the
    // group's primitives does not disturb this scene.
    explicit RawTerrain(const GeometryGroup& g) {
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const std::size_t nv = static_cast<std::size_t>(g.vertices.size()), nt = static_cast<std::size_t>(g.primitives.size());
        // The 16-byte stride leaves a fourth float after each position, which Embree needs as
        // padding because it may read a vertex with a 16-byte load.
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, nv));
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, nt));
        for (std::size_t i = 0; i < nv; ++i) {
            const Pos& p = g.vertices[static_cast<int>(i)];
            v[4 * i] = p.x, v[4 * i + 1] = p.y, v[4 * i + 2] = p.z, v[4 * i + 3] = 0.0f;
        }
        for (std::size_t t = 0; t < nt; ++t) {
            // Unchecked cast: the group may hold nothing but triangles.
            const auto* tri = static_cast<const Triangle*>(g.primitives[static_cast<int>(t)]);
            for (int c = 0; c < 3; ++c) idx[3 * t + c] = static_cast<unsigned>(tri->vertexIndices[c]);
        }
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(scene, geometry);
        // The scene holds its own reference after the attach, so only the local one is given up
        // here.
        rtcReleaseGeometry(geometry);
        rtcCommitScene(scene);
    }
    ~RawTerrain() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    // Closest distance (infinity on a miss), or 1 / 0 for occlusion.
    float cast(const ShadeContext& c, bool occlusion) const {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        rh.ray.org_x = c.rayOrigin.x, rh.ray.org_y = c.rayOrigin.y, rh.ray.org_z = c.rayOrigin.z;
        rh.ray.dir_x = c.rayDirection.x, rh.ray.dir_y = c.rayDirection.y, rh.ray.dir_z = c.rayDirection.z;
        rh.ray.tnear = c.tmin;
        rh.ray.tfar = c.tmax;
        rh.ray.time = 0.0f;
        // All bits set, so the mask rules out no geometry.
        rh.ray.mask = ~0u;
        rh.ray.id = 0;
        rh.ray.flags = 0;
        if (occlusion) {
            rtcOccluded1(scene, &context, &rh.ray);
            // Embree reports an occluded ray by setting tfar to minus infinity.
            return rh.ray.tfar < 0.0f ? 1.0f : 0.0f;
        }
        // Embree writes the hit only when it finds one, so this value must be set beforehand to
        // recognize a miss.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        return rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? INF : rh.ray.tfar;
    }
};

// CPU time of the calling thread: the ratio cases time both loops with it, so that other work
// on a shared machine does not count against either.
double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void rawCase(benchmark::State& state, bool occlusion) {
    Workload& w = terrain();
    if (!w.verified && state.thread_index() == 0) w.verify();
    if (!w.error.empty()) return state.SkipWithError(w.error.c_str());
    static RawTerrain* raw = new RawTerrain(*w.scene->group);
    const std::vector<ShadeContext>& rays = occlusion ? w.occlusionRays : w.closestRays;
    double own = 0.0, theirs = 0.0, sum = 0.0;
    std::int64_t disagree = 0;
    // The caller's context is reused: a cast sets its ray and clears its hit.
    ShadeContext ctx = rays[0];
    for (auto _ : state) {
        const double t0 = threadSeconds();
        for (const ShadeContext& ray : rays) {
            // The previous cast left a shortened tmax and perhaps a hit, so ray, time and
            // primitive are all set again before the context is reused.
            ctx.setRay(ray.rayOrigin, ray.rayDirection, ray.tmin, ray.tmax);
            ctx.time = ray.time;
            ctx.hit.primitive = nullptr;
            HitList list = occlusion ? HitList::occlusion() : HitList::closestHit();
            bool blocked = w.cast(ctx, list);
            sum += occlusion ? (blocked ? 1.0 : 0.0) : (ctx.hit.primitive ? ctx.hit.distance : 0.0);
        }
        // The clock is read between whole loops and not per ray, so its cost is spread over 65536
        // casts.
        const double t1 = threadSeconds();
        for (const ShadeContext& ray : rays) {
            const float r = raw->cast(ray, occlusion);
            // Misses come back as infinity and are left out, which keeps the sum finite.
            sum += std::isinf(r) ? 0.0 : r;
        }
        const double t2 = threadSeconds();
        own += t1 - t0;
        theirs += t2 - t1;
    }
    // The same answers on a sample of rays (float noise aside).
    for (std::size_t i = 0; i < rays.size(); i += 61) {
        // A step of 61 through 65536 rays checks 1075 of them, outside the timed loops.
        ShadeContext ctx = rays[i];
        HitList list = occlusion ? HitList::occlusion() : HitList::closestHit();
        const bool blocked = w.cast(ctx, list);
        const float a = occlusion ? (blocked ? 1.0f : 0.0f) : (ctx.hit.primitive ? ctx.hit.distance : INF);
        const float b = raw->cast(rays[i], occlusion);
        // The equality test is what accepts two misses, since infinity minus infinity is NaN. For
        // finite distances the tolerance is relative above 1 and absolute below: 0.08 at distance
        // 80, 0.001 at 0.5.
        if (!(a == b || std::fabs(a - b) <= 1e-3f * std::max(1.0f, std::fabs(a)))) ++disagree;
    }
    benchmark::DoNotOptimize(sum);
    // A ratio of speeds, hence the inverted times: 2 seconds for the own loop against 1 for the
    // raw one gives 0.5, and values above 1 mean the own hierarchy is faster.
    state.counters["own_over_raw"] = theirs / own;
    state.counters["own_Mrays/s"] = static_cast<double>(rays.size()) * 1e-6 * static_cast<double>(state.iterations()) / own;
    state.counters["raw_Mrays/s"] = static_cast<double>(rays.size()) * 1e-6 * static_cast<double>(state.iterations()) / theirs;
    state.counters["disagreeing"] = static_cast<double>(disagree);
}

void BM_Raw_Terrain1M_Closest(benchmark::State& s) { rawCase(s, false); }
void BM_Raw_Terrain1M_Occlusion(benchmark::State& s) { rawCase(s, true); }
BENCHMARK(BM_Raw_Terrain1M_Closest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Terrain1M_Occlusion)->Unit(benchmark::kMillisecond);

void BM_Build_Terrain1M(benchmark::State& s) { buildCase(s, terrain); }
void BM_Build_MovingMesh3Keys(benchmark::State& s) { buildCase(s, movingMesh); }

// A fixed three builds, in place of repeating until the library's minimum time is reached.
BENCHMARK(BM_Build_Terrain1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Build_MovingMesh3Keys)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Trace_Terrain1M_Closest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace_Terrain1M_Occlusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace_MovingMesh3Keys_Closest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace_MovingMesh3Keys_Occlusion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace_Spheres2k_Closest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace_Spheres2k_Occlusion)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Nuvela
