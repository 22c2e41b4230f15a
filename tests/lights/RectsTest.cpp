/*
 * Tests the splitting of a colour grid into rectangles of nearly constant colour and the random
 * choice of a rectangle by its weight. buildAndCheck runs the build on a copy of the texels and
 * checks the result against the untouched original, so it serves both the hand-written table of
 * cases and the random grids. The tests of pick then compare its answers with the cumulative
 * weights, which are area times luminance in the unit square. The last test covers the overload
 * that takes a bitmap and fixes which axis counts as rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "scene/lights/ConstantColorRects.h"

using namespace Nuvela;

namespace {

// The unweighted mean of the three colour channels, without alpha. The weights and the integral of
// the table are checked against this same measure.
float lum(const WideRGB& c) { return (c.r + c.g + c.b) / 3.0f; }

// The largest difference in a single colour channel, so one channel over the threshold is enough
// to separate two texels. Alpha plays no part.
float distance(const WideRGB& a, const WideRGB& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// Tests the channels and not the luminance: a colour such as (1, -1, 0) has luminance 0 and still
// is not black.
bool isBlack(const WideRGB& c) { return c.r == 0.0f && c.g == 0.0f && c.b == 0.0f; }

// Filled through a reference by buildAndCheck, which has to return void because the ASSERT macros
// of gtest leave the function with a plain return.
struct Built {
    ConstantColorRects table;
    float integral = 0.0f;
};

// Rectangle in texel units: [r0, r1) x [c0, c1).
struct Span {
    int r0, c0, r1, c1;
};

// Rectangles are stored as fractions of the grid. Rounding to the nearest integer is needed
// because a product such as (2/3) * 3 may come out just below 2 in float, and truncation would
// then give 1.
Span toSpan(const ConstantColorRect& rect, int rows, int columns) {
    return {static_cast<int>(std::lround(rect.rowStart * rows)), static_cast<int>(std::lround(rect.colStart * columns)),
            static_cast<int>(std::lround((rect.rowStart + rect.rowExtent) * rows)),
            static_cast<int>(std::lround((rect.colStart + rect.colExtent) * columns))};
}

// Builds on a copy and checks what every decomposition must satisfy: the grid is consumed,
// the listed rectangles cover each non-black texel exactly once and only black texels stay
// uncovered, every texel is within the threshold of its rectangle's seed, means are exact,
// the integral is the grid's mean luminance, and the weights and guide table are consistent.
void buildAndCheck(Built& out, const std::vector<WideRGB>& texels, int rows, int columns, float threshold) {
    // The build overwrites its input, so the original texels stay available as the reference.
    std::vector<WideRGB> grid = texels;
    // The threshold is an input that travels in the table, so it must be set before the build.
    out.table.threshold = threshold;
    out.integral = buildConstantColorRects(out.table, grid.data(), rows, columns);
    const ConstantColorRects& t = out.table;

    // Minus infinity in the red channel marks a texel as consumed; black texels must carry it too,
    // although they may belong to no rectangle.
    for (const WideRGB& texel : grid) EXPECT_EQ(texel.r, -INFINITY);
    ASSERT_GE(t.rects.size(), 1);

    double lumSum = 0.0;
    for (const WideRGB& texel : texels) lumSum += lum(texel);
    const double meanLum = texels.empty() ? 0.0 : lumSum / texels.size();
    EXPECT_NEAR(out.integral, meanLum, 1e-5);

    // Stays true for an empty grid, which therefore has to give the same fallback as a black one.
    bool allBlack = true;
    for (const WideRGB& texel : texels) allBlack = allBlack && isBlack(texel);
    if (allBlack) {
        // With nothing to list, the table holds one rectangle over the whole unit square with a
        // mean of 1, so its total weight is not zero and can be divided by. The returned integral
        // remains 0.
        ASSERT_EQ(t.rects.size(), 1);
        const ConstantColorRect& r = t.rects[0];
        EXPECT_EQ(r.rowStart, 0.0f);
        EXPECT_EQ(r.colStart, 0.0f);
        EXPECT_EQ(r.rowExtent, 1.0f);
        EXPECT_EQ(r.colExtent, 1.0f);
        EXPECT_EQ(r.meanColor.r, 1.0f);
        EXPECT_EQ(r.meanColor.a, 1.0f);
    } else {
        std::vector<int> cover(texels.size(), 0);
        for (const ConstantColorRect& rect : t.rects) {
            Span s = toSpan(rect, rows, columns);
            // These bounds are asserted and not just expected, because the indexing below relies
            // on them.
            ASSERT_LT(s.r0, s.r1);
            ASSERT_LT(s.c0, s.c1);
            ASSERT_LE(s.r1, rows);
            ASSERT_LE(s.c1, columns);
            // The texel at the lowest row and column is the seed. Texels are compared with it and
            // not with their neighbours, so two texels of one rectangle may differ from each other
            // by up to twice the threshold.
            const WideRGB& seed = texels[s.r0 * columns + s.c0];
            double sum[4] = {0, 0, 0, 0};
            for (int r = s.r0; r < s.r1; ++r)
                for (int c = s.c0; c < s.c1; ++c) {
                    const WideRGB& texel = texels[r * columns + c];
                    ++cover[r * columns + c];
                    EXPECT_LE(distance(seed, texel), threshold) << "texel " << r << "," << c;
                    sum[0] += texel.r, sum[1] += texel.g, sum[2] += texel.b, sum[3] += texel.a;
                }
            const double n = double(s.r1 - s.r0) * (s.c1 - s.c0);
            EXPECT_NEAR(rect.meanColor.r, sum[0] / n, 1e-5);
            EXPECT_NEAR(rect.meanColor.g, sum[1] / n, 1e-5);
            EXPECT_NEAR(rect.meanColor.b, sum[2] / n, 1e-5);
            EXPECT_NEAR(rect.meanColor.a, sum[3] / n, 1e-5);
            EXPECT_FALSE(isBlack(rect.meanColor));
        }
        // A black texel may still be covered once, when it lies within the threshold of a seed:
        // with threshold 0.3 a seed of (0.25, 0.25, 0.25) can absorb it. What is forbidden is
        // covering it twice.
        for (std::size_t i = 0; i < texels.size(); ++i) {
            if (isBlack(texels[i]))
                EXPECT_LE(cover[i], 1) << "texel " << i;
            else
                EXPECT_EQ(cover[i], 1) << "texel " << i;
        }
    }

    const int count = t.rects.size();
    ASSERT_EQ(t.cumulative.size(), count);
    // Recomputes the running sum in double. Areas are fractions of the unit square, so unless the
    // grid is all black the last entry is also the mean luminance.
    double running = 0.0;
    for (int n = 0; n < count; ++n) {
        const ConstantColorRect& r = t.rects[n];
        running += double(r.rowExtent) * r.colExtent * lum(r.meanColor);
        EXPECT_NEAR(t.cumulative[n], running, 1e-5);
    }
    // Four guide entries per rectangle plus a closing one that holds the count: 3 rectangles need
    // 13 entries. The scale takes a cumulative weight to a guide position, and the total weight
    // lands on 4 * count, the closing entry.
    ASSERT_EQ(t.guideTable.size(), 4 * count + 1);
    EXPECT_EQ(t.guideTable[4 * count], count);
    for (int g = 1; g < t.guideTable.size(); ++g) EXPECT_LE(t.guideTable[g - 1], t.guideTable[g]);
    EXPECT_FLOAT_EQ(t.guideScale, 4.0f * count / t.cumulative[count - 1]);
}

std::vector<WideRGB> filled(int n, WideRGB c) { return std::vector<WideRGB>(n, c); }

// Colour a sits where row plus column is even, so the texel at (0, 0) always has colour a.
std::vector<WideRGB> checker(int rows, int columns, WideRGB a, WideRGB b) {
    std::vector<WideRGB> g(rows * columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) g[r * columns + c] = (r + c) % 2 ? b : a;
    return g;
}

// A and B differ by 0.7 in red, far above the thresholds used with them, and their unequal alphas
// let the check of the alpha mean notice a mix-up.
const WideRGB A{0.2f, 0.4f, 0.6f, 1.0f};
const WideRGB B{0.9f, 0.1f, 0.3f, 0.5f};
const WideRGB K = WideRGB::BLACK;
const WideRGB W = WideRGB::WHITE;

WideRGB grey(float v) { return WideRGB(v, v, v, 1.0f); }

// For grids without any non-black texel, expected holds a single span of zeros. It only states the
// count of one rectangle; its position is not compared.
struct Case {
    std::string name;
    int rows, columns;
    std::vector<WideRGB> texels;
    float threshold;
    std::vector<Span> expected; // rectangles in order of discovery
    float integral;
};

} // namespace

TEST(ConstantColorRects, DecompositionTable) {
    // Rectangles are found in row order and grow to the right before they grow down. In the 3x3
    // case the first seed takes three columns, and row 1 fails at column 2, so it stays one row
    // high. The next seed (1, 0) reaches two columns and then also fits row 2, giving {1, 0, 3,
    // 2}. The odd texel and the one below it remain as single rectangles.
    const std::vector<Case> cases = {
        {"uniform", 3, 5, filled(15, A), 0.0f, {{0, 0, 3, 5}}, lum(A)},
        {"single texel", 1, 1, {B}, 0.0f, {{0, 0, 1, 1}}, lum(B)},
        {"empty grid", 0, 0, {}, 0.01f, {{0, 0, 0, 0}}, 0.0f},
        {"all black", 2, 3, filled(6, K), 0.5f, {{0, 0, 0, 0}}, 0.0f},
        {"black and white checker", 2, 2, checker(2, 2, W, K), 0.1f, {{0, 0, 1, 1}, {1, 1, 2, 2}}, 0.5f},
        {"two-colour checker", 2, 3, checker(2, 3, A, B), 0.1f,
         {{0, 0, 1, 1}, {0, 1, 1, 2}, {0, 2, 1, 3}, {1, 0, 2, 1}, {1, 1, 2, 2}, {1, 2, 2, 3}},
         (lum(A) + lum(B)) / 2.0f},
        {"checker merges above its contrast", 2, 2, checker(2, 2, grey(0.5f), grey(0.6f)), 0.15f, {{0, 0, 2, 2}}, 0.55f},
        // Row 1 holds one odd texel: the first rectangle stops above it, the rest is covered later.
        {"row stops at one differing texel", 3, 3, {A, A, A, A, A, B, A, A, A}, 0.0f,
         {{0, 0, 1, 3}, {1, 0, 3, 2}, {1, 2, 2, 3}, {2, 2, 3, 3}},
         (8.0f * lum(A) + lum(B)) / 9.0f},
        // Measured against the seed: 0.5..0.7 in steps of 0.05 is cut after 0.6.
        {"gradient cut against seed", 1, 5, {grey(0.5f), grey(0.55f), grey(0.6f), grey(0.65f), grey(0.7f)}, 0.101f,
         {{0, 0, 1, 3}, {0, 3, 1, 5}}, 0.6f},
        {"threshold 0 keeps near colours apart", 1, 2, {grey(0.5f), grey(0.5000001f)}, 0.0f,
         {{0, 0, 1, 1}, {0, 1, 1, 2}}, 0.50000005f},
        {"threshold 0 merges equal colours", 2, 2, filled(4, B), 0.0f, {{0, 0, 2, 2}}, lum(B)},
        {"tolerance is inclusive", 1, 2, {grey(0.5f), grey(0.75f)}, 0.25f, {{0, 0, 1, 2}}, 0.625f},
        // Black regions count with 0 in the integral and are not listed.
        {"black region left out", 2, 2, {K, K, A, A}, 0.0f, {{1, 0, 2, 2}}, lum(A) / 2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Built built;
        buildAndCheck(built, k.texels, k.rows, k.columns, k.threshold);
        EXPECT_NEAR(built.integral, k.integral, 1e-6f);
        const ConstantColorRects& t = built.table;
        ASSERT_EQ(t.rects.size(), static_cast<int>(k.expected.size()));
        // Skips the placeholder spans. For the black 2x3 grid the fallback rectangle would convert
        // to {0, 0, 2, 3} and not match the zeros.
        if (k.rows == 0 || (k.expected.size() == 1 && k.expected[0].r1 == 0)) continue;
        for (int i = 0; i < t.rects.size(); ++i) {
            Span s = toSpan(t.rects[i], k.rows, k.columns), e = k.expected[i];
            EXPECT_EQ(s.r0, e.r0) << "rect " << i;
            EXPECT_EQ(s.c0, e.c0) << "rect " << i;
            EXPECT_EQ(s.r1, e.r1) << "rect " << i;
            EXPECT_EQ(s.c1, e.c1) << "rect " << i;
        }
    }
}

// Quantised random grids of odd shapes at several thresholds: every invariant of the
// decomposition, and picking agrees with a linear search of the cumulative weights.
TEST(ConstantColorRects, RandomGridsKeepInvariantsAndPickInverts) {
    std::mt19937 rng(1234);
    // Channels are multiples of 0.25, which float holds exactly. Thresholds 0 and 0.1 thus join
    // equal colours only, while 0.3 also joins colours one level apart.
    std::uniform_int_distribution<int> level(0, 4);
    const int shapes[][2] = {{1, 9}, {9, 1}, {7, 11}, {16, 16}};
    for (auto shape : shapes)
        for (float threshold : {0.0f, 0.1f, 0.3f}) {
            const int rows = shape[0], columns = shape[1];
            SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns) + " t=" + std::to_string(threshold));
            std::vector<WideRGB> texels(rows * columns);
            for (WideRGB& c : texels) c = WideRGB(level(rng) * 0.25f, level(rng) * 0.25f, level(rng) * 0.25f, 1.0f);
            Built built;
            buildAndCheck(built, texels, rows, columns, threshold);
            const ConstantColorRects& t = built.table;
            const int count = t.rects.size();
            const float total = t.cumulative[count - 1];
            for (int i = 0; i < 4000; ++i) {
                // Midpoints of 4000 equal strata, so u never is exactly 0 or 1; those ends are
                // left to a later test.
                const float u = (i + 0.5f) / 4000.0f;
                // Starts at an invalid value, so a pick that never writes it fails the lower bound
                // below.
                float remapped = -1.0f;
                const int n = t.pick(u, remapped);
                const float x = u * total;
                // The reference answer is the first rectangle whose cumulative weight exceeds x,
                // or the last one if none does.
                int expected = 0;
                while (expected < count - 1 && !(t.cumulative[expected] > x)) ++expected;
                ASSERT_EQ(n, expected) << "u=" << u;
                const float previous = n ? t.cumulative[n - 1] : 0.0f;
                ASSERT_GE(remapped, 0.0f);
                ASSERT_LE(remapped, 0.9999999f);
                // The remapped number is the relative position of x inside the chosen rectangle's
                // weight interval, so undoing the mapping must return x.
                ASSERT_NEAR(previous + remapped * (t.cumulative[n] - previous), x, 1e-5f * total);
            }
        }
}

// Stratified numbers land on each rectangle in proportion to area x luminance.
TEST(ConstantColorRects, PickFrequenciesFollowWeights) {
    // Columns of a 1x4 grid with luminances 0.1, 0.3, 0 (black) and 0.6.
    std::vector<WideRGB> texels = {grey(0.1f), grey(0.3f), K, grey(0.6f)};
    Built built;
    buildAndCheck(built, texels, 1, 4, 0.0f);
    const ConstantColorRects& t = built.table;
    // The black texel has no rectangle, so index 2 is the fourth column. The weights are 0.025,
    // 0.075 and 0.15 of a total of 0.25, hence the shares 0.1, 0.3 and 0.6.
    ASSERT_EQ(t.rects.size(), 3);
    constexpr int N = 100000;
    int hits[3] = {0, 0, 0};
    for (int i = 0; i < N; ++i) {
        float remapped;
        ++hits[t.pick((i + 0.5f) / N, remapped)];
    }
    // Evenly spaced numbers miss the exact share only by rounding at the interval ends, so a
    // tolerance of 3 hits in 100000 is enough; random numbers would need far more.
    EXPECT_NEAR(hits[0], N * 0.1, 3);
    EXPECT_NEAR(hits[1], N * 0.3, 3);
    EXPECT_NEAR(hits[2], N * 0.6, 3);
}

// Just below 1: the last rectangle with positive weight, remapped value clamped. A non-black
// texel of luminance 0 makes a trailing rectangle of weight 0 that must not be chosen.
TEST(ConstantColorRects, NumberJustBelowOnePicksLastPositiveRectangle) {
    const float justBelowOne = std::nextafter(1.0f, 0.0f);
    const std::vector<WideRGB> grids[] = {
        {grey(0.25f), grey(0.75f)},
        {grey(0.25f), grey(0.75f), WideRGB(1.0f, -1.0f, 0.0f, 0.0f)},
    };
    for (const std::vector<WideRGB>& texels : grids) {
        ConstantColorRects table;
        std::vector<WideRGB> grid = texels;
        // The threshold keeps its default here. The count below needs it to be under 0.5, the
        // distance between the two greys.
        buildConstantColorRects(table, grid.data(), 1, static_cast<int>(grid.size()));
        ASSERT_EQ(table.rects.size(), static_cast<int>(texels.size()));
        float remapped;
        // Index 1 is right for both grids: in the second one the third rectangle adds no weight,
        // so its cumulative value equals that of rectangle 1.
        EXPECT_EQ(table.pick(justBelowOne, remapped), 1);
        EXPECT_LE(remapped, 0.9999999f);
        EXPECT_GT(remapped, 0.99f);
        EXPECT_EQ(table.pick(0.0f, remapped), 0);
        EXPECT_EQ(remapped, 0.0f);
    }
}

// The bitmap form reads pixel (x, y) as row x, column y.
TEST(ConstantColorRects, BitmapRowsAreX) {
    // Size 3 in x and 2 in y gives 3 rows of 2 columns. Colouring x = 2 fills the last row, so the
    // one rectangle starts at 2/3 and spans all columns; with the axes swapped it would be a
    // full-height column.
    Bitmap<WideRGB> grid(3, 2);
    grid.fill(K);
    grid(2, 0) = A;
    grid(2, 1) = A;
    ConstantColorRects table;
    const float integral = buildConstantColorRects(table, grid);
    ASSERT_EQ(table.rects.size(), 1);
    EXPECT_FLOAT_EQ(table.rects[0].rowStart, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(table.rects[0].rowExtent, 1.0f / 3.0f);
    EXPECT_EQ(table.rects[0].colStart, 0.0f);
    EXPECT_EQ(table.rects[0].colExtent, 1.0f);
    EXPECT_NEAR(integral, lum(A) / 3.0f, 1e-6f);
}
