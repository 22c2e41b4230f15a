// Whole camera paths on the closed diffuse box (pathtracingSamples 1, progressive engine):
// - BoxSamples: samples/s at 1, 2, 4, 8 and all worker threads.
// - PathCost: one thread, the engine against a minimal path tracer over raw Embree (next-event
//   estimation with power-heuristic weights, cosine bounces, roulette on the path weight: the
//   same rays per vertex) in one run; reports the time of an engine path over a reference path
//   and both images' mean radiance (equal within noise when both trace the same light).
// - BoxFixed: a fixed workload for instruction counts under callgrind.
// - Contention: eight idle-priority workers beside `busy` spinning processes; samples per
//   CPU-second of the render process with the load over the same without it (contended_ratio).
// - RegionOf4K: set-up and one pass of a 32 x 32 region of a 3840 x 2160 image (nothing may
//   scale with the image but the frame buffer's untouched memory).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <embree3/rtcore.h>

#include "api/Logger.h"
#include "support/SilentLogger.h"
#include "api/SettingsStore.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"
#include "support/DiffuseBoxSession.h"

using namespace Nuvela;
using Nuvela::Testing::DiffuseBox;

namespace {

constexpr int W = 192, H = 192;
constexpr float PI = 3.14159265358979f;

// The box prepared for progressive rendering; each render() call adds `passes` passes.
struct BoxRender : Nuvela::Testing::DiffuseBoxSession {
    std::unique_ptr<ProgressiveRenderer> engine;

    BoxRender(int threads, int passes, bool lowPriority, int width = W, int height = H, RenderRegion region = {})
        : DiffuseBoxSession(width, height, threads,
                            [&](SettingsStore& s) {
                                if (region.area() == 0) region = RenderRegion{0, 0, width, height};
                                s.set(SettingId::IMAGE_REGION_START_X, region.x0);
                                s.set(SettingId::IMAGE_REGION_START_Y, region.y0);
                                s.set(SettingId::IMAGE_REGION_END_X, region.x1);
                                s.set(SettingId::IMAGE_REGION_END_Y, region.y1);
                                s.set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
                                s.set(SettingId::LOW_THREAD_PRIORITY, lowPriority);
                            }),
          region_(region) {
        session->shading.precomputeGi();
        engine = std::make_unique<ProgressiveRenderer>(*session);
    }
    ~BoxRender() { engine.reset(); }
    void render() { engine->render(region_); }
    RenderRegion region_;
    std::uint64_t samples() const { return sum(STATS_SAMPLES); }
    std::uint64_t rays() const { return sum(STATS_TOTAL_RAYS); }
    // Mean linear radiance of the image (average of r, g, b).
    double mean() const {
        std::vector<Rgb> row(W);
        double sum = 0.0;
        for (int y = 0; y < H; ++y) {
            frameBuffer.readPixels(Pixel(0, y), W, -1, false, false, row.data(), nullptr);
            for (const Rgb& c : row) sum += (c.r + c.g + c.b) / 3.0;
        }
        return sum / (double(W) * H);
    }
};

// ---- the reference: a minimal path tracer over raw Embree ----

struct Pcg {
    std::uint64_t state;
    explicit Pcg(std::uint64_t seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    float next() {
        const std::uint64_t old = state;
        state = old * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint32_t x = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const std::uint32_t r = static_cast<std::uint32_t>(old >> 59u);
        const std::uint32_t v = (x >> r) | (x << ((32u - r) & 31u));
        return static_cast<float>(v >> 8) * (1.0f / 16777216.0f);
    }
};

struct V3 {
    float x, y, z;
    V3 operator+(V3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(V3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(float s) const { return {x * s, y * s, z * s}; }
    V3 operator*(V3 o) const { return {x * o.x, y * o.y, z * o.z}; }
    float max() const { return std::max(x, std::max(y, z)); }
};
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 normalize(V3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

class ReferenceTracer {
public:
    ReferenceTracer() {
        device_ = rtcNewDevice(nullptr);
        scene_ = rtcNewScene(device_);
        rtcSetSceneBuildQuality(scene_, RTC_BUILD_QUALITY_HIGH);
        const auto faces = DiffuseBox::faces();
        RTCGeometry g = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 16, 3 * faces.size()));
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, faces.size()));
        for (std::size_t f = 0; f < faces.size(); ++f) {
            for (int c = 0; c < 3; ++c) {
                const Pos& p = faces[f].corners[c];
                float* o = v + 4 * (3 * f + c);
                o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = 0.0f;
                idx[3 * f + c] = static_cast<unsigned>(3 * f + c);
            }
            const Pos& a = faces[f].corners[0];
            const Pos& b = faces[f].corners[1];
            const Pos& c = faces[f].corners[2];
            normals_.push_back(normalize(cross(V3{b.x - a.x, b.y - a.y, b.z - a.z}, V3{c.x - a.x, c.y - a.y, c.z - a.z})));
            albedo_.push_back({faces[f].albedo.r, faces[f].albedo.g, faces[f].albedo.b});
            emission_.push_back({faces[f].emission.r, faces[f].emission.g, faces[f].emission.b});
        }
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene_, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene_);
    }
    ~ReferenceTracer() {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }

