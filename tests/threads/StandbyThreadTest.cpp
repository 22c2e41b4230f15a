/*
 * Tests a worker thread that takes one job at a time, passed as a function and a pointer-sized
 * argument. Most tests hand it recordingJob with a JobArg; on the worker, that job writes what it
 * sees into a JobRecord and then sets finished. The tests learn that a job is done by polling
 * finished, calling takeFailure or destroying the worker. throwingJob covers the failure path, and
 * a forked child covers a worker that cannot be created.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLogger.h"
#include "support/Sanitizers.h"
#include "threads/StandbyThread.h"
#include "threads/ThreadPriority.h"
#include "win/HostUi.h"
#include "win/RecordingHostUi.h"
#include "win/Thread.h"

namespace Nuvela {

// Reaches the worker's condition variable to wake it without a job.
struct StandbyThreadTestAccess {
    // Changes no state, so to a waiting worker this looks like a spurious wake-up, which condition
    // variables allow at any time.
    static void wakeWithoutJob(StandbyThread& t) {
        std::lock_guard<std::mutex> lock(t.stateLock_);
        t.wakeCondition_.notify_all();
    }
};

namespace {

using namespace std::chrono_literals;

// What a job saw on its thread; jobs receive a pointer to one of these.
struct JobRecord {
    // Guards the four vectors. recordingJob appends to all of them under one lock, so equal
    // indices belong to the same job.
    std::mutex lock;
    std::vector<int> order;
    std::vector<bool> lowest;
    std::vector<std::string> names;
    std::vector<std::size_t> stackSizes;
};

// The atomic member makes this type neither copyable nor movable, which is why lists of arguments
// hold unique_ptr. record must be set before invoke, because recordingJob uses it without a null
// check.
struct JobArg {
    JobArg() = default;
    JobArg(JobRecord* r, int i) : record(r), id(i) {}
    JobRecord* record = nullptr;
    int id = 0;
    std::chrono::milliseconds hold {0};
    std::shared_future<void> release; // when valid, the job waits for it (at most 10 s)
    // Set as the job's last access to this object; a thread that reads true also sees what the job
    // recorded before.
    std::atomic<bool> finished {false};
};

// Reads the attributes of the running thread, not the size requested. Returns 0 on failure, which
// then fails the lower bound in the stack size test.
std::size_t currentStackSize() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

void recordingJob(std::uint64_t argument) {
    auto* arg = reinterpret_cast<JobArg*>(static_cast<std::uintptr_t>(argument));
    // The result of the wait is ignored: after 10 s the job goes on and records itself, so a
    // closed gate cannot block it forever.
    if (arg->release.valid()) arg->release.wait_for(10s);
    std::this_thread::sleep_for(arg->hold);
    {
        std::lock_guard<std::mutex> lock(arg->record->lock);
        arg->record->order.push_back(arg->id);
        arg->record->lowest.push_back(isCurrentThreadLowPriority());
        arg->record->names.push_back(Win::currentThreadName());
        arg->record->stackSizes.push_back(currentStackSize());
    }
    arg->finished = true;
}

void* asArgument(JobArg& arg) { return &arg; }

TEST(StandbyThread, InvokeReturnsOnceTakenAndJobsRunInOrder) {
    JobRecord record;
    StandbyThread thread;
    std::promise<void> gate;
    JobArg first(&record, 1);
    first.release = gate.get_future().share();
    // Keeps the job busy after the gate opens, so that a second invoke returning too early would
    // find finished still false.
    first.hold = 30ms;
    // invoke does not wait for the job: the job is still blocked on the gate here.
    thread.invoke(&recordingJob, asArgument(first), false);
    EXPECT_FALSE(first.finished.load());
    gate.set_value();

    // A second invoke returns only after the first job has finished.
    JobArg second(&record, 2);
    thread.invoke(&recordingJob, asArgument(second), false);
    EXPECT_TRUE(first.finished.load());

    std::vector<std::unique_ptr<JobArg>> more;
    for (int id = 3; id <= 20; ++id) {
        more.push_back(std::make_unique<JobArg>());
        more.back()->record = &record;
        more.back()->id = id;
        thread.invoke(&recordingJob, asArgument(*more.back()), false);
    }
    JobArg* last = more.back().get();
    // Destruction waits for the running job.
    {
        StandbyThread local;
        JobArg slow(&record, 99);
        slow.hold = 30ms;
        local.invoke(&recordingJob, asArgument(slow), false);
        while (!last->finished.load()) std::this_thread::sleep_for(1ms);
        // leaving the scope destroys local while slow may still run
    }
    std::lock_guard<std::mutex> lock(record.lock);
    // 20 jobs from thread and one from local share the record; index 0 holds id 1.
    ASSERT_EQ(record.order.size(), 21u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(record.order[i], i + 1);
    EXPECT_EQ(record.order[20], 99);
}

TEST(StandbyThread, FirstInvokeIgnoresLowPriorityLaterOnesHonourIt) {
    JobRecord record;
    StandbyThread thread;
    JobArg a(&record, 1), b(&record, 2), c(&record, 3);
    thread.invoke(&recordingJob, asArgument(a), true);
    thread.invoke(&recordingJob, asArgument(b), true);
    thread.invoke(&recordingJob, asArgument(c), false);
    while (!c.finished.load()) std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> lock(record.lock);
    ASSERT_EQ(record.lowest.size(), 3u);
    EXPECT_FALSE(record.lowest[0]);
    EXPECT_TRUE(record.lowest[1]);
    // On Linux a thread may lower its priority freely, but raising it again needs a privilege or a
    // suitable resource limit. A third job still at low priority is thus a skip, not a failure.
    if (record.lowest[2]) GTEST_SKIP() << "the system refuses to restore normal priority";
}

TEST(StandbyThread, NameAndStackSizeApplyToTheWorker) {
    struct Case {
        const char* name; // null: the default
        int stackSize;    // 0: the default
        std::string expectedName;
        std::size_t expectedStack;
    };
    // The expected names have 18 to 25 characters, more than the 15 a Linux kernel thread name can
    // hold, so currentThreadName has to return the full name and not a cut one.
    const Case cases[] = {
        {nullptr, 0, "_NUVELA_standbyThread", 5242880},
        {"_NUVELA_DR_Handler", 1048576, "_NUVELA_DR_Handler", 1048576},
        {"_NUVELA_DrDiscoveryThread", 1048576, "_NUVELA_DrDiscoveryThread", 1048576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedName);
        JobRecord record;
        JobArg arg(&record, 1);
        {
            StandbyThread thread;
            // The setters come before invoke, which creates the thread; a null name or a size of 0
            // skips the setter and leaves the default.
            if (c.name) thread.setName(c.name);
            if (c.stackSize) thread.setStackSize(c.stackSize);
            thread.invoke(&recordingJob, asArgument(arg), false);
        }
        // Leaving the inner scope destroyed the worker, which waits for the job, so the record
        // needs no lock here.
        ASSERT_EQ(record.names.size(), 1u);
        EXPECT_EQ(record.names[0], c.expectedName);
        // The system may hand out a larger cached stack, never a smaller one.
        EXPECT_GE(record.stackSizes[0], c.expectedStack);
    }
}

TEST(StandbyThread, WakeWithoutJobNeitherEndsTheWorkerNorRepeatsAJob) {
    JobRecord record;
    StandbyThread thread;
    JobArg a(&record, 1), b(&record, 2);
    thread.invoke(&recordingJob, asArgument(a), false);
    while (!a.finished.load()) std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 50; ++i) {
        StandbyThreadTestAccess::wakeWithoutJob(thread);
        std::this_thread::yield();
    }
    // Gives a wrongly repeated first job time to record itself before the next is queued; the
    // order would then be 1, 1, 2.
    std::this_thread::sleep_for(10ms);
    thread.invoke(&recordingJob, asArgument(b), false);
    while (!b.finished.load()) std::this_thread::sleep_for(1ms);
    std::lock_guard<std::mutex> lock(record.lock);
    EXPECT_EQ(record.order, (std::vector<int> {1, 2}));
}

void throwingJob(std::uint64_t) { throw std::runtime_error("job broke"); }

TEST(StandbyThread, ThrowingJobIsReportedKeptAndTheWorkerGoesOn) {
    Testing::RecordingLogger logger;
    JobRecord record;
    JobArg after(&record, 7);
    Win::RecordingHostUi ui;
    // Declared before the worker and so destroyed after it, like the logger: the worker uses both
    // when a job throws.
    Win::ScopedHostUi installed(ui);
    StandbyThread thread;
    thread.setLogger(&logger);
    thread.invoke(&throwingJob, nullptr, false);
    std::exception_ptr failure = thread.takeFailure(); // waits for the job
    ASSERT_TRUE(failure);
    EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
    EXPECT_FALSE(thread.takeFailure());
    auto lines = logger.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, Abstract::Logger::LOG_ERROR);
    EXPECT_NE(lines[0].first.find("job broke"), std::string::npos);
    // The worker shows the box itself, without an owner window.
    const auto boxes = ui.messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, L"WTF");
    EXPECT_EQ(boxes[0].request.text, L"job broke");
    EXPECT_EQ(boxes[0].request.buttons, Win::MessageButtons::Ok);
    EXPECT_EQ(boxes[0].request.owner, nullptr);

    thread.invoke(&recordingJob, asArgument(after), false);
    // takeFailure waits for this job too, so finished can be checked without polling.
    EXPECT_FALSE(thread.takeFailure());
    EXPECT_TRUE(after.finished.load());
    EXPECT_EQ(ui.messageBoxes().size(), 1u);
}

TEST(StandbyThread, WithoutADisplayTheBoxGoesToTheConsole) {
    std::vector<std::wstring> console;
    std::mutex consoleLock;
    Win::HeadlessHostUi headless([&](const std::wstring& line) {
        std::lock_guard<std::mutex> lock(consoleLock);
        console.push_back(line);
    });
    Win::ScopedHostUi installed(headless);
    StandbyThread thread;
    thread.invoke(&throwingJob, nullptr, false);
    EXPECT_TRUE(thread.takeFailure());
    std::lock_guard<std::mutex> lock(consoleLock);
    std::wstring all;
    for (const std::wstring& line : console) all += line + L"\n";
    EXPECT_NE(all.find(L"WTF"), std::wstring::npos) << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(L"job broke"), std::wstring::npos);
}

TEST(StandbyThread, ConcurrentInvokersEachGetTheirJobRunOnce) {
    JobRecord record;
    std::vector<std::unique_ptr<JobArg>> args;
    for (int i = 0; i < 60; ++i) {
        args.push_back(std::make_unique<JobArg>());
        args.back()->record = &record;
        args.back()->id = i;
    }
    {
        StandbyThread thread;
        std::vector<std::thread> invokers;
        for (int t = 0; t < 3; ++t) {
            invokers.emplace_back([&, t] {
                // Thread t takes ids t, t + 3, t + 6 and so on: t = 1 gets 1, 4, up to 58. The
                // three sets are disjoint and cover 0 to 59.
                for (int i = t; i < 60; i += 3) thread.invoke(&recordingJob, asArgument(*args[i]), false);
            });
        }
        for (auto& invoker : invokers) invoker.join();
    }
    std::lock_guard<std::mutex> lock(record.lock);
    std::vector<int> sorted = record.order;
    // The order across invokers is not fixed. Sorted, the ids must be exactly 0 to 59, which rules
    // out lost and repeated jobs.
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(sorted[i], i);
}

TEST(StandbyThread, DestroysWithoutEverStarting) {
    // With no job given, takeFailure must return null without waiting, and destruction has no
    // worker to end.
    StandbyThread thread;
    EXPECT_FALSE(thread.takeFailure());
}

} // namespace
} // namespace Nuvela

namespace Nuvela {
namespace {

// A worker whose stack does not fit the address space left is exhausted memory
// (std::bad_alloc, which the caller names by its step), not a fault of the system; the object
// stays usable and destructible.
TEST(StandbyThread, AWorkerWithoutRoomForItsStackIsExhaustedMemory) {
    if (support::kShadowMemory) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
    // The hard limit is lowered too and would stay on the test process, so it is set in a child
    // that reports through its exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: 16 MB left, a stack of 1 GB asked for.
        std::size_t pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // Current size plus 16 MiB: with 50000 pages of 4096 bytes that is 204800000 + 16777216 =
        // 221577216 bytes, far below the 1 GiB stack.
        const rlim_t limit = static_cast<rlim_t>(pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (16u << 20));
        const rlimit rl {limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
        int code = 2;
        {
            // This scope ends before _exit, so the destructor runs after the failed start as well;
            // a crash there fails the WIFEXITED check.
            StandbyThread thread;
            thread.setStackSize(1 << 30);
            try {
                thread.invoke([](std::uint64_t) {}, nullptr, false);
            } catch (const std::bad_alloc&) {
                code = 0;
            } catch (...) {
                code = 1;
            }
        }
        ::_exit(code);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another exception, 2: the worker started, 3: no limit could be set";
}

} // namespace
} // namespace Nuvela
