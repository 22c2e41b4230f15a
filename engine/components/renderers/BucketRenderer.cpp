/*
 * Samples a region adaptively in steps, with worker threads sharing the buckets of each step.
 * render prepares the settings, maps and slots; then, for each step, it resets the order, renews
 * the active map from the current image and starts the workers through the scheduler. run takes
 * buckets under the lock and publishes each in a slot, from which claimColumn gives out single
 * pixel columns by atomic increment. Workers read step_, region_, bucketSize_ and the active map
 * without a lock, so these may change only between scheduler runs.
 */
#include "components/renderers/BucketRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/renderers/NoiseMap.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

namespace {


} // namespace

BucketRenderer::BucketRenderer(RenderSession& session) : Abstract::Renderer(session) {}

BucketRenderer::~BucketRenderer() = default;

void BucketRenderer::render(const RenderRegion& region) {
    const Abstract::Settings& settings = *session.settings;
    bucketSize_ = settings.get(SettingId::IMAGE_BUCKET_SIZE).getInt();
    region_ = region;
    const int width = std::max(region.width(), 0);
    const int height = std::max(region.height(), 0);
    // A bucket of at least one pixel.
    const int size = std::max(bucketSize_, 1);
    bucketSize_ = size;
    const float inverseSize = 1.0f / static_cast<float>(size);
    // Rounding up keeps the partial buckets at the far edges: a width of 100 with size 32 gives
    // ceil(3.125) = 4 columns, the last one 4 pixels wide.
    const int columns = static_cast<int>(std::ceil(static_cast<float>(width) * inverseSize));
    const int rows = static_cast<int>(std::ceil(static_cast<float>(height) * inverseSize));
    bucketsDone_.store(0, std::memory_order_relaxed);
    if (session.logger) session.logger->progress(0.0f);

    initialSamples_ = settings.get(SettingId::BUCKETS_INITIAL_SAMPLES).getInt();
    const int steps = settings.get(SettingId::BUCKETS_ADAPTIVE_STEPS).getInt();
    threshold_ = settings.get(SettingId::BUCKETS_ADAPTIVE_THRESHOLD).getFloat();
    budget = RunBudget::start(*session.settings);
    // Covers all steps, so that progress does not restart with each one: 3 steps of 4 x 2 buckets
    // give 24.
    totalItems_ = steps * rows * columns;
    if (session.logger && (budget.timeLimitMs > 0 || budget.maxPasses > 0)) {
        long long most = 0;
        // With initialSamples_ 2 and 3 steps the sum is 2 + 8 + 18 = 28, reached only by pixels
        // marked in both later steps.
        for (int s = 1; s <= steps; ++s) most += static_cast<long long>(initialSamples_) * s * s;
        session.logger->log(String("Bucket engine: the pass and time limits do not apply; it takes at most ") +
                                Str::fromUnsigned(static_cast<std::uint64_t>(std::max(most, 0LL))) +
                                " samples per pixel (buckets.initialSamples x (1 + 4 + ... + buckets.adaptiveSteps^2))",
                            Abstract::Logger::LOG_TIMING);
    }

    const int n = width * height;
    if (activeMap_.size() != n) {
        activeMap_.clear();
        activeMap_.reallocate(n);
        activeMap_.resize(n);
        snapshot_.clear();
        snapshot_.reallocate(n);
        snapshot_.resize(n);
    }
    // Step 0 has no earlier image to compare, so every pixel starts active; marks left by a
    // previous render of equal pixel count are overwritten too.
    if (n > 0) std::memset(activeMap_.data(), 1, static_cast<std::size_t>(n));
    // Thread indices run below the pool's size.
    const int workers = std::max(session.scheduler->getWorkerCount(), workerThreadCount());
    if (slotCount_ != workers) {
        slots_ = std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(workers));
        slotCount_ = workers;
    }

    for (int step = 0; step < steps; ++step) {
        if (session.logger) session.logger->log(passCaption(step), Abstract::Logger::LOG_PASS_CAPTION);
        step_ = step;
        order_.reset(columns, rows);
        if (session.stopRequested()) return;
        // The test must see the image as the previous step left it, so it comes before this step's
        // workers add samples.
        if (step > 0) markNoisyPixels(*session.frameBuffer, region_, threshold_, snapshot_.data(), activeMap_.data());
        if (session.stopRequested()) return;
        // A word left from an earlier run would be decoded against the current region and bucket
        // size and could offer columns again.
        for (int i = 0; i < slotCount_; ++i) slots_[i].store(EMPTY_SLOT, std::memory_order_relaxed);
        session.scheduler->run(budget.lowPriority, this, static_cast<std::int64_t>(columns) * rows, 1, budget.numThreads, 0);
        if (session.stopRequested()) return;
        session.stats->counters().add(0, STATS_PASSES);
    }
}

