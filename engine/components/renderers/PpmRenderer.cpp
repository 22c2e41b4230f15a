/*
 * Alternates two steps per iteration: the solver computes a photon map, then the scheduler's
 * workers take camera samples that read it through the shading integrator. render builds the
 * shuffled pixel list, one lock per entry and the solver before the first iteration, and run
 * relies on all three. Each worker fetches ranges of item numbers and maps them to list entries
 * modulo the list length, so one run covers the list several times. The shared passes counter
 * advances only after a completed iteration, and the captions are numbered from it.
 */
#include "components/renderers/PpmRenderer.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

constexpr int CHUNK = 2000;
constexpr std::int64_t REPORT_INTERVAL_MS = 1000;

String caption(int iteration, const char* what) {
    return String("[Iteration " + std::to_string(iteration) + "] " + what);
}

} // namespace

PpmRenderer::PpmRenderer(RenderSession& session) : Abstract::Renderer(session) {}

PpmRenderer::~PpmRenderer() = default;

// Taken from the counter and not from the loop variable: after three recorded passes it answers 4,
// and an iteration that was broken off does not count.
int PpmRenderer::iterationNumber() const {
    const Stats& stats = *session.stats;
    std::uint64_t passes = 0;
    for (int b = 0; b < stats.blockCount(); ++b) passes += stats.get(b, STATS_PASSES);
    return static_cast<int>(passes) + 1;
}

void PpmRenderer::render(const RenderRegion& region) {
    // Overrides the setting, because a camera sample reaches the solver only through the shading
    // branch.
    doShading = true;
    region_ = region;
    const int n = shuffledRegionPixels(session, region, DIM_PIXEL_SHUFFLE, pixels_);
    if (n == 0) return;
    if (reportNoParticleLight(session, "PPM", "the image stays empty")) return;
    if (busyCount_ != n) {
        busy_ = std::make_unique<SpinWaitLock[]>(static_cast<std::size_t>(static_cast<unsigned>(n)));
        busyCount_ = n;
    }

    const Abstract::Settings& settings = *session.settings;
    const int samplesPerIter = settingInRange(settings, SettingId::PPM_SAMPLES_PER_ITER);
    budget = RunBudget::start(*session.settings);

    // The shading integrator owns the progressive solver from here on.
    auto solver = std::make_unique<PhotonMapGiSolver>(session, PhotonMapParams::progressiveFromSettings(settings));
    // The plain pointer is taken before the move, which leaves the unique_ptr empty.
    solver_ = solver.get();
    session.shading.adoptPrimarySolver(std::move(solver));

    // Widened before multiplying, so that many samples on a large region do not overflow an int.
    const std::int64_t items = static_cast<std::int64_t>(samplesPerIter) * n;
    for (std::int64_t iteration = 0; !session.stopRequested() && iteration < budget.passLimit(); ++iteration) {
        if (budget.expired(Win::clockMs())) break;
        // Written as a negated comparison so that a NaN power also ends the loop.
        if (!(session.directLighting.totalPower > 1e-6f)) break;
        if (session.logger) {
            session.logger->progress(0.0f);
            session.logger->log(caption(iterationNumber(), "Computing photon map"), Abstract::Logger::LOG_PASS_CAPTION);
        }
        // The time limit acts between steps only: a shooting or a pass once started runs to its
        // end, so that every pixel holds whole iterations.
        solver_->precompute();
        if (budget.expired(Win::clockMs()) || session.stopRequested()) break;
        if (session.logger)
            session.logger->log(caption(iterationNumber(), "Path tracing"), Abstract::Logger::LOG_PASS_CAPTION);
        // The closing 0 gives the pool no time limit of its own, so it does not cut a pass short;
        // the deadline is tested right after.
        session.scheduler->run(budget.lowPriority, this, items,
                               balancedChunk(*session.scheduler, items, budget.numThreads, CHUNK, n), budget.numThreads, 0);
        if (budget.expired(Win::clockMs()) || session.stopRequested()) break;
        session.stats->add(0, STATS_PASSES);
    }
}

void PpmRenderer::run(int threadIndex) {
    std::int64_t lastReport = Win::clockMs();
    Stack<Rgb> passValues;
    passValues.resize(session.passes.size());
    ShadeContext ctx;
    ctx.session = &session;
    ctx.startPath(&session.services, nullptr, 0.5f, threadIndex);

    const int n = pixels_.size();
    Scheduler& scheduler = *session.scheduler;
    while (!session.stopRequested()) {
        std::int64_t begin, end;
        // getWork answers true when nothing is left for this worker.
        if (scheduler.getWork(begin, end)) return;
        // With 1000 pixels, item 2500 is entry 500 on the third time through the list.
        int index = static_cast<int>(begin % n);
        if (Win::clockMs() - lastReport >= REPORT_INTERVAL_MS) {
            if (session.logger) session.logger->progress(static_cast<float>(index) / static_cast<float>(n));
            lastReport = Win::clockMs();
        }
        for (std::int64_t item = begin; item < end && !session.stopRequested(); ++item) {
            const PixelEntry& entry = pixels_[index];
            {
                // Released also when a sample throws, so that no other worker waits for ever.
                struct EntryGuard {
                    SpinWaitLock& lock;
                    ~EntryGuard() { lock.unlock(); }
                };
                // The lock is taken before the guard exists, so the guard releases only a lock
                // this worker holds.
                busy_[index].lock();
                EntryGuard guard{busy_[index]};
                cameraSample(entry.pixel.x, entry.pixel.y, *entry.sampler, ctx, passValues.data());
            }
            // A range may run over the end of the list and continue at its start.
            if (++index == n) index = 0;
        }
    }
}

} // namespace Nuvela
