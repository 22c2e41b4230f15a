// The sample sets of a shading point: stratified in themselves, stratified across the samples
// of a pixel where the sampler's first pair is, and uniform.
#include <gtest/gtest.h>

#include <vector>

#include "common/ChiSquare.h"
#include "misc/random/PaddedPairs.h"
#include "misc/random/Random.h"
#include "misc/random/ScalableDeterministicPathtracingSampler.h"
#include "misc/random/SimplePixelSampler.h"

using namespace Nuvela;

namespace {

// Whether every cell of a cellsX x cellsY grid holds exactly points.size() / (cellsX cellsY) points.
bool evenlyFilled(const std::vector<Vector2>& points, int cellsX, int cellsY) {
    std::vector<int> counts(std::size_t(cellsX) * cellsY, 0);
    for (const Vector2& p : points) ++counts[std::size_t(int(p.x * float(cellsX))) * cellsY + int(p.y * float(cellsY))];
    const int each = int(points.size()) / (cellsX * cellsY);
    for (int c : counts)
        if (c != each) return false;
    return true;
}

} // namespace

// Any 2^m leading pairs of a set put one pair into every elementary box of area 2^-m (every
// split of the square into 2^a x 2^b cells with a + b = m), whatever the first pair; the pair
// set is continued across batches.
TEST(PaddedPairs, EachSetIsStratifiedInItself) {
    SimplePixelSampler<MultiplyWithCarryRandom> source(99);
    for (int trial = 0; trial < 200; ++trial) {
        const PaddedPairs set(&source, 5);
        for (int m : {2, 4, 6}) {
            const int n = 1 << m;
            std::vector<Vector2> points(n);
            set.fill(0, n / 2, points.data());
            set.fill(n / 2, n - n / 2, points.data() + n / 2);
            for (int a = 0; a <= m; ++a)
                ASSERT_TRUE(evenlyFilled(points, 1 << a, 1 << (m - a)))
                    << "trial " << trial << ", " << n << " pairs, " << (1 << a) << " x " << (1 << (m - a)) << " cells";
        }
    }
}

// Pair 0 is the sampler's own pair; without a sampler every pair is the centre.
TEST(PaddedPairs, FirstPairIsTheSamplersAndNoSamplerGivesTheCentre) {
    SimplePixelSampler<MultiplyWithCarryRandom> a(7), b(7);
    Vector2 expected, got[3];
    b.get2D(25, 1, &expected);
    PaddedPairs(&a, 25).fill(0, 1, got);
    EXPECT_EQ(got[0].x, expected.x);
    EXPECT_EQ(got[0].y, expected.y);
    PaddedPairs(nullptr, 25).fill(0, 3, got);
    for (const Vector2& p : got) EXPECT_TRUE(p.x == 0.5f && p.y == 0.5f);
}

// Every pair index of the set, taken over 16 aligned samples of a Sobol pixel sampler, puts one
// value into each sixteenth of [0, 1) on both axes: the sampler's stratification across passes
// carries over to the whole set.
TEST(PaddedPairs, EveryPairStaysStratifiedAcrossSamples) {
    MultiplyWithCarryRandom seeds(2024);
    for (int pixel = 0; pixel < 8; ++pixel) {
        ScalableDeterministicPathtracingRandom sampler(seeds);
        for (int dimension : {5, 25, 43}) {
            constexpr int SAMPLES = 16, SET = 13;
            std::vector<std::vector<int>> xs(SET, std::vector<int>(SAMPLES, 0)), ys = xs;
            for (int s = 0; s < SAMPLES; ++s) {
                Vector2 pairs[SET];
                PaddedPairs(&sampler, dimension).fill(0, SET, pairs);
                for (int i = 0; i < SET; ++i) {
                    ++xs[i][int(pairs[i].x * SAMPLES)];
                    ++ys[i][int(pairs[i].y * SAMPLES)];
                }
                sampler.nextSample();
            }
            for (int i = 0; i < SET; ++i)
                for (int cell = 0; cell < SAMPLES; ++cell)
                    ASSERT_TRUE(xs[i][cell] == 1 && ys[i][cell] == 1)
                        << "pixel " << pixel << ", dimension " << dimension << ", pair " << i << ", cell " << cell;
        }
    }
}

// Each pair index of the set is uniform on the square over independent first pairs.
TEST(PaddedPairs, EveryPairIsUniform) {
    SimplePixelSampler<MultiplyWithCarryRandom> source(4242);
    constexpr int SET = 24, CELLS = 8, DRAWS = 4096;
    std::vector<std::vector<int>> bins(SET, std::vector<int>(CELLS * CELLS, 0));
    for (int draw = 0; draw < DRAWS; ++draw) {
        Vector2 pairs[SET];
        PaddedPairs(&source, 7).fill(0, SET, pairs);
        for (int i = 0; i < SET; ++i) ++bins[i][int(pairs[i].x * CELLS) * CELLS + int(pairs[i].y * CELLS)];
    }
    for (int i = 0; i < SET; ++i) {
        const Testing::ChiSquare chi = Testing::chiSquareUniform(bins[i], Testing::CHI_SQUARE_SIGNIFICANCE / SET);
        EXPECT_TRUE(chi.passed()) << chi << ", pair " << i;
    }
}