    // One pass of one path per pixel; answers the sum of the pixels' mean radiance.
    double pass(Pcg& rng, std::uint64_t& rays) const {
        const float tanHalf = std::tan(0.5f * DiffuseBox::FOV);
        const V3 eye{0.0f, DiffuseBox::EYE_Y, 0.0f};
        double sum = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float sx = (2.0f * (static_cast<float>(x) + rng.next()) / W - 1.0f) * tanHalf;
                const float sy = (2.0f * (static_cast<float>(y) + rng.next()) / H - 1.0f) * tanHalf;
                const V3 L = radiance(eye, normalize(V3{sx, 1.0f, sy}), rng, rays);
                sum += (L.x + L.y + L.z) / 3.0;
            }
        return sum;
    }

private:
    struct Hit {
        float t;
        unsigned prim;
    };
    Hit intersect(V3 o, V3 d, std::uint64_t& rays) const {
        ++rays;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh{};
        rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
        rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
        rh.ray.tnear = 1e-4f;
        rh.ray.tfar = std::numeric_limits<float>::infinity();
        rh.ray.mask = ~0u;
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context, &rh);
        return {rh.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1.0f : rh.ray.tfar, rh.hit.primID};
    }
    bool occluded(V3 o, V3 d, float distance, std::uint64_t& rays) const {
        ++rays;
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRay r{};
        r.org_x = o.x, r.org_y = o.y, r.org_z = o.z;
        r.dir_x = d.x, r.dir_y = d.y, r.dir_z = d.z;
        r.tnear = 1e-4f;
        r.tfar = distance * 0.9999f;
        r.mask = ~0u;
        rtcOccluded1(scene_, &context, &r);
        return r.tfar < 0.0f;
    }
    // Density in solid angle of sampling direction d towards the panel at distance t.
    static float panelPdf(float t, V3 d) {
        const float side = 2.0f * DiffuseBox::PANEL_HALF;
        const float cosine = d.z; // the panel faces -z
        return cosine > 0.0f ? t * t / (cosine * side * side) : 0.0f;
    }

    V3 radiance(V3 o, V3 d, Pcg& rng, std::uint64_t& rays) const {
        V3 L{0, 0, 0}, beta{1, 1, 1};
        Hit hit = intersect(o, d, rays);
        if (hit.t < 0.0f) return L;
        if (dot(normals_[hit.prim], d) < 0.0f) L = L + emission_[hit.prim];
        const V3 E{DiffuseBox::EMISSION, DiffuseBox::EMISSION, DiffuseBox::EMISSION};
        for (int depth = 0; depth < 25; ++depth) {
            const V3 x = o + d * hit.t;
            V3 n = normals_[hit.prim];
            if (dot(n, d) > 0.0f) n = n * -1.0f;
            const V3 a = albedo_[hit.prim];
            if (a.max() <= 0.0f) break;
            // Light sample on the panel.
            {
                const float h = DiffuseBox::PANEL_HALF;
                const V3 y{(2.0f * rng.next() - 1.0f) * h, (2.0f * rng.next() - 1.0f) * h, DiffuseBox::PANEL_Z};
                const V3 v = y - x;
                const float t = std::sqrt(dot(v, v));
                const V3 wi = v * (1.0f / t);
                const float cosine = dot(n, wi);
                const float pl = panelPdf(t, wi);
                if (cosine > 0.0f && pl > 0.0f && !occluded(x, wi, t, rays)) {
                    const float pb = cosine / PI;
                    const float w = pl * pl / (pl * pl + pb * pb);
                    L = L + beta * a * E * (cosine / PI * w / pl);
                }
            }
            // Cosine bounce.
            const float r1 = rng.next(), r2 = rng.next();
            const float phi = 2.0f * PI * r1, s = std::sqrt(r2);
            const V3 t1 = normalize(std::fabs(n.x) > 0.5f ? cross(n, V3{0, 1, 0}) : cross(n, V3{1, 0, 0}));
            const V3 t2 = cross(n, t1);
            const V3 wi = normalize(t1 * (s * std::cos(phi)) + t2 * (s * std::sin(phi)) + n * std::sqrt(1.0f - r2));
            beta = beta * a;
            o = x;
            d = wi;
            hit = intersect(o, d, rays);
            if (hit.t < 0.0f) break;
            if (emission_[hit.prim].max() > 0.0f && dot(normals_[hit.prim], d) < 0.0f) {
                const float pb = dot(n, wi) / PI;
                const float pl = panelPdf(hit.t, d);
                const float w = pb * pb / (pb * pb + pl * pl);
                L = L + beta * emission_[hit.prim] * w;
            }
            const float p = std::min(1.0f, beta.max());
            if (rng.next() >= p) break;
            beta = beta * (1.0f / p);
        }
        return L;
    }

    RTCDevice device_;
    RTCScene scene_;
    std::vector<V3> normals_, albedo_, emission_;
};

