// The particle tracer's loop: work distribution, per-thread state, result flushing, time
// limit and stop; and the choice of the emitting light.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "components/directLighting/DirectLightingCore.h"
#include "components/renderers/ParticleEmission.h"
#include "components/renderers/ParticleTracer.h"
#include "core/CoreDoubles.h"
#include "renderers/EngineFixture.h"
#include "sampling/SampleDimensions.h"
#include "scene/lights/Light.h"

namespace Nuvela::Testing {
namespace {

struct Item {
    std::int64_t item;
    std::int32_t thread;
};

struct CountingOwner {
    std::mutex lock;
    Stack<Item> results;
    std::vector<std::atomic<int>> seen;
    std::atomic<int> badState{0};
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> spinMicros{0};
    std::int64_t throwAt = -1;
    explicit CountingOwner(std::size_t n) : seen(n) {}
};

struct CountingHandler {
    struct ThreadState : TracerThreadState {
        Stack<Item> local;
        Abstract::PixelSampler* firstSampler = nullptr;
    };
    using Tracer = ParticleTracer<CountingOwner, CountingHandler>;

    static void setupThread(Tracer& t, ThreadState& s) {
        t.owner->started++;
        s.firstSampler = s.sampler.get();
    }
    static bool start(Tracer& t, ThreadState& s, std::int64_t item, WideRGB& throughput) {
        const ShadeContext& v = s.first();
        const std::int32_t flag = t.cameraPaths ? 0 : (1 << ShadeContext::PARTICLE_PATH_BIT);
        if (s.vertices.size() != 1 || v.hit.primitive || v.depth != 0 || v.pathFlags != flag || v.threadIndex != s.threadIndex ||
            v.sampler != s.sampler.get() || !v.sampler || v.session != t.session || throughput.r != 1.0f)
            t.owner->badState++;
        if (item == t.owner->throwAt) throw std::runtime_error("handler failure");
        if (item < static_cast<std::int64_t>(t.owner->seen.size())) t.owner->seen[static_cast<size_t>(item)]++;
        s.local.push(Item{item, s.threadIndex});
        return item % 3 != 0;
    }
    static void trace(Tracer& t, ThreadState& s, const WideRGB&) {
        // A path grows the stack; the next item must find it reset.
        ShadeContext& child = s.vertices.last();
        s.vertices.push(child);
        s.vertices.last().spawnFrom(child, RAY_OTHER, 1.0f);
        s.vertices.last().hit.primitive = reinterpret_cast<Abstract::Primitive*>(&child);
        s.vertices[0].hit.primitive = reinterpret_cast<Abstract::Primitive*>(&child);
        if (const int us = t.owner->spinMicros.load()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        if (s.local.size() >= PARTICLE_RESULTS_BATCH) flushThreadResults(t.owner->lock, t.owner->results, s.local);
    }
    static void finishThread(Tracer& t, ThreadState& s) {
        t.owner->finished++;
        flushThreadResults(t.owner->lock, t.owner->results, s.local);
    }
};
using Tracer = ParticleTracer<CountingOwner, CountingHandler>;

// Every item runs exactly once on some thread, whatever the count against the workers; each
// thread's records reach the owner in its own order; the path stack is reset for every item.
TEST(ParticleTracer, EveryItemOnceAndResultsInThreadOrder) {
    for (std::int64_t count : {std::int64_t(1), std::int64_t(5), std::int64_t(9999), std::int64_t(45001)}) {
        for (bool cameraPaths : {true, false}) {
            SCOPED_TRACE(testing::Message() << count << " items, cameraPaths " << cameraPaths);
            EngineFixture f(4, 4, 4);
            RenderSession& s = f.start();
            CountingOwner owner(static_cast<size_t>(count));
            ParticleTracerParams p;
            p.count = count;
            p.cameraPaths = cameraPaths;
            Tracer tracer(p, s, &owner);
            tracer.trace();
            EXPECT_EQ(owner.badState.load(), 0);
            for (std::int64_t i = 0; i < count; ++i) ASSERT_EQ(owner.seen[static_cast<size_t>(i)].load(), 1) << "item " << i;
            ASSERT_EQ(owner.results.size(), count);
            EXPECT_EQ(owner.started.load(), owner.finished.load());
            std::vector<std::int64_t> last(8, -1);
            for (const Item& r : owner.results) {
                ASSERT_GT(r.item, last[static_cast<size_t>(r.thread)]) << "thread " << r.thread;
                last[static_cast<size_t>(r.thread)] = r.item;
            }
        }
    }
}

// The parameter record's substitutions: maxDepth below 1 is raycaster.maxDepth, count 0 is
// unbounded; a default tracer traces camera paths with everything else zero.
TEST(ParticleTracer, ParameterDefaults) {
    EngineFixture f(2, 2, 1);
    f.set(SettingId::RAYCASTER_MAX_DEPTH, 7);
    RenderSession& s = f.start();
    CountingOwner owner(1);
    Tracer plain;
    EXPECT_TRUE(plain.cameraPaths);
    EXPECT_EQ(plain.count, 0);
    EXPECT_EQ(plain.maxDepth, 0);
    for (int depth : {0, -3}) {
        ParticleTracerParams p;
        p.maxDepth = depth;
        Tracer t(p, s, &owner);
        EXPECT_EQ(t.maxDepth, 7);
        EXPECT_EQ(t.count, std::numeric_limits<std::int64_t>::max());
    }
    ParticleTracerParams p;
    p.maxDepth = 3;
    p.count = 12;
    p.minDepth = 1;
    p.timeLimitMs = 40;
    p.evaluateEscaped = true;
    Tracer t(p, s, &owner);
    EXPECT_EQ(t.maxDepth, 3);
    EXPECT_EQ(t.count, 12);
    EXPECT_EQ(t.minDepth, 1);
    EXPECT_EQ(t.timeLimitMs, 40);
    EXPECT_TRUE(t.evaluateEscaped);

    // Settings outside the registry's range (a host may hand any value) size no path stack
    // beyond it: raycaster.maxDepth is clamped to its largest registered value.
    LooseSettings loose;
    loose.put(SettingId::RAYCASTER_MAX_DEPTH, 50000000);
    Abstract::Settings* own = s.settings;
    s.settings = &loose;
    Tracer huge(ParticleTracerParams{}, s, &owner);
    EXPECT_EQ(huge.maxDepth, 100);
    Tracer explicitDepth(ParticleTracerParams{0, 1 << 30, 1, 0, true, false}, s, &owner);
    EXPECT_LE(explicitDepth.maxDepth, MAX_PATH_DEPTH);
    s.settings = own;
}

// A stop requested before trace: no item runs and nothing reaches the owner. An unbounded run
// with a time limit ends by setting the stop flag, keeping what was traced.
TEST(ParticleTracer, StopAndTimeLimit) {
    {
        EngineFixture f(2, 2, 3);
        RenderSession& s = f.start();
        s.stop.store(true);
        CountingOwner owner(100);
        ParticleTracerParams p;
        p.count = 100;
        Tracer t(p, s, &owner);
        t.trace();
        EXPECT_EQ(owner.results.size(), 0);
    }
    {
        EngineFixture f(2, 2, 3);
        RenderSession& s = f.start();
        CountingOwner owner(0);
        owner.spinMicros = 2;
        ParticleTracerParams p;
        p.timeLimitMs = 30;
        Tracer t(p, s, &owner);
        t.trace();
        EXPECT_TRUE(s.stopRequested());
        EXPECT_GT(owner.results.size(), 0);
        EXPECT_EQ(owner.started.load(), owner.finished.load());
    }
}

// A handler's exception leaves trace and the run's other threads end.
TEST(ParticleTracer, HandlerFailureReachesCaller) {
    EngineFixture f(2, 2, 3);
    RenderSession& s = f.start();
    CountingOwner owner(50000);
    owner.throwAt = 31234;
    ParticleTracerParams p;
    p.count = 50000;
    Tracer t(p, s, &owner);
    EXPECT_THROW(t.trace(), std::runtime_error);
}

// The emitting light: the first entry whose cumulative weight exceeds the scaled draw, with
// the draw rescaled inside it; entries of zero weight are never chosen.
TEST(ParticleEmission, LightChoiceByCumulativeWeight) {
    DirectLightingCore core;
    const float probabilities[] = {0.25f, 0.0f, 0.5f, 0.25f};
    float running = 0.0f;
    for (float p : probabilities) {
        running += p;
        core.emission.push(EmissionEntry{nullptr, p, running});
    }
    struct Case {
        float x;
        int entry;
        float rescaled;
    };
    for (const Case& c : {Case{0.0f, 0, 0.0f}, Case{0.125f, 0, 0.5f}, Case{0.25f, 2, 0.0f}, Case{0.5f, 2, 0.5f},
                          Case{0.74f, 2, 0.98f}, Case{0.875f, 3, 0.5f}, Case{0.99999994f, 3, 0.99999976f}}) {
        float r = -1.0f;
        EXPECT_EQ(chooseEmissionEntry(core, c.x, r), c.entry) << c.x;
        EXPECT_NEAR(r, c.rescaled, 1e-5f) << c.x;
        EXPECT_LE(r, 0.99999988f);
    }
    DirectLightingCore empty;
    float r;
    EXPECT_EQ(chooseEmissionEntry(empty, 0.5f, r), -1);
}

// Hands out values that tell their dimension (d / 100, and d / 100 + 0.005 for a pair's second)
// and records the dimensions asked for.
class DimensionEchoSampler : public Abstract::PixelSampler {
public:
    std::vector<int> requests;
    static float value(int dimension) { return static_cast<float>(dimension) / 100.0f; }
    void get1D(int dimension, int count, float* out) override {
        requests.push_back(dimension);
        for (int i = 0; i < count; ++i) out[i] = value(dimension);
    }
    void get2D(int dimension, int count, Vector2* out) override {
        requests.push_back(dimension);
        for (int i = 0; i < count; ++i) out[i] = Vector2(value(dimension), value(dimension) + 0.005f);
    }
    void nextSample() override {}
};

// Keeps the draws and time of its last emission; emits up from (1, 2, 3).
class EchoLight : public Abstract::Light {
public:
    mutable Vector2 pointDraw, directionDraw;
    mutable float time = -1.0f;
    float getPower() const override { return 1.0f; }
    void getCenter(Pos& out) const override { out = Pos(1.0f, 2.0f, 3.0f); }
    float estimateAt(float, const Pos&, const Dir&) const override { return 1.0f; }
    void evalHit(WideRGB& out, float, const Pos&, const Pos*) const override { out = WideRGB::BLACK; }
    void sampleBatch(LightSampleBatch&, int) const override {}
    void evalEmission(WideRGB& out, float, const Ray&, float&, float&) const override { out = WideRGB::BLACK; }
    void emit(float t, Vector2 uPos, Vector2 uDir, EmissionSample& out) const override {
        time = t;
        pointDraw = uPos;
        directionDraw = uDir;
        out.position = Pos(1.0f, 2.0f, 3.0f);
        out.direction = Dir::UNIT_Z;
        out.radiance = WideRGB(1.0f, 1.0f, 1.0f, 0.0f);
        out.normal = Dir::UNIT_Z;
        out.pdfDirect = 1.0f;
        out.pdfEmit = 1.0f;
    }
};

// The emission that particle starts and next-event estimation share: the chosen entry's light
// emits at the time with the rescaled choice and the draws as given; no light, no emission.
TEST(ParticleEmission, ChosenLightEmitsTheRescaledDraw) {
    DirectLightingCore core;
    EchoLight dark, lit;
    core.emission.push(EmissionEntry{&dark, 0.25f, 0.25f});
    core.emission.push(EmissionEntry{&lit, 0.75f, 1.0f});
    EmissionSample sample;
    const EmissionEntry* chosen = emitFromChosenLight(core, 0.75f, Vector2(0.625f, 0.3f), Vector2(0.5f, 0.5f), sample);
    ASSERT_EQ(chosen, &core.emission[1]);
    EXPECT_EQ(dark.time, -1.0f);
    EXPECT_EQ(lit.time, 0.75f);
    EXPECT_FLOAT_EQ(lit.pointDraw.x, 0.5f);
    EXPECT_EQ(lit.pointDraw.y, 0.3f);
    EXPECT_EQ(lit.directionDraw.x, 0.5f);
    EXPECT_EQ(sample.pdfDirect, 1.0f);
    DirectLightingCore empty;
    EXPECT_EQ(emitFromChosenLight(empty, 0.5f, Vector2(0.5f, 0.5f), Vector2(0.5f, 0.5f), sample), nullptr);
}

// A particle's start draws in the order its engine asks for (the images of samplers that fall
// back to a generator depend on it), hands each draw to the light it belongs to, starts in the
// chosen light's media and aims the first ray along the emission.
TEST(ParticleEmission, StartDrawsInTheEnginesOrder) {
    EngineFixture f(1, 1, 1);
    RenderSession& s = f.start();
    EchoLight light;
    light.emissionIndex = 1;
    s.directLighting.emission.push(EmissionEntry{nullptr, 0.0f, 0.0f});
    s.directLighting.emission.push(EmissionEntry{&light, 1.0f, 1.0f});
    s.geometry.rootMedia.lights.resize(2);
    struct Case {
        ParticleStartDraws draws;
        std::vector<int> requests;
    };
    const Case cases[] = {
        {{.time = true, .directionFirst = false}, {DIM_TIME, DIM_EMIT_POINT, DIM_EMIT_DIRECTION}},
        {{.time = true, .directionFirst = true}, {DIM_TIME, DIM_EMIT_DIRECTION, DIM_EMIT_POINT}},
        {{.time = false, .directionFirst = false}, {DIM_EMIT_POINT, DIM_EMIT_DIRECTION}},
        {{.time = false, .directionFirst = true}, {DIM_EMIT_DIRECTION, DIM_EMIT_POINT}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "time " << c.draws.time << ", direction first " << c.draws.directionFirst);
        DimensionEchoSampler sampler;
        ShadeContext v;
        v.sampler = &sampler;
        v.time = 0.5f;
        EmittedParticle particle;
        const PathRecord* root = nullptr;
        ASSERT_TRUE(startLightParticle(s, v, c.draws, particle, root));
        EXPECT_EQ(sampler.requests, c.requests);
        const float time = c.draws.time ? DimensionEchoSampler::value(DIM_TIME) : 0.5f;
        EXPECT_EQ(v.time, time);
        EXPECT_EQ(light.time, time);
        // The point pair's first value chose the light (the only one of any weight) and comes
        // back rescaled to itself.
        EXPECT_EQ(particle.light, &light);
        EXPECT_FLOAT_EQ(light.pointDraw.x, DimensionEchoSampler::value(DIM_EMIT_POINT));
        EXPECT_EQ(light.pointDraw.y, DimensionEchoSampler::value(DIM_EMIT_POINT) + 0.005f);
        EXPECT_EQ(light.directionDraw, Vector2(DimensionEchoSampler::value(DIM_EMIT_DIRECTION),
                                               DimensionEchoSampler::value(DIM_EMIT_DIRECTION) + 0.005f));
        EXPECT_EQ(root, &s.geometry.rootMedia.lights[1]);
        EXPECT_EQ(v.rayOrigin.x, 1.0f);
        EXPECT_EQ(v.rayOrigin.z, 3.0f);
        EXPECT_EQ(v.rayDirection.z, 1.0f);
    }
    // Without a sampler: the centres of both pairs, the time left as it is.
    ShadeContext v;
    v.sampler = nullptr;
    v.time = 0.25f;
    EmittedParticle particle;
    const PathRecord* root = nullptr;
    ASSERT_TRUE(startLightParticle(s, v, {.time = true, .directionFirst = false}, particle, root));
    EXPECT_EQ(light.time, 0.25f);
    EXPECT_EQ(light.pointDraw.y, 0.5f);
    EXPECT_EQ(light.directionDraw, Vector2(0.5f, 0.5f));
    // No light to choose.
    s.directLighting.emission.clear();
    EXPECT_FALSE(startLightParticle(s, v, {}, particle, root));
}

} // namespace
} // namespace Nuvela::Testing
