#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "win/Clock.h"
#include "win/Cpu.h"
#include "win/Thread.h"

using namespace Nuvela::Win;

namespace {

// Runs f on a fresh thread, so that names, priorities and SSE modes of the test thread
// stay as they are.
template <class F>
void onNewThread(F f) {
    std::thread thread(f);
    thread.join();
}

} // namespace

TEST(ThreadName, SystemNameIsCutTo15BytesAndFullNameKept) {
    const struct {
        std::string full;
        std::string system;
    } cases[] = {
        {"_NUVELA_WorkerThread", "_NUVELA_WorkerT"},
        {"_NUVELA_DrDiscoveryThread", "_NUVELA_DrDisco"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"short", "short"},
        // A two-byte character across the cut is left out whole.
        {"abcdefghijklmn\xC3\xA9xyz", "abcdefghijklmn"},
        {"abcdefghijklm\xC3\xA9xyz", "abcdefghijklm\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(systemThreadName(c.full), c.system);
        onNewThread([&] {
            setCurrentThreadName(c.full);
            EXPECT_EQ(currentThreadSystemName(), c.system);
            EXPECT_EQ(currentThreadName(), c.full);
        });
    }
}

TEST(ThreadName, NameSetBehindOurBackIsNotReported) {
    onNewThread([] {
        EXPECT_EQ(currentThreadName(), "");
        setCurrentThreadName("_NUVELA_WorkerThread");
        pthread_setname_np(pthread_self(), "renamed");
        EXPECT_EQ(currentThreadName(), "");
    });
}

TEST(ThreadPriority, LowestIsIdleScheduling) {
    onNewThread([] {
        EXPECT_FALSE(isCurrentThreadLowestPriority());
        ASSERT_TRUE(setCurrentThreadLowestPriority());
        EXPECT_TRUE(isCurrentThreadLowestPriority());
        if (setCurrentThreadNormalPriority()) {
            EXPECT_FALSE(isCurrentThreadLowestPriority());
        }
    });
}

TEST(FlushToZero, DenormalResultsAndInputsBecomeZero) {
    onNewThread([] {
        _mm_setcsr(0x1F80); // the power-on default: denormals kept
        volatile float smallNormal = 2.0e-38f; // above the smallest normal float
        volatile float denormal = 1.0e-40f;
        volatile float scale = 1.0e9f;
        ASSERT_FALSE(isFlushToZeroEnabled());
        ASSERT_NE(smallNormal * 0.3f, 0.0f);
        ASSERT_NE(denormal * scale, 0.0f);

        enableFlushToZero();
        EXPECT_TRUE(isFlushToZeroEnabled());
        EXPECT_EQ(smallNormal * 0.3f, 0.0f);   // a denormal result is flushed
        EXPECT_EQ(denormal * scale, 0.0f);     // a denormal input reads as zero
        EXPECT_EQ(smallNormal * scale, 2.0e-38f * 1.0e9f);
    });
}

TEST(Clock, CountsWallMillisecondsNotProcessorTime) {
    const std::int64_t start = clockMs();
    const std::clock_t cpuStart = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t elapsed = clockMs() - start;
    EXPECT_GE(elapsed, 20);
    // Sleeping costs next to no processor time, which clock() would have counted.
    EXPECT_LT(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC, 20.0);
}

TEST(Cpu, ReportsTheFeaturesThisBuildNeeds) {
    EXPECT_TRUE(cpuHasSse2());
#ifdef __SSE4_1__
    EXPECT_TRUE(cpuHasSse41());
#endif
    EXPECT_GE(logicalProcessorCount(), 1u);
}
