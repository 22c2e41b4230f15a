/*
 * Exercises the reader of photometric web files and the intensity lookup built on it. The first
 * test loads the files of the IES data folder, bar three, takes the expected outcome from each
 * name's prefix, then checks the wording of some refusals and two paths that are no readable file.
 * The second parses a small table from memory and compares relative() with values worked out by
 * hand. In both, load() or parse() fills the web and reports success, and the error text explains
 * a refusal.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "PhotometricWeb.h"

namespace {

const std::string kIes = std::string(NUVELA_TEST_DATA) + "/ies/";

// Widens char by char without decoding, so a path or name survives it only while it is plain
// ASCII.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST(PhotometricWeb, ReadsEveryWellFormedFileAndRefusesEveryBrokenOne) {
    int good = 0, bad = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kIes)) {
        const std::string name = entry.path().filename().string();
        // Files the core's stricter reader refuses for reasons that do not change a web's shape
        // (no final line break, a multiplier that overflows before the values are normalised),
        // and one it reads by a rule of its own.
        if (name == "bad_no_trailing_newline.ies" || name == "bad_candela_overflow.ies" || name == "int_with_point.ies") {
            continue;
        }
        host::PhotometricWeb web;
        std::wstring error;
        const bool loaded = web.load(wide(entry.path().string()), error);
        // rfind with position 0 can match only at the start, so this is a prefix test: a name with
        // bad_ further in counts as good.
        if (name.rfind("bad_", 0) == 0) {
            ++bad;
            EXPECT_FALSE(loaded) << name;
            EXPECT_TRUE(web.empty()) << name;
            // The reason names the file.
            EXPECT_NE(error.find(wide(name)), std::wstring::npos) << name;
        } else {
            ++good;
            EXPECT_TRUE(loaded) << name << ": " << std::string(error.begin(), error.end());
            EXPECT_FALSE(web.empty()) << name;
        }
    }
    // An empty folder would skip the loop and its checks, so both kinds must have turned up.
    EXPECT_GT(good, 0);
    EXPECT_GT(bad, 0);
    // A list that runs short is said to, where it does.
    for (const auto& [name, reason] : {std::pair<const char*, const wchar_t*> {"bad_missing_vertical_angle.ies",
                                                                               L"vertical angle 5 of 5 is missing: the file holds 1 number fewer "
                                                                               L"than its counts need, and the number read in its place (0) is "
                                                                               L"smaller than the one before it (67.5)"},
                                       {"bad_missing_vertical_angles.ies", L"vertical angles 4 to 5 of 5 are missing: the file holds 2 numbers"},
                                       {"bad_descending_angles.ies", L"vertical angle 3 of 3 (90) is smaller than the one before it (180)"}}) {
        host::PhotometricWeb web;
        std::wstring error;
        EXPECT_FALSE(web.load(wide(kIes + name), error)) << name;
        EXPECT_NE(error.find(reason), std::wstring::npos) << name << ": " << std::string(error.begin(), error.end());
    }
    host::PhotometricWeb web;
    std::wstring error;
    EXPECT_FALSE(web.load(L"/nonexistent/web.ies", error));
    EXPECT_NE(error.find(L"cannot be opened"), std::wstring::npos);
    // A pipe in place of the file is refused without blocking.
    const std::string fifo = ::testing::TempDir() + "/web_fifo_" + std::to_string(::getpid()) + ".ies";
    // A pipe left by an earlier run with the same process id would make mkfifo fail.
    std::filesystem::remove(fifo);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a load that
    // did so would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(web.load(wide(fifo), error));
    EXPECT_NE(error.find(L"not a regular file"), std::wstring::npos);
    std::filesystem::remove(fifo);
}

TEST(PhotometricWeb, RelativeIntensityFollowsTheTableAndItsSymmetry) {
    // Vertical 0 (down, -Z), 45, 90; planes at horizontal 0 and 90 (quadrant symmetry).
    const std::string text =
        "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 3 2 1 1 0 0 0\n1 1 0\n0 45 90\n0 90\n"
        "200 100 20\n"
        "200 50 0\n";
    host::PhotometricWeb web;
    std::wstring error;
    // Ends the test on failure, since a web that holds nothing answers 1 and would blur the cases
    // below.
    ASSERT_TRUE(web.parse(text, error)) << std::string(error.begin(), error.end());
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        float x, y, z;
        float expected;
    };
    // Expected values come from table entries over the peak of 200: 100/200 = 0.5 in plane 0 and
    // 50/200 = 0.25 in plane 90. Half way between the planes gives (0.5 + 0.25) / 2 = 0.375.
    // 0.3926991 rad is 22.5 degrees, half way from 1 to 0.5, so 0.75. Straight up lies past the
    // last vertical angle of 90 and gives 0.
    const Case cases[] = {
        {"straight down", 0.f, 0.f, -1.f, 1.f},
        {"45 degrees in plane 0", s, 0.f, -s, 0.5f},
        {"45 degrees in plane 90", 0.f, s, -s, 0.25f},
        {"45 degrees in plane 180 mirrors plane 0", -s, 0.f, -s, 0.5f},
        {"45 degrees in plane 270 mirrors plane 90", 0.f, -s, -s, 0.25f},
        {"45 degrees half way between the planes", 0.5f, 0.5f, -s, 0.375f},
        {"horizontal in plane 0", 1.f, 0.f, 0.f, 0.1f},
        {"above the table", 0.f, 0.f, 1.f, 0.f},
        {"length does not matter", 0.f, 0.f, -7.f, 1.f},
        {"22.5 degrees interpolates", std::sin(0.3926991f), 0.f, -std::cos(0.3926991f), 0.75f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(web.relative(c.x, c.y, c.z), c.expected, 1e-4f) << c.name;
    }
    // Without a web every direction has the full intensity.
    EXPECT_EQ(host::PhotometricWeb().relative(1.f, 0.f, 0.f), 1.f);
}

} // namespace