// ---- cases ----

void BM_BoxSamples(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    BoxRender r(threads, 2, false);
    const std::uint64_t s0 = r.samples(), r0 = r.rays();
    for (auto _ : state) r.render();
    state.counters["samples/s"] = benchmark::Counter(double(r.samples() - s0), benchmark::Counter::kIsRate);
    state.counters["rays/s"] = benchmark::Counter(double(r.rays() - r0), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads == 0 ? workerThreadCount() : threads;
}
BENCHMARK(BM_BoxSamples)->Arg(1)->Arg(8)->Arg(0)->ArgName("threads")->UseRealTime()->Unit(benchmark::kMillisecond);

// A fixed amount of work (two renders of two passes, one thread) for instruction-count
// profiles under callgrind.
void BM_BoxFixed(benchmark::State& state) {
    BoxRender r(1, 2, false);
    for (auto _ : state) r.render();
    state.counters["samples"] = double(r.samples());
}
BENCHMARK(BM_BoxFixed)->Iterations(2)->Unit(benchmark::kMillisecond);

double processSeconds() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// One thread each, back to back: engine time per path over reference time per path.
void BM_PathCost(benchmark::State& state) {
    BoxRender r(1, 1, false);
    ReferenceTracer ref;
    Pcg rng(7);
    double ours = 0.0, theirs = 0.0, oursCpu = 0.0, theirsCpu = 0.0, refSum = 0.0;
    std::uint64_t refRays = 0, refPaths = 0;
    const std::uint64_t s0 = r.samples(), r0 = r.rays();
    for (auto _ : state) {
        const double c0 = processSeconds();
        auto t0 = std::chrono::steady_clock::now();
        r.render();
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = processSeconds();
        refSum += ref.pass(rng, refRays);
        auto t2 = std::chrono::steady_clock::now();
        const double c2 = processSeconds();
        refPaths += std::uint64_t(W) * H;
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        oursCpu += c1 - c0;
        theirsCpu += c2 - c1;
    }
    const double paths = double(r.samples() - s0);
    state.counters["engine_us/path"] = 1e6 * ours / paths;
    state.counters["reference_us/path"] = 1e6 * theirs / double(refPaths);
    state.counters["engine_over_reference"] = (ours / paths) / (theirs / double(refPaths));
    // The same in CPU time of the process (the engine's one worker, the reference on this
    // thread): steadier than wall time on a machine shared with other work.
    state.counters["engine_cpu_us/path"] = 1e6 * oursCpu / paths;
    state.counters["reference_cpu_us/path"] = 1e6 * theirsCpu / double(refPaths);
    state.counters["engine_over_reference_cpu"] = (oursCpu / paths) / (theirsCpu / double(refPaths));
    state.counters["engine_rays/path"] = double(r.rays() - r0) / paths;
    state.counters["reference_rays/path"] = double(refRays) / double(refPaths);
    state.counters["engine_mean"] = r.mean();
    state.counters["reference_mean"] = refSum / double(refPaths);
}
BENCHMARK(BM_PathCost)->Unit(benchmark::kMillisecond)->Iterations(6);

// Spinning child processes at normal priority; killed on destruction.
struct BusyLoad {
    std::vector<pid_t> children;
    explicit BusyLoad(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile std::uint64_t x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) children.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (pid_t pid : children) kill(pid, SIGKILL);
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
    }
};

// Samples per CPU-second of this process over one render of `passes` passes.
double samplesPerCpuSecond(BoxRender& r) {
    const std::uint64_t s0 = r.samples();
    const double c0 = processSeconds();
    r.render();
    return double(r.samples() - s0) / (processSeconds() - c0);
}

void BM_Contention(benchmark::State& state) {
    const int busy = static_cast<int>(state.range(0));
    BoxRender r(8, 4, true);
    double quiet = 0.0, loaded = 0.0;
    for (auto _ : state) {
        quiet += samplesPerCpuSecond(r);
        BusyLoad load(busy);
        loaded += samplesPerCpuSecond(r);
    }
    const double n = double(state.iterations());
    state.counters["quiet_samples/cpu_s"] = quiet / n;
    state.counters["loaded_samples/cpu_s"] = loaded / n;
    state.counters["contended_ratio"] = loaded / quiet;
}
void BM_RegionOf4K(benchmark::State& state) {
    std::uint64_t samples = 0;
    for (auto _ : state) {
        BoxRender r(1, 1, false, 3840, 2160, RenderRegion{1000, 1000, 1032, 1032});
        r.render();
        samples += r.samples();
    }
    state.counters["samples"] = double(samples) / double(state.iterations());
}
BENCHMARK(BM_RegionOf4K)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_Contention)->Arg(2)->Arg(4)->Arg(6)->ArgName("busy")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
