/*
 * Tests the render logger against real files in a temporary folder: which kind of message reaches
 * which file, in what line format, and when captions and progress change. A fixture builds a fresh
 * logger for each test over a fake clock of stages, and a recorder takes the place of the host's
 * progress dialog. Tests drive the logger first and read its files last, because reading closes
 * the logger. The last two tests run it from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "Render.h"
#include "api/IStats.h"
#include "base/Exception.h"
#include "nuvelaApi/MaxLogger.h"
#include "support/StderrCapture.h"

namespace Nuvela {
namespace {

namespace fs = std::filesystem;

// Stands in for the core's statistics with times that follow from the stage number, so the timing
// lines can be compared exactly.
class FakeStats : public IStats {
public:
    int getStage() const override { return stage; }
    void setStage(int s) override { stage = s; }
    // In milliseconds: stage 1 gives 1500, logged as 1.5 seconds, and stage 2 gives 3000, logged
    // as 3 seconds.
    int stageTime(int s) const override { return s * 1500; }
    std::uint64_t counter(int) const override { return 0; }
    void reset() override { stage = 0; }
    String formatRenderStamp(const String&, bool) const override { return String(); }
    int stage = 0;
};

// Keeps a copy of each title set, so a test can count the updates and look at their text
// afterwards.
class TitleRecorder : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override { titles.emplace_back(title); }
    int Progress(int, int) override { return RENDPROG_CONTINUE; }
    std::vector<std::wstring> titles;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/nuvela-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        logger = std::make_unique<MaxLogger>(&stats, String((dir.string() + "/").c_str()));
    }
    void TearDown() override {
        logger.reset();
        fs::remove_all(dir);
    }
    // Returns the whole content of a file in the test's folder. The logger is null afterwards, so
    // anything asked of it must come before the first call; further calls may still read other
    // files.
    std::string read(const char* name) {
        logger.reset(); // closing flushes the errors file
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
    // Declared before the logger, which holds a pointer to it, so that it is destroyed after the
    // logger.
    FakeStats stats;
    std::unique_ptr<MaxLogger> logger;
};

// The time stamp before each line: month, day and time may have one digit or two, and two spaces
// end it.
const std::string PREFIX = R"(\d{4}-\d{1,2}-\d{1,2}/\d{1,2}:\d{1,2}:\d{1,2}  )";

// Only errors reach the errors file; every other kind, the core's warning too, the log file
// alone, and nothing is printed.
TEST_F(LoggerTest, KindsGoToTheirFilesWithPrefixAndCrLf) {
    support::StderrCapture printed;
    logger->log("broken", Abstract::Logger::LOG_ERROR);
    logger->log("took a while", Abstract::Logger::LOG_TIMING);
    logger->log("render starts", Abstract::Logger::LOG_RENDER_START);
    logger->log("Pass 3", Abstract::Logger::LOG_PASS_CAPTION);
    logger->log("rays were cut", Abstract::Logger::LOG_WARNING);
    // The render's first error is an error's.
    EXPECT_EQ(logger->firstRenderError(), String("broken"));
    const std::string errors = read("NuvelaMax_errors.txt");
    std::ifstream in(dir / "NuvelaMax_log.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // regex_match must cover the whole file, so an extra line fails the test as a missing one
    // does.
    EXPECT_TRUE(std::regex_match(errors, std::regex(PREFIX + "broken\r\n"))) << errors;
    EXPECT_TRUE(std::regex_match(log, std::regex(PREFIX + "broken\r\n" + PREFIX + "took a while\r\n" + PREFIX + "render starts\r\n" +
                                                 PREFIX + "rays were cut\r\n")))
        << log;
    // A pass caption is not a log line; it only changes the caption.
    EXPECT_EQ(log.find("Pass 3"), std::string::npos);
    EXPECT_EQ(printed.text().find("rays were cut"), std::string::npos) << printed.text();
}

TEST_F(LoggerTest, DisabledDropsMessagesProgressAndCaption) {
    TitleRecorder titles;
    logger->progressCallback = &titles;
    logger->log("first", Abstract::Logger::LOG_PASS_CAPTION);
    logger->progress(0.25f);
    logger->enabled = false;
    logger->log("second", Abstract::Logger::LOG_PASS_CAPTION);
    logger->log("hidden", Abstract::Logger::LOG_ERROR);
    logger->progress(0.75f);
    EXPECT_FLOAT_EQ(logger->progressFraction.load(), 0.25f);
    logger->updateProgressCaption();
    ASSERT_EQ(titles.titles.size(), 1u);
    // Only the start is compared, since the elapsed time varies. The caption is still the one
    // logged before the logger was disabled.
    EXPECT_EQ(titles.titles[0].rfind(L"first (elapsed: ", 0), 0u) << std::string(titles.titles[0].begin(), titles.titles[0].end());
    // A stage change keeps the muted fraction too.
    logger->setStage(1);
    EXPECT_FLOAT_EQ(logger->progressFraction.load(), 0.25f);
    EXPECT_EQ(read("NuvelaMax_log.txt"), "");
}

TEST_F(LoggerTest, StagesSetCaptionsAndWriteTimingLines) {
    TitleRecorder titles;
    logger->progressCallback = &titles;
    logger->setStage(1);
    logger->updateProgressCaption();
    // Leaving a stage writes its timing line, so this call logs stage 1 and the next one stage 2.
    // Stages 3 to 5 are skipped and leave no line.
    logger->setStage(2);
    logger->setStage(6);
    logger->updateProgressCaption();
    // Stage 8 is out of range. The throw leaves no timing line for stage 6 either, as the log
    // below shows.
    EXPECT_THROW(logger->setStage(8), Exception);
    ASSERT_EQ(titles.titles.size(), 2u);
    EXPECT_EQ(titles.titles[0].rfind(L"Parsing the scene (elapsed: ", 0), 0u);
    EXPECT_EQ(titles.titles[1].rfind(L"Rendering (elapsed: ", 0), 0u);
    const std::string log = read("NuvelaMax_log.txt");
    EXPECT_TRUE(std::regex_match(log, std::regex(PREFIX + "Scene parsing took 1.5 seconds\r\n" + PREFIX +
                                                 "Preparing geometry took 3 seconds\r\n")))
        << log;
}

TEST_F(LoggerTest, WithoutProgressDialogStagesReportTheMissingDialog) {
    logger->log("kept", Abstract::Logger::LOG_PASS_CAPTION);
    logger->setStage(1);
    EXPECT_EQ(logger->currentCaption(), String("kept"));
    logger->updateProgressCaption();
    const std::string errors = read("NuvelaMax_errors.txt");
    // The calls above must leave exactly two of these lines and nothing else in the errors file.
    EXPECT_TRUE(std::regex_match(errors, std::regex("(" + PREFIX + "renderProgress is NULL\r\n){2}"))) << errors;
}

TEST(LoggerText, ElapsedTimesAndTimingNumbers) {
    EXPECT_EQ(MaxLogger::formatElapsed(3725000), "1:02:05");
    // Part seconds are cut, not rounded: 307.999 s is 5 minutes and 7 seconds.
    EXPECT_EQ(MaxLogger::formatElapsed(307999), "0:05:07");
    // Hours run on past a day instead of wrapping.
    EXPECT_EQ(MaxLogger::formatElapsed(100 * 3600000LL), "100:00:00");
    // Stage 0 has no text, which is why entering stage 1 on a new logger logs no timing.
    EXPECT_EQ(MaxLogger::stageTimingText(0, 5), "");
    EXPECT_EQ(MaxLogger::stageTimingText(5, 1234567), "Computing primary GI took 1234.57 seconds");
    EXPECT_EQ(MaxLogger::stageTimingText(7, 20), "Cleaning up took 0.02 seconds");
    EXPECT_THROW(MaxLogger::stageTimingText(9, 1), Exception);
}

TEST_F(LoggerTest, FilesAreAppendedAcrossInstances) {
    logger->log("one", Abstract::Logger::LOG_ERROR);
    // The new logger is built before the assignment destroys the old one, so both exist for a
    // moment.
    logger = std::make_unique<MaxLogger>(&stats, String((dir.string() + "/").c_str()));
    logger->log("two", Abstract::Logger::LOG_ERROR);
    const std::string errors = read("NuvelaMax_errors.txt");
    EXPECT_TRUE(std::regex_match(errors, std::regex(PREFIX + "one\r\n" + PREFIX + "two\r\n"))) << errors;
}

// Lines of the core's threads reach both files whole, one per line, never mixed (run under TSan).
TEST_F(LoggerTest, LinesOfManyThreadsStayWhole) {
    // The pattern below takes a single digit for the thread, so THREADS must not exceed 10.
    constexpr int THREADS = 8, LINES = 2000;
    std::vector<std::thread> writers;
    for (int w = 0; w < THREADS; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < LINES; ++i)
                logger->log(String(("thread " + std::to_string(w) + " line " + std::to_string(i) + " of a message long enough to "
                                    "span more than one write of the stream's buffer if it were split")
                                       .c_str()),
                            i % 4 == 0 ? Abstract::Logger::LOG_ERROR : Abstract::Logger::LOG_TIMING);
        });
    for (auto& t : writers) t.join();
    // The pattern ends in \r because getline removes only the \n.
    const std::regex whole(PREFIX + R"(thread (\d) line (\d+) of a message long enough to span more than one write of the )"
                                    R"(stream's buffer if it were split\r)");
    for (const char* name : {"NuvelaMax_log.txt", "NuvelaMax_errors.txt"}) {
        SCOPED_TRACE(name);
        const std::string text = read(name);
        std::istringstream lines(text);
        std::string line;
        std::vector<int> next(THREADS, 0);
        int count = 0, broken = 0, outOfOrder = 0;
        const bool errorsOnly = std::string(name) == "NuvelaMax_errors.txt";
        while (std::getline(lines, line)) {
            std::smatch m;
            if (!std::regex_match(line, m, whole)) {
                ++broken;
                continue;
            }
            // Each thread's lines arrive in its own order.
            const int w = std::stoi(m[1]), i = std::stoi(m[2]);
            outOfOrder += i != next[w] ? 1 : 0;
            // The log holds every line, the errors file only each fourth: 0, 4, 8. Setting next
            // from the line just read counts a gap once instead of failing all later lines.
            next[w] = i + (errorsOnly ? 4 : 1);
            ++count;
        }
        EXPECT_EQ(broken, 0);
        EXPECT_EQ(outOfOrder, 0);
        // 8 x 2000 gives 16000 lines in the log and 4000 in the errors file.
        EXPECT_EQ(count, THREADS * LINES / (errorsOnly ? 4 : 1));
    }
}

// Render threads write the caption while the polling thread reads it (run under TSan).
TEST_F(LoggerTest, CaptionIsExchangedBetweenThreads) {
    TitleRecorder titles;
    logger->progressCallback = &titles;
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) logger->log(String(("Pass " + std::to_string(w * 1000 + i)).c_str()), Abstract::Logger::LOG_PASS_CAPTION);
        });
    }
    for (int i = 0; i < 300; ++i) logger->updateProgressCaption();
    for (auto& t : writers) t.join();
    // A title taken before the first caption arrives has nothing in front of its elapsed time.
    for (const auto& title : titles.titles)
        EXPECT_TRUE(title.empty() || title.rfind(L"Pass ", 0) == 0 || title.rfind(L" (elapsed", 0) == 0);
}

} // namespace
} // namespace Nuvela
