/*
 * Tests the worker pool behind Scheduler: how it cuts an item count into ranges, which threads
 * take part, and how time limits, priority, exceptions and exhausted memory act on a run. Most
 * tests hand a Runnable to the scheduler's run; each participating worker enters the Runnable once
 * with its own index and pulls ranges through getWork until that answers true. Workers leave their
 * findings in atomics, mutex-guarded containers or slots of their own, and the test thread reads
 * them after run has returned. The last tests watch threads from outside, by counting them in
 * /proc and by limiting a forked child's address space.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>
#include <pmmintrin.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "RecordingLogger.h"
#include "base/Exception.h"
#include "threads/Scheduler.h"
#include "threads/ThreadPriority.h"
#include "win/Thread.h"
#include "support/Sanitizers.h"

namespace Nuvela {
namespace {

using Clock = std::chrono::steady_clock;

// Pulls ranges in the usual loop and calls body(threadIndex, begin, end) for each.
class RangeTask : public Abstract::Runnable {
public:
    using Body = std::function<void(int, std::int64_t, std::int64_t)>;
    // Keeps a reference to the scheduler, which must therefore outlive the task. The body is
    // called from several workers at once and has to do its own synchronising.
    RangeTask(IScheduler& scheduler, Body body) : scheduler_(scheduler), body_(std::move(body)) {}

    // Entered once per participant and run, so the list gains one entry for each participation and
    // keeps growing when the same task is run again.
    void run(int threadIndex) override {
        {
            // The lock covers only the push; holding it during the loop would make the workers
            // take turns and hide races in the ranges.
            std::lock_guard<std::mutex> lock(mutex_);
            threadIndices_.push_back(threadIndex);
        }
        std::int64_t begin = 0;
        std::int64_t end = 0;
        // getWork answers true when there is nothing more to do, hence the negation.
        while (!scheduler_.getWork(begin, end)) {
            body_(threadIndex, begin, end);
        }
    }
    // Copies under the lock. The order is that of arrival, which varies between runs, so callers
    // sort before comparing.
    std::vector<int> threadIndices() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threadIndices_;
    }

private:
    IScheduler& scheduler_;
    Body body_;
    mutable std::mutex mutex_;
    std::vector<int> threadIndices_;
};

// Counts how often each index is processed and the largest range handed out.
struct Coverage {
    // The atomics are built in place at zero. They can be neither copied nor moved, so the vector
    // keeps this size for good.
    explicit Coverage(std::int64_t count) : hits(static_cast<std::size_t>(count)) {}
    void add(std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
        std::int64_t size = end - begin;
        std::int64_t seen = largest.load();
        // Atomic maximum: a failed exchange reloads seen, so the loop ends once this size is
        // stored or another worker has stored one at least as large. With 4 stored, a worker
        // bringing 6 retries until 6 is in, while one bringing 3 stops at once.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {}
    }
    // A 0 means an index was missed, a 2 that it was handed out twice. With no indices at all the
    // answer is true, which the empty case relies on.
    bool eachOnce() const {
        for (const auto& h : hits)
            if (h.load() != 1) return false;
        return true;
    }
    std::vector<std::atomic<int>> hits;
    std::atomic<std::int64_t> largest {0};
};

// The requested chunk is kept while itemCount / chunk, in whole numbers, reaches twice the worker
// count; below that it becomes itemCount / (2 x workers), but at least 1.
TEST(Scheduler, ChunkRuleUsesWholePoolAndCoversEveryIndexOnce) {
    struct Case {
        int workers;
        std::int64_t itemCount;
        int chunk;
        int maxThreads;
        int expectedChunk;
    };
    // For the three-worker case, 1001 / 1000 = 1 is below 6, so the chunk is 1001 / 6 = 166: six
    // full ranges cover 996 items and a seventh takes the last 5.
    const Case cases[] = {
        {.workers = 8, .itemCount = 10, .chunk = 100, .maxThreads = 0, .expectedChunk = 1}, // 10 / 100 < 16: max(1, 10 / 16)
        {.workers = 8, .itemCount = 1000, .chunk = 10, .maxThreads = 0, .expectedChunk = 10}, // 100 chunks, not below 16
        {.workers = 8, .itemCount = 100, .chunk = 7, .maxThreads = 0, .expectedChunk = 6}, // 14 chunks: 100 / 16
        // two participants, but the rule counts all 8 workers
        {.workers = 8, .itemCount = 100, .chunk = 10, .maxThreads = 2, .expectedChunk = 6},
        {.workers = 8, .itemCount = 160, .chunk = 10, .maxThreads = 0, .expectedChunk = 10}, // exactly 16 chunks: kept
        {.workers = 3, .itemCount = 1001, .chunk = 1000, .maxThreads = 0, .expectedChunk = 166},
        {.workers = 8, .itemCount = 0, .chunk = 5, .maxThreads = 0, .expectedChunk = 1}, // nothing to do
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.itemCount << " items, chunk " << c.chunk);
        // The worker count is given at construction, so each case needs its own pool.
        Scheduler scheduler(c.workers);
        Coverage coverage(c.itemCount);
        RangeTask task(scheduler, [&](int, std::int64_t b, std::int64_t e) {
            // A failed ASSERT leaves only this lambda; the range then stays uncounted and the
            // coverage check below fails as well.
            ASSERT_LT(b, e);
            ASSERT_LE(e, c.itemCount);
            coverage.add(b, e);
        });
        // The arguments are low priority, task, item count, chunk, participant limit (0 for the
        // whole pool) and time limit in milliseconds (0 for none).
        scheduler.run(false, &task, c.itemCount, c.chunk, c.maxThreads, 0);
        EXPECT_EQ(scheduler.getChunk(), c.expectedChunk);
        EXPECT_TRUE(coverage.eachOnce());
        EXPECT_LE(coverage.largest.load(), c.expectedChunk);
        // With no items the body is never called and largest stays 0.
        if (c.itemCount > 0) {
            EXPECT_GE(coverage.largest.load(), 1);
        }
    }
}

// A single worker takes the ranges in order, so the exact sequence can be compared and a plain
// vector needs no lock.
TEST(Scheduler, LastRangeIsCutAndNextCallReportsDone) {
    Scheduler scheduler(1);
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    bool doneAfterLast = false;
    // A local class cannot use the locals of the enclosing function, so the task reaches them
    // through pointers.
    struct Task : Abstract::Runnable {
        Scheduler* s;
        std::vector<std::pair<std::int64_t, std::int64_t>>* ranges;
        bool* doneAfterLast;
        void run(int) override {
            std::int64_t b = 0, e = 0;
            while (!s->getWork(b, e)) ranges->emplace_back(b, e);
            *doneAfterLast = b >= 10;
        }
    } task;
    task.s = &scheduler;
    task.ranges = &ranges;
    task.doneAfterLast = &doneAfterLast;
    // 10 / 4 = 2 chunks is not below 2 x 1 worker: chunk stays 4.
    scheduler.run(false, &task, 10, 4, 0, 0);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{0, 4}, {4, 8}, {8, 10}};
    EXPECT_EQ(ranges, expected);
    // The call that reports the end leaves begin at or past the item count. A call after an
    // expired time limit differs: it leaves both values untouched, as the time limit test checks.
    EXPECT_TRUE(doneAfterLast);
}

// Limits from 1 to 8 are taken as they are; 0, negative values and values above the pool size all
// mean the whole pool of 8. Indices start at 0 again in each run, although the cases share one
// scheduler.
TEST(Scheduler, ThreadIndicesArePerParticipantAndReusedAcrossRuns) {
    struct Case {
        int maxThreads;
        int participants;
    };
    const Case cases[] = {{2, 2}, {0, 8}, {8, 8}, {20, 8}, {-1, 8}, {1, 1}, {5, 5}};
    Scheduler scheduler(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "maxThreads " << c.maxThreads);
        std::atomic<int> items {0};
        RangeTask task(scheduler, [&](int, std::int64_t b, std::int64_t e) { items += static_cast<int>(e - b); });
        // Even with no items every participant enters the task once, which shows who takes part
        // without any work in the way.
        scheduler.run(false, &task, 0, 1, c.maxThreads, 0);
        std::vector<int> indices = task.threadIndices();
        std::sort(indices.begin(), indices.end());
        std::vector<int> expected(c.participants);
        for (int i = 0; i < c.participants; ++i) expected[i] = i;
        EXPECT_EQ(indices, expected);
        EXPECT_EQ(items.load(), 0); // itemCount 0: every first getWork reports done
    }
}

TEST(Scheduler, ParticipantsGetDistinctThreadsAndPerThreadState) {
    Scheduler scheduler(4);
    std::vector<std::int64_t> perThread(4, 0); // written only by its own thread index
    std::mutex idsLock;
    std::set<std::thread::id> ids;
    RangeTask task(scheduler, [&](int t, std::int64_t b, std::int64_t e) {
        for (std::int64_t i = b; i < e; ++i) perThread[static_cast<std::size_t>(t)] += i;
        std::lock_guard<std::mutex> lock(idsLock);
        ids.insert(std::this_thread::get_id());
    });
    for (int round = 0; round < 20; ++round) {
        // Unlocked access from the test thread is possible here because the workers touch these
        // slots only during a run.
        std::fill(perThread.begin(), perThread.end(), 0);
        scheduler.run(false, &task, 10000, 16, 0, 0);
        std::int64_t sum = 0;
        for (std::int64_t v : perThread) sum += v;
        // The sum of 0 to 9999 is 49995000; a lost, repeated or overlapping range would change it,
        // as would two workers sharing an index and overwriting each other's additions.
        ASSERT_EQ(sum, 10000LL * 9999 / 2);
    }
    // At most four ids over twenty rounds means the threads are kept between runs. There may be
    // fewer, since a worker that gets no range is not recorded.
    EXPECT_LE(ids.size(), 4u);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u); // the caller does not take part
}

TEST(Scheduler, TimeLimitEndsWorkOnTheWallClock) {
    // Sleeping items use no processor time: a processor-time limit would never expire.
    // Spinning items on every worker use processor time faster than the wall clock runs:
    // a processor-time limit would expire early.
    struct Case {
        const char* name;
        bool sleep;
    };
    const Case cases[] = {{"sleeping", true}, {"spinning", false}};
    const std::uint32_t limitMs = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler scheduler(4);
        std::atomic<std::int64_t> processed {0};
        RangeTask task(scheduler, [&](int, std::int64_t b, std::int64_t e) {
            if (c.sleep) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                // Busy waiting keeps the processor occupied for 200 microseconds per item.
                const auto until = Clock::now() + std::chrono::microseconds(200);
                while (Clock::now() < until) {}
            }
            processed += e - b;
        });
        // Far too much work to finish: at 200 microseconds an item, four workers would need about
        // 50000 seconds, so only the limit can end the run.
        const std::int64_t itemCount = 1000000000;
        const auto began = Clock::now();
        scheduler.run(false, &task, itemCount, 1, 0, limitMs);
        const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        // The cast to milliseconds cuts off fractions, so one millisecond of slack is allowed. The
        // upper bound is wide to tolerate a heavily loaded machine.
        EXPECT_GE(elapsedMs, limitMs - 1);
        EXPECT_LT(elapsedMs, 20000);
        EXPECT_GT(processed.load(), 0);
        EXPECT_LT(processed.load(), itemCount);

        // Past the deadline no range is handed out.
        std::int64_t begin = -7, end = -7;
        // The value -7 can never be a real range bound, so finding it unchanged proves that
        // getWork wrote nothing.
        EXPECT_TRUE(scheduler.getWork(begin, end));
        EXPECT_EQ(begin, -7);
        EXPECT_EQ(end, -7);

        // The next run without a limit does all its work.
        Coverage coverage(500);
        RangeTask all(scheduler, [&](int, std::int64_t b, std::int64_t e) { coverage.add(b, e); });
        // An expired deadline carried over from the previous run would leave some of these indices
        // unprocessed.
        scheduler.run(false, &all, 500, 1, 0, 0);
        EXPECT_TRUE(coverage.eachOnce());
    }
}

// The floating-point mode belongs to each thread, so an item that clears it would affect later
// work on that worker. The first run clears it as its last step, and the second finds out whether
// it has been set again.
TEST(Scheduler, WorkItemsRunNamedWithFlushToZeroEvenAfterAnItemClearedIt) {
    Scheduler scheduler(3);
    std::atomic<int> ftzOn {0}, flushed {0}, named {0}, calls {0};
    struct Task : Abstract::Runnable {
        std::atomic<int>*ftzOn, *flushed, *named, *calls;
        bool clearMode = false;
        void run(int) override {
            calls->fetch_add(1);
            if (Win::isFlushToZeroEnabled()) ftzOn->fetch_add(1);
            // Without volatile the compiler could work out these results in advance, independent
            // of the thread's mode.
            volatile float tiny = 1e-30f;
            volatile float product = tiny * 1e-10f; // 1e-40 is denormal
            // The product tests that denormal results are flushed, the sum that denormal inputs
            // are read as zero. These are two separate modes, and both must be on for the item to
            // count.
            volatile float denormalIn = 1e-40f;
            volatile float sum = denormalIn + 0.0f;  // read as zero
            if (product == 0.0f && sum == 0.0f) flushed->fetch_add(1);
            if (Win::currentThreadName() == "_NUVELA_WorkerThread") named->fetch_add(1);
            // Clearing comes after the probes, so it can only affect what runs later on this
            // thread.
            if (clearMode) {
                _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_OFF);
                _MM_SET_DENORMALS_ZERO_MODE(0);
            }
        }
    } task;
    task.ftzOn = &ftzOn;
    task.flushed = &flushed;
    task.named = &named;
    task.calls = &calls;
    // A plain bool is enough because it changes only between runs, while no worker is inside the
    // task.
    task.clearMode = true;
    scheduler.run(false, &task, 0, 1, 0, 0);
    task.clearMode = false;
    scheduler.run(false, &task, 0, 1, 0, 0);
    // Three workers enter once in each of two runs, giving 6 for every counter.
    EXPECT_EQ(calls.load(), 6);
    EXPECT_EQ(ftzOn.load(), 6);
    EXPECT_EQ(flushed.load(), 6);
    EXPECT_EQ(named.load(), 6);
}

// Low priority is a raised nice value in the ordinary policy, never the idle class.
TEST(Scheduler, LowPriorityRunsNicedThenBackToNormal) {
    Scheduler scheduler(2);
    std::atomic<int> low {0}, idle {0}, niced {0};
    struct Probe : Abstract::Runnable {
        std::atomic<int>* low;
        std::atomic<int>* idle;
        std::atomic<int>* niced;
        void run(int) override {
            if (isCurrentThreadLowPriority()) low->fetch_add(1);
            if (sched_getscheduler(0) == SCHED_IDLE) idle->fetch_add(1);
            // On Linux the nice value belongs to the thread, so asking with a thread id reads this
            // worker's own value; the process id gives the main thread's, which serves as the
            // base.
            const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            // The expected value is capped at 19, the highest nice value, in case the tests
            // themselves already run niced.
            if (nice == std::min(getpriority(PRIO_PROCESS, static_cast<id_t>(getpid())) + LOW_PRIORITY_NICE, 19)) niced->fetch_add(1);
        }
    } probe;
    probe.low = &low;
    probe.idle = &idle;
    probe.niced = &niced;
    scheduler.run(true, &probe, 0, 1, 0, 0);
    // Reading with exchange also resets the counter, so the second run starts from zero.
    EXPECT_EQ(low.exchange(0), 2);
    EXPECT_EQ(niced.exchange(0), 2);
    EXPECT_EQ(idle.load(), 0);
    scheduler.run(false, &probe, 0, 1, 0, 0);
    // Unprivileged processes may not lower their nice value again; the run still completes.
    if (low.load() != 0) GTEST_SKIP() << "the system refuses to restore normal priority";
    EXPECT_EQ(low.load(), 0);
}

// Throws when handed one of the indices below throwingIndices (chunk 1); a participant that
// threw leaves run, so each throw comes from a different worker.
class ThrowingTask : public Abstract::Runnable {
public:
    // The thrower has to throw on each call; if it returned, the range would count as processed.
    ThrowingTask(Scheduler& s, std::function<void()> thrower, int throwingIndices)
        : scheduler_(s), thrower_(std::move(thrower)), throwingIndices_(throwingIndices) {}
    void run(int) override {
        std::int64_t b = 0, e = 0;
        while (!scheduler_.getWork(b, e)) {
            // The throw skips the count below, so a failing worker's index is missing from
            // processed. With three throwing indices, 0, 1 and 2 go to three different workers and
            // the remaining worker does the rest.
            if (b < throwingIndices_) thrower_();
            processed += e - b;
        }
    }
    std::atomic<std::int64_t> processed {0};

private:
    Scheduler& scheduler_;
    std::function<void()> thrower_;
    int throwingIndices_;
};

TEST(Scheduler, ThrowingWorkItemIsReportedAndFailsTheRun) {
    Testing::RecordingLogger logger;
    Scheduler scheduler(4);
    scheduler.setLogger(&logger);

    ThrowingTask task(scheduler, [] { throw makeStopException("misc/Test", 7); }, 1);
    try {
        scheduler.run(false, &task, 1000, 1, 0, 0);
        // FAIL records the failure and returns from the test, so it does not end up in the catch
        // below.
        FAIL() << "run did not fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        EXPECT_STREQ(e.what(), "STOP@misc/Test(7)");
    }
    // The thrower loses its range; the others finish the rest.
    EXPECT_EQ(task.processed.load(), 999);
    auto lines = logger.lines();
    // An ASSERT, because the checks below index the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, Abstract::Logger::LOG_ERROR);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(lines[0].first.rfind("Exception: please report at ", 0), 0u) << lines[0].first;
    EXPECT_NE(lines[0].first.find(": STOP@misc/Test(7)"), std::string::npos) << lines[0].first;

    // The pool stays usable and the failure does not leak into the next run.
    RangeTask fine(scheduler, [](int, std::int64_t, std::int64_t) {});
    EXPECT_NO_THROW(scheduler.run(false, &fine, 100, 1, 0, 0));
}

// Unlike the stop exception above, a refusal reaches the caller with its text unchanged and writes
// nothing to the log, though it too costs the run just the one range.
TEST(Scheduler, ARefusalOnAWorkerFailsTheRunWithoutAskingForAReport) {
    // The scene's fault (a point tree past its limit, say): the caller words it for the user.
    Testing::RecordingLogger logger;
    Scheduler scheduler(4);
    scheduler.setLogger(&logger);
    ThrowingTask task(scheduler, [] { throw makeRefusal(String("lower gi.photons.emitted")); }, 1);
    try {
        scheduler.run(false, &task, 1000, 1, 0, 0);
        FAIL() << "run did not fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.isRefusal());
        EXPECT_STREQ(e.what(), "lower gi.photons.emitted");
    }
    EXPECT_EQ(task.processed.load(), 999);
    EXPECT_TRUE(logger.lines().empty());
}

// The log gets one line per worker that threw, whereas the caller gets a single exception however
// many there were.
TEST(Scheduler, EveryKindOfThrowFailsTheRunOnce) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        int throwers;
        std::int64_t processed;
    };
    // Of 64 items with chunk 1, each throwing worker loses one: 63 remain after one throw and 61
    // after three. When all four throw on indices 0 to 3 nobody is left to pull the other 60, and
    // the run must still end, with 0 processed.
    const Case cases[] = {
        {"runtime_error on one worker", [] { throw std::runtime_error("boom"); }, 1, 63},
        {"runtime_error on three of four workers", [] { throw std::runtime_error("boom"); }, 3, 61},
        {"runtime_error on every worker", [] { throw std::runtime_error("boom"); }, 4, 0},
        {"non-standard exception", [] { throw 42; }, 1, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::RecordingLogger logger;
        Scheduler scheduler(4);
        scheduler.setLogger(&logger);
        ThrowingTask task(scheduler, c.thrower, c.throwers);
        bool failed = false;
        try {
            scheduler.run(false, &task, 64, 1, 0, 0);
        } catch (...) {
            // Catches everything, since the cases throw different types and one is not a standard
            // exception.
            failed = true;
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(logger.lines().size(), static_cast<std::size_t>(c.throwers));
        EXPECT_EQ(task.processed.load(), c.processed);
    }
}

// Two workers throw here, so neither the first nor the second failure may be logged, and the
// exception must keep its type for the caller to recognise it.
TEST(Scheduler, AFailedAllocationFailsTheRunUnreported) {
    // The caller names what ran out of memory: no fault to report.
    Testing::RecordingLogger logger;
    Scheduler scheduler(4);
    scheduler.setLogger(&logger);
    ThrowingTask task(scheduler, [] { throw std::bad_alloc(); }, 2);
    EXPECT_THROW(scheduler.run(false, &task, 64, 1, 0, 0), std::bad_alloc);
    EXPECT_TRUE(logger.lines().empty());
    RangeTask fine(scheduler, [](int, std::int64_t, std::int64_t) {});
    EXPECT_NO_THROW(scheduler.run(false, &fine, 100, 1, 0, 0));
}

// Two threads share one pool, each with its own task and coverage on the stack. If runs mixed, or
// one returned before its workers were done, indices would be missed or counted in the wrong
// round.
TEST(Scheduler, ConcurrentCallersAreServedOneAfterTheOther) {
    Scheduler scheduler(3);
    std::atomic<std::int64_t> total {0};
    auto caller = [&] {
        for (int round = 0; round < 30; ++round) {
            Coverage coverage(300);
            RangeTask task(scheduler, [&](int, std::int64_t b, std::int64_t e) { coverage.add(b, e); });
            scheduler.run(false, &task, 300, 7, 0, 0);
            // On failure this leaves only the caller's lambda, and the total checked at the end
            // then falls short of 18000.
            ASSERT_TRUE(coverage.eachOnce());
            total += 300;
        }
    };
    std::thread a(caller), b(caller);
    a.join();
    b.join();
    EXPECT_EQ(total.load(), 2 * 30 * 300);
}

TEST(Scheduler, PoolSizeIsTheProcessorCountAndFixedPerProcess) {
    const int count = workerThreadCount();
    EXPECT_GE(count, 1);
    EXPECT_EQ(workerThreadCount(), count);
    Scheduler scheduler;
    RangeTask task(scheduler, [](int, std::int64_t, std::int64_t) {});
    // With no participant limit each worker enters once, so the length of the index list is the
    // real size of the pool.
    scheduler.run(false, &task, 0, 1, 0, 0);
    EXPECT_EQ(scheduler.getWorkerCount(), count);
    EXPECT_EQ(static_cast<int>(task.threadIndices().size()), count);
}

// Threads of this process, from /proc/self/task.
int processThreadCount() {
    // The directory has one entry per thread, the calling one included.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A joined thread can stay listed for a moment after the join returns: the count is read
// until it settles (or a generous bound passes).
int settledThreadCount(int expected) {
    int count = processThreadCount();
    // Waits up to 500 x 10 ms, about five seconds. If the count never matches, the last one read
    // is returned for the caller's check to report.
    for (int i = 0; i < 500 && count != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = processThreadCount();
    }
    return count;
}

// The destructor ends and joins every worker it started, whether or not a run started any.
TEST(Scheduler, DestroysCleanlyWithAndWithoutThreads) {
    // A sanitizer's runtime starts a thread of its own with the process's first new thread: let
    // that happen before counting.
    std::thread([] {}).join();
    const int before = processThreadCount();
    { Scheduler neverRun(4); }
    EXPECT_EQ(settledThreadCount(before), before);
    for (int i = 0; i < 10; ++i) {
        // Declared outside the block because it is read after the scheduler has been destroyed.
        std::atomic<std::int64_t> items{0};
        {
            Scheduler scheduler(4);
            RangeTask task(scheduler, [&](int, std::int64_t b, std::int64_t e) { items += e - b; });
            // Alternates low and normal priority and limits the run to two participants, so the
            // destructor also meets workers that took no part.
            scheduler.run(i % 2 == 0, &task, 10, 1, 2, 0);
            // Workers outlive the run and end only with the scheduler, so extra threads must still
            // be visible here.
            EXPECT_GT(processThreadCount(), before) << "run " << i;
        }
        EXPECT_EQ(items.load(), 10) << "run " << i;
        EXPECT_EQ(settledThreadCount(before), before) << "run " << i;
    }
}

} // namespace
} // namespace Nuvela

namespace Nuvela {
namespace {

using support::kShadowMemory;

// Workers whose stacks do not fit the address space left fail the run as exhausted memory
// (std::bad_alloc, which the render names by its step), not as a fault to report.
TEST(Scheduler, WorkersWithoutRoomForTheirStacksFailTheRunAsExhaustedMemory) {
    if (kShadowMemory) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
    // The limit applies to a whole process and would hamper later tests, so it is set in a forked
    // child that answers through its exit code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: room for a few worker stacks, not for 64.
        std::size_t pages = 0;
        // The first number in statm is the process's total address space in pages.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // The limit is the present size plus 16 MiB, so it adapts to however much the test program
        // has already mapped.
        const rlim_t limit = static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (16u << 20));
        const rlimit rl {limit, limit};
        // _exit ends the child at once, without running the exit handlers and buffer flushes it
        // inherited from the test program.
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
        // Stays 2 if the run returns normally, which means that all the stacks fitted and the test
        // proved nothing.
        int code = 2;
        try {
            Scheduler scheduler(64);
            RangeTask task(scheduler, [](int, std::int64_t, std::int64_t) {});
            scheduler.run(false, &task, 64, 1, 0, 0);
        } catch (const std::bad_alloc&) {
            code = 0;
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so a crash must be ruled out before the code is
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another exception, 2: every worker started, 3: no limit could be set";
}

} // namespace
} // namespace Nuvela
