#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "scene/lights/IesParser.h"

using namespace Nuvela;

namespace {

const std::string DATA = std::string(NUVELA_TEST_DATA) + "/ies/";

struct Parsed {
    std::unique_ptr<DirectionDistributionImpl> distribution;
    std::wstring text;
};

Parsed parseFixture(const std::string& name) {
    std::ifstream file(DATA + name, std::ios::binary);
    EXPECT_TRUE(file.is_open()) << name;
    IesLight light = IesParser::parseIesLight(file);
    return {std::move(light.distribution), light.text.toWide()};
}

std::vector<float> values(const Stack<float>& s) { return std::vector<float>(s.begin(), s.end()); }

// Unit direction with vertical angle v (0 = -z, 180 = +z) and horizontal angle h, in degrees.
Dir direction(double v, double h) {
    double theta = (180.0 - v) * M_PI / 180.0, phi = h * M_PI / 180.0;
    return Dir(static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
               static_cast<float>(std::cos(theta)));
}

// Versions, keyword text and tilt forms: which scale reaches the table and what text is kept.
// Every file holds the values 10, 20, 30 with multiplier 2, ballast factor 0.5 and ballast-lamp
// factor 3; only the 1995 version ignores the latter.
TEST(IesParser, HeaderForms) {
    const std::vector<float> scaled1{10, 20, 30}, scaled3{30, 60, 90};
    struct Case {
        const char* file;
        std::vector<float> candela;
        const wchar_t* text;
    } cases[] = {
        {"version_1995.ies", scaled1, L"IESNA:LM-63-1995[TEST] lab[MANUFAC] maker"},
        {"version_1995_crlf.ies", scaled1, L"IESNA:LM-63-1995[TEST] lab"},
        {"version_1995_trailing_blank.ies", scaled3, L"IESNA:LM-63-1995 "},
        {"version_91.ies", scaled3, L"IESNA91[TEST] lab"},
        {"version_2002.ies", scaled3, L"IESNA:LM-63-2002[TEST] lab"},
        {"version_none.ies", scaled3, L"[TEST] lab"},
        {"tilt_first_line.ies", scaled3, L""},
        {"tilt_none_blanks.ies", scaled1, L"IESNA:LM-63-1995"},
        {"tilt_none_lower.ies", scaled1, L"IESNA:LM-63-1995"},
        {"tilt_file_name.ies", scaled1, L"IESNA:LM-63-1995"},
        {"tilt_include.ies", scaled1, L"IESNA:LM-63-1995"},
        {"tilt_include_empty.ies", scaled1, L"IESNA:LM-63-1995"},
        {"tilt_in_keyword.ies", scaled1, L"IESNA:LM-63-1995[OTHER] see TILT=INCLUDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Parsed p = parseFixture(c.file);
        ASSERT_TRUE(p.distribution);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(values(p.distribution->candela), c.candela);
        EXPECT_EQ(values(p.distribution->verticalAngles), (std::vector<float>{0, 90, 180}));
        EXPECT_EQ(values(p.distribution->horizontalAngles), (std::vector<float>{0}));
        EXPECT_EQ(p.distribution->verticalCount, 3);
        EXPECT_EQ(p.distribution->horizontalCount, 1);
        EXPECT_FLOAT_EQ(p.distribution->getAverage(), c.candela[1]);
    }
}

// "1.0" as the number of lamps reads as 1 followed by .0 lumens; every later item moves along.
TEST(IesParser, IntegerWithDecimalPointSplits) {
    Parsed p = parseFixture("int_with_point.ies");
    EXPECT_EQ(p.distribution->verticalCount, 3);
    EXPECT_EQ(p.distribution->horizontalCount, 1);
    EXPECT_EQ(values(p.distribution->candela), (std::vector<float>{2, 4, 6}));
}

TEST(IesParser, HorizontalAnglesEndingAt90AreShifted) {
    EXPECT_EQ(values(parseFixture("quadrant.ies").distribution->horizontalAngles), (std::vector<float>{90, 135, 180}));
    EXPECT_EQ(values(parseFixture("quadrant_signed.ies").distribution->horizontalAngles),
              (std::vector<float>{0, 90, 180}));
    EXPECT_EQ(values(parseFixture("bilateral.ies").distribution->horizontalAngles), (std::vector<float>{0, 90, 180}));
}

// Every malformed file ends in the same error, whose reason says what in the file is wrong, and
// returns nothing. Every bad_ fixture has a row.
TEST(IesParser, BadFilesAreRefusedSayingWhy) {
    const std::map<std::string, std::string> reasons{
        {"bad_all_zero.ies", "every candela value is 0: the lamp emits nothing"},
        {"bad_candela_overflow.ies", "candela value 1 of 3 scaled by the file's factors is inf, beyond the float range"},
        {"bad_comma.ies", "vertical angle 2 of 3 is not a number or out of range"},
        {"bad_count_overflow.ies", "the number of vertical angles is not a number or out of range"},
        {"bad_counts_huge.ies", "the table holds 10000000000 candela values, more than 16777216"},
        {"bad_counts_large_short.ies", "vertical angle 4 of 4000 (0) is smaller than the one before it (180)"},
        {"bad_descending_angles.ies", "vertical angle 3 of 3 (90) is smaller than the one before it (180)"},
        // An angle list that runs short: the number read in place of the first missing angle
        // begins the next list.
        {"bad_missing_vertical_angle.ies", "vertical angle 5 of 5 is missing: the file holds 1 number fewer than its counts need, "
                                           "and the number read in its place (0) is smaller than the one before it (67.5)"},
        {"bad_missing_vertical_angles.ies", "vertical angles 4 to 5 of 5 are missing: the file holds 2 numbers fewer than its counts "
                                            "need, and the number read in place of vertical angle 4 of 5 (0) is smaller than the one "
                                            "before it (45)"},
        {"bad_empty.ies", "it has no line starting \"TILT=\""},
        {"bad_horizontal_negative.ies", "the number of horizontal angles is -1"},
        {"bad_horizontal_zero.ies", "the number of horizontal angles is 0"},
        {"bad_negative_candela.ies", "candela value 2 of 3 scaled by the file's factors is -60, below 0"},
        {"bad_negative_multiplier.ies", "candela value 1 of 3 scaled by the file's factors is -30, below 0"},
        {"bad_no_tilt.ies", "it has no line starting \"TILT=\""},
        {"bad_no_trailing_newline.ies", "the file ends right after candela value 3 of 3; a line end must follow it"},
        {"bad_number_out_of_range.ies", "candela value 2 of 3 is not a number or out of range"},
        {"bad_short.ies", "the file ends before candela value 3 of 3"},
        {"bad_tilt_count.ies", "the number of tilt angles is -1"},
        {"bad_tilt_count_huge.ies", "the file ends before tilt value 23 of 4000000000"},
        {"bad_token.ies", "candela value 2 of 3 is not a number or out of range"},
        {"bad_vertical_negative.ies", "the number of vertical angles is -3"},
        {"bad_vertical_zero.ies", "the number of vertical angles is 0"},
        // A lower-case tilt word names a tilt file: the tilt block is then read as the header.
        {"tilt_include_lower.ies", "vertical angle 4 of 45 (0) is smaller than the one before it (2)"},
    };
    for (const auto& entry : std::filesystem::directory_iterator(DATA)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("bad_", 0) == 0) EXPECT_TRUE(reasons.count(name)) << name << " has no row";
    }
    for (const auto& [name, reason] : reasons) {
        SCOPED_TRACE(name);
        try {
            parseFixture(name);
            ADD_FAILURE() << "parsed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage(), String("Error in IES file"));
            EXPECT_EQ(e.getReason().toNarrow(), reason);
            EXPECT_EQ(e.getCode(), 123);
        }
    }
}

TEST(IesParser, ParsesFromTheStreamPosition) {
    std::ifstream file(DATA + "grid.ies", std::ios::binary);
    std::stringstream in;
    in << "junk before\n" << file.rdbuf();
    std::string skipped;
    std::getline(in, skipped);
    IesLight light = IesParser::parseIesLight(in);
    std::unique_ptr<DirectionDistributionImpl> owned(std::move(light.distribution));
    EXPECT_EQ(light.text.toWide(), L"IESNA:LM-63-2002");
    EXPECT_EQ(owned->horizontalCount, 3);
}

// Horizontal angles 0/120/240 (no symmetry), vertical 0/90/180; columns 0 10 20, 30 40 50, 60 70 80.
TEST(IesDistribution, EvaluatesGridBilinearly) {
    Parsed p = parseFixture("grid.ies");
    const DirectionDistributionImpl& d = *p.distribution;
    struct Case {
        double v, h;
        float expected;
    } cases[] = {
        {90, 0, 10},   {45, 0, 5},    {90, 60, 25},  {135, 180, 60}, {45, 240, 65},
        {90, 300, 70}, {90, 359, 70}, {180, 0, 20},  {120, 30, 20.833333f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(d.eval(direction(c.v, c.h)), c.expected, 1e-3f) << "V " << c.v << " H " << c.h;
    }
    EXPECT_FLOAT_EQ(d.eval(Dir::UNIT_Z), 20.0f);
    EXPECT_FLOAT_EQ(d.eval(Dir(0, 0, -1)), 0.0f);
    // Directions a rounding step off unit length stay finite.
    EXPECT_FLOAT_EQ(d.eval(Dir(0, 0, 1.0000002f)), 20.0f);
    EXPECT_FLOAT_EQ(d.eval(Dir(0, 0, -1.0000002f)), 0.0f);
    EXPECT_FLOAT_EQ(d.getAverage(), 40.0f);
    EXPECT_FLOAT_EQ(d.getMax(), 80.0f);
}

TEST(IesDistribution, SymmetriesAndClamping) {
    struct Case {
        const char* file;
        double v, h;
        float expected;
    } cases[] = {
        // A single horizontal angle: every azimuth reads the one column.
        {"version_1995.ies", 90, 0, 20},
        {"version_1995.ies", 90, 90, 20},
        {"version_1995.ies", 45, 200, 15},
        {"version_1995.ies", 135, 359, 25},
        // Angles ending at 180 mirror the far half: H = 270 reads 90, H = 200 reads 160.
        {"bilateral.ies", 30, 270, 20},
        {"bilateral.ies", 30, 45, 15},
        {"bilateral.ies", 30, 315, 15},
        {"bilateral.ies", 30, 200, 20 + 20 * 70 / 90.0f},
        // 0/45/90 stored as 90/135/180: below 90 clamps to the first column, the far half mirrors.
        {"quadrant.ies", 30, 0, 10},
        {"quadrant.ies", 30, 45, 10},
        {"quadrant.ies", 30, 112.5, 15},
        {"quadrant.ies", 30, 180, 40},
        {"quadrant.ies", 30, 225, 20},
        {"quadrant.ies", 30, 270, 10},
        {"quadrant.ies", 30, 315, 10},
        {"quadrant_signed.ies", 30, 270, 20},
        // Downward-only emission: the upper hemisphere takes the 90 degree row, not zero.
        {"downward.ies", 22.5, 0, 75},
        {"downward.ies", 120, 10, 8},
        {"downward.ies", 180, 0, 8},
    };
    for (const Case& c : cases) {
        Parsed p = parseFixture(c.file);
        EXPECT_NEAR(p.distribution->eval(direction(c.v, c.h)), c.expected, 1e-3f)
            << c.file << " V " << c.v << " H " << c.h;
    }
}

TEST(IesDistribution, Resolution) {
    struct Case {
        const char* file;
        int azimuth, polar;
    } cases[] = {
        {"res_vertical.ies", 1, 52},       // 4 x int(1 / (40 / 3) x 180)
        {"res_steep.ies", 1, 250},         // capped
        {"res_rise.ies", 28, 2},           // 4 x int(0.1 / 5 x 360)
        {"res_fall.ies", 2, 2},            // only increases along the azimuth count
        {"grid.ies", 8, 3},                // azimuth 4 x int(2.25); polar slope too small: the file's angles
        {"res_repeated_angle.ies", 1, 3},  // a jump at a repeated angle falls back to the file's angles
    };
    for (const Case& c : cases) {
        Parsed p = parseFixture(c.file);
        Pixel r = p.distribution->getResolution();
        EXPECT_EQ(r.x, c.azimuth) << c.file;
        EXPECT_EQ(r.y, c.polar) << c.file;
    }
}

// Over every good fixture: values finite and non-negative in all directions, resolution within
// [file angles, max(file angles, 250)].
TEST(IesDistribution, GoodFilesGiveFiniteLights) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DATA)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("bad_", 0) == 0 || name == "tilt_include_lower.ies") continue;
        SCOPED_TRACE(name);
        Parsed p = parseFixture(name);
        const DirectionDistributionImpl& d = *p.distribution;
        EXPECT_GT(d.getAverage(), 0.0f);
        for (int i = 0; i <= 36; ++i) {
            for (int j = 0; j < 72; ++j) {
                float value = d.eval(direction(i * 5.0, j * 5.0));
                ASSERT_TRUE(std::isfinite(value) && value >= 0.0f) << i * 5 << " " << j * 5;
            }
        }
        Pixel r = d.getResolution();
        EXPECT_GE(r.x, d.horizontalCount);
        EXPECT_GE(r.y, d.verticalCount);
        EXPECT_LE(r.x, std::max(d.horizontalCount, 250));
        EXPECT_LE(r.y, std::max(d.verticalCount, 250));
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

} // namespace
