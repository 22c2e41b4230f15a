#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "api/IStats.h"
#include "base/Object.h"
#include "base/String.h"
#include "scene/GeometryContext.h"

namespace Nuvela {

namespace Abstract {
class Logger;
class Settings;
} // namespace Abstract

// Counts of a render and time per stage. Every worker thread adds to its own block of
// counters (relaxed atomics, one cache-line-aligned block per thread); readers sum the blocks.
class Stats : public IStats, public Noncopyable {
public:
    static constexpr int COUNTERS_PER_BLOCK = 32;
    static constexpr int STAGE_COUNT = 8;
    // Text that replaces the whole stamp when its format is malformed.
    static constexpr const char* STAMP_ERROR = "---ERROR IN RENDER STAMP FORMAT!---";

    // One block per logical processor.
    Stats();
    // blockCount blocks (at least 1); for tests and the distributed-rendering side.
    explicit Stats(int blockCount);
    ~Stats() override;

    int getStage() const override { return stage_.load(std::memory_order_relaxed); }
    void setStage(int stage) override;
    int stageTime(int stage) const override;
    std::uint64_t counter(int index) const override;
    void reset() override;

    int blockCount() const { return blockCount_; }
    // block(thread)[index] += n; thread must be below blockCount().
    void add(int thread, int index, std::uint64_t n = 1);
    // Overwrites counter index of block 0 and clears it in the other blocks (scene counts).
    void set(int index, std::uint64_t value);
    std::uint64_t get(int thread, int index) const;

    // View for the ray queries and shading contexts; valid while this object lives.
    const StatsCounters& counters() const { return view_; }

    void setRenderPaths(const RenderPaths& paths) { paths_ = paths; }
    const RenderPaths& renderPaths() const { return paths_; }

    // Report lines (kind 1052). Throws the STOP exception for a GI solver kind outside 0-5.
    void logReport(Abstract::Logger& logger, const Abstract::Settings& settings) const;

    // Expands the %-tokens of a render-stamp format. In file-name mode the tokens write no
    // path separators, colons or error text (see the source for the exact rules).
    String formatRenderStamp(const String& format, bool forFileName) const override;

    // Rays, shadow rays, samples, passes since the previous call, each followed by a blank.
    String takeTransferCounters();
    // Adds four whitespace-separated integers to counters 11-14 of block 0.
    void addTransferCounters(const String& text);

    // Total time of stages 1-7, with the running time of the current stage.
    std::int64_t totalRenderTimeMs() const;

protected:
    // The clock of the stage times, in milliseconds.
    virtual std::int64_t nowMs() const;

private:
    std::uint64_t* slot(int thread, int index) const;

    std::uint64_t* blocks_ = nullptr;
    int blockCount_ = 0;
    StatsCounters view_;
    mutable std::mutex stageLock_; // stage times, start and changes of stage_
    int stageTimes_[STAGE_COUNT] = {};
    std::int64_t stageStart_ = 0;
    std::atomic<int> stage_{0}; // read by the distributed-rendering threads
    RenderPaths paths_;
};

} // namespace Nuvela
