/*
 * Checks the samplers that the factory builds for kinds 0 to 7 and the pixel samplers they hand
 * out. Helper functions run a fixed list of requests and flatten the results into a vector of
 * floats, so two samplers agree when their vectors are equal. Pixel samplers carry state that
 * requests and nextSample can change, so compared samplers must start alike and get the same calls
 * in the same order. The first tests hold several kinds to common rules on seeding, range, regions
 * and uniformity. The later ones pin down single kinds, often by replaying the seed through a
 * second generator in the order in which the sampler consumes it, x outside and y inside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <typeinfo>
#include <vector>

#include "SamplingTestSupport.h"
#include "base/Exception.h"
#include "sampling/Deterministic5dSampler.h"
#include "sampling/PerPixelRandomSampler.h"
#include "sampling/RandomSamplerFactory.h"
#include "sampling/ScalableDeterministic5dSampler.h"
#include "sampling/ScalableDeterministicOptimalSampler.h"
#include "sampling/ScalableDeterministicPathtracingSampler.h"
#include "sampling/SharedRandomSampler.h"
#include "sampling/Sobol.h"

namespace Nuvela {
namespace {

using Testing::SamplerSettings;
using SamplerPtr = std::unique_ptr<Abstract::RandomSampler>;
using PixelSamplerPtr = std::unique_ptr<Abstract::PixelSampler>;

// Goes through the factory, so a test reaches a kind by its number alone; the caller owns the
// result, and the pixel samplers got from getPixelSampler must not be used after it is gone.
SamplerPtr makeSampler(int kind, int seed, int width, int height) {
    SamplerSettings settings(kind, seed, width, height);
    return SamplerPtr(createRandomSampler(settings));
}

// The requests of a few path samples: camera pair, lens pair, time, bounce pairs, shading
// draws at dimension 45 and repeated requests within a sample.
std::vector<float> drawPath(Abstract::PixelSampler& sampler, int samples) {
    // One sample adds 44 values: 5 for camera, lens and time, 9 for each of the 4 depths, and 3 at
    // the end. The sampler is left the given number of samples further on, so a second call on it
    // continues rather than repeats.
    std::vector<float> values;
    for (int s = 0; s < samples; ++s) {
        Vector2 pairs[3];
        float singles[3];
        sampler.get2D(0, 1, pairs);
        values.insert(values.end(), {pairs[0].x, pairs[0].y});
        sampler.get2D(2, 1, pairs);
        values.insert(values.end(), {pairs[0].x, pairs[0].y});
        sampler.get1D(4, 1, singles);
        values.push_back(singles[0]);
        for (int depth = 0; depth < 4; ++depth) {
            sampler.get1D(45, 1, singles);
            values.push_back(singles[0]);
            // The depths ask for dimensions 5, 7, 9 and 11, three pairs at a time, so one request
            // covers both a first value and further ones at the same dimension.
            sampler.get2D(2 * depth + 5, 3, pairs);
            for (const Vector2& p : pairs) values.insert(values.end(), {p.x, p.y});
            sampler.get2D(45, 1, pairs);
            values.insert(values.end(), {pairs[0].x, pairs[0].y});
        }
        // Dimension 7 was already asked for as a pair at depth 1, so this tests how a sampler
        // answers a repeated dimension through the other request type.
        sampler.get1D(7, 3, singles);
        values.insert(values.end(), singles, singles + 3);
        sampler.nextSample();
    }
    return values;
}

std::vector<float> drawImage(Abstract::RandomSampler& sampler, int width, int height) {
    std::vector<float> values;
    // For a 9 x 7 image these are (0, 0), (8, 0), (1, 6) and (4, 3). The order is part of the
    // result: where pixels share one sampler, each path goes on from the state that the previous
    // one left.
    for (const Pixel p : {Pixel(0, 0), Pixel(width - 1, 0), Pixel(1, height - 1), Pixel(width / 2, height / 2)}) {
        const std::vector<float> path = drawPath(*sampler.getPixelSampler(p.x, p.y), 3);
        values.insert(values.end(), path.begin(), path.end());
    }
    for (int i = 0; i < 2; ++i) {
        // createPixelSampler passes ownership to the caller, hence the smart pointer, while the
        // samplers from getPixelSampler above stay with the image sampler.
        PixelSamplerPtr extra(sampler.createPixelSampler());
        const std::vector<float> path = drawPath(*extra, 2);
        values.insert(values.end(), path.begin(), path.end());
    }
    return values;
}

// The kind number is the index into both tables, so their order is the contract between the
// setting and the classes. typeid compares the exact dynamic type; a derived class would not pass.
TEST(RandomSamplerFactory, CreatesTheKindThatTheSettingNames) {
    const std::type_info* expected[] = {
        &typeid(SharedRandomSampler),
        &typeid(PerPixelRandomSampler<ShirleyRng>),
        &typeid(Deterministic5dSampler),
        &typeid(ScalableDeterministic5dSampler),
        &typeid(ScalableDeterministicPathtracingSampler),
        &typeid(PerPixelRandomSampler<TeaTemplate<6>>),
        &typeid(ScalableDeterministicOptimalSampler),
        &typeid(PerPixelRandomSampler<MultiplyWithCarryRandom>),
    };
    // The types that createPixelSampler returns. They can differ from those that getPixelSampler
    // gives: for kind 6 the pixels hold ScalableDeterministicOptimalRandom, the extra samplers do
    // not.
    const std::type_info* handedOut[] = {
        &typeid(SimplePixelSampler<MultiplyWithCarryRandom>),
        &typeid(SimplePixelSampler<ShirleyRng>),
        &typeid(Deterministic5dRandom),
        &typeid(ScalableDeterministic5dRandom),
        &typeid(ScalableDeterministicPathtracingRandom),
        &typeid(SimplePixelSampler<TeaTemplate<6>>),
        &typeid(ScalableDeterministicPathtracingRandom), // extra samplers of the optimal kind
        &typeid(SimplePixelSampler<MultiplyWithCarryRandom>),
    };
    for (int kind = 0; kind < 8; ++kind) {
        SamplerPtr sampler = makeSampler(kind, 1234, 6, 4);
        EXPECT_EQ(typeid(*sampler), *expected[kind]) << "kind " << kind;
        PixelSamplerPtr extra(sampler->createPixelSampler());
        EXPECT_EQ(typeid(*extra), *handedOut[kind]) << "kind " << kind;
    }
}

// Tries the two numbers just past the last kind, a negative one and a large one. ADD_FAILURE does
// not leave the loop, so one accepted kind does not hide the others.
TEST(RandomSamplerFactory, UnknownKindStops) {
    for (int kind : {8, 9, -1, 1000}) {
        SamplerSettings settings(kind, 1234, 6, 4);
        try {
            createRandomSampler(settings);
            ADD_FAILURE() << "kind " << kind << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
            // The text is compared in full, so the message is fixed along with the code, and
            // rewording it where it is thrown fails here.
            EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\core\\ComponentsFactory(216)");
        }
    }
}

// Samplers a and b are built separately from one seed and each is drawn once from its fresh state;
// drawing the same object twice would compare different samples. The floats are compared exactly,
// without a tolerance.
TEST(RandomSamplers, EveryKindIsReproducibleFromTheSeedAndStaysInRange) {
    for (int kind = 0; kind < 8; ++kind) {
        SamplerPtr a = makeSampler(kind, 1234, 9, 7);
        SamplerPtr b = makeSampler(kind, 1234, 9, 7);
        SamplerPtr other = makeSampler(kind, 4321, 9, 7);
        const std::vector<float> values = drawImage(*a, 9, 7);
        EXPECT_EQ(values, drawImage(*b, 9, 7)) << "kind " << kind;
        EXPECT_NE(values, drawImage(*other, 9, 7)) << "kind " << kind;
        for (float v : values) {
            ASSERT_GE(v, 0.0f) << "kind " << kind;
            // The upper bound is strict because callers scale a value to an index: int(1.0f * 8)
            // would be 8, one past the last of eight cells.
            ASSERT_LT(v, 1.0f) << "kind " << kind;
        }
    }
}

TEST(RandomSamplers, PerPixelKindsGiveEachPixelItsOwnSequence) {
    // Kind 0 is left out because its pixels share one sampler per thread, so their sequences are
    // not tied to the pixel.
    for (int kind : {1, 2, 3, 4, 5, 6, 7}) {
        SamplerPtr sampler = makeSampler(kind, 77, 5, 3);
        std::set<std::vector<float>> sequences;
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 3; ++y) {
                Abstract::PixelSampler* pixel = sampler->getPixelSampler(x, y);
                // Asking again must give the same object, otherwise the position in the pixel's
                // sequence would be lost between calls.
                EXPECT_EQ(pixel, sampler->getPixelSampler(x, y));
                // Equal sequences collapse in the set, so two pixels with the same 44 values would
                // bring the count below 5 * 3 = 15.
                sequences.insert(drawPath(*pixel, 1));
            }
        EXPECT_EQ(sequences.size(), 15u) << "kind " << kind;
    }
}

// A render region builds only its pixels' samplers, each the one the whole image gives that
// pixel; the session's extra samplers follow from the same generator state.
TEST(RandomSamplers, RegionPixelsDrawWhatTheWholeImageDraws) {
    // Bounds in image pixels, with x1 and y1 excluded: {3, 2, 7, 5} holds 4 x 3 pixels, and {12,
    // 8, 13, 9} is just the last pixel of the 13 x 9 image.
    struct Region {
        int x0, y0, x1, y1;
    };
    const int W = 13, H = 9;
    for (int kind = 0; kind < 8; ++kind) {
        for (const Region r : {Region{3, 2, 7, 5}, Region{0, 0, 1, 9}, Region{12, 8, 13, 9}, Region{5, 0, 13, 3}}) {
            SamplerSettings whole(kind, 99, W, H);
            SamplerSettings part(kind, 99, W, H);
            // Settings 124 to 127 carry the region as x0, y0, x1, y1. The other sampler's settings
            // leave them untouched, so it covers the whole image.
            part.set(124, r.x0);
            part.set(125, r.y0);
            part.set(126, r.x1);
            part.set(127, r.y1);
            SamplerPtr a(createRandomSampler(whole)), b(createRandomSampler(part));
            // Both samplers are addressed by image coordinates, not by coordinates relative to the
            // region. They also get their calls in the same order, which keeps kind 0 in step,
            // where one sampler serves the successive pixels.
            for (int x = r.x0; x < r.x1; ++x)
                for (int y = r.y0; y < r.y1; ++y)
                    ASSERT_EQ(drawPath(*a->getPixelSampler(x, y), 2), drawPath(*b->getPixelSampler(x, y), 2))
                        << "kind " << kind << " pixel " << x << "," << y;
            // A region build that drew seeds just for its own pixels would leave the generator
            // behind, and the extra samplers of the two would differ. This must stay after the
            // pixel loop only in the sense that both sides do the same.
            PixelSamplerPtr ea(a->createPixelSampler()), eb(b->createPixelSampler());
            EXPECT_EQ(drawPath(*ea, 2), drawPath(*eb, 2)) << "kind " << kind;
        }
    }
}

// The pixel's dimension-0 pair is the position inside the pixel; the optimal kind computes it
// from the image-wide sequence, so the image shape must not push samples out of their pixel.
TEST(RandomSamplers, SamplePositionsStayInsideTheirPixel) {
    // A power-of-two square, wide and tall images, and a very flat one, so that the longer side
    // falls on either axis and the shape is often far from a square.
    const Pixel shapes[] = {{32, 32}, {64, 36}, {150, 50}, {20, 100}, {1100, 8}};
    for (int kind = 0; kind < 8; ++kind) {
        for (const Pixel shape : shapes) {
            SamplerPtr sampler = makeSampler(kind, 99, shape.x, shape.y);
            int outside = 0;
            for (int x = 0; x < shape.x; ++x) {
                for (int y = 0; y < shape.y; ++y) {
                    Abstract::PixelSampler* pixel = sampler->getPixelSampler(x, y);
                    for (int s = 0; s < 4; ++s) {
                        Vector2 p;
                        pixel->get2D(0, 1, &p);
                        // Written as a negated range test so that a NaN, for which each comparison
                        // is false, is counted as outside too. Counting gives one message per
                        // image instead of one per sample.
                        if (!(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f)) ++outside;
                        pixel->nextSample();
                    }
                }
            }
            EXPECT_EQ(outside, 0) << "kind " << kind << ", image " << shape.x << " x " << shape.y;
        }
    }
}

// The pairs of dimensions 0 and 2 that one pixel gives over its samples are uniform, for
// every kind.
TEST(RandomSamplers, PixelPairsAreUniform) {
    for (int kind = 0; kind < 8; ++kind) {
        SamplerPtr sampler = makeSampler(kind, 31337, 40, 30);
        for (const Pixel p : {Pixel(0, 0), Pixel(39, 29), Pixel(17, 4)}) {
            Abstract::PixelSampler* pixel = sampler->getPixelSampler(p.x, p.y);
            // An 8 x 8 grid over the unit square; 2048 samples put 32 in each of the 64 cells on
            // average.
            std::vector<int> bins0(64, 0), bins2(64, 0);
            for (int s = 0; s < 2048; ++s) {
                Vector2 a, b;
                pixel->get2D(0, 1, &a);
                pixel->get2D(2, 1, &b);
                // The pair (0.3, 0.9) falls in column 2 and row 7, so bin 2 * 8 + 7 = 23. This
                // relies on values below 1: an x of 1 would index past the end of the bins.
                ++bins0[int(a.x * 8.0f) * 8 + int(a.y * 8.0f)];
                ++bins2[int(b.x * 8.0f) * 8 + int(b.y * 8.0f)];
                pixel->nextSample();
            }
            const Testing::ChiSquare chi0 = Testing::chiSquareUniform(bins0), chi2 = Testing::chiSquareUniform(bins2);
            EXPECT_LT(chi0.statistic, chi0.limit) << chi0 << ", kind " << kind << ", dimension 0";
            EXPECT_LT(chi2.statistic, chi2.limit) << chi2 << ", kind " << kind << ", dimension 2";
        }
    }
}

// Covers the sampler of kind 0, which ignores the pixel and chooses by calling thread: (0, 0) and
// (15, 3) give one pointer on the main thread.
TEST(SharedRandomSampler, EachThreadDrawsFromItsOwnSampler) {
    SharedRandomSampler sampler(1234, Pixel(16, 16));
    Abstract::PixelSampler* mine = sampler.getPixelSampler(0, 0);
    EXPECT_EQ(sampler.getPixelSampler(15, 3), mine);

    // The first thread to ask gets the sampler seeded from the first draw.
    MultiplyWithCarryRandom seeds(1234);
    SimplePixelSampler<MultiplyWithCarryRandom> expected(seeds.next());
    EXPECT_EQ(drawPath(*mine, 2), drawPath(expected, 2));

    constexpr int THREADS = 6;
    std::vector<Abstract::PixelSampler*> seen(THREADS, nullptr);
    // One char per thread rather than vector<bool>, whose packed bits share memory, so that
    // threads writing neighbouring elements would race. The result vectors have their full size
    // before the threads start and each thread writes just its own slot.
    std::vector<char> stable(THREADS, 0);
    std::vector<std::vector<float>> drawn(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The index t is captured by value because the loop changes it while the thread runs; the
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            Abstract::PixelSampler* own = sampler.getPixelSampler(t, t);
            drawn[t] = drawPath(*own, 50);
            stable[t] = sampler.getPixelSampler(3, 1) == own;
            seen[t] = own;
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Six threads and the main one must give 7 addresses. They are compared after the threads have
    // ended, so the count also relies on a finished thread's sampler not being released and its
    // address reused.
    std::set<Abstract::PixelSampler*> distinct(seen.begin(), seen.end());
    distinct.insert(mine);
    EXPECT_EQ(distinct.size(), size_t(THREADS + 1));
    // Which thread gets which seed depends on scheduling, so the sequences are only required to
    // differ from each other, not to match fixed values.
    std::set<std::vector<float>> sequences(drawn.begin(), drawn.end());
    EXPECT_EQ(sequences.size(), size_t(THREADS));
    for (int t = 0; t < THREADS; ++t) EXPECT_TRUE(stable[t]) << "thread " << t;
    EXPECT_EQ(sampler.getPixelSampler(1, 1), mine);

    // A second random sampler on the same thread hands out its own sampler.
    SharedRandomSampler second(1234, Pixel(16, 16));
    // The choice depends on the sampler object as well as the thread, even with equal seeds, and
    // asking the second must not displace what the first one hands out.
    EXPECT_NE(second.getPixelSampler(0, 0), mine);
    EXPECT_EQ(sampler.getPixelSampler(0, 0), mine);
}

// With index 1, dimension 2 gives the radical inverses in bases 2 and 3, dimension 0 those in 5
// and 7, and dimension 4 that in 11. Index 2 is 10 in binary, mirrored to 0.01 = 0.25, and the
// single digit 2 in base 3, hence 2/3.
TEST(Deterministic5dRandom, RadicalInversesOfTheSampleIndex) {
    Deterministic5dRandom sampler(1);
    Vector2 pair;
    sampler.get2D(2, 1, &pair);
    EXPECT_EQ(pair, Vector2(0.5f, 1.0f / 3.0f));
    sampler.get2D(0, 1, &pair);
    EXPECT_EQ(pair, Vector2(0.2f, 1.0f / 7.0f));
    float value;
    sampler.get1D(4, 1, &value);
    EXPECT_EQ(value, 1.0f / 11.0f);
    sampler.nextSample();
    sampler.get2D(2, 1, &pair);
    EXPECT_EQ(pair, Vector2(0.25f, 2.0f / 3.0f));
}

// A second generator with the same seed replays the draws, one per pixel, so the loops must run in
// the order in which the sampler seeds its pixels.
TEST(Deterministic5dSampler, StartIndicesComeFromTheTop16BitsOfADraw) {
    Deterministic5dSampler sampler(555, Pixel(3, 2));
    MultiplyWithCarryRandom draws(555);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) {
            auto* pixel = dynamic_cast<Deterministic5dRandom*>(sampler.getPixelSampler(x, y));
            ASSERT_NE(pixel, nullptr);
            // The shift leaves 0 to 65535 and the added 1 makes it 1 to 65536. Index 0 is thereby
            // skipped, whose radical inverse is 0 in each base.
            const std::int32_t start = std::int32_t(draws.next() >> 16) + 1;
            EXPECT_EQ(pixel->sampleIndex(), start);
            EXPECT_GE(start, 1);
            EXPECT_LE(start, 65536);
        }
}

// Pair 0 reads Sobol dimensions 1 and 2, pair 2 reads 3 and 4, and the single value at 4 reads
// dimension 0, with one scramble word shared by the five.
TEST(ScalableDeterministic5dRandom, SobolDimensionsPerRequest) {
    // Indices with bits in either low byte, above the low 16 bits, and the sample after each.
    const std::uint32_t scramble = 0x13572468u;
    for (std::uint32_t start : {0u, 1u, 20000u, 0xFFFFu, 0x10000u, 0x2ABCDu, 0x8000FF01u, 0xFFFFFFFEu}) {
        ScalableDeterministic5dRandom sampler(scramble, start);
        // The end test is != because start + 2 wraps: from 0xFFFFFFFE the loop visits 0xFFFFFFFE
        // and 0xFFFFFFFF and stops at 0, where a < test would run no step.
        for (std::uint32_t index = start; index != start + 2; ++index) {
            auto at = [&](int d) { return floatFromBits(sobol(d, index, scramble)); };
            Vector2 pair;
            sampler.get2D(0, 1, &pair);
            EXPECT_EQ(pair, Vector2(at(1), at(2))) << index;
            sampler.get2D(2, 1, &pair);
            EXPECT_EQ(pair, Vector2(at(3), at(4))) << index;
            float value;
            sampler.get1D(4, 1, &value);
            EXPECT_EQ(value, at(0)) << index;
            sampler.nextSample();
        }
    }
}

TEST(ScalableDeterministic5dSampler, AllPixelsStartAtOneSharedIndex) {
    ScalableDeterministic5dSampler sampler(2024, Pixel(640, 480));
    // The low 15 bits of the first draw, 0 to 32767, are moved up by 16384, which gives the range
    // 16384 to 49151 checked at the end.
    const std::uint32_t start = (MultiplyWithCarryRandom(2024).next() & 0x7FFFu) + 0x4000u;
    int pixels = 0, others = 0;
    for (int x = 0; x < 640; ++x)
        for (int y = 0; y < 480; ++y) {
            ++pixels;
            if (static_cast<ScalableDeterministic5dRandom*>(sampler.getPixelSampler(x, y))->sampleIndex() != start) ++others;
        }
    EXPECT_EQ(pixels, 307200);
    EXPECT_EQ(others, 0);
    EXPECT_GE(start, 16384u);
    EXPECT_LE(start, 49151u);
}

// The low-discrepancy requests of the 5D kinds give their first value from the sequence and
// every further value from the generator; nothing is left unwritten.
TEST(FiveDimensionalKinds, FillEveryRequestedValue) {
    std::vector<PixelSamplerPtr> samplers;
    samplers.emplace_back(new Deterministic5dRandom(3));
    samplers.emplace_back(new ScalableDeterministic5dRandom(0xABCDu, 16500));
    for (const PixelSamplerPtr& sampler : samplers) {
        // The value -1 cannot come from a sampler, so a slot still holding it was not written. The
        // fourth slot lies beyond the requested three and must keep it, which shows that the
        // request does not write too far.
        float values[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        sampler->get1D(4, 3, values);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(values[i], 0.0f);
            EXPECT_LT(values[i], 1.0f);
        }
        EXPECT_EQ(values[3], -1.0f);
        for (int d : {0, 2}) {
            Vector2 pairs[4] = {{-1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, -1.0f}, {-1.0f, -1.0f}};
            sampler->get2D(d, 3, pairs);
            for (int i = 0; i < 3; ++i) {
                EXPECT_GE(std::min(pairs[i].x, pairs[i].y), 0.0f) << "dimension " << d;
                EXPECT_LT(std::max(pairs[i].x, pairs[i].y), 1.0f) << "dimension " << d;
            }
            EXPECT_EQ(pairs[3], Vector2(-1.0f, -1.0f));
            EXPECT_NE(pairs[1], pairs[2]);
        }
    }
    // The first value is the one a single request gives.
    Deterministic5dRandom one(3), three(3);
    float single, triple[3];
    one.get1D(4, 1, &single);
    three.get1D(4, 3, triple);
    EXPECT_EQ(single, triple[0]);
}

// The path-tracing kind as laid out in full: 72 scramble words drawn and stored per pixel.
struct StoredScramblesSampler {
    // Takes 73 draws from the shared source, first the seed of its own generator and then the
    // scrambles of dimensions 0 to 71. Reordering them, or drawing one more or less, would shift
    // this sampler and those built after it.
    explicit StoredScramblesSampler(MultiplyWithCarryRandom& source) : random(source.next()) {
        for (std::uint32_t& s : scrambles) s = source.next();
    }
    void get1D(int d, int count, float* out) {
        int i = 0;
        // The first request for a dimension within a sample starts with its Sobol value; the
        // remaining values, and later requests for that dimension, come from the generator. Here d
        // must lie in 0 to 71.
        if (!used[d]) {
            used[d] = true;
            out[i++] = floatFromBits(sobol(d, sampleIndex, scrambles[d]));
        }
        for (; i < count; ++i) out[i] = floatFromBits(random.next());
    }
    void get2D(int d, int count, Vector2* out) {
        int i = 0;
        if (!used[d]) {
            // Only d is marked, not d + 1: after a pair at 2, a pair at 3 still begins with Sobol
            // values. As the pair reads the scramble of d + 1, d may be at most 70.
            used[d] = true;
            out[i++] = Vector2(floatFromBits(sobol(d, sampleIndex, scrambles[d])),
                               floatFromBits(sobol(d + 1, sampleIndex, scrambles[d + 1])));
        }
        for (; i < count; ++i) {
            // The first draw becomes y and the second x. The separate statement fixes that order,
            // since C++ leaves the evaluation order of constructor arguments open.
            const float first = floatFromBits(random.next());
            out[i] = Vector2(floatFromBits(random.next()), first);
        }
    }
    void nextSample() {
        ++sampleIndex;
        std::fill(std::begin(used), std::end(used), false);
    }

    MultiplyWithCarryRandom random;
    std::uint32_t sampleIndex = 0x8000;
    std::uint32_t scrambles[72];
    bool used[72] = {};
};

// Requests in the order an engine makes them, with repeats, falling and rising dimensions.
template <class S>
std::vector<float> scriptedDraws(S& sampler) {
    // Each step is {1 for get1D or 2 for get2D, dimension, count}, with counts up to 4 to fit the
    // buffers below. Dimensions 7, 45 and 70 come up twice, and 71 and the pair at 70 reach the
    // end of the table. A sample yields 30 values.
    const int script[][3] = {{2, 0, 1}, {2, 2, 1}, {1, 4, 1}, {1, 45, 1}, {2, 5, 2}, {1, 7, 1}, {1, 7, 2},
                             {2, 45, 1}, {1, 70, 1}, {2, 3, 1}, {2, 9, 4}, {1, 1, 1}, {2, 70, 1}, {1, 71, 1}};
    std::vector<float> values;
    for (int s = 0; s < 3; ++s) {
        for (const auto& step : script) {
            if (step[0] == 1) {
                float out[4];
                sampler.get1D(step[1], step[2], out);
                values.insert(values.end(), out, out + step[2]);
            } else {
                Vector2 out[4];
                sampler.get2D(step[1], step[2], out);
                for (int i = 0; i < step[2]; ++i) values.insert(values.end(), {out[i].x, out[i].y});
            }
        }
        sampler.nextSample();
    }
    return values;
}

TEST(ScalableDeterministicPathtracingSampler, MatchesTheStoredScrambleLayout) {
    const Pixel size(7, 5);
    ScalableDeterministicPathtracingSampler sampler(8080, size);
    MultiplyWithCarryRandom source(8080);
    std::vector<StoredScramblesSampler> reference;
    // The constructor advances source by reference, so the 35 reference samplers use up
    // consecutive stretches of one stream, just as the image sampler must.
    for (int i = 0; i < size.x * size.y; ++i) reference.emplace_back(source);
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y) {
            // The reference samplers lie column by column: pixel (2, 3) is number 2 * 5 + 3 = 13.
            const std::vector<float> expected = scriptedDraws(reference[x * size.y + y]);
            EXPECT_EQ(scriptedDraws(*sampler.getPixelSampler(x, y)), expected) << x << ", " << y;
        }
    for (int i = 0; i < 2; ++i) {
        // The source now stands behind the draws of the last pixel, and the extra samplers must
        // continue from there, one after the other.
        StoredScramblesSampler expected(source);
        PixelSamplerPtr extra(sampler.createPixelSampler());
        EXPECT_EQ(scriptedDraws(*extra), scriptedDraws(expected)) << "extra sampler " << i;
    }
}

TEST(ScalableDeterministicPathtracingRandom, FirstRequestPerSampleIsSobol) {
    MultiplyWithCarryRandom source(42);
    ScalableDeterministicPathtracingRandom sampler(source);
    // Read once and used for two samples, as the scramble of a dimension stays the same while the
    // index moves from 0x8000 to 0x8001.
    const std::uint32_t scramble7 = sampler.scramble(7);
    const float sobol7 = floatFromBits(sobol(7, 0x8000, scramble7));
    float first, second;
    sampler.get1D(7, 1, &first);
    sampler.get1D(7, 1, &second);
    EXPECT_EQ(first, sobol7);
    EXPECT_NE(second, sobol7);
    sampler.nextSample();
    sampler.get1D(7, 1, &first);
    EXPECT_EQ(first, floatFromBits(sobol(7, 0x8001, scramble7)));
}

TEST(ScalableDeterministicPathtracingRandom, DimensionsOutsideTheTableUseTheGenerator) {
    MultiplyWithCarryRandom source(42);
    ScalableDeterministicPathtracingRandom sampler(source);
    // The table covers 0 to 71, so these lie just below, just above and far above it. The
    // generator's values are not predicted here, just required to be written and in range.
    for (int d : {-1, 72, 500}) {
        float value = -1.0f;
        sampler.get1D(d, 1, &value);
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    Vector2 pair(-1.0f, -1.0f);
    sampler.get2D(71, 1, &pair); // its second dimension would be 72
    EXPECT_GE(std::min(pair.x, pair.y), 0.0f);
    EXPECT_LT(std::max(pair.x, pair.y), 1.0f);
}

// The result must satisfy 2^m >= the longer side, but need not be the smallest such m: 1920 x 1080
// gives 12 although 2^11 = 2048 would cover it. Swapping the sides, as with 640 x 480, gives the
// same.
TEST(ScalableDeterministicOptimalSampler, ResolutionCoversBothSides) {
    struct Case {
        Pixel size;
        int bits;
    };
    const Case cases[] = {
        {{640, 480}, 10}, {{480, 640}, 10}, {{1920, 1080}, 12}, {{1, 1}, 2},    {{2, 2}, 3},
        {{1100, 300}, 11}, {{150, 50}, 8},  {{20, 100}, 7},     {{4096, 1}, 12}, {{10000000, 3}, 24},
    };
    for (const Case& c : cases) {
        const int m = ScalableDeterministicOptimalSampler::resolutionBits(c.size);
        EXPECT_EQ(m, c.bits) << c.size.x << " x " << c.size.y;
        EXPECT_GE(std::int64_t(1) << m, std::max(c.size.x, c.size.y));
    }
}

// Sixteen samples of one aligned block of frames are the Sobol points of one elementary
// interval block inside the pixel: one in each cell of a 4 x 4 grid over the pixel.
TEST(ScalableDeterministicOptimalSampler, AlignedFramesStratifyThePixel) {
    const Pixel size(150, 50);
    ScalableDeterministicOptimalSampler sampler(7, size);
    for (const Pixel p : {Pixel(0, 0), Pixel(149, 49), Pixel(140, 3), Pixel(77, 25)}) {
        Abstract::PixelSampler* pixel = sampler.getPixelSampler(p.x, p.y);
        for (int i = 0; i < 15; ++i) pixel->nextSample(); // to frame 0x10010
        // Each block of 16 frames starts at a multiple of 16, first 0x10010, then 0x10020 and
        // 0x10030. Sixteen frames that straddle two blocks need not fill the grid.
        for (int block = 0; block < 3; ++block) {
            std::set<int> cells;
            for (int s = 0; s < 16; ++s) {
                Vector2 position;
                pixel->get2D(0, 1, &position);
                // Checked before the cell is computed, because int() truncates towards zero and
                // would put a slightly negative position into cell 0 unnoticed.
                ASSERT_GE(position.x, 0.0f);
                ASSERT_GE(position.y, 0.0f);
                cells.insert(int(position.x * 4.0f) * 4 + int(position.y * 4.0f));
                pixel->nextSample();
            }
            EXPECT_EQ(cells.size(), 16u) << "pixel " << p.x << ", " << p.y << ", block " << block;
        }
    }
}

TEST(ScalableDeterministicOptimalSampler, PixelsShareOneImageWideSequence) {
    // Sobol indices of the pixels' samples never repeat across the image.
    const Pixel size(12, 5);
    ScalableDeterministicOptimalSampler sampler(3, size);
    std::set<std::uint64_t> indices;
    for (int x = 0; x < size.x; ++x)
        for (int y = 0; y < size.y; ++y) {
            auto* pixel = static_cast<ScalableDeterministicOptimalRandom*>(sampler.getPixelSampler(x, y));
            for (int s = 0; s < 8; ++s) {
                indices.insert(pixel->sobolIndex());
                pixel->nextSample();
            }
        }
    // 12 * 5 pixels with 8 samples each make 480 indices; one shared by two samples would be
    // stored once and lower the count.
    EXPECT_EQ(indices.size(), size_t(size.x * size.y * 8));
}

TEST(ScalableDeterministicOptimalSampler, OtherDimensionsUseTheUnscrambledIndex) {
    ScalableDeterministicOptimalSampler sampler(3, Pixel(8, 8));
    auto* pixel = static_cast<ScalableDeterministicOptimalRandom*>(sampler.getPixelSampler(5, 2));
    // Valid for the requests below because nextSample is not called in between. The scramble
    // argument 0 in the expected values leaves the Sobol points as they are.
    const std::uint64_t index = pixel->sobolIndex();
    Vector2 pair;
    pixel->get2D(5, 1, &pair);
    EXPECT_EQ(pair, Vector2(floatFromBits(sobol(5, index, 0)), floatFromBits(sobol(6, index, 0))));
    float value;
    pixel->get1D(9, 1, &value);
    EXPECT_EQ(value, floatFromBits(sobol(9, index, 0)));
    // A repeat of dimension 9 within the sample falls back to the generator, so it must not return
    // the Sobol value again.
    pixel->get1D(9, 1, &value);
    EXPECT_NE(value, floatFromBits(sobol(9, index, 0)));
}

} // namespace
} // namespace Nuvela
