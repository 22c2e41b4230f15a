/*
 * Samples the region by handing item numbers to the scheduler, whose workers map them modulo the
 * pixel count onto a shuffled list. render fills that list, the locks and, in adaptive mode, a
 * cleared error map before any worker enters run. Without adaptivity a single scheduler run covers
 * the whole budget. With it the budget is cut into batches, and the error map is refreshed between
 * them from the displayed image, steering how many samples each pixel gets in the next batch.
 */
#include "components/renderers/ProgressiveRenderer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <xmmintrin.h>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/renderers/NoiseMap.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/ShadeContext.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

constexpr int CHUNK = 1000;
constexpr std::int64_t REPORT_INTERVAL_MS = 1000;

} // namespace

ProgressiveRenderer::ProgressiveRenderer(RenderSession& session) : Abstract::Renderer(session) {}

ProgressiveRenderer::~ProgressiveRenderer() = default;

void ProgressiveRenderer::render(const RenderRegion& region) {
    const Abstract::Settings& settings = *session.settings;
    region_ = region;
    adaptivity_ = settings.get(SettingId::PROGRESSIVE_ADAPTIVITY).getFloat();
    const int recalculateEvery = settings.get(SettingId::PROGRESSIVE_RECALCULATE_EVERY).getInt();
    // An interval below 1 must switch adaptivity off: it would make the batch size zero or
    // negative, and the batch loop could not use up its total.
    adaptive_ = adaptivity_ > 0.0f && recalculateEvery >= 1;
    threshold_ = settings.get(SettingId::BUCKETS_ADAPTIVE_THRESHOLD).getFloat();
    budget = RunBudget::start(*session.settings);

    const int width = std::max(region.width(), 0);
    const int height = std::max(region.height(), 0);
    // Computed in 64 bits before the range check: 50,000 x 50,000 is 2.5 billion, beyond an int,
    // and such a region returns unrendered.
    const long long area = static_cast<long long>(width) * height;
    // An empty region has nothing to sample (and no pass could ever end).
    if (area <= 0 || area > std::numeric_limits<int>::max()) return;
    const int n = static_cast<int>(area);

    if (adaptive_) {
        // The two maps are reallocated only when the pixel count changes.
        if (errorMap_.size() != n) {
            errorMap_.clear();
            errorMap_.reallocate(n);
            errorMap_.resize(n);
            snapshot_.clear();
            snapshot_.reallocate(n);
            snapshot_.resize(n);
        }
        // Cleared for every render, so the first batch takes one sample per pixel and no flags
        // from an earlier image carry over.
        std::memset(errorMap_.data(), 0, static_cast<std::size_t>(n));
    }

    pixels_.clear();
    pixels_.reallocate(n);
    for (int i = 0; i < n; ++i) pixels_.push(static_cast<std::uint32_t>(i)); // x outer, y inner
    // Swapping only reorders the list, so every pixel stays in it exactly once.
    for (int i = 0; i < n; ++i) {
        float u;
        session.pixelSampler->get1D(DIM_PIXEL_SHUFFLE, 1, &u);
        std::swap(pixels_[i], pixels_[static_cast<int>(static_cast<float>(n - 1) * u)]);
    }

    // Every entry lock is free between renders (each sample releases its own, also on a throw).
    const int locks = std::min(n, ENTRY_LOCKS);
    if (busyCount_ != locks) {
        busy_ = std::make_unique<SpinWaitLock[]>(static_cast<std::size_t>(static_cast<unsigned>(locks)));
        busyCount_ = locks;
    }

    if (session.logger) {
        session.logger->progress(0.0f);
        session.logger->log(passCaption(0), Abstract::Logger::LOG_PASS_CAPTION);
    }

    std::int64_t total = budget.items(area);
    Scheduler& scheduler = *session.scheduler;

    if (!adaptive_) {
        // No work is needed between passes here, so the pool gets all items at once, together with
        // the time left.
        scheduler.run(budget.lowPriority, this, total, CHUNK, budget.numThreads, budget.poolMs(budget.startMs));
        return;
    }

    // Whole passes per batch: a million pixels with an interval of 4 make 4,000,000 items.
    const std::int64_t batch = area * recalculateEvery;
    if (session.stopRequested()) return;
    while (total > 0) {
        const std::int64_t now = Win::clockMs();
        if (budget.timeLimitMs > 0 && now >= budget.deadlineMs()) break;
        // The last batch takes what remains: a total of 10 million in batches of 4 million runs as
        // 4, 4 and 2.
        const std::int64_t count = std::min(total, batch);
        scheduler.run(budget.lowPriority, this, count, CHUNK, budget.numThreads, budget.poolMs(now));
        total -= count;
        if (session.stopRequested()) break;
        // Updated between two scheduler runs, because the workers read the error map without a
        // lock.
        markNoisyPixels(*session.frameBuffer, region_, threshold_, snapshot_.data(), errorMap_.data());
        if (session.stopRequested()) break;
    }
}

