// The sample sets of a shading point: evenly spread in themselves, stratified across the
// samples of a pixel where the sampler's first pair is, and uniform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/ChiSquare.h"
#include "misc/random/PaddedPairs.h"
#include "misc/random/Random.h"
#include "misc/random/ScalableDeterministicPathtracingSampler.h"
#include "misc/random/SimplePixelSampler.h"

using namespace Nuvela;

namespace {

double torusDistance(Vector2 a, Vector2 b) {
    double dx = std::fabs(double(a.x) - b.x), dy = std::fabs(double(a.y) - b.y);
    dx = std::min(dx, 1.0 - dx);
    dy = std::min(dy, 1.0 - dy);
    return std::sqrt(dx * dx + dy * dy);
}

// The smallest distance between two of the points on the unit torus, times sqrt(count): about
// 0.005 for independent uniform points of these sizes, bounded away from 0 for a spread set.
double spacing(const std::vector<Vector2>& points) {
    double d = 1.0;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) d = std::min(d, torusDistance(points[i], points[j]));
    return d * std::sqrt(double(points.size()));
}

// The largest gap between circularly consecutive values in [0, 1).
double largestGap(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double gap = values.front() + 1.0 - values.back();
    for (std::size_t i = 1; i < values.size(); ++i) gap = std::max(gap, values[i] - values[i - 1]);
    return gap;
}

} // namespace

// A set of any size is evenly spread whatever the first pair: no two pairs close together, and
// for n = k^2 pairs no cell of a k x k grid holds more than two (independent points pile up
// six or seven in one cell over these trials); the set continues across batches.
TEST(PaddedPairs, EachSetIsEvenlySpread) {
    SimplePixelSampler<MultiplyWithCarryRandom> source(99);
    for (int trial = 0; trial < 300; ++trial) {
        const PaddedPairs set(&source, 5);
        for (int n : {4, 13, 16, 64}) {
            std::vector<Vector2> points(n);
            set.fill(0, n / 2, points.data());
            set.fill(n / 2, n - n / 2, points.data() + n / 2);
            ASSERT_GT(spacing(points), 0.5) << "trial " << trial << ", " << n << " pairs";
            const int k = int(std::lround(std::sqrt(double(n))));
            if (k * k != n) continue;
            std::vector<int> cells(std::size_t(k) * k, 0);
            for (const Vector2& p : points) ++cells[std::size_t(int(p.x * float(k))) * k + int(p.y * float(k))];
            ASSERT_LE(*std::max_element(cells.begin(), cells.end()), 2) << "trial " << trial << ", " << n << " pairs";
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

// Over 16 aligned samples of a Sobol pixel sampler, each pair index of the set keeps the
// sampler's stratification (one value per sixteenth of a shifted grid on each axis, so no gap
// reaches 2 / 16), and the sets of different samples never repeat each other's pairs.
TEST(PaddedPairs, SetsStayStratifiedAcrossSamples) {
    MultiplyWithCarryRandom seeds(2024);
    for (int pixel = 0; pixel < 8; ++pixel) {
        ScalableDeterministicPathtracingRandom sampler(seeds);
        for (int dimension : {5, 25, 43}) {
            constexpr int SAMPLES = 16, SET = 13;
            std::vector<std::vector<double>> xs(SET), ys(SET);
            std::vector<Vector2> all;
            for (int s = 0; s < SAMPLES; ++s) {
                Vector2 pairs[SET];
                PaddedPairs(&sampler, dimension).fill(0, SET, pairs);
                for (int i = 0; i < SET; ++i) {
                    xs[i].push_back(pairs[i].x);
                    ys[i].push_back(pairs[i].y);
                    all.push_back(pairs[i]);
                }
                sampler.nextSample();
            }
            for (int i = 0; i < SET; ++i) {
                EXPECT_LT(largestGap(xs[i]), 2.0 / SAMPLES) << "pixel " << pixel << ", dimension " << dimension << ", pair " << i;
                EXPECT_LT(largestGap(ys[i]), 2.0 / SAMPLES) << "pixel " << pixel << ", dimension " << dimension << ", pair " << i;
            }
            EXPECT_GT(spacing(all), 0.15) << "pixel " << pixel << ", dimension " << dimension;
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
