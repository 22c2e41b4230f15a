/*
 * Checks the Sobol tables entry by entry, then through the points that sobol() makes from a
 * dimension, an index and a scramble word. The direct checks pin the layout, in which a dimension
 * owns COLUMNS consecutive words. The later ones test properties of the points, so they can expose
 * a wrong entry in dimensions that have no literal values here. radicalInverse() is tested
 * separately against fractions worked out by hand.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sampling/Sobol.h"

namespace Nuvela {
namespace {

using namespace SobolTables;

TEST(SobolTables, PublishedCheckValues) {
    for (int j = 0; j < 32; ++j) EXPECT_EQ(MATRICES_32[j], 0x80000000u >> j) << "column " << j;
    for (int j = 32; j < COLUMNS; ++j) EXPECT_EQ(MATRICES_32[j], 0u) << "column " << j;

    const std::uint32_t dimension1[] = {0x80000000u, 0xC0000000u, 0xA0000000u, 0xF0000000u,
                                        0x88000000u, 0xCC000000u, 0xAA000000u, 0xFF000000u};
    for (int j = 0; j < 8; ++j) EXPECT_EQ(MATRICES_32[COLUMNS + j], dimension1[j]) << "column " << j;

    for (int j = 0; j < COLUMNS; ++j) {
        EXPECT_EQ(VDC_MATRICES[j], j < 50 ? 1u : 0u) << "m 1, column " << j;
        EXPECT_EQ(VDC_MATRICES[COLUMNS + j], j < 48 ? 2u + (j & 1) : 0u) << "m 2, column " << j;
    }
    const std::uint64_t inverse1[] = {0x2, 0x3};
    const std::uint64_t inverse2[] = {0xC, 0x4, 0xA, 0x5};
    for (int j = 0; j < COLUMNS; ++j) {
        EXPECT_EQ(VDC_MATRICES_INV[j], j < 2 ? inverse1[j] : 0u) << "m 1, column " << j;
        EXPECT_EQ(VDC_MATRICES_INV[COLUMNS + j], j < 4 ? inverse2[j] : 0u) << "m 2, column " << j;
    }
}

TEST(Sobol, DimensionZeroIsTheBitReversedIndex) {
    for (std::uint32_t i : {0u, 1u, 2u, 3u, 6u, 0x8000u, 0x12345u, 0xFFFFFFFFu}) {
        std::uint32_t reversed = 0;
        // Bit b of the index moves to bit 31 - b, so 6 (binary 110) becomes 0x60000000.
        for (int b = 0; b < 32; ++b) reversed |= ((i >> b) & 1u) << (31 - b);
        EXPECT_EQ(sobol(0, i, 0), reversed) << i;
        EXPECT_EQ(sobol(0, i, 0xDEADBEEFu), reversed ^ 0xDEADBEEFu) << i;
    }
}

TEST(Sobol, IndexBitsBeyondTheColumnsDoNotContribute) {
    // Bit 52 is the first one without a column; it must be dropped rather than read on into the
    // words of the next dimension.
    EXPECT_EQ(sobol(5, (std::uint64_t(1) << 52) | 9u, 0), sobol(5, 9u, 0));
    EXPECT_EQ(sobol(5, ~std::uint64_t(0), 0), sobol(5, (std::uint64_t(1) << 52) - 1, 0));
}

// Every dimension in use is a (0, 1)-sequence: any 2^k consecutive points from a multiple of
// 2^k fall one into each of 2^k equal bins. Pairs of neighbouring dimensions of the samplers
// (0, 1) form a (0, 2)-sequence: one point in each elementary interval.
TEST(Sobol, TablesHaveTheNetProperties) {
    const int k = 10, n = 1 << k;
    for (int d = 0; d < 73; ++d) {
        for (std::uint32_t block : {0u, 32u}) {
            std::set<std::uint32_t> bins;
            // The top ten bits number the bin, and n points in n distinct bins leave none shared
            // or empty. The XOR scramble only permutes the bins, so the property must survive it.
            for (int i = 0; i < n; ++i) bins.insert(sobol(d, block * n + i, 0x5A5A5A5Au) >> (32 - k));
            EXPECT_EQ(int(bins.size()), n) << "dimension " << d << ", block " << block;
        }
    }
    for (int xBits = 0; xBits <= k; ++xBits) {
        std::set<std::uint32_t> cells;
        for (int i = 0; i < n; ++i) {
            // With zero bits the axis is a single bin, and the shift by 32 that the guard avoids
            // would be undefined.
            const std::uint32_t x = xBits ? sobol(0, i, 0) >> (32 - xBits) : 0;
            const std::uint32_t y = xBits < k ? sobol(1, i, 0) >> (32 - (k - xBits)) : 0;
            cells.insert((x << (k - xBits)) | y);
        }
        EXPECT_EQ(int(cells.size()), n) << "interval shape 2^" << xBits << " x 2^" << (k - xBits);
    }
}

TEST(RadicalInverse, MirrorsTheDigits) {
    EXPECT_EQ(radicalInverse(2, 0), 0.0f);
    EXPECT_EQ(radicalInverse(2, 1), 0.5f);
    EXPECT_EQ(radicalInverse(3, 1), 1.0f / 3.0f);
    EXPECT_EQ(radicalInverse(5, 1), 0.2f);
    EXPECT_EQ(radicalInverse(7, 1), 1.0f / 7.0f);
    EXPECT_EQ(radicalInverse(11, 1), 1.0f / 11.0f);
    EXPECT_EQ(radicalInverse(2, 6), 0.375f);       // 110 -> 0.011
    EXPECT_FLOAT_EQ(radicalInverse(3, 5), 7.0f / 9.0f); // 12 -> 0.21
    // The exact value 1 - 3^-16 lies nearer to 1.0f than to the float below it, so plain rounding
    // would return 1 and break the half-open range.
    EXPECT_LT(radicalInverse(3, 43046720), 1.0f); // 3^16 - 1: sixteen digits 2
}

} // namespace
} // namespace Nuvela
