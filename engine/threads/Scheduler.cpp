/*
 * Runs a work item on a pool of threads that sleep between runs. run fills the worker slots and
 * counters, releases one permit per participant on workSemaphore_ and sleeps on doneSemaphore_;
 * woken workers call the task, which pulls index ranges through getWork, and the last one to
 * finish wakes the caller. The first exception of a run is kept in failure_ and rethrown by run
 * once every participant is back. Per-run fields are written before the permits are released, so
 * the semaphore's mutex makes them visible to the workers.
 */
#include "threads/Scheduler.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "api/Logger.h"
#include "base/Exception.h"
#include "base/String.h"
#include "threads/ThreadPriority.h"
#include "threads/ThreadStart.h"
#include "win/Clock.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

constexpr std::size_t kWorkerStackBytes = 0x300000;
constexpr const char* kWorkerThreadName = "_NUVELA_WorkerThread";
constexpr const char* kSupportForum = "https://nuvela.example/forum";

// Negative until the first call of workerThreadCount.
std::atomic<int> gWorkerThreadCount {-1};

} // namespace

int workerThreadCount() {
    int count = gWorkerThreadCount.load(std::memory_order_acquire);
    if (count < 0) {
        // Two first callers may both read the system; they store the same answer.
        count = static_cast<int>(Win::logicalProcessorCount());
        gWorkerThreadCount.store(count, std::memory_order_release);
    }
    return count;
}

Scheduler::Scheduler(int workerCount) : workerCount_(workerCount) {}

// Does not take runLock_, so no run may still be in progress.
Scheduler::~Scheduler() {
    if (started_) {
        stopWorkers(workerCount_);
    }
}

void Scheduler::start() {
    if (started_) {
        return;
    }
    // The default count of 0 is resolved only here, so getWorkerCount returns 0 until the first
    // run.
    if (workerCount_ <= 0) {
        workerCount_ = workerThreadCount();
    }
    workers_ = std::make_unique<WorkerSlot[]>(static_cast<std::size_t>(workerCount_));
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
    for (int i = 0; i < workerCount_; ++i) {
        WorkerSlot& slot = workers_[i];
        slot.owner = this;
        // The new thread blocks on workSemaphore_ before it reads its task, so it may start before
        // the remaining slots are set up. It keeps the slot's address, so the array must stay in
        // place until the thread is joined.
        const int error = pthread_create(&slot.thread, &attributes, &Scheduler::workerProcedure, &slot);
        if (error != 0) {
            pthread_attr_destroy(&attributes);
            // Only the first i slots have a thread to end and join.
            stopWorkers(i);
            failThreadStart(error, "cannot start worker thread");
        }
    }
    pthread_attr_destroy(&attributes);
    started_ = true;
}

// Ends and joins the first count workers and frees the slots.
void Scheduler::stopWorkers(int count) {
    // With no workers nobody would release doneSemaphore_, and the acquire below would never
    // return.
    if (count > 0) {
        for (int i = 0; i < count; ++i) {
            workers_[i].task = nullptr;
        }
        remaining_.store(count, std::memory_order_relaxed);
        workSemaphore_.release(count);
        doneSemaphore_.acquire();
        // A worker counts itself out shortly before it leaves workerLoop, so only the join makes
        // it certain that the slots are no longer in use.
        for (int i = 0; i < count; ++i) {
            pthread_join(workers_[i].thread, nullptr);
        }
    }
    workers_.reset();
    started_ = false;
}

void* Scheduler::workerProcedure(void* slot) {
    WorkerSlot& self = *static_cast<WorkerSlot*>(slot);
    self.owner->workerLoop(self);
    return nullptr;
}

void Scheduler::workerLoop(WorkerSlot& slot) {
    Win::enableFlushToZero();
    Win::setCurrentThreadName(kWorkerThreadName);
    bool lowPriority = false;
    for (;;) {
        // A permit is not tied to a particular worker: whichever wakes takes it.
        workSemaphore_.acquire();
        // The slot is rewritten by the next run as soon as remaining reaches 0: read it first.
        Abstract::Runnable* const task = slot.task;
        if (task) {
            if (slot.lowPriority != lowPriority) {
                // The local flag changes only on success, so a failed change is tried again at the
                // next item.
                if (setCurrentThreadPriority(slot.lowPriority)) {
                    lowPriority = slot.lowPriority;
                }
            }
            // A work item may have changed the control word; every item starts in this mode.
            Win::enableFlushToZero();
            // Indices follow the order of arrival, not the slot: with 3 participants in a pool of
            // 8 they are 0, 1 and 2, whichever threads woke.
            const int threadIndex = static_cast<int>(threadIndexCounter_.fetch_add(1, std::memory_order_relaxed));
            try {
                task->run(threadIndex);
            } catch (const std::bad_alloc&) {
                // Not a fault to report: the caller names what ran out of memory.
                recordFailure(std::current_exception(), nullptr);
            } catch (const Exception& e) {
                // A refusal is the scene's to mend: the caller words it; only a fault is logged.
                recordFailure(std::current_exception(), e.isRefusal() ? nullptr : e.what());
            } catch (const std::exception& e) {
                recordFailure(std::current_exception(), e.what());
            } catch (...) {
                recordFailure(std::current_exception(), "unknown exception");
            }
        }
        // fetch_sub returns the value before the decrement, so 1 marks the last participant. The
        // catch clauses above let a throwing task reach this line too; otherwise run would sleep
        // for ever.
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            doneSemaphore_.release();
        }
        if (!task) {
            return;
        }
    }
}

