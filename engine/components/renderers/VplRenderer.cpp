/*
 * Renders an image in repeated passes, lighting the camera samples through a VPL solver. render
 * prepares the shuffled pixel list and hands the solver to the shading integrator; every pass then
 * recomputes the solver's data and lets the scheduler call run on the worker threads. The workers
 * share the pixel list and draw ranges of it until none are left. Passes go on until the budget is
 * spent or a stop is requested.
 */
#include "components/renderers/VplRenderer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {
// Passed to balancedChunk as the chunk size to start from.
constexpr int CHUNK = 2000;
constexpr std::int64_t REPORT_INTERVAL_MS = 1000;
} // namespace

VplRenderer::VplRenderer(RenderSession& session) : Abstract::Renderer(session) {}

VplRenderer::~VplRenderer() = default;

void VplRenderer::render(const RenderRegion& region) {
    doShading = true;
    region_ = region;
    passes_ = 0;
    if (reportNoParticleLight(session, "VPL renderer", "the image stays empty")) return;
    // The workers index this list by range, so it must be complete before the scheduler starts and
    // stay unchanged during a pass.
    const int n = shuffledRegionPixels(session, region, DIM_PIXEL_SHUFFLE, pixels_);
    if (n == 0) return;

    budget = RunBudget::start(*session.settings);

    // The shading integrator owns the solver from here on.
    auto owned = std::make_unique<VplGiSolver>(session, true);
    VplGiSolver& solver = *owned;
    // The reference above is taken before the move, because owned is null afterwards. The solver
    // object itself stays where it is.
    session.shading.adoptPrimarySolver(std::move(owned));

    Stats& stats = *session.stats;
    while (!session.stopRequested() && passes_ < budget.passLimit()) {
        if (budget.expired(Win::clockMs())) break;
        if (session.logger) session.logger->progress(0.0f);
        solver.precompute();
        if (budget.expired(Win::clockMs()) || session.stopRequested()) break;
        if (session.logger)
            session.logger->log(passCaption(static_cast<int>(stats.counters().total(STATS_PASSES))),
                                Abstract::Logger::LOG_PASS_CAPTION);
        // Ranges sized to the pass: a pixel connects to every VPL, so a range of CHUNK pixels
        // would leave most threads idle at the end of each pass.
        session.scheduler->run(budget.lowPriority, this, n, balancedChunk(*session.scheduler, n, budget.numThreads, CHUNK),
                               budget.numThreads, 0);
        // A pass cut short by time or a stop is not counted, so both counters hold finished passes
        // alone.
        if (budget.expired(Win::clockMs()) || session.stopRequested()) break;
        stats.add(0, STATS_PASSES);
        ++passes_;
    }
}

void VplRenderer::run(int threadIndex) {
    Stack<Rgb> passValues;
    passValues.resize(session.passes.size());
    ShadeContext ctx;
    ctx.session = &session;
    // No sampler is given here, because each pixel entry brings its own to cameraSample.
    ctx.startPath(&session.services, nullptr, 0.0f, threadIndex);
    const int n = pixels_.size();
    Scheduler& scheduler = *session.scheduler;
    std::int64_t lastReport = Win::clockMs();
    while (!session.stopRequested()) {
        std::int64_t begin, end;
        // A true result means that no range is left.
        if (scheduler.getWork(begin, end)) return;
        if (Win::clockMs() - lastReport >= REPORT_INTERVAL_MS) {
            if (session.logger) session.logger->progress(static_cast<float>(begin) / static_cast<float>(n));
            lastReport = Win::clockMs();
        }
        for (std::int64_t k = begin; k < end && !session.stopRequested(); ++k) {
            const PixelEntry& entry = pixels_[static_cast<int>(k)];
            cameraSample(entry.pixel.x, entry.pixel.y, *entry.sampler, ctx, passValues.data());
        }
    }
}

} // namespace Nuvela
