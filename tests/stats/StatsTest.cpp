/*
 * Checks how Stats counts, times and reports. Counters are kept in blocks, one per thread in
 * normal use, and counter() sums them; four of them can also be taken out as text and added to
 * another Stats. ClockedStats replaces the clock, so stage times are exact numbers. The report
 * tests fill counters and settings in a fixture, run logReport() into a RecordingLogger and
 * compare the lines in order. The thread test uses plain Stats, as it needs no times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/Logger.h"
#include "api/Settings.h"
#include "core/Stats.h"
#include "base/Exception.h"
#include "settings/SettingIds.h"
#include "win/Thread.h"

#include "common/MapSettings.h"
#include "support/ClockedStats.h"

namespace Nuvela {
namespace {

using Testing::ClockedStats;

using Testing::MapSettings;

// Keeps each logged text and its kind at the same index of two lists. Tests that clear only lines
// lose that pairing, so kinds is checked only where nothing was cleared.
class RecordingLogger : public Abstract::Logger {
public:
    std::vector<std::string> lines;
    std::vector<int> kinds;
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        lines.push_back(text.toNarrow());
        kinds.push_back(kind);
    }
    void progress(float) override {}
};

TEST(Stats, FreshObjectHasOneZeroBlockPerProcessor) {
    Stats stats;
    // The default constructor takes its block count from the processor count; the other tests pass
    // their own.
    EXPECT_EQ(stats.blockCount(), static_cast<int>(Win::logicalProcessorCount()));
    for (int i = 0; i < Stats::COUNTERS_PER_BLOCK; ++i) EXPECT_EQ(stats.counter(i), 0u) << i;
    EXPECT_EQ(stats.getStage(), 0);
    // The view handed to ray queries addresses the same counters.
    stats.counters().add(stats.blockCount() - 1, STATS_SHADOW_RAYS);
    EXPECT_EQ(stats.counter(STATS_SHADOW_RAYS), 1u);
}

TEST(Stats, StageTimesRunOnlyForTheCurrentStageAndAreOverwritten) {
    ClockedStats s(4);
    s.setStage(6);
    s.now = 500;
    // The stage is still running, so its time is read against the clock and not from a stored
    // value.
    EXPECT_EQ(s.stageTime(6), 500);
    s.setStage(7);
    s.now = 900;
    EXPECT_EQ(s.stageTime(6), 500);
    EXPECT_EQ(s.stageTime(7), 400);
    s.setStage(6);  // restarts; the stored 500 is replaced, not added to
    s.now = 1000;
    EXPECT_EQ(s.stageTime(6), 100);
    s.setStage(0);
    EXPECT_EQ(s.stageTime(6), 100);
    // The first 500 ms of stage 6 were replaced by the restart, so they are missing from the total
    // too.
    EXPECT_EQ(s.totalRenderTimeMs(), 500);  // 7: 400, 6: 100

    // Gives reset() a counter to clear; otherwise the last check would hold without it.
    s.add(0, 3, 9);
    s.reset();
    EXPECT_EQ(s.getStage(), 0);
    EXPECT_EQ(s.stageTime(6), 0);
    EXPECT_EQ(s.stageTime(7), 0);
    EXPECT_EQ(s.counter(3), 0u);
}

TEST(Stats, TransferCountersTakeAndAdd) {
    Stats s(3);
    s.add(0, 11, 4);
    s.add(2, 11, 6);
    s.add(1, 12, 2);
    s.add(1, 13, 5);
    s.add(2, 14, 1);
    s.add(2, 15, 7);
    // The text lists counters 11 to 14, each summed over its blocks and followed by a space:
    // counter 11 is 4 + 6 = 10. Taking them sets them to zero.
    EXPECT_EQ(s.takeTransferCounters().toNarrow(), "10 2 5 1 ");
    EXPECT_EQ(s.takeTransferCounters().toNarrow(), "0 0 0 0 ");
    EXPECT_EQ(s.counter(15), 7u);  // other counters stay

    // Any white space separates the numbers, and a missing space at the end is accepted.
    s.addTransferCounters(String("10 2\t5\n1"));
    s.addTransferCounters(String("1 1 1 1 "));
    EXPECT_EQ(s.counter(11), 11u);
    EXPECT_EQ(s.counter(12), 3u);
    EXPECT_EQ(s.counter(13), 6u);
    EXPECT_EQ(s.counter(14), 2u);
    // The whole sum is found in block 0, so that is where the text is added.
    EXPECT_EQ(s.get(0, 11), 11u);

    // A damaged text adds what comes before its first bad number and nothing wraps around.
    for (const char* bad : {"-5 1 1 1", "1 -1 1 1", "1 1 18446744073709551616 1", "1 1 x1 1", "1 1 1- 1"}) {
        Stats t(2);
        t.addTransferCounters(String(bad));
        // A negative or too large number that wrapped around would give a huge counter, so a limit
        // of 1 catches it. 18446744073709551616 is 2^64, one more than a counter can hold.
        for (int index = 11; index <= 14; ++index) EXPECT_LE(t.counter(index), 1u) << bad << " " << index;
    }
    Stats t(2);
    // Reading stops at -2, so the valid 3 and 4 after it are not added either.
    t.addTransferCounters(String("1 -2 3 4"));
    EXPECT_EQ(t.counter(11), 1u);
    EXPECT_EQ(t.counter(12), 0u);
    EXPECT_EQ(t.counter(13), 0u);
    Stats u(2);
    // The largest 64-bit value still fits, and a plus sign is accepted.
    u.addTransferCounters(String("18446744073709551615 +2 0 0"));
    EXPECT_EQ(u.counter(11), 18446744073709551615u);
    EXPECT_EQ(u.counter(12), 2u);
}

// Per-thread blocks, a shared block-0 counter (light tracer passes) and a concurrent taker:
// nothing is lost.
TEST(Stats, ConcurrentAddsSumExactly) {
    constexpr int THREADS = 8;
    constexpr int ADDS = 200000;
    Stats s(THREADS);
    // Holds the threads back until all have been created, so that their work overlaps.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by copy because the loop changes it while earlier threads are running.
        workers.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < ADDS; ++i) {
                s.counters().add(t, STATS_TOTAL_RAYS);
                s.add(t, 13, 2);
                // Every thread hits block 0 here, so this counter is exact only if the addition is
                // atomic.
                s.add(0, 14);
            }
        });
    }
    std::uint64_t taken[4] = {};
    std::thread taker([&] {
        while (!go.load()) std::this_thread::yield();
        // The takes run while the workers add. An addition must end up either in a taken text or
        // in the counter, which is why the checks below sum both.
        for (int k = 0; k < 50; ++k) {
            std::istringstream in(s.takeTransferCounters().toNarrow());
            for (auto& v : taken) {
                std::uint64_t x = 0;
                in >> x;
                v += x;
            }
        }
    });
    go = true;
    for (auto& w : workers) w.join();
    taker.join();
    const std::uint64_t n = static_cast<std::uint64_t>(THREADS) * ADDS;
    // Read only after the joins, when no thread can move a count between the two terms.
    EXPECT_EQ(taken[0] + s.counter(11), n);
    EXPECT_EQ(taken[2] + s.counter(13), 2 * n);
    EXPECT_EQ(taken[3] + s.counter(14), n);
    EXPECT_EQ(taken[1] + s.counter(12), 0u);
}

struct ReportFixture : ::testing::Test {
    ClockedStats stats{4};
    MapSettings settings{PropertyValue(0)};
    RecordingLogger logger;

    void SetUp() override {
        // The region is smaller than the image on purpose: averages per pixel must use its 10 x 10
        // = 100 pixels, not 40 x 30 = 1200.
        settings.values[SettingId::IMAGE_WIDTH] = PropertyValue(40);
        settings.values[SettingId::IMAGE_HEIGHT] = PropertyValue(30);
        settings.values[SettingId::IMAGE_REGION_START_X] = PropertyValue(10);
        settings.values[SettingId::IMAGE_REGION_START_Y] = PropertyValue(5);
        settings.values[SettingId::IMAGE_REGION_END_X] = PropertyValue(20); // 10 columns
        settings.values[SettingId::IMAGE_REGION_END_Y] = PropertyValue(15); // 10 rows
        stats.add(0, 1, 7);
        stats.add(1, 0, 20);
        stats.add(0, 5, 3);
        stats.add(2, 6, 4);
        stats.add(0, 13, 150);
        stats.add(3, 13, 50);
        stats.add(1, 11, 1000);
        stats.add(0, 12, 300);
        // Each value is its counter's index plus 100, so a printed number tells which counter it
        // came from: 123 is counter 23.
        for (int c = 15; c <= 27; ++c) stats.add(0, c, 100 + c);
    }
    void solvers(int primary, int secondary) {
        settings.values[SettingId::GI_PRIMARY_SOLVER] = PropertyValue(primary);
        settings.values[SettingId::GI_SECONDARY_SOLVER] = PropertyValue(secondary);
    }
};

TEST_F(ReportFixture, MainLines) {
    solvers(0, 1);
    stats.setStage(3);
    stats.now = 199;
    stats.setStage(6);
    // Rays are divided by the time of both stages, 1000 x 1000 / (1199 + 1) = 833.333, but samples
    // by stage 6 alone, 200 x 1000 / (1000 + 1) = 199.8. The added 1 ms keeps the divisor above
    // zero.
    stats.now = 1199;  // stage 3: 199 ms, stage 6: 1000 ms
    stats.logReport(logger, settings);
    const std::vector<std::string> expected = {
        "Unique Primitives: 7",   "Primitives with instancing: 20",
        "Materials: 3",           "Instances: 4",
        "Samples: 200",           "Avg samples per pixel: 2",
        "Avg rays per sample: 5", "Total rays: 1000",
        "Shadow rays: 300",       "Rays/s:: 833.333",
        "Samples/s: 199.8",
    };
    EXPECT_EQ(logger.lines, expected);
    for (int kind : logger.kinds) EXPECT_EQ(kind, Abstract::Logger::LOG_TIMING);
}

// The clock never moves, so the divisor is 1 ms: 1000 rays give 1e+06 per second and 200 samples
// give 200000.
TEST_F(ReportFixture, RatesWithZeroTimesDivideByOne) {
    solvers(0, 0);
    stats.logReport(logger, settings);
    ASSERT_EQ(logger.lines.size(), 11u);
    EXPECT_EQ(logger.lines[9], "Rays/s:: 1e+06");
    EXPECT_EQ(logger.lines[10], "Samples/s: 200000");
}

std::string streamed(float v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Without samples, pixels or interpolations the ratios are not finite and read as the number
// stream writes them.
TEST_F(ReportFixture, RatiosWithoutDenominatorPrintAsTheNumberStreamDoes) {
    // volatile keeps the divisions at run time. A NaN may print with a minus sign, and one
    // computed by the compiler could differ in that from the one in the report.
    volatile float zero = 0.0f;
    const std::string nan = streamed(zero / zero), inf = streamed(1.0f / zero);
    ASSERT_NE(nan.find("nan"), std::string::npos);
    ASSERT_EQ(inf, "inf");
    // Start and end column are now both 10, so the region has no pixels.
    settings.values[SettingId::IMAGE_REGION_END_X] = PropertyValue(10); // an empty region
    // Kind 5 turns on the IC lines, two of which are ratios checked below.
    solvers(5, 0);
    stats.logReport(logger, settings);
    EXPECT_EQ(logger.lines[5], "Avg samples per pixel: " + inf); // 200 samples over no pixel

    logger.lines.clear();
    // Nothing is counted here, so the ratios are 0 / 0 and not 1 / 0.
    ClockedStats empty(4);
    empty.logReport(logger, settings);
    const std::vector<std::string> want = {"Avg samples per pixel: " + nan, "Avg rays per sample: " + nan,
                                           "IC avg records reported per interpolation: " + nan,
                                           "IC avg records really used per interpolation: " + nan};
    for (const std::string& w : want)
        EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), w), logger.lines.end()) << w;
}

TEST_F(ReportFixture, CacheLinesPerSolverKind) {
    struct Case {
        int primary, secondary;
        std::vector<std::string> extra;
    };
    const std::vector<std::string> hd = {"HDCache records: 123", "HDCache records added during viz: 124",
                                         "HDCache intepolations: 125", "HDCache rejected intepolations: 126"};
    // The two averages divide counters 20 and 21 by the attempts in counter 18: 120 / 118 =
    // 1.01695 and 121 / 118 = 1.02542.
    const std::vector<std::string> ic = {"IC records: 115",
                                         "IC records added during rendering: 116",
                                         "IC interpolations attempted: 118",
                                         "IC avg records reported per interpolation: 1.01695",
                                         "IC avg records really used per interpolation: 1.02542",
                                         "IC rejected records: 117"};
    // With both caches in use, the HDCache lines come before the IC lines.
    std::vector<std::string> hdIc = hd;
    hdIc.insert(hdIc.end(), ic.begin(), ic.end());
    const Case cases[] = {
        {0, 4, {}},
        {1, 0, {}},
        {2, 0, {"Photons in Photon Map: 127"}},
        {3, 3, hd},  // equal kinds report once
        {0, 3, hd},
        {3, 5, hdIc},
        {5, 2, {ic[0], ic[1], ic[2], ic[3], ic[4], ic[5], "Photons in Photon Map: 127"}},
    };
    for (const Case& c : cases) {
        logger.lines.clear();
        solvers(c.primary, c.secondary);
        stats.logReport(logger, settings);
        // Guards the next line, which would step past the end of a shorter list.
        ASSERT_GE(logger.lines.size(), 11u);
        // The first 11 lines are the main ones, the same for any solver; what follows depends on
        // the solver kinds.
        std::vector<std::string> extra(logger.lines.begin() + 11, logger.lines.end());
        EXPECT_EQ(extra, c.extra) << c.primary << "/" << c.secondary;
    }
}

TEST_F(ReportFixture, SolverKindOutOfRangeStops) {
    // The bad kind is tried in either position, and once beside a valid cache kind, which must not
    // hide it.
    for (auto [primary, secondary] : {std::pair{6, 0}, std::pair{0, -1}, std::pair{3, 9}}) {
        solvers(primary, secondary);
        try {
            stats.logReport(logger, settings);
            // Reached only if logReport() returned without throwing.
            ADD_FAILURE() << primary << "/" << secondary;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            EXPECT_NE(e.getMessage().toNarrow().find("STOP@NuvelaCore\\core\\Stats(68)"), std::string::npos);
        }
    }
}

} // namespace
} // namespace Nuvela
