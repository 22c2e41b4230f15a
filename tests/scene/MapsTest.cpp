/*
 * Checks how colours with optional maps are cached and read, how RaySwitcherMap picks a source by
 * ray kind, and which rules a material applies to its maps and opacity. CountedMap stands in for a
 * texture with a fixed colour, scalar and coverage, so blended results can be worked out by hand.
 * Constants are compared with the forms cached at construction, while mapped values are read
 * through a shade context.
 */
#include <gtest/gtest.h>

#include "colors/ColorSpaces.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/RaySwitcherMap.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

TEST(ColorOrMap, CachedFormsOfWhiteAndNegativeColours) {
    ColorOrMap white(Rgb::WHITE);
    EXPECT_FLOAT_EQ(white.mean, 1.0f);
    const float k[3] = {1.0886915f, 0.97938466f, 0.7464757f};
    for (int i = 0; i < 3; ++i) {
        const float* row = linRGB2linWideRGBMatrix.m[i];
        // For white the three products reduce to the row's coefficients, and the fourth column is
        // added as an offset. Only the albedo form is scaled by k and capped at 1.
        float wide = row[0] + row[1] + row[2] + row[3];
        EXPECT_NEAR(white.albedo[i], std::min(1.0f, k[i] * wide), 1e-6f);
        EXPECT_NEAR(white.wideColor[i], wide, 1e-6f);
    }
    ColorOrMap negative(Rgb(-3.0f, 0.0f, 0.0f));
    // The mean keeps its sign, while the wide forms are floored at zero.
    EXPECT_LT(negative.mean, 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(negative.wideColor[i], 0.0f);
        EXPECT_GE(negative.albedo[i], 0.0f);
    }
    // A constant this close to black counts as absent although it is not zero; a map makes even a
    // black one present.
    EXPECT_FALSE(ColorOrMap(Rgb(1e-7f, 0.0f, 0.0f)).isPresent());
    CountedMap map;
    EXPECT_TRUE(ColorOrMap(Rgb::BLACK, &map).isPresent());
}

TEST(ColorOrMap, ReadingsWithAndWithoutMap) {
    TestShadeContext ctx;
    // The map is used through its pointer, so it must outlive the ColorOrMap, and the coverage
    // changed further down takes effect without rebuilding it.
    CountedMap half(nullptr, Rgb(2.0f, 0.5f, -1.0f), 2.0f, 1.0f);
    ColorOrMap mapped(Rgb(0.5f, 0.5f, 0.5f), &half);
    // The map scales the stored index; the scalar reading replaces it.
    EXPECT_FLOAT_EQ(mapped.readIndex(ctx), 1.0f);
    EXPECT_FLOAT_EQ(mapped.readScalar(ctx), 2.0f);
    // Albedo reading: the map colour clamped to [0, 1], taken to the wide space and scaled.
    WideRGB expected = ColorOrMap::ALBEDO_SCALE * ColorOrMap::toWide(Rgb(1.0f, 0.5f, 0.0f));
    WideRGB got = mapped.readAlbedo(ctx);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-6f);

    // Coverage blends over the constant forms.
    half.alpha = 0.25f;
    // The constant fills the uncovered share: 0.75 * 0.5 + 0.25 * 2 = 0.875.
    EXPECT_FLOAT_EQ(mapped.readScalar(ctx), 0.75f * 0.5f + 0.25f * 2.0f);
    // Here the map is a multiplier, so the uncovered share counts as 1 and not as the constant:
    // 0.5 * (0.75 + 0.5) = 0.625.
    EXPECT_FLOAT_EQ(mapped.readIndex(ctx), 0.5f * (0.75f + 0.25f * 2.0f));
    got = mapped.readAlbedo(ctx);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], 0.75f * mapped.albedo[i] + 0.25f * expected[i], 1e-6f);

    ColorOrMap constant(Rgb(0.2f, 0.4f, 0.6f));
    EXPECT_FLOAT_EQ(constant.readScalar(ctx), constant.mean);
    EXPECT_FLOAT_EQ(constant.readIndex(ctx), constant.mean);
    EXPECT_EQ(constant.readAlbedo(ctx), constant.albedo);
}

