#pragma once
// ParticleTracer: the multi-threaded loop that traces whole paths one sample at a time. Its
// owner fills a ParticleTracerParams record and calls trace; every worker then runs run: it
// builds its thread state, takes ranges of work items from the pool, starts one path per item
// (Handler::start) and follows it (Handler::trace), until the items are used up, the time
// limit passes or the render is stopped. Per-thread results reach the owner in batches.
//
// A Handler is a type with static members:
//   using ThreadState = ...;             // TracerThreadState or a type derived from it
//   bool start(Tracer&, ThreadState&, std::int64_t item, WideRGB& throughput);
//                                        // prepares vertex 0 (ray, time, sampler); false
//                                        // skips the item
//   void trace(Tracer&, ThreadState&, const WideRGB& throughput);
// and optionally:
//   void setupThread(Tracer&, ThreadState&);   // under the tracer's lock, once per run
//   void finishThread(Tracer&, ThreadState&);  // at the end of run (flush results here)
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/renderers/ParticlePaths.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "base/Stack.h"
#include "math/WideRGB.h"
#include "threads/IScheduler.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "scene/GeometryCore.h"
#include "scene/ShadeContext.h"
#include "win/Clock.h"

namespace Nuvela {

// What the owner of a run sets. A maxDepth below 1 means raycaster.maxDepth, a count of 0 an
// unbounded run (time, passes or stop end it), a time limit of 0 none. The time limit stops
// the session; the pool time only ends this run (no work is handed out after it).
struct ParticleTracerParams {
    std::int32_t minDepth = 0;
    std::int32_t maxDepth = 0;
    std::int64_t count = 0;
    std::int32_t timeLimitMs = 0;
    std::uint32_t poolTimeMs = 0;
    bool cameraPaths = true;
    bool evaluateEscaped = false;
};

// An integer setting clamped to the range its descriptor registers (unclamped without one).
int settingInRange(const Abstract::Settings& settings, int id);

// Longest path a tracer follows whatever its parameters say (the registry's largest
// raycaster.maxDepth is 100); path stacks never hold more vertices than this plus one.
inline constexpr std::int32_t MAX_PATH_DEPTH = 1000;

// Work items per range handed out by the pool.
inline constexpr int PARTICLE_TRACER_CHUNK = 10000;
// Work items per range for a run of items on the pool: at most limit, and small enough that
// every participating thread takes about RANGES_PER_THREAD ranges, so that the threads finish
// a run (and a pool deadline ends it) within a small part of its length. With window > 0 the
// ranges in flight also stay within window items (the engines whose items wrap around a pixel
// list, where two threads on one pixel wait for each other).
inline constexpr int RANGES_PER_THREAD = 32;
inline int balancedChunk(const Scheduler& scheduler, std::int64_t items, int numThreads, int limit,
                         std::int64_t window = 0) {
    const int pool = scheduler.getWorkerCount() > 0 ? scheduler.getWorkerCount() : workerThreadCount();
    const std::int64_t threads = std::max(1, numThreads > 0 ? std::min(numThreads, pool) : pool);
    std::int64_t chunk = std::min<std::int64_t>(limit, items / (threads * RANGES_PER_THREAD));
    if (window > 0) chunk = std::min(chunk, window / (2 * threads));
    return static_cast<int>(std::max<std::int64_t>(chunk, 1));
}

// Records a thread buffers before it hands them to its owner.
inline constexpr int PARTICLE_RESULTS_BATCH = 10000;

// The state of one worker thread during a run; nothing in it is shared.
struct TracerThreadState {
    // Path vertices of the current sample; vertex 0 keeps the thread's fixed fields. Reserved
    // once, so that parent pointers into it stay valid while a path grows.
    Stack<ShadeContext> vertices;
    // The thread's own pixel sampler.
    std::unique_ptr<Abstract::PixelSampler> sampler;
    std::int32_t threadIndex = 0;
    // The medium around the paths' first vertices (the scene's global material or vacuum).
    MediumEntry outermost = MediumEntry::vacuum();
    // The media record the current path's first ray starts with (set by the handler's start;
    // null: outermost alone).
    const PathRecord* root = nullptr;

    TracerThreadState() = default;
    TracerThreadState(const TracerThreadState&) = delete;
    TracerThreadState& operator=(const TracerThreadState&) = delete;

    ShadeContext& first() { return vertices[0]; }
    // Drops every vertex but the first and clears its hit state.
    void resetPath() {
        if (vertices.size() > 1) vertices.resize(1);
        ShadeContext& v = vertices[0];
        resetPathStart(v);
        root = nullptr;
    }
};

// Appends local to shared under ownerLock, in order, and empties local (keeping its memory).
template <class Record>
void flushThreadResults(std::mutex& ownerLock, Stack<Record>& shared, Stack<Record>& local) {
    if (local.empty()) return;
    {
        std::lock_guard<std::mutex> guard(ownerLock);
        const int base = shared.size();
        shared.resize(base + local.size());
        std::copy(local.begin(), local.end(), shared.begin() + base);
    }
    local.resize(0);
}

template <class Owner, class Handler>
class ParticleTracer : public Abstract::Runnable {
public:
    using ThreadState = typename Handler::ThreadState;

