// The Owen-scrambled Sobol sampler: every request of a path from one stratified sequence per
// pixel, each dimension pair uniform, pixels and dimensions independent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/ChiSquare.h"
#include "sampling/OwenSobol.h"
#include "sampling/OwenSobolSampler.h"
#include "sampling/Random.h"
#include "sampling/SampleDimensions.h"

namespace Nuvela {
namespace {

// One path sample's requests, as the engines make them: time, lens, jitter, then per bounce a
// BSDF pair, a roulette value (one shared index) and, after the sub-path, a light pair.
// `extra` roulette draws stand for a longer sub-path in between.
std::vector<Vector2> pathRequests(Abstract::PixelSampler& s, int bounces, int extra = 0) {
    std::vector<Vector2> out;
    float t;
    Vector2 p;
    s.get1D(DIM_TIME, 1, &t);
    out.emplace_back(t, 0.0f);
    s.get2D(DIM_LENS, 1, &p);
    out.push_back(p);
    s.get2D(DIM_JITTER, 1, &p);
    out.push_back(p);
    for (int k = 0; k < bounces; ++k) {
        s.get2D(bsdfDimension(k), 1, &p);
        out.push_back(p);
        s.get1D(DIM_RANDOM, 1, &t);
        out.emplace_back(t, 0.0f);
    }
    for (int i = 0; i < extra; ++i) s.get1D(DIM_RANDOM, 1, &t);
    for (int k = bounces - 1; k >= 0; --k) {
        s.get2D(lightDimension(k), 1, &p);
        out.push_back(p);
    }
    return out;
}

// Whether n = 2^m points form a (0, m, 2)-net: every elementary box of area 1 / n holds one.
bool isNet(const std::vector<Vector2>& points) {
    const int n = static_cast<int>(points.size());
    const int m = static_cast<int>(std::lround(std::log2(n)));
    for (int a = 0; a <= m; ++a) {
        const int nx = 1 << a, ny = 1 << (m - a);
        std::vector<int> cells(static_cast<std::size_t>(n), 0);
        for (const Vector2& p : points)
            if (++cells[static_cast<std::size_t>(int(p.x * float(nx)) * ny + int(p.y * float(ny)))] > 1) return false;
    }
    return true;
}

TEST(OwenSobol, ScrambleIsANestedPermutationOfEveryDigitPrefix) {
    // Values sharing their top k bits keep sharing them: the top bits of the result depend on
    // the top bits of the value only, and the map is one to one on each prefix length.
    for (std::uint32_t seed : {0u, 1u, 0xDEADBEEFu, 0x12345678u}) {
        for (int k : {1, 3, 8}) {
            std::set<std::uint32_t> prefixes;
            for (std::uint32_t v = 0; v < (1u << k); ++v) {
                const std::uint32_t top = v << (32 - k);
                const std::uint32_t a = OwenSobol::scramble(top, seed) >> (32 - k);
                const std::uint32_t b = OwenSobol::scramble(top | (0x9E3779B9u >> k), seed) >> (32 - k);
                EXPECT_EQ(a, b) << "seed " << seed << ", prefix " << v << " of " << k << " bits";
                prefixes.insert(a);
            }
            EXPECT_EQ(prefixes.size(), std::size_t(1) << k) << "seed " << seed;
        }
    }
}

// Within a pixel, the first 2^m samples of every request of a path (fixed indices, the
// shared roulette index, deep bounces past the fixed indices) are stratified: each value
// takes each of 2^m intervals once, and the film jitter (Sobol dimensions 0 and 1) is a net.
TEST(OwenSobolRandom, EveryRequestOfAPathIsStratifiedOverThePixelsSamples) {
    for (std::uint32_t seed : {1u, 77u, 0xCAFEF00Du}) {
        for (int m : {4, 8}) {
            OwenSobolRandom sampler(seed);
            const int n = 1 << m;
            std::vector<std::vector<Vector2>> byRequest;
            for (int i = 0; i < n; ++i) {
                const std::vector<Vector2> r = pathRequests(sampler, 40);
                byRequest.resize(r.size());
                for (std::size_t j = 0; j < r.size(); ++j) byRequest[j].push_back(r[j]);
                sampler.nextSample();
            }
            EXPECT_TRUE(isNet(byRequest[2])) << "seed " << seed << ", jitter, 2^" << m;
            for (std::size_t j = 0; j < byRequest.size(); ++j) {
                const int coordinates = j == 0 || (j >= 3 && j < 3 + 2 * 40 && (j - 3) % 2 == 1) ? 1 : 2;
                for (int c = 0; c < coordinates; ++c) {
                    std::set<int> strata;
                    for (const Vector2& p : byRequest[j]) strata.insert(int((c == 0 ? p.x : p.y) * float(n)));
                    EXPECT_EQ(strata.size(), std::size_t(n)) << "seed " << seed << ", request " << j << ", coordinate " << c;
                }
            }
        }
    }
}

// A request's dimension does not depend on what was drawn between the fixed requests: the
// light pair of the first hit meets the same point whatever the sub-path's length.
TEST(OwenSobolRandom, FixedIndicesKeepTheirDimensionWhateverCameBefore) {
    for (int extra : {0, 1, 7, 300}) {
        OwenSobolRandom a(5), b(5);
        const std::vector<Vector2> ra = pathRequests(a, 3), rb = pathRequests(b, 3, extra);
        EXPECT_EQ(ra.back(), rb.back()) << extra << " draws between";
        EXPECT_EQ(ra[3], rb[3]) << extra;
    }
    // An index asked for again within a sample gives a new value, not the same point again.
    OwenSobolRandom s(9);
    Vector2 first, again;
    s.get2D(DIM_BSDF, 1, &first);
    s.get2D(DIM_BSDF, 1, &again);
    EXPECT_NE(first, again);
}

// The pair of bounce `depth` in a block of per-bounce pairs, requested as a path requests it: the
// time and the emission, then each earlier bounce's pair and a roulette value, then `extra`
// draws at index `between` (a longer sub-path).
Vector2 bouncePair(OwenSobolRandom& s, int (*dimension)(int), int depth, int between, int extra) {
    float t;
    Vector2 p;
    s.get1D(DIM_TIME, 1, &t);
    s.get2D(DIM_EMIT_POINT, 1, &p);
    s.get2D(DIM_EMIT_DIRECTION, 1, &p);
    for (int k = 0; k < depth; ++k) {
        s.get2D(dimension(k), 1, &p);
        s.get1D(DIM_RANDOM, 1, &t);
    }
    for (int i = 0; i < extra; ++i) s.get1D(between, 1, &t);
    s.get2D(dimension(depth), 1, &p);
    return p;
}

// Which bounce pairs move with what was drawn before them. More shared draws move only the
// shared index's own later requests (bounces from FIXED_BOUNCES on draw there); more stream draws
// (an index past the counted ones) move only the pairs that lie past the fixed dimensions
// (particle bounces from FIXED_PARTICLE_BOUNCES on), which take stream dimensions.
TEST(OwenSobolRandom, BouncePairsKeepTheirDimensionDownToTheFixedDepth) {
    const struct {
        const char* block;
        int (*dimension)(int);
        int fixedDepth;
    } blocks[] = {
        {"camera BSDF", bsdfDimension, FIXED_BOUNCES},
        {"camera light", lightDimension, FIXED_BOUNCES},
        {"particle", particleBounceDimension, OwenSobolRandom::FIXED_PARTICLE_BOUNCES},
    };
    for (const auto& b : blocks)
        for (int depth = 0; depth <= FIXED_BOUNCES; ++depth)
            for (const bool shared : {true, false}) {
                OwenSobolRandom x(17), y(17);
                const int between = shared ? DIM_RANDOM : OwenSobolRandom::COUNTED;
                const bool moved = bouncePair(x, b.dimension, depth, between, 0) != bouncePair(y, b.dimension, depth, between, 5);
                const bool expected = shared ? depth == FIXED_BOUNCES : depth >= b.fixedDepth && depth < FIXED_BOUNCES;
                EXPECT_EQ(moved, expected) << b.block << " bounce " << depth << (shared ? ", shared" : ", stream") << " draws before";
            }
}

// A hit that branches (several BSDF samples, each its own sub-path of a length that differs
// from sample to sample): the k-th branch's direction pair and its light pair, both indices
// asked for again, meet the same dimensions in every sample, so each is stratified over the
// pixel's samples whatever its siblings drew before it.
TEST(OwenSobolRandom, RepeatedIndicesAreStratifiedWhateverTheSiblingsDrew) {
    constexpr int BRANCHES = 13, m = 6, n = 1 << m;
    OwenSobolRandom sampler(21);
    MultiplyWithCarryRandom lengths(5);
    // Per branch: its direction pair and its light pair over the samples.
    std::vector<std::vector<Vector2>> direction(BRANCHES), light(BRANCHES);
    for (int i = 0; i < n; ++i) {
        Vector2 p;
        float t;
        sampler.get2D(DIM_JITTER, 1, &p);
        for (int b = 0; b < BRANCHES; ++b) {
            sampler.get2D(bsdfDimension(1), 1, &p);
            direction[std::size_t(b)].push_back(p);
            const int depth = int(lengths.next() % 6u);
            for (int k = 0; k < depth; ++k) {
                sampler.get1D(DIM_RANDOM, 1, &t);
                sampler.get2D(bsdfDimension(k + 2), 1, &p);
            }
            sampler.get2D(lightDimension(1), 1, &p);
            light[std::size_t(b)].push_back(p);
        }
        sampler.nextSample();
    }
    for (int b = 0; b < BRANCHES; ++b)
        for (const auto* values : {&direction, &light}) {
            const std::vector<Vector2>& v = (*values)[std::size_t(b)];
            std::set<int> xs, ys;
            for (const Vector2& p : v) {
                xs.insert(int(p.x * float(n)));
                ys.insert(int(p.y * float(n)));
            }
            const char* what = values == &direction ? "direction" : "light";
            EXPECT_EQ(xs.size(), std::size_t(n)) << "branch " << b << ", " << what << " pair, x";
            EXPECT_EQ(ys.size(), std::size_t(n)) << "branch " << b << ", " << what << " pair, y";
        }
}

// Pairs of values over many pixels' first samples (the scramble's randomness) and over one
// pixel's samples across two different requests (independent dimensions) are uniform.
TEST(OwenSobolSampler, DimensionPairsAreUniform) {
    const int W = 64, H = 64;
    OwenSobolSampler sampler(4321, Pixel(W, H));
    // Request pairs checked: (0.x, 0.y) of one pair, and across requests of one path.
    struct Pair {
        int a, ca, b, cb; // request index and coordinate of each value
    };
    const Pair pairs[] = {{2, 0, 2, 1}, {3, 0, 3, 1}, {3, 0, 4, 0}, {2, 0, 9, 1}, {41, 0, 70, 1}, {1, 0, 5, 0}};
    auto coordinate = [](const Vector2& v, int c) { return c == 0 ? v.x : v.y; };
    for (int over : {0, 1}) {
        std::vector<std::vector<int>> bins(std::size(pairs), std::vector<int>(64, 0));
        const int count = over == 0 ? W * H : 4096;
        Abstract::PixelSampler* one = sampler.getPixelSampler(17, 40);
        for (int i = 0; i < count; ++i) {
            Abstract::PixelSampler* s = over == 0 ? sampler.getPixelSampler(i % W, i / W) : one;
            const std::vector<Vector2> r = pathRequests(*s, 30);
            if (over == 1) s->nextSample();
            for (std::size_t k = 0; k < std::size(pairs); ++k) {
                const float u = coordinate(r[std::size_t(pairs[k].a)], pairs[k].ca);
                const float v = coordinate(r[std::size_t(pairs[k].b)], pairs[k].cb);
                ++bins[k][std::size_t(int(u * 8.0f) * 8 + int(v * 8.0f))];
            }
        }
        for (std::size_t k = 0; k < std::size(pairs); ++k) {
            const Testing::ChiSquare chi =
                Testing::chiSquareUniform(bins[k], Testing::CHI_SQUARE_SIGNIFICANCE / double(2 * std::size(pairs)));
            EXPECT_TRUE(chi.passed()) << chi << ", pair " << k << (over == 0 ? " over pixels" : " over samples");
        }
    }
}

// Several values in one request: sample i takes points i x count .. i x count + count - 1 of
// its own shuffled sequence, so each sample's power-of-two set is a net, and the sets of
// successive samples together are one too.
TEST(OwenSobolRandom, RequestsOfSeveralValuesAreStratifiedSets) {
    OwenSobolRandom s(31);
    std::vector<Vector2> all;
    for (int i = 0; i < 4; ++i) {
        Vector2 pairs[16];
        s.get2D(DIM_BSDF, 16, pairs);
        const std::vector<Vector2> set(pairs, pairs + 16);
        EXPECT_TRUE(isNet(set)) << "sample " << i;
        all.insert(all.end(), set.begin(), set.end());
        float values[8];
        s.get1D(DIM_RANDOM, 8, values);
        std::set<int> strata;
        for (float v : values) strata.insert(int(v * 8.0f));
        EXPECT_EQ(strata.size(), 8u) << "sample " << i;
        s.nextSample();
    }
    EXPECT_TRUE(isNet(all));
}

} // namespace
} // namespace Nuvela