TEST(RaySwitcherMap, AnswersPerRayKind) {
    CountedMap reflectionMap(nullptr, Rgb(0.1f, 0.2f, 0.3f), 0.7f, 0.4f);
    RaySwitcherMap switcher(ColorOrMap(Rgb(0.3f, 0.6f, 0.9f)));
    for (int k = 0; k < RAY_TYPE_COUNT; ++k) {
        float alpha = 0.0f;
        EXPECT_EQ(switcher.evalColor(TestShadeContext(static_cast<RayType>(k)), nullptr, alpha), Rgb(0.3f, 0.6f, 0.9f));
        EXPECT_EQ(alpha, 1.0f);
        EXPECT_FALSE(switcher.overridden[k]);
    }
    // The override's coverage of 0.4 is handed to the caller and not blended with the black
    // constant; blending here would turn the expected scalar 0.7 into 0.28.
    switcher.addOverride(ColorOrMap(Rgb::BLACK, &reflectionMap), RAY_REFLECT);
    EXPECT_TRUE(switcher.overridden[RAY_REFLECT]);
    struct Case {
        RayType type;
        Rgb colour;
        float alpha;
        float mono;
        Dir bump;
    } cases[] = {
        {RAY_OTHER, Rgb(0.3f, 0.6f, 0.9f), 1.0f, 0.6f, Dir::ZERO},
        {RAY_REFLECT, Rgb(0.1f, 0.2f, 0.3f), 0.4f, 0.7f, Dir(0.25f, 0.0f, 0.0f)},
        {RAY_REFRACT, Rgb(0.3f, 0.6f, 0.9f), 1.0f, 0.6f, Dir::ZERO},
        {RAY_DIRECT, Rgb(0.3f, 0.6f, 0.9f), 1.0f, 0.6f, Dir::ZERO},
    };
    for (const Case& c : cases) {
        TestShadeContext ctx(c.type);
        // Starts at a value no source returns, so a call that fails to write the coverage is
        // noticed.
        float alpha = -1.0f;
        EXPECT_EQ(switcher.evalColor(ctx, nullptr, alpha), c.colour) << c.type;
        EXPECT_FLOAT_EQ(alpha, c.alpha);
        // A constant source answers with its mean, (0.3 + 0.6 + 0.9) / 3 = 0.6.
        EXPECT_NEAR(switcher.evalMono(ctx, nullptr, alpha), c.mono, 1e-6f);
        EXPECT_EQ(switcher.evalBump(ctx, nullptr), c.bump);
    }
    EXPECT_EQ(switcher.getSubResourceCount(), 4);
    // Index 0 is the base colour, which has no map here; the reflection override follows at 1.
    EXPECT_EQ(switcher.getSubResource(0), nullptr);
    EXPECT_EQ(switcher.getSubResource(1), &reflectionMap);
    EXPECT_EQ(switcher.getName(), "RaySwitcherMap");
}

TEST(RaySwitcherMap, RenderTo) {
    Bitmap<Rgb, 1> bitmap(4, 4);
    RaySwitcherMap constant(ColorOrMap(Rgb(0.5f, 0.25f, 1.0f)));
    constant.renderTo(bitmap);
    // Rendering resizes the target: a constant needs one pixel, whatever size was passed in. The
    // sizes are asserted first because the pixel read depends on them.
    ASSERT_EQ(bitmap.getWidth(), 1);
    ASSERT_EQ(bitmap.getHeight(), 1);
    EXPECT_EQ(bitmap(0, 0), Rgb(0.5f, 0.25f, 1.0f));

    CountedMap map(nullptr, Rgb(0.1f, 0.1f, 0.1f));
    RaySwitcherMap mapped(ColorOrMap(Rgb::WHITE, &map));
    mapped.renderTo(bitmap);
    // The same bitmap now takes the size of the map, 2 by 3, so (1, 2) is its last pixel.
    EXPECT_EQ(bitmap.getWidth(), 2);
    EXPECT_EQ(bitmap.getHeight(), 3);
    EXPECT_EQ(bitmap(1, 2), Rgb(0.1f, 0.1f, 0.1f));
}

TEST(Material, BaseSubResourcesAndShadowRule) {
    CountedMap opacityMap, iorMap;
    CountedMaterial m;
    m.opacity = ColorOrMap(Rgb::WHITE, &opacityMap);
    m.ior = ColorOrMap(Rgb::BLACK, &iorMap);
    // Slots 0 and 3 are valid but unset and give null, whereas an index just outside 0 to 3 must
    // throw.
    EXPECT_EQ(m.getBaseSubResource(0), nullptr);
    EXPECT_EQ(m.getBaseSubResource(1), &opacityMap);
    EXPECT_EQ(m.getBaseSubResource(2), &iorMap);
    EXPECT_EQ(m.getBaseSubResource(3), nullptr);
    for (int bad : {-1, 4}) {
        try {
            m.getBaseSubResource(bad);
            FAIL() << bad;
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        }
    }
    // A mapped opacity is never shadow-opaque, even with a white constant.
    EXPECT_FALSE(Abstract::Material::shadowOpaqueFor(true, m.opacity));
    EXPECT_TRUE(Abstract::Material::shadowOpaqueFor(true, ColorOrMap(Rgb::WHITE)));
    EXPECT_FALSE(Abstract::Material::shadowOpaqueFor(false, ColorOrMap(Rgb::WHITE)));
    // The constant must be full white: even 0.999 lets some light through, so a shadow ray may not
    // treat it as a blocker.
    EXPECT_FALSE(Abstract::Material::shadowOpaqueFor(true, ColorOrMap(Rgb(0.999f, 0.999f, 0.999f))));
}