    RenderSession* session = nullptr;
    std::int32_t minDepth = 0;
    std::int32_t maxDepth = 0;
    std::int64_t count = 0;
    std::int32_t timeLimitMs = 0;
    std::uint32_t poolTimeMs = 0;
    bool cameraPaths = true;
    bool evaluateEscaped = false;
    Owner* owner = nullptr;
    // Serialises the per-thread set-up at the start of run.
    std::mutex lock;

    ParticleTracer() = default;
    ParticleTracer(const ParticleTracerParams& params, RenderSession& s, Owner* o) : session(&s), owner(o) {
        setParams(params);
    }
    ParticleTracer(const ParticleTracer&) = delete;
    ParticleTracer& operator=(const ParticleTracer&) = delete;

    // Copies a parameter record with the constructor's substitutions (needs the session).
    void setParams(const ParticleTracerParams& params) {
        minDepth = params.minDepth;
        maxDepth = params.maxDepth;
        if (maxDepth < 1) maxDepth = settingsMaxDepth();
        maxDepth = std::min(maxDepth, MAX_PATH_DEPTH);
        count = params.count > 0 ? params.count : std::numeric_limits<std::int64_t>::max();
        timeLimitMs = params.timeLimitMs;
        poolTimeMs = params.poolTimeMs;
        cameraPaths = params.cameraPaths;
        evaluateEscaped = params.evaluateEscaped;
    }

    // raycaster.maxDepth of the session within the registry's range (25 without settings):
    // the path stacks are sized by it.
    std::int32_t settingsMaxDepth() const {
        if (!session || !session->settings) return 25;
        return std::max(1, settingInRange(*session->settings, SettingId::RAYCASTER_MAX_DEPTH));
    }

    // Runs the workers over count items in chunks of at most PARTICLE_TRACER_CHUNK; returns when
    // every worker has left run. Rethrows what a worker threw.
    void trace() {
        const Abstract::Settings& settings = *session->settings;
        const int numThreads = settings.get(SettingId::NUM_THREADS).getInt();
        const bool lowPriority = settings.get(SettingId::LOW_THREAD_PRIORITY).getBool();
        session->scheduler->run(lowPriority, this, count,
                                balancedChunk(*session->scheduler, count, numThreads, PARTICLE_TRACER_CHUNK), numThreads,
                                poolTimeMs);
    }

    // Builds vertex 0 and the thread sampler of a fresh state (call under the lock).
    void initThreadState(ThreadState& state, int threadIndex) {
        state.threadIndex = threadIndex;
        const int depth = std::max(maxDepth, settingsMaxDepth());
        state.vertices.reallocate(depth + 2);
        state.vertices.resize(1);
        if (session->randomSampler) state.sampler.reset(session->randomSampler->createPixelSampler());
        state.outermost = session->geometry.defaultMedium();
        ShadeContext& v = state.vertices[0];
        v.session = session;
        v.startPath(&session->services, state.sampler.get(), 0.5f, threadIndex, RAY_OTHER);
        v.pathFlags = cameraPaths ? 0 : (1 << ShadeContext::PARTICLE_PATH_BIT);
    }

    void run(int threadIndex) override {
        ThreadState state;
        {
            std::lock_guard<std::mutex> guard(lock);
            initThreadState(state, threadIndex);
            if constexpr (requires { Handler::setupThread(*this, state); }) Handler::setupThread(*this, state);
        }
        const std::int64_t t0 = Win::clockMs();
        Scheduler& scheduler = *session->scheduler;
        while (!session->stopRequested()) {
            std::int64_t begin, end;
            if (scheduler.getWork(begin, end)) break;
            if (threadIndex == 0) {
                if (session->logger)
                    session->logger->progress(static_cast<float>(begin) /
                                              static_cast<float>(static_cast<std::uint64_t>(count)));
                if (timeLimitMs != 0 && Win::clockMs() - t0 > timeLimitMs) {
                    session->stop.store(true);
                    break;
                }
            }
            for (std::int64_t i = begin; i < end && !session->stopRequested(); ++i) {
                state.resetPath();
                if (state.sampler) state.sampler->nextSample();
                WideRGB throughput = WideRGB::WHITE;
                if (Handler::start(*this, state, i, throughput)) Handler::trace(*this, state, throughput);
            }
        }
        if constexpr (requires { Handler::finishThread(*this, state); }) Handler::finishThread(*this, state);
    }
};

} // namespace Nuvela
