#include <gtest/gtest.h>

#include "base/Exception.h"
#include "colors/CieTable.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"

using namespace Nuvela;

namespace {

void expectIdentity(const AffineTm& t, float tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(t(i, j), i == j ? 1.0f : 0.0f, tol) << "entry " << i << "," << j;
}

// linear sRGB of the black body, divided by its largest component
Rgb normalisedBlackbody(float temperature) {
    Rgb c = toRgb(blackbodyColor(temperature));
    return c / c.maxComponent();
}

} // namespace

TEST(Colors, StoredMatrices) {
    EXPECT_FLOAT_EQ(XYZ2linRGBMatrix(0, 0), 3.2406f);
    EXPECT_FLOAT_EQ(XYZ2linRGBMatrix(1, 1), 1.8758f);
    EXPECT_FLOAT_EQ(XYZ2linRGBMatrix(2, 2), 1.0570f);
    EXPECT_FLOAT_EQ(linWideRGB2XYZMatrix(0, 2), 0.14157f);
    EXPECT_FLOAT_EQ(linWideRGB2XYZMatrix(2, 0), 0.0f);
    // zero translation everywhere
    for (const AffineTm* m : {&XYZ2linRGBMatrix, &linRGB2XYZMatrix, &linWideRGB2XYZMatrix, &XYZ2linWideRGBMatrix,
                              &linWideRGB2linRGBMatrix, &linRGB2linWideRGBMatrix})
        for (int i = 0; i < 3; ++i) EXPECT_EQ((*m)(i, 3), 0.0f);
}

TEST(Colors, DerivedMatrices) {
    // row 1 of linRGB2XYZ is the luminance row of sRGB
    EXPECT_NEAR(linRGB2XYZMatrix(1, 0), 0.212586f, 2e-6f);
    EXPECT_NEAR(linRGB2XYZMatrix(1, 1), 0.715170f, 2e-6f);
    EXPECT_NEAR(linRGB2XYZMatrix(1, 2), 0.072200f, 2e-6f);
    // the white of the working space has X = 0.958604
    XYZ white = toXYZ(WideRGB::WHITE);
    EXPECT_NEAR(white.X, 0.958604f, 1e-6f);
    // linWideRGB2linRGB = XYZ2linRGB x linWideRGB2XYZ
    AffineTm product = XYZ2linRGBMatrix * linWideRGB2XYZMatrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(linWideRGB2linRGBMatrix(i, j), product(i, j), 1e-6f);
}

TEST(Colors, MatricesInvertToIdentity) {
    expectIdentity(XYZ2linRGBMatrix * linRGB2XYZMatrix, 1e-6f);
    expectIdentity(linRGB2XYZMatrix * XYZ2linRGBMatrix, 1e-6f);
    expectIdentity(linWideRGB2XYZMatrix * XYZ2linWideRGBMatrix, 1e-6f);
    expectIdentity(XYZ2linWideRGBMatrix * linWideRGB2XYZMatrix, 1e-6f);
    expectIdentity(linRGB2linWideRGBMatrix * linWideRGB2linRGBMatrix, 1e-6f);
    expectIdentity(linWideRGB2linRGBMatrix * linRGB2linWideRGBMatrix, 1e-6f);
}

TEST(Colors, Conversions) {
    Rgb c(0.2f, 0.5f, 0.9f, 0.75f);
    Rgb back = toRgb(toXYZ(c));
    EXPECT_NEAR(back.r, c.r, 1e-6f);
    EXPECT_NEAR(back.g, c.g, 1e-6f);
    EXPECT_NEAR(back.b, c.b, 1e-6f);
    EXPECT_EQ(back.a, 0.75f);
    Rgb viaWide = toRgb(toWideRGB(c));
    EXPECT_NEAR(viaWide.r, c.r, 1e-6f);
    EXPECT_NEAR(viaWide.g, c.g, 1e-6f);
    EXPECT_NEAR(viaWide.b, c.b, 1e-6f);
    WideRGB w = toWideRGB(toXYZ(c));
    WideRGB w2 = toWideRGB(c);
    EXPECT_NEAR(w.r, w2.r, 1e-6f);
    EXPECT_NEAR(w.g, w2.g, 1e-6f);
    EXPECT_NEAR(w.b, w2.b, 1e-6f);
    // sRGB white has luminance 1 (the rounded standard matrix gives 0.999956)
    EXPECT_NEAR(toXYZ(Rgb::WHITE).Y, 0.999956f, 2e-6f);
}

TEST(Colors, CieTable) {
    EXPECT_FLOAT_EQ(CIE_COLOR_MATCHING[0].X, 0.0001299f);
    EXPECT_FLOAT_EQ(CIE_COLOR_MATCHING[0].Y, 0.000003917f);
    EXPECT_FLOAT_EQ(CIE_COLOR_MATCHING[0].Z, 0.0006061f);
    EXPECT_EQ(CIE_COLOR_MATCHING[0].w, 0.0f);
    // y-bar(555 nm) = 1; sum of y-bar x 5 nm = 106.857
    EXPECT_FLOAT_EQ(CIE_COLOR_MATCHING[(555 - 360) / 5].Y, 1.0f);
    float sum = 0;
    for (int i = 0; i < CIE_TABLE_SIZE; ++i) sum += CIE_COLOR_MATCHING[i].Y * 5.0f;
    EXPECT_NEAR(sum, 106.857f, 0.001f);
}

