/*
 * Checks the stamp text that Stats builds from a format with percent tokens, and the glyph mask
 * that RenderStamp draws from such a text. The fixture fills a ClockedStats with known counters,
 * paths and stage times; its clock moves only when a test sets now, so times and rates come out
 * exact. stamp() formats for display or for a file name, and the two differ in separators and in
 * how a bad format is reported. The mask test keeps one RenderStamp through several calls, and its
 * later checks rely on the size left by the earlier ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "components/frameBuffer/RenderStamp.h"
#include "core/Stats.h"
#include "components/frameBuffer/FontRenderer.h"
#include "support/ClockedStats.h"

namespace Nuvela {
namespace {

using Testing::ClockedStats;

const char* const ERROR_TEXT = "---ERROR IN RENDER STAMP FORMAT!---";

struct StampFixture : ::testing::Test {
    // Two blocks, with counters put in either one, so a token that read a single block instead of
    // the sum would show a wrong value.
    ClockedStats stats{2};

    void SetUp() override {
        stats.add(0, 0, 1234567);       // primitives with instancing
        stats.add(1, 1, 999);           // unique primitives
        stats.add(0, 3, 1000);          // light primitives
        stats.add(1, 6, 123456789012);  // objects
        stats.add(0, 7, 2);             // portals
        stats.add(0, 11, 1234);
        stats.add(1, 13, 1000);
        stats.add(1, 14, 17);
        // The second path is what %f prints and the third is what %n prints. The slash and colon
        // in the second show how file names replace them.
        stats.setRenderPaths({String("data/"), String("scenes/a:b.max"), String("12")});
        // 1:02:05 spread over stages 2 and 6, with stage 6 still running.
        stats.setStage(2);
        // Stage 2 gets 5000 ms and stage 6 the next 3720000 ms, together 3725 s or 1:02:05.
        stats.now = 5000;
        stats.setStage(6);
        stats.now = 3725000;
    }
    std::string stamp(const char* format, bool forFileName = false) {
        return stats.formatRenderStamp(String(format), forFileName).toNarrow();
    }
};

// A bad token replaces the whole text, even where the rest is fine, as in "ok %sx". There is no
// escape for a percent sign, token letters are case-sensitive, and an empty format gives one
// space. %ps is counter 11 over counter 13: 1234 / 1000 shows as 1.2. Large counts are cut to
// whole millions, not rounded: 123456789012 becomes 123,456 M.
TEST_F(StampFixture, Tokens) {
    struct Case {
        const char* format;
        const char* display;
        const char* file;
    };
    // %pr: 1234 x 1000 / (stage 6's 3720000 + 1) truncates to 0.
    const Case cases[] = {
        {"%pp", "17", "17"},
        {"%pr", "0", "0"},
        {"%ps", "1.2", "1.2"},
        {"%pt", "1:02:05", "1-02-05"},
        {"%si", "1,234,567", "1,234,567"},
        {"%su", "999", "999"},
        {"%sl", "1,000", "1,000"},
        {"%so", "123,456 M", "123,456 M"},
        {"%sp", "2", "2"},
        {"%n", "12", "12"},
        {"%f", "scenes/a:b.max", "scenes_a-b.max"},
        {"out/%n_%pp.exr", "out/12_17.exr", "out/12_17.exr"},  // the format's own separators stay
        {"100%% sure", ERROR_TEXT, ""},
        {"", " ", " "},
        {"%x", ERROR_TEXT, ""},
        {"abc%", ERROR_TEXT, ""},
        {"%p", ERROR_TEXT, ""},
        {"%s", ERROR_TEXT, ""},
        {"%pq", ERROR_TEXT, ""},
        {"ok %sx", ERROR_TEXT, ""},
        {"%P%p", ERROR_TEXT, ""},
        {"%PP", ERROR_TEXT, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stamp(c.format), c.display) << c.format;
        EXPECT_EQ(stamp(c.format, true), c.file) << c.format;
    }
}

TEST_F(StampFixture, RatesAndMissingSamples) {
    stats.setStage(0);
    stats.reset();
    // No samples means no ratio, so a dash stands in for it.
    EXPECT_EQ(stamp("%ps"), "-");
    EXPECT_EQ(stamp("%pt|%pp"), "0:00:00|0");
    // With no time in stage 6 the rate is 2000000 x 1000 / (0 + 1), which is 2,000 M.
    stats.add(0, 11, 2000000);
    EXPECT_EQ(stamp("%pr"), "2,000 M");  // divides by 1
    // 2000000 / 3 is about 666667, and two significant digits turn that into 6.7e+05.
    stats.add(0, 13, 3);
    EXPECT_EQ(stamp("%ps"), "6.7e+05");
}

TEST_F(StampFixture, DateHasNoSeparatorsInFileNames) {
    // Only the shape is matched, since the value changes from run to run. Month and day carry no
    // leading zero.
    EXPECT_TRUE(std::regex_match(stamp("%d"), std::regex(R"([0-9]{4}-[1-9][0-9]?-[1-9][0-9]?/[0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2})")))
        << stamp("%d");
    // In a file name the slash between date and time becomes an underscore and the colons become
    // hyphens.
    EXPECT_TRUE(std::regex_match(stamp("dump_%d.exr", true),
                                 std::regex(R"(dump_[0-9]{4}-[1-9][0-9]?-[1-9][0-9]?_[0-9]{1,2}-[0-9]{1,2}-[0-9]{1,2}\.exr)")))
        << stamp("dump_%d.exr", true);
}

TEST_F(StampFixture, BuildDateAndComputerName) {
    // The shape is that of the __DATE__ macro, where a day below 10 is padded with a space.
    EXPECT_TRUE(std::regex_match(stamp("%b"), std::regex(R"([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4})"))) << stamp("%b");
    std::string name = stamp("%i");
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
}

// The first "model name" of /proc/cpuinfo, with runs of spaces as one.
std::string cpuinfoModelName() {
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        // rfind with position 0 compares only at the start of the line, so it works as a prefix
        // test.
        if (line.rfind("model name", 0) != 0 || line.find(':') == std::string::npos) continue;
        std::string name = line.substr(line.find(':') + 1), out;
        for (char c : name) {
            // A blank is dropped at the start or after another blank. Tabs are stored as spaces,
            // so a mixed run also shrinks to one.
            if ((c == ' ' || c == '\t') && (out.empty() || out.back() == ' ')) continue;
            out += c == '\t' ? ' ' : c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // Reached when the file can't be read or has no such line; the caller asserts that the name
    // isn't empty.
    return std::string();
}

// Puts a backslash before regex operators, so that a processor name with parentheses or dots is
// matched literally.
std::string regexQuoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

// The processor name is read once per process, so each case runs in a child process.
TEST_F(StampFixture, ProcessorNameFromRegistry) {
    // This style starts the test program anew for each child, so no name read earlier in the
    // parent is inherited. SetUp runs again there, which is why the stamp still has its counters
    // and times.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto withRegistry = [&](const std::string& lines, const char* format) {
        std::string path = ::testing::TempDir() + "stats-registry-" + std::to_string(::getpid());
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(lines.c_str(), f);
        std::fclose(f);
        // Must come before the first stamp() call of the process, because the name is kept once it
        // has been read.
        setenv("NUVELA_REGISTRY", path.c_str(), 1);
        std::string s = stamp(format);
        // EXPECT_EXIT matches its pattern against stderr, so the result is written there. The
        // brackets show where the text begins and ends.
        std::fprintf(stderr, "[%s]", s.c_str());
        // The statement has to end the process; returning from it would count as a failure.
        std::exit(0);
    };
    EXPECT_EXIT(withRegistry("HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\ProcessorNameString="
                             "\"Some   CPU  @ 3.0GHz\"\n",
                             "[%c]"),
                ::testing::ExitedWithCode(0), R"(\[\[Some CPU @ 3\.0GHz\]\])");
    // Without the value in the store the name comes from the system, as the platform's registry
    // holds it: the default stamp shows the processor of /proc/cpuinfo.
    const std::string cpu = cpuinfoModelName();
    // An empty name would make the patterns below accept a stamp that shows no processor.
    ASSERT_FALSE(cpu.empty()) << "no model name in /proc/cpuinfo";
    EXPECT_EXIT(withRegistry("", "Nuvela Renderer Alpha | %c | Time: %pt | Passes: %pp | Primitives: %si | Rays/s: %pr"),
                ::testing::ExitedWithCode(0),
                "\\[Nuvela Renderer Alpha \\| " + regexQuoted(cpu) +
                    R"( \| Time: 1:02:05 \| Passes: 17 \| Primitives: 1,234,567 \| Rays/s: 0\])");
    EXPECT_EXIT(withRegistry("", "%c"), ::testing::ExitedWithCode(0), "\\[" + regexQuoted(cpu) + "\\]");
}

TEST(RenderStamp, MaskFitsTheTextAndGrows) {
    ClockedStats stats(2);
    FontRenderer font;
    RenderStamp stamp;
    // The requested width of 64 is below the smallest mask, so the mask gets 200 columns.
    stamp.apply(stats, String("%pp"), false, 64, font);
    Bitmap<float> mask = stamp.mask();
    EXPECT_EQ(mask.getWidth(), 200);
    EXPECT_EQ(mask.getHeight(), 20);
    EXPECT_FALSE(stamp.isActive());
    // The extent is the right and lower end of the text box. Its x counts 8 columns before the
    // glyphs and 3 after them.
    Pixel box = stamp.extent();
    EXPECT_GT(box.x, 8 + 3);
    EXPECT_LE(box.y, 22);
    // The margins left of, above and right of the glyphs are background; the right one lies
    // inside the mask, so every margin is checked.
    ASSERT_LT(box.x, mask.getWidth());
    // Starts at the background value, so it stays at 1 if no glyph is drawn.
    float darkest = 1.0f;
    for (int x = 0; x < mask.getWidth(); ++x)
        for (int y = 0; y < 20; ++y) {
            if (x < 8 || y < 2 || x >= box.x - 3) {
                EXPECT_EQ(mask(x, y), 1.0f) << x << "," << y;
            }
            darkest = std::min(darkest, mask(x, y));
        }
    EXPECT_LT(darkest, 0.5f);  // glyph pixels

    // Wider images widen the mask; text wider than the mask widens it 100 columns past the box.
    stamp.apply(stats, String("%pp"), true, 300, font);
    EXPECT_EQ(stamp.mask().getWidth(), 300);
    EXPECT_TRUE(stamp.isActive());
    // Holds no token, so it is drawn as it stands.
    std::string longText(120, 'W');
    stamp.apply(stats, String(longText.c_str()), true, 300, font);
    box = stamp.extent();
    EXPECT_GT(box.x, 300);
    EXPECT_EQ(stamp.mask().getWidth(), box.x + 100);
    // It never shrinks.
    stamp.apply(stats, String("%pp"), true, 10, font);
    // box still holds the extent of the long text, so this compares with the width reached before.
    EXPECT_EQ(stamp.mask().getWidth(), box.x + 100);

    stamp.deactivate();
    EXPECT_FALSE(stamp.isActive());
    // Deactivating also clears the extent, not just the active flag.
    EXPECT_EQ(stamp.extent(), Pixel(0, 0));
}

} // namespace
} // namespace Nuvela
