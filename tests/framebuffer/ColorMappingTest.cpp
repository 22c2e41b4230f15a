/*
 * Checks the curve that turns rendered colours into display colours, from the settings down to the
 * pixels a frame buffer returns. Settings become ColorMappingParams, fromParams makes a
 * ColorMapping from these, and ColorMappingLut samples that into a table for quick lookups. The
 * mapping's apply serves as the reference for both table and pixels. The frame buffer keeps
 * mapping and table together as one state, so the tests compare what colorMapping() returns to
 * tell whether it was rebuilt or kept.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "api/SettingsStore.h"
#include "components/ColorMappingTransform.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

using namespace Nuvela;

namespace {

class ColorMappingTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::registerBuiltins(false); }
    void TearDown() override { PropertyDescriptor::clearRegistry(); }
};

TEST_F(ColorMappingTest, DefaultIsGamma22) {
    SettingsStore s;
    const ColorMapping m = ColorMapping::fromParams(ColorMappingParams::fromSettings(s));
    EXPECT_FALSE(m.contrastOn);
    // Values above 1 are not cut off: 40 has to come out near 5.35. The tolerance grows with the
    // result for that reason.
    for (float v : {0.0f, 1e-4f, 0.01f, 0.18f, 0.5f, 1.0f, 3.0f, 40.0f}) {
        SCOPED_TRACE(v);
        const float expected = std::pow(v, 1.0f / 2.2f);
        const Rgb out = m.apply(Rgb(v, v, v));
        EXPECT_NEAR(out.r, expected, 2e-4f * std::max(1.0f, expected));
        EXPECT_NEAR(out.b, expected, 2e-4f * std::max(1.0f, expected));
    }
}

TEST_F(ColorMappingTest, SettingsEffects) {
    SettingsStore s;
    s.set(SettingId::COLOR_MAPPING_EXPONENT, 1.0f);
    // Gamma 1 leaves the last stage linear, so the results below show the exponent and the white
    // multiplier alone.
    s.set(SettingId::COLOR_MAPPING_GAMMA, 1.0f);
    ColorMapping m = ColorMapping::fromParams(ColorMappingParams::fromSettings(s));
    // Exponent 1 doubles before the compression; a negative channel is clamped to 0.
    Rgb out = m.apply(Rgb(0.25f, -1.0f, 0.0f));
    EXPECT_NEAR(out.r, 0.5f, 1e-3f);
    EXPECT_EQ(out.g, 0.0f);

    s.set(SettingId::COLOR_MAPPING_WHITE_MULTIPLIER, 2.0f);
    m = ColorMapping::fromParams(ColorMappingParams::fromSettings(s));
    // The 0.25 is one over the white multiplier squared. With x = 2 this is 2 * 1.5 / 3 = 1, so an
    // input of 1 comes out as full white.
    const float x = 2.0f;  // 1.0 doubled: x (1 + x / 4) / (1 + x)
    EXPECT_NEAR(m.apply(Rgb(1.0f, 1.0f, 1.0f)).r, x * (1.0f + x * 0.25f) / (1.0f + x), 1e-3f);

    struct Case {
        float contrast;
        bool on;
    };
    // The switch lies between 1.00005 and 1.0002, so a contrast that differs from 1 by rounding
    // alone skips the curve. Parameters and mapping must agree on it.
    for (Case c : {Case{1.0f, false}, Case{1.00005f, false}, Case{1.0002f, true}, Case{3.0f, true}}) {
        s.set(SettingId::COLOR_MAPPING_CONTRAST, c.contrast);
        EXPECT_EQ(ColorMappingParams::fromSettings(s).contrastOn, c.on) << c.contrast;
        EXPECT_EQ(ColorMapping::fromParams(ColorMappingParams::fromSettings(s)).contrastOn, c.on) << c.contrast;
    }
    // The contrast curve keeps 0, 0.5 and 1.
    ColorMappingParams p;
    p.gamma = 1.0f;
    p.whiteMultiplier = 1.0f;
    p.contrast = 5.0f;
    // Has to be set by hand, because fromSettings, which derives it from the contrast, is not used
    // here.
    p.contrastOn = true;
    m = ColorMapping::fromParams(p);
    for (float v : {0.0f, 0.5f, 1.0f}) EXPECT_NEAR(m.apply(Rgb(v, v, v)).r, v, 1e-3f) << v;
    // Values below the fixed point 0.5 get darker, which shows that the curve does something
    // between the points it keeps.
    EXPECT_LT(m.apply(Rgb(0.3f, 0.3f, 0.3f)).r, 0.3f);
}

TEST_F(ColorMappingTest, LutLookup) {
    SettingsStore s;
    const ColorMapping m = ColorMapping::fromParams(ColorMappingParams::fromSettings(s));
    const ColorMappingLut lut(m);
    ASSERT_EQ(lut.table.size(), 32000u);
    EXPECT_NEAR(lut.table[0], 0.0f, 1e-6f);
    // Negative and NaN cells read entry 0, never a NaN or an out-of-range index.
    Rgb out = lut.lookup(Rgb(-5.0f, std::nanf(""), -1e30f));
    EXPECT_EQ(out.r, lut.table[0]);
    EXPECT_EQ(out.g, lut.table[0]);
    EXPECT_EQ(out.b, lut.table[0]);
    // An input of 64 already reads the last entry and 100 reads the same one, so brighter cells
    // flatten out instead of running past the end.
    out = lut.lookup(Rgb(100.0f, 64.0f, 0.25f));
    EXPECT_EQ(out.r, lut.table[31999]);
    EXPECT_EQ(out.g, lut.table[31999]);
    EXPECT_NEAR(out.b, std::pow(0.25f, 1.0f / 2.2f), 1e-3f);
}

TEST_F(ColorMappingTest, FrameBufferReplacesOnlyChangedMapping) {
    SettingsStore s;
    s.set(SettingId::IMAGE_WIDTH, 2);
    s.set(SettingId::IMAGE_HEIGHT, 2);
    FrameBuffer fb;
    EXPECT_EQ(fb.colorMapping(), nullptr);
    EXPECT_TRUE(fb.setup(s, nullptr, 0));
    // The same settings again: the result reports a change, and there is none.
    EXPECT_FALSE(fb.setup(s, nullptr, 0));
    const auto first = fb.colorMapping();
    ColorMappingParams p = ColorMappingParams::fromSettings(s);
    // Shifts one over gamma by 5e-5, giving a gamma near 2.19976. That is close enough to count as
    // the same mapping, so the state must stay.
    p.gamma = 1.0f / (1.0f / 2.2f + 5e-5f);
    EXPECT_FALSE(fb.setColorMapping(p));
    EXPECT_EQ(fb.colorMapping(), first);
    p.gamma = 1.0f;
    EXPECT_TRUE(fb.setColorMapping(p));
    EXPECT_NE(fb.colorMapping(), first);
    EXPECT_NEAR(fb.colorMapping()->lut.table[4000], 1.0f, 1e-3f);
}

// Frames as the host runs them: each set-up installs the settings' mapping, then the window its
// own (another gamma). Tables are reused from frame to frame, yet a change of the settings
// between frames reaches the pixels and the table, never a stale one.
TEST_F(ColorMappingTest, MappingChangesBetweenFramesTakeEffect) {
    SettingsStore s;
    s.set(SettingId::IMAGE_WIDTH, 2);
    s.set(SettingId::IMAGE_HEIGHT, 2);
    FrameBuffer fb;
    const auto frame = [&](float exponent) {
        s.set(SettingId::COLOR_MAPPING_EXPONENT, PropertyValue(exponent));
        fb.setup(s, nullptr, 0);
        ColorMappingParams window = ColorMappingParams::fromSettings(s);
        window.gamma = 1.0f;
        fb.setColorMapping(window);
        const int region[4] = {0, 0, 2, 2};
        fb.clearRegion(region, false);
        // A single sample with alpha 1 in the middle of pixel 0, so that pixel reads back the
        // sample's own colour and can be checked against apply.
        fb.addSample(Vector2(0.5f, 0.5f), Rgb(0.25f, 0.5f, 2.0f), 1.0f, nullptr);
        return ColorMapping::fromParams(window);
    };
    // Covers a repeated value, a change, a return to an earlier value and a negative exponent. The
    // return to 0 would expose a table left over from exponent 1.
    for (float exponent : {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, -2.0f}) {
        SCOPED_TRACE(exponent);
        const ColorMapping expected = frame(exponent);
        const auto state = fb.colorMapping();
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->mapping.sameAs(expected));
        // Built from scratch and compared exactly, so a reused table may not differ in a single
        // entry.
        const ColorMappingLut fresh(expected);
        EXPECT_TRUE(state->lut.table == fresh.table);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(state->lut.scaledMatrix[i][j], fresh.scaledMatrix[i][j]);
        Rgb out;
        fb.readPixels(Pixel(0, 0), 1, -1, true, false, &out, nullptr);
        const Rgb want = expected.apply(Rgb(0.25f, 0.5f, 2.0f));
        EXPECT_NEAR(out.r, want.r, 1e-5f);
        EXPECT_NEAR(out.g, want.g, 1e-5f);
        EXPECT_NEAR(out.b, want.b, 1e-5f);
    }
    // An unchanged frame builds no table: the window's state comes back as it was.
    frame(0.0f);
    const auto previous = fb.colorMapping();
    frame(0.0f);
    EXPECT_EQ(fb.colorMapping(), previous);
}

} // namespace
