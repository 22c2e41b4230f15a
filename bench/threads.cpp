// Worker pool overhead: the cost of one getWork hand-out and of one whole run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "threads/Scheduler.h"

namespace {

using Nuvela::Scheduler;

// Touches each index once; per-thread sums on separate cache lines (up to 256 workers).
class SumTask : public Nuvela::Abstract::Runnable {
public:
    explicit SumTask(Scheduler& scheduler) : scheduler_(scheduler), sums_(256) {}
    void run(int threadIndex) override {
        std::int64_t begin = 0, end = 0;
        std::int64_t sum = 0;
        while (!scheduler_.getWork(begin, end)) {
            for (std::int64_t i = begin; i < end; ++i) sum += i;
        }
        sums_[static_cast<std::size_t>(threadIndex)].value += sum;
    }

private:
    struct alignas(64) Slot {
        std::int64_t value = 0;
    };
    Scheduler& scheduler_;
    std::vector<Slot> sums_;
};

// Range: chunk size. 1 << 18 indices per run; the chunk rule keeps the chunk as given.
void BM_SchedulerPerChunk(benchmark::State& state) {
    Scheduler scheduler;
    SumTask task(scheduler);
    const int chunk = static_cast<int>(state.range(0));
    const std::int64_t items = std::int64_t {1} << 18;
    scheduler.run(false, &task, items, chunk, 0, 0); // starts the threads
    for (auto _ : state) {
        scheduler.run(false, &task, items, chunk, 0, 0);
    }
    const double chunks = static_cast<double>(items / chunk);
    state.counters["per_chunk"] =
        benchmark::Counter(chunks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["workers"] = scheduler.getWorkerCount();
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_SchedulerPerChunk)->Arg(1)->Arg(16)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Same with a time limit set: every getWork also reads the clock.
void BM_SchedulerPerChunkTimeLimit(benchmark::State& state) {
    Scheduler scheduler;
    SumTask task(scheduler);
    const std::int64_t items = std::int64_t {1} << 18;
    scheduler.run(false, &task, items, 1, 0, 0);
    for (auto _ : state) {
        scheduler.run(false, &task, items, 1, 0, 1000000);
    }
    state.counters["per_chunk"] =
        benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SchedulerPerChunkTimeLimit)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A run with nothing to do: wake-up and hand-back of every worker.
void BM_SchedulerEmptyRun(benchmark::State& state) {
    Scheduler scheduler;
    SumTask task(scheduler);
    const int maxThreads = static_cast<int>(state.range(0));
    scheduler.run(false, &task, 0, 1, 0, 0);
    for (auto _ : state) {
        scheduler.run(false, &task, 0, 1, maxThreads, 0);
    }
    state.counters["workers"] = scheduler.getWorkerCount();
}
BENCHMARK(BM_SchedulerEmptyRun)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference: the same indices summed on the calling thread alone.
void BM_SerialLoopReference(benchmark::State& state) {
    const std::int64_t items = std::int64_t {1} << 18;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int64_t i = 0; i < items; ++i) {
            sum += i;
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_SerialLoopReference)->Unit(benchmark::kMicrosecond);

} // namespace