void Scheduler::recordFailure(std::exception_ptr failure, const char* text) {
    {
        // Several workers may fail in the same run; the first one here wins, later ones are at
        // most logged.
        std::lock_guard<std::mutex> lock(failureLock_);
        if (!failure_) {
            failure_ = std::move(failure);
        }
    }
    if (!text) return;
    // The run fails with the stored exception even when the report itself fails.
    try {
        String message = String("Exception: please report at ") + kSupportForum + ": " + String(text);
        if (Abstract::Logger* logger = logger_.load(std::memory_order_acquire)) {
            logger->log(message, Abstract::Logger::LOG_ERROR);
        } else {
            std::fprintf(stderr, "%s\n", message.toNarrow().c_str());
        }
    } catch (...) {
        std::fprintf(stderr, "Exception: %s\n", text);
    }
}

void Scheduler::run(bool lowPriority, Abstract::Runnable* task, std::int64_t itemCount, int chunk, int maxThreads,
                    std::uint32_t timeLimitMs) {
    if (!task) {
        return; // a null task would end the workers
    }
    // Held until run returns, so a task must not call run on its own scheduler: it would wait for
    // the lock while the lock's holder waits for the task.
    std::lock_guard<std::mutex> runGuard(runLock_);
    start();
    const int n = workerCount_;
    const int participants = maxThreads <= 0 ? n : std::min(maxThreads, n);

    startClock_ = Win::clockMs();
    // 0 is reserved for "no limit", hence the lower bound of 1. A start at 5000 with a limit of
    // 200 gives 5200.
    deadline_ = timeLimitMs == 0 ? 0 : std::max<std::int64_t>(startClock_ + timeLimitMs, 1);
    const std::int64_t items = std::max<std::int64_t>(itemCount, 0);
    itemCount_.store(items, std::memory_order_relaxed);
    chunk_ = std::max(chunk, 1);
    next_.store(0, std::memory_order_relaxed);
    threadIndexCounter_.store(0, std::memory_order_relaxed);

    // Keep at least two chunks per worker of the whole pool.
    const std::int64_t twiceWorkers = 2 * static_cast<std::int64_t>(n);
    // With 8 workers, 100 items and a chunk of 10 there would be 10 chunks, fewer than 16, so the
    // chunk becomes 100 / 16 = 6. With 5 items the quotient is 0 and the chunk 1. This step never
    // enlarges the chunk.
    if (items / chunk_ < twiceWorkers) {
        chunk_ = static_cast<int>(std::max<std::int64_t>(items / twiceWorkers, 1));
    }

    remaining_.store(participants, std::memory_order_relaxed);
    // All n slots are filled even when fewer participate, because any worker of the pool may take
    // a permit.
    for (int i = 0; i < n; ++i) {
        workers_[i].task = task;
        workers_[i].lowPriority = lowPriority;
    }
    workSemaphore_.release(participants);
    doneSemaphore_.acquire();

    std::exception_ptr failure;
    {
        // Swapping leaves failure_ empty, so the next run does not rethrow an old exception.
        std::lock_guard<std::mutex> lock(failureLock_);
        failure.swap(failure_);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool Scheduler::getWork(std::int64_t& begin, std::int64_t& end) {
    // The limit is checked between ranges only; a range already handed out is finished. begin and
    // end stay untouched on this path.
    if (deadline_ > 0 && Win::clockMs() > deadline_) {
        return true;
    }
    // Each caller gets its own range without a lock. next_ may run past the item count: with 100
    // items and a chunk of 6 the 17th range is [96, 100), and the next call gets begin 102 and
    // returns true.
    const std::int64_t old = next_.fetch_add(chunk_, std::memory_order_relaxed);
    begin = old;
    const std::int64_t items = itemCount_.load(std::memory_order_relaxed);
    end = std::min(old + chunk_, items);
    return begin >= items;
}

} // namespace Nuvela