void ProgressiveRenderer::run(int threadIndex) {
    Stack<Rgb> passValues;
    passValues.resize(session.passes.size());
    ShadeContext ctx;
    ctx.session = &session;
    ctx.startPath(&session.services, nullptr, 0.0f, threadIndex);

    const int n = pixels_.size();
    Scheduler& scheduler = *session.scheduler;
    Abstract::RandomSampler& randomSampler = *session.randomSampler;
    std::int64_t lastReport = Win::clockMs();

    while (!session.stopRequested()) {
        std::int64_t begin, end;
        if (scheduler.getWork(begin, end)) return;
        int index = static_cast<int>(begin % n);

        // One worker reports for all, which keeps captions from being repeated by every thread.
        if (threadIndex == 0 && Win::clockMs() - lastReport >= REPORT_INTERVAL_MS) {
            const Stats& stats = *session.stats;
            std::uint64_t passes = 0;
            for (int b = 0; b < stats.blockCount(); ++b) passes += stats.get(b, STATS_PASSES);
            if (session.logger) {
                // With no pass finished yet, the initial caption logged by render still holds.
                if (static_cast<int>(passes) != 0)
                    session.logger->log(passCaption(static_cast<int>(passes)), Abstract::Logger::LOG_PASS_CAPTION);
                // The part of the current pass done.
                session.logger->progress(static_cast<float>(index) / static_cast<float>(n));
            }
            lastReport = Win::clockMs();
        }

        // The pixels come in shuffled order: the next pixel's sampler is looked up and starts
        // loading while this pixel's path is traced.
        Abstract::PixelSampler* nextSampler = nullptr;
        Pixel next(0, 0);
        for (std::int64_t item = begin; item < end && !session.stopRequested(); ++item) {
            const std::uint32_t entry = pixels_[index];
            // The first item of a range has no look-ahead yet and finds its own pixel and sampler.
            const Pixel pixel = nextSampler ? next : entryPixel(entry);
            Abstract::PixelSampler* sampler = nextSampler ? nextSampler : randomSampler.getPixelSampler(pixel.x, pixel.y);
            // Wraps exactly as index does below, so next is the pixel of the following step. With
            // a region height of 100, entry 250 is column 2, row 50.
            next = entryPixel(pixels_[index + 1 == n ? 0 : index + 1]);
            nextSampler = randomSampler.getPixelSampler(next.x, next.y);
            _mm_prefetch(reinterpret_cast<const char*>(nextSampler), _MM_HINT_T0);
            int extra = 0;
            // The error map is indexed by the entry's value, the pixel's place in the region, and
            // not by its shuffled list position. The fraction is dropped: a flag of 1 with
            // adaptivity 2.5 gives 2 extra samples, 3 in all.
            if (adaptive_) extra = static_cast<int>(static_cast<float>(errorMap_[static_cast<int>(entry)]) * adaptivity_);
            const int samples = extra + 1;
            if (samples > 0) {
                // Released also when a sample throws, so that no other worker waits for ever.
                struct EntryGuard {
                    ProgressiveRenderer& owner;
                    int entry;
                    ~EntryGuard() { owner.unlockEntry(entry); }
                };
                // Keyed by list position, which names the same pixel in every pass, and held over
                // all its samples because they share one sampler.
                lockEntry(index);
                EntryGuard guard{*this, index};
                for (int s = 0; s < samples; ++s) cameraSample(pixel.x, pixel.y, *sampler, ctx, passValues.data());
            }
            // Whoever finishes the last list entry counts the pass in its own block, which is why
            // the report sums over all blocks. Other workers may still be busy with earlier
            // entries then.
            if (++index == n) {
                index = 0;
                session.stats->counters().add(threadIndex, STATS_PASSES);
            }
        }
    }
}

} // namespace Nuvela
