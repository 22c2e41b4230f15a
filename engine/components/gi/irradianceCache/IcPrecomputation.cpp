#include "components/gi/irradianceCache/IcPrecomputation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "components/renderers/ParticlePaths.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "math/Vector2.h"
#include "threads/Scheduler.h"
#include "sampling/GeneratorFill.h"
#include "sampling/PixelSampler.h"
#include "sampling/Random.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryContext.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

namespace {

// Paths of the first batch, proposals aimed at per batch, and the largest batch. The batch
// sizes follow from the proposals of the batches before, never from the thread count, so one
// thread and many place the same records.
constexpr std::int64_t FIRST_BATCH = 64;
constexpr std::int64_t TARGET_PROPOSALS = 64;
constexpr std::int64_t MAX_BATCH = 16384;
constexpr std::int64_t MAX_GROWTH = 8;

// The random numbers of one path: a generator restarted from the path's own seed, whatever
// the dimension asked for.
class PathSampler final : public Abstract::PixelSampler {
public:
    void restart(std::uint32_t seed) { random_.seed(seed); }
    void get1D(int, int count, float* out) override { fillFromGenerator(random_, count, out); }
    void get2D(int, int count, Vector2* out) override { fillFromGenerator(random_, count, out); }
    void nextSample() override {}

private:
    MultiplyWithCarryRandom random_{0};
};

float meanOf(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

// What one path found at one side of its first hit, against the cache as the batch found it.
struct SideResult {
    enum State : std::uint8_t { NONE, COVERED, PROPOSED, CORNER };
    State state = NONE;
    WideRGB weight, interpolation;
    Pos position;
    Dir normal;
    IcRecord record;
};

struct PathResult {
    bool done = false;
    bool drawn = false;
    Vector2 pixel{0.0f, 0.0f};
    SideResult sides[2];
};

// Camera paths over the region in batches. Every path of a batch tests its first hit against
// the cache as it stood at the batch's start and makes the records it proposes; after the
// batch the proposals are entered in path order, each tested again against the records
// entered before it (a proposal they already cover is dropped). Each path draws from its own
// random stream, so the records depend on neither the thread count nor the schedule.
class IcPrecomputation final : public Abstract::Runnable {
public:
    IcPrecomputation(IcGiSolverBase& solver, std::uint64_t count)
        : solver_(solver), session_(solver.session()), cache_(solver.cache()), count_(static_cast<std::int64_t>(count)) {
        session_.settings->getImageRegion(start_, end_);
        // The base of the paths' seeds: one draw from the render's random sampler.
        if (session_.randomSampler) {
            std::unique_ptr<Abstract::PixelSampler> s(session_.randomSampler->createPixelSampler());
            float u[2] = {0.0f, 0.0f};
            s->get1D(DIM_SEED_BASE, 2, u);
            seedBase_ = lookup2Mix(std::bit_cast<std::uint32_t>(u[0]), std::bit_cast<std::uint32_t>(u[1]), 0x2545F491u);
        }
        // The pool starts its workers on its first run; until then it answers 0.
        const int pool = session_.scheduler->getWorkerCount();
        workers_.resize(static_cast<std::size_t>(std::max(pool > 0 ? pool : workerThreadCount(), 1)));
    }

    void runAll() {
        const Abstract::Settings& settings = *session_.settings;
        const int numThreads = settings.get(SettingId::NUM_THREADS).getInt();
        const bool lowPriority = settings.get(SettingId::LOW_THREAD_PRIORITY).getBool();
        std::int64_t size = FIRST_BATCH;
        for (batchStart_ = 0; batchStart_ < count_ && !session_.stopRequested();) {
            const std::int64_t n = std::min(size, count_ - batchStart_);
            results_.assign(static_cast<std::size_t>(n), PathResult{});
            session_.scheduler->run(lowPriority, this, n, 1, numThreads, 0);
            const std::int64_t proposals = commit();
            batchStart_ += n;
            if (session_.logger)
                session_.logger->progress(static_cast<float>(batchStart_) / static_cast<float>(count_));
            size = std::clamp(n * TARGET_PROPOSALS / std::max<std::int64_t>(proposals, 1), FIRST_BATCH,
                              std::min(n * MAX_GROWTH, MAX_BATCH));
        }
    }

    void run(int threadIndex) override {
        Worker& w = worker(threadIndex);
        std::int64_t begin, end;
        while (!session_.stopRequested() && !session_.scheduler->getWork(begin, end))
            for (std::int64_t i = begin; i < end && !session_.stopRequested(); ++i)
                tracePath(w, batchStart_ + i, results_[static_cast<std::size_t>(i)]);
    }

private:
    struct Worker {
        std::unique_ptr<ShadeContext> vertex;
        PathSampler sampler;
        std::unique_ptr<IcRecordFactory> factory;
    };

    Worker& worker(int threadIndex) {
        Worker& w = workers_[static_cast<std::size_t>(threadIndex)];
        if (!w.vertex) {
            std::lock_guard<std::mutex> guard(setupLock_);
            w.vertex = std::make_unique<ShadeContext>();
            w.factory = std::make_unique<IcRecordFactory>(solver_.params());
            ShadeContext& v = *w.vertex;
            v.session = &session_;
            v.startPath(&session_.services, &w.sampler, 0.5f, threadIndex, RAY_OTHER);
            v.pathFlags = 0;
        }
        return w;
    }

    void tracePath(Worker& w, std::int64_t path, PathResult& out) {
        ShadeContext& v = *w.vertex;
        resetPathStart(v);
        const auto index = static_cast<std::uint64_t>(path);
        w.sampler.restart(lookup2Mix(seedBase_, static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)));
        out.done = true;
        WideRGB throughput = WideRGB::WHITE;
        Vector2 film;
        if (!startCameraPath(session_, v, start_, end_, film, throughput)) return;
        if (!(throughput.r > 0.0f || throughput.g > 0.0f || throughput.b > 0.0f)) return;
        if (!traceSurfaceHit(v, session_.geometry, session_.geometry.rootMedia.forCamera())) return;
        out.drawn = true;
        out.pixel = Vector2(std::floor(film.x), std::floor(film.y));
        for (IcSide side : {IcSide::FRONT, IcSide::BACK}) {
            SideResult& r = out.sides[static_cast<int>(side)];
            r.weight = icSideWeight(v, side);
            if (!(meanOf(r.weight) > 1e-6f)) continue;
            r.position = v.hit.getPosition();
            r.normal = icSideNormal(v, side);
            if (!cache_.needsRecord(r.position, r.normal, r.interpolation)) r.state = SideResult::COVERED;
            else r.state = w.factory->createRecord(v, side, r.record) ? SideResult::PROPOSED : SideResult::CORNER;
        }
    }

    // Enters the batch's records in path order and draws its preview; answers the paths that
    // proposed a record.
    std::int64_t commit() {
        const IcParams& params = solver_.params();
        const bool preview = params.drawPreview && session_.frameBuffer;
        const StatsCounters* stats = session_.stats ? &session_.stats->counters() : nullptr;
        std::int64_t proposals = 0;
        for (PathResult& path : results_) {
            if (!path.done) continue;
            WideRGB colour = WideRGB::BLACK;
            bool proposed = false;
            for (SideResult& r : path.sides) {
                switch (r.state) {
                case SideResult::NONE: break;
                case SideResult::CORNER: colour += icMarker(Rgb::GREEN); break;
                case SideResult::COVERED:
                    if (params.vizualization == 2) colour += r.weight * r.interpolation;
                    break;
                case SideResult::PROPOSED:
                    proposed = true;
                    if (cache_.needsRecord(r.position, r.normal, r.interpolation)) {
                        cache_.addRecord(r.record, 0);
                        if (stats) stats->add(0, STATS_IC_RECORDS);
                        colour += params.vizualization == 2 ? r.weight * r.record.irradiance : icMarker(Rgb::RED);
                    } else if (params.vizualization == 2) {
                        colour += r.weight * r.interpolation;
                    }
                    break;
                }
            }
            proposals += proposed;
            if (preview && path.drawn) session_.frameBuffer->addSample(path.pixel, toRgb(colour), 1.0f, nullptr);
        }
        return proposals;
    }

    IcGiSolverBase& solver_;
    RenderSession& session_;
    IrradianceCacheBase& cache_;
    std::int64_t count_;
    Pixel start_{0, 0}, end_{0, 0};
    std::uint32_t seedBase_ = 0x9E3779B9u;
    std::int64_t batchStart_ = 0;
    std::vector<PathResult> results_;
    std::vector<Worker> workers_;
    std::mutex setupLock_;
};

} // namespace

void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count) {
    IcPrecomputation run(solver, count);
    run.runAll();
}

} // namespace Nuvela