void BucketRenderer::run(int threadIndex) {
    const int samples = initialSamples_ * (step_ + 1) * (step_ + 1);
    Stack<Rgb> passValues;
    passValues.resize(session.passes.size());
    ShadeContext ctx;
    ctx.session = &session;
    ctx.startPath(&session.services, nullptr, 0.0f, threadIndex);

    const int height = region_.height();
    Scheduler& scheduler = *session.scheduler;
    Abstract::RandomSampler& randomSampler = *session.randomSampler;

    // The active pixels of one column of a bucket, y ascending; a stop request leaves it.
    auto renderColumn = [&](int x, int ys, int ye) {
        for (int y = ys; y < ye; ++y) {
            if (activeMap_[(x - region_.x0) * height + (y - region_.y0)] == 0) continue;
            if (session.stopRequested()) return;
            Abstract::PixelSampler* sampler = randomSampler.getPixelSampler(x, y);
            for (int s = 0; s < samples; ++s) cameraSample(x, y, *sampler, ctx, passValues.data());
        }
    };

    std::atomic<std::uint64_t>& own = slots_[threadIndex];
    int xs, ys, x, ye;
    for (;;) {
        std::int64_t begin, end;
        if (session.stopRequested()) return;
        // A true result means that no items are left. The item range is not used: an item only
        // entitles the worker to one bucket, and order_ decides which.
        if (scheduler.getWork(begin, end)) break;
        if (session.logger && totalItems_ > 0)
            session.logger->progress(static_cast<float>(bucketsDone_.load(std::memory_order_relaxed)) /
                                     static_cast<float>(totalItems_));
        int column, row;
        {
            CriticalSectionGuard guard(&lock_);
            // The item count equals the cell count, so the order never runs out first; an item
            // beyond it renders nothing rather than a bucket twice.
            if (order_.isDone()) continue;
            order_.next(column, row);
            bucketsDone_.fetch_add(1, std::memory_order_relaxed);
        }
        // The bucket's columns, x ascending, taken one by one: helpers may take some.
        own.store((static_cast<std::uint64_t>(row) << 40) | (static_cast<std::uint64_t>(column) << 16),
                  std::memory_order_release);
        while (claimColumn(own, xs, ys, x, ye) && !session.stopRequested()) renderColumn(x, ys, ye);
    }
    // No bucket left: the columns of the other workers' buckets not yet taken.
    for (bool found = true; found && !session.stopRequested();) {
        // A full scan that claims nothing ends the helping. A bucket published after that scan is
        // still finished by its own worker, so no column is lost.
        found = false;
        for (int i = 0; i < slotCount_; ++i)
            while (claimColumn(slots_[i], xs, ys, x, ye) && !session.stopRequested()) {
                renderColumn(x, ys, ye);
                found = true;
            }
    }
}

// The exchange compares the whole word, so it fails when another thread took a column or the owner
// moved to another bucket; word is then reloaded and decoded afresh. With size 32 and region
// origin (0, 0), row 2, column 3 and 5 columns taken give xs 96, ys 64 and x 101. xs and ys can be
// written even when the result is false.
bool BucketRenderer::claimColumn(std::atomic<std::uint64_t>& slot, int& xs, int& ys, int& x, int& ye) const {
    std::uint64_t word = slot.load(std::memory_order_acquire);
    for (;;) {
        if (word == EMPTY_SLOT) return false;
        const int taken = static_cast<int>(word & 0xffffu);
        const int column = static_cast<int>((word >> 16) & 0xffffffu);
        const int row = static_cast<int>(word >> 40);
        xs = region_.x0 + bucketSize_ * column;
        ys = region_.y0 + bucketSize_ * row;
        const int width = std::min(bucketSize_, region_.x1 - xs);
        if (taken >= width) return false;
        if (slot.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
            x = xs + taken;
            ye = ys + std::min(bucketSize_, region_.y1 - ys);
            return true;
        }
    }
}

} // namespace Nuvela