TEST(Colors, BlackbodyColour) {
    Rgb c6500 = normalisedBlackbody(6500.0f);
    EXPECT_NEAR(c6500.r, 1.0f, 1e-6f);
    EXPECT_NEAR(c6500.g, 0.943f, 0.0015f);
    EXPECT_NEAR(c6500.b, 0.992f, 0.0015f);
    Rgb c3000 = normalisedBlackbody(3000.0f);
    EXPECT_NEAR(c3000.r, 1.0f, 1e-6f);
    EXPECT_NEAR(c3000.g, 0.477f, 0.0015f);
    EXPECT_NEAR(c3000.b, 0.154f, 0.0015f);
    Rgb c10000 = normalisedBlackbody(10000.0f);
    EXPECT_NEAR(c10000.r, 0.609f, 0.0015f);
    EXPECT_NEAR(c10000.g, 0.695f, 0.0015f);
    EXPECT_NEAR(c10000.b, 1.0f, 1e-6f);
    // hotter bodies are bluer, and all colours are positive and finite
    float previous = 0;
    for (float t = 1000.0f; t <= 40000.0f; t += 500.0f) {
        XYZ x = blackbodyColor(t);
        ASSERT_TRUE(x.isFinite()) << t;
        ASSERT_GT(x.minComponent(), 0.0f) << t;
        float blueness = x.Z / x.X;
        ASSERT_GT(blueness, previous) << t;
        previous = blueness;
    }
    // chromaticity of 6500 K close to D65's (0.3127, 0.3290) (the Planckian locus is slightly off D65)
    XYZ x = blackbodyColor(6500.0f);
    float s = x.X + x.Y + x.Z;
    EXPECT_NEAR(x.X / s, 0.3135f, 0.001f);
    EXPECT_NEAR(x.Y / s, 0.3237f, 0.001f);
}

TEST(Colors, AdaptationIdentityForEqualTemperatures) {
    for (float t : {1800.0f, 3200.0f, 6500.0f, 12000.0f}) {
        expectIdentity(colorAdaptationTransform(t, t, CATSPACE_RGB), 1e-6f);
        expectIdentity(colorAdaptationTransform(t, t, CATSPACE_CAT02), 2e-6f);
    }
}

TEST(Colors, AdaptationRgbSpaceIsDiagonalWithMeanOne) {
    AffineTm t = colorAdaptationTransform(3000.0f, 6500.0f, CATSPACE_RGB);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            if (i != j) {
                EXPECT_EQ(t(i, j), 0.0f);
            }
        }
    EXPECT_NEAR((t(0, 0) + t(1, 1) + t(2, 2)) / 3.0f, 1.0f, 1e-6f);
    // a warm light source is made neutral: blue is boosted, red cut
    EXPECT_LT(t(0, 0), 1.0f);
    EXPECT_GT(t(2, 2), 1.0f);
    // the ratios are those of the two black bodies in linear sRGB
    Rgb s = toRgb(blackbodyColor(3000.0f)), d = toRgb(blackbodyColor(6500.0f));
    Rgb adapted = t * s;
    Rgb expected = d * ((adapted.r + adapted.g + adapted.b) / (d.r + d.g + d.b));
    EXPECT_NEAR(adapted.r / expected.r, 1.0f, 1e-5f);
    EXPECT_NEAR(adapted.g / expected.g, 1.0f, 1e-5f);
    EXPECT_NEAR(adapted.b / expected.b, 1.0f, 1e-5f);
}

TEST(Colors, AdaptationCat02) {
    AffineTm t = colorAdaptationTransform(3000.0f, 6500.0f, CATSPACE_CAT02);
    EXPECT_TRUE(Rgb(t(0, 0), t(1, 1), t(2, 2)).isFinite());
    // the product C x D x C^-1 has the three ratios as its eigenvalues: trace = their sum = 3
    EXPECT_NEAR(t(0, 0) + t(1, 1) + t(2, 2), 3.0f, 1e-4f);
    EXPECT_NEAR(t.determinant(), colorAdaptationTransform(3000.0f, 6500.0f, CATSPACE_CAT02).determinant(), 0.0f);
    // from and to swapped give (up to the mean normalisation) the inverse
    AffineTm back = colorAdaptationTransform(6500.0f, 3000.0f, CATSPACE_CAT02);
    AffineTm round = t * back;
    float scale = round(0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(round(i, j) / scale, i == j ? 1.0f : 0.0f, 1e-4f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t(i, 3), 0.0f);
}

TEST(Colors, AdaptationStopsOnUnknownSpace) {
    try {
        colorAdaptationTransform(6500.0f, 6500.0f, static_cast<CatSpace>(2));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
        EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\misc\\colors\\ColorTransform(60)");
    }
    EXPECT_THROW(colorAdaptationTransform(6500.0f, 5000.0f, static_cast<CatSpace>(-1)), Exception);
}
