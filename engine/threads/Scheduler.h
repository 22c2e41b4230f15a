#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "threads/IScheduler.h"
#include "threads/Semaphore.h"

namespace Nuvela {

namespace Abstract {
class Logger;
}

// Logical processors of the machine, read once per process. Sizes the worker pool and the
// per-thread statistics blocks.
int workerThreadCount();

// Worker pool: one thread per logical processor, started by the first run and reused.
// One run at a time; concurrent callers are served one after the other.
class Scheduler final : public IScheduler {
public:
    // workerCount 0: one worker per logical processor (workerThreadCount()).
    explicit Scheduler(int workerCount = 0);
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;
    ~Scheduler() override;

    bool getWork(std::int64_t& begin, std::int64_t& end) override;
    void run(bool lowPriority, Abstract::Runnable* task, std::int64_t itemCount, int chunk, int maxThreads,
             std::uint32_t timeLimitMs) override;

    // Receives the report of a work item that threw (kind LOG_ERROR). Without a logger the
    // report goes to the standard error stream.
    void setLogger(Abstract::Logger* logger) { logger_.store(logger, std::memory_order_release); }
    int getWorkerCount() const { return workerCount_; }
    // Chunk size in effect for the current (or last) run.
    int getChunk() const { return chunk_; }
    // Lowers the item count of the run in progress by n (any thread).
    void reduceItemCount(std::int64_t n) { itemCount_.fetch_sub(n, std::memory_order_relaxed); }
    std::int64_t itemCount() const { return itemCount_.load(std::memory_order_relaxed); }

private:
    struct WorkerSlot {
        Scheduler* owner = nullptr;
        Abstract::Runnable* task = nullptr; // null tells the worker to end
        bool lowPriority = false;
        pthread_t thread {};
    };

    static void* workerProcedure(void* slot);
    void workerLoop(WorkerSlot& slot);
    void start();
    void stopWorkers(int count);
    // Stores the first failure of a run; logs it as a fault to report unless text is null.
    void recordFailure(std::exception_ptr failure, const char* text);

    // Read by every getWork of a run; written only between runs.
    std::int64_t startClock_ = 0;
    std::int64_t deadline_ = 0; // 0: no limit
    int chunk_ = 1;
    // The item count of the run; lowered by other threads while it runs.
    alignas(64) std::atomic<std::int64_t> itemCount_ {0};

    alignas(64) std::atomic<std::int64_t> next_ {0};
    alignas(64) std::atomic<std::int64_t> remaining_ {0};
    std::atomic<std::int64_t> threadIndexCounter_ {0};

    alignas(64) std::unique_ptr<WorkerSlot[]> workers_;
    int workerCount_ = 0;
    bool started_ = false;
    Semaphore doneSemaphore_;
    Semaphore workSemaphore_;

    std::mutex runLock_;
    std::atomic<Abstract::Logger*> logger_ {nullptr};
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

} // namespace Nuvela
