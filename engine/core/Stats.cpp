/*
 * Keeps a render's counters and stage times. The counters sit in one flat array cut into equal
 * blocks; add() touches the one block it is given, and counter() sums an index over all blocks, so
 * a total read while threads still add is a moment's approximation. Stage times go by a mutex
 * instead: setStage() closes the old stage and starts the new one under it, and stageTime()
 * measures the running stage afresh at each call.
 */
#include "core/Stats.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "win/Clock.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

// A block is 32 counters of 8 bytes, 256 bytes in all, so with the array aligned to 64 every block
// begins on a 64-byte boundary and no two blocks share such a line.
constexpr std::size_t BLOCK_ALIGN = 64;

std::uint64_t loadRelaxed(std::uint64_t& v) {
    return std::atomic_ref<std::uint64_t>(v).load(std::memory_order_relaxed);
}

} // namespace

Stats::Stats() : Stats(static_cast<int>(Win::logicalProcessorCount())) {}

Stats::Stats(int blockCount) : blockCount_(std::max(1, blockCount)) {
    std::size_t count = static_cast<std::size_t>(blockCount_) * COUNTERS_PER_BLOCK;
    blocks_ = static_cast<std::uint64_t*>(::operator new[](count * sizeof(std::uint64_t), std::align_val_t(BLOCK_ALIGN)));
    std::fill(blocks_, blocks_ + count, 0);
    view_.blocks = blocks_;
    view_.blockSize = COUNTERS_PER_BLOCK;
    view_.blockCount = blockCount_;
    stageStart_ = nowMs();
    reset();
}

std::int64_t Stats::nowMs() const { return Win::clockMs(); }

Stats::~Stats() { ::operator delete[](blocks_, std::align_val_t(BLOCK_ALIGN)); }

// Thread 2, index 5 is element 2 * 32 + 5 = 69. Nothing is checked here, so callers keep both
// numbers in range.
std::uint64_t* Stats::slot(int thread, int index) const {
    return blocks_ + static_cast<std::size_t>(thread) * COUNTERS_PER_BLOCK + index;
}

void Stats::setStage(int stage) {
    std::lock_guard<std::mutex> hold(stageLock_);
    const int old = stage_.load(std::memory_order_relaxed);
    const std::int64_t now = nowMs();
    // Replaces the time of an earlier visit rather than adding to it: stage 3 entered at 1000 ms
    // and left at 4500 ms reads 3500.
    if (old >= 0 && old < STAGE_COUNT) stageTimes_[old] = static_cast<int>(now - stageStart_);
    stage_ = stage;
    stageStart_ = now;
}

int Stats::stageTime(int stage) const {
    // The window's panels read stage times while the render thread changes the stage.
    std::lock_guard<std::mutex> hold(stageLock_);
    if (stage == stage_.load(std::memory_order_relaxed)) return static_cast<int>(nowMs() - stageStart_);
    if (stage < 0 || stage >= STAGE_COUNT) return 0;
    return stageTimes_[stage];
}

std::uint64_t Stats::counter(int index) const {
    if (index < 0 || index >= COUNTERS_PER_BLOCK) return 0;
    std::uint64_t sum = 0;
    for (int t = 0; t < blockCount_; ++t) sum += loadRelaxed(*slot(t, index));
    return sum;
}

void Stats::reset() {
    {
        std::lock_guard<std::mutex> hold(stageLock_);
        stage_ = 0;
        std::fill(stageTimes_, stageTimes_ + STAGE_COUNT, 0);
    }
    for (int t = 0; t < blockCount_; ++t)
        for (int i = 0; i < COUNTERS_PER_BLOCK; ++i)
            std::atomic_ref<std::uint64_t>(*slot(t, i)).store(0, std::memory_order_relaxed);
}

void Stats::add(int thread, int index, std::uint64_t n) {
    std::atomic_ref<std::uint64_t>(*slot(thread, index)).fetch_add(n, std::memory_order_relaxed);
}

void Stats::set(int index, std::uint64_t value) {
    // After all stores the sum over the blocks is exactly value, whatever the threads had added
    // before.
    for (int t = 1; t < blockCount_; ++t)
        std::atomic_ref<std::uint64_t>(*slot(t, index)).store(0, std::memory_order_relaxed);
    std::atomic_ref<std::uint64_t>(*slot(0, index)).store(value, std::memory_order_relaxed);
}

std::uint64_t Stats::get(int thread, int index) const { return loadRelaxed(*slot(thread, index)); }

std::int64_t Stats::totalRenderTimeMs() const {
    std::int64_t total = 0;
    for (int s = 1; s < STAGE_COUNT; ++s) total += stageTime(s);
    return total;
}

} // namespace Nuvela
