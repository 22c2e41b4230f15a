/*
 * Checks the seeded random number generators and the helpers around them: turning a word into a
 * float, choosing a seed and picking a bin from running sums. Three generators pass through the
 * same typed tests for repeatability and uniformity, then through a table of known first words.
 * Most sequence checks go through drawWords, which turns a generator into a vector that can be
 * compared whole. Generator seeds are constants, so those runs repeat exactly, while the seed test
 * also needs time to pass between two calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "SamplingTestSupport.h"
#include "sampling/Random.h"

namespace Nuvela {
namespace {

TEST(FloatFromBits, UsesTheTop23Bits) {
    EXPECT_EQ(floatFromBits(0u), 0.0f);
    // With all 23 kept bits set the result is still one step of 2^-23 below 1. The binning further
    // down relies on this: times 64 and truncated, it gives at most index 63.
    EXPECT_EQ(floatFromBits(0xFFFFFFFFu), 1.0f - 0x1p-23f);
    EXPECT_EQ(floatFromBits(0x80000000u), 0.5f);
    EXPECT_EQ(floatFromBits(0x000001FFu), 0.0f); // the low 9 bits are dropped
    EXPECT_EQ(floatFromBits(0x00000200u), 0x1p-23f);
}

// Takes the generator by value, so the draws advance a copy and the caller's object keeps its
// state.
template <class R>
std::vector<std::uint32_t> drawWords(R random, int count) {
    std::vector<std::uint32_t> words(count);
    for (auto& w : words) w = random.next();
    return words;
}

// Each TYPED_TEST below is instantiated once per type in Generators. A type added there must be
// constructible from a 32-bit seed and offer next().
template <class R>
class GeneratorTest : public ::testing::Test {};
using Generators = ::testing::Types<MultiplyWithCarryRandom, ShirleyRng, TeaTemplate<6>>;
TYPED_TEST_SUITE(GeneratorTest, Generators);

TYPED_TEST(GeneratorTest, SequenceDependsOnTheSeedOnly) {
    EXPECT_EQ(drawWords(TypeParam(1234), 100), drawWords(TypeParam(1234), 100));
    EXPECT_NE(drawWords(TypeParam(1234), 100), drawWords(TypeParam(1235), 100));
    // These seeds differ in the top bit alone, so a generator that dropped that bit while seeding
    // would fail here.
    EXPECT_NE(drawWords(TypeParam(0), 100), drawWords(TypeParam(1u << 31), 100));
}

// 1D: 64 bins of single outputs; 2D: 16 x 16 bins of consecutive output pairs.
TYPED_TEST(GeneratorTest, OutputsAreUniform) {
    TypeParam random(20240601u);
    const int draws = 1 << 17;
    std::vector<int> bins1(64, 0);
    // 2^17 draws over 64 bins give an expected count of 2048 per bin.
    for (int i = 0; i < draws; ++i) ++bins1[int(floatFromBits(random.next()) * 64.0f)];
    const Testing::ChiSquare chi1 = Testing::chiSquareUniform(bins1);
    EXPECT_LT(chi1.statistic, chi1.limit) << chi1;

    std::vector<int> bins2(256, 0);
    for (int i = 0; i < draws; ++i) {
        // Separate statements fix which output is a and which is b. The largest index is 15 * 16 +
        // 15 = 255, and each bin expects 2^17 / 256 = 512 pairs.
        const int a = int(floatFromBits(random.next()) * 16.0f);
        const int b = int(floatFromBits(random.next()) * 16.0f);
        ++bins2[a * 16 + b];
    }
    const Testing::ChiSquare chi2 = Testing::chiSquareUniform(bins2);
    EXPECT_LT(chi2.statistic, chi2.limit) << chi2;
}

// The first four words after seeding, worked out by hand from the algorithms (seeding by
// lookup2 mixing and 20 discarded steps, the multiplicative generator's 20 multiplications,
// TEA's 10 warm-up encryptions), not taken from this code.
TEST(Generators, FirstWordsFollowTheAlgorithms) {
    struct Case {
        std::uint32_t seed;
        // The xorshift words are the ones compared with MultiplyWithCarryRandom.
        std::uint32_t xorshift[4], shirley[4], tea[4];
    };
    const Case cases[] = {
        {0u,
         {0x752BB063u, 0xD3E38167u, 0x00B3D5DBu, 0x83C54F9Bu},
         {0xFA993A6Cu, 0xB33D7B34u, 0x57529A2Cu, 0xF0A66D74u},
         {0x261C607Eu, 0x5E31A06Bu, 0xFE336116u, 0x82B940F0u}},
        {1u,
         {0xFF516E5Au, 0x235D0638u, 0xF8C75E41u, 0x8EF44D78u},
         {0xCAA0EB03u, 0xD6703D25u, 0xF36C0773u, 0x4BB7F135u},
         {0x8AAA7CF1u, 0x3353DD69u, 0x3ADAA6EAu, 0x862F92D5u}},
        {1234u,
         {0x67E3BE09u, 0x56548743u, 0xE29918DFu, 0xC851B70Bu},
         {0xBADC13EAu, 0x5E2F2046u, 0x39FF0E0Au, 0x00212D26u},
         {0xB8E5BC74u, 0x76287583u, 0x084DBC06u, 0x145122E9u}},
        {0x80000000u,
         {0xE3CBE407u, 0x8EA618A9u, 0x2297E8ACu, 0x755B9F6Eu},
         {0x7A993A6Cu, 0x333D7B34u, 0xD7529A2Cu, 0x70A66D74u},
         {0xF1CF86BCu, 0x692D54B6u, 0x602D2070u, 0xADC821CAu}},
        {0xFFFFFFFFu,
         {0xBA4FBBCCu, 0xD2AD4450u, 0x2C65ED69u, 0x33E5F38Cu},
         {0x355F14FDu, 0x298FC2DBu, 0x0C93F88Du, 0xB4480ECBu},
         {0xBD888F4Fu, 0x6AE2B1FEu, 0x9A061CE6u, 0x65691AE0u}},
    };
    // The reference to an array of four keeps the length in the type, and the vector makes
    // EXPECT_EQ compare elements rather than addresses.
    auto expected = [](const std::uint32_t (&words)[4]) { return std::vector<std::uint32_t>(words, words + 4); };
    for (const Case& c : cases) {
        EXPECT_EQ(drawWords(MultiplyWithCarryRandom(c.seed), 4), expected(c.xorshift)) << "seed " << c.seed;
        EXPECT_EQ(drawWords(ShirleyRng(c.seed), 4), expected(c.shirley)) << "seed " << c.seed;
        EXPECT_EQ(drawWords(TeaTemplate<6>(c.seed), 4), expected(c.tea)) << "seed " << c.seed;
    }
}

TEST(MultiplyWithCarryRandom, ReseedingRestartsTheSequenceWhateverTheState) {
    alignas(MultiplyWithCarryRandom) unsigned char storage[sizeof(MultiplyWithCarryRandom)];
    // Fills the storage with a nonzero pattern, then 33 steps move the state on, so that leftovers
    // which seed() failed to reset could show up against the fresh generator.
    std::memset(storage, 0xA5, sizeof storage);
    auto* dirty = new (storage) MultiplyWithCarryRandom(7);
    for (int i = 0; i < 33; ++i) dirty->next();
    dirty->seed(99);
    MultiplyWithCarryRandom fresh(99);
    EXPECT_EQ(*dirty, fresh);
    EXPECT_EQ(drawWords(*dirty, 50), drawWords(fresh, 50));
}

TEST(MultiplyWithCarryRandom, LastIsTheLatestOutput) {
    MultiplyWithCarryRandom random(5);
    const std::uint32_t word = random.next();
    EXPECT_EQ(random.last(), word);
}

TEST(TeaTemplate, RoundCountChangesTheSequence) {
    EXPECT_NE(drawWords(TeaTemplate<6>(3), 10), drawWords(TeaTemplate<8>(3), 10));
}

TEST(GetRandomSeed, TakesTheSettingOrTheClockWhenZero) {
    Testing::SamplerSettings settings(3, 1234, 8, 8);
    EXPECT_EQ(getRandomSeed(settings), 1234u);
    EXPECT_EQ(getRandomSeed(settings), 1234u);

    settings.set(175, 0);
    const std::uint32_t first = getRandomSeed(settings);
    // Without the pause both calls could read the same clock value and return equal seeds.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint32_t second = getRandomSeed(settings);
    EXPECT_NE(first, second);
}

// The cdf holds unnormalised running sums, its last entry being the total. For {1, 3, 4} and u =
// 0.875, v = 0.875 * 4 = 3.5 lies in bin 2, from 3 to 4, and u becomes (3.5 - 3) / (4 - 3) = 0.5.
TEST(PickCdfBin, ChoosesTheBinAndRescalesU) {
    struct Case {
        std::vector<float> cdf;
        float u;
        int bin;
        float rescaled;
    };
    const Case cases[] = {
        {{1.0f, 3.0f, 4.0f}, 0.5f, 1, 0.5f},
        {{1.0f, 3.0f, 4.0f}, 0.0f, 0, 0.0f},
        {{1.0f, 3.0f, 4.0f}, 0.125f, 0, 0.5f},
        {{1.0f, 3.0f, 4.0f}, 0.25f, 1, 0.0f}, // v on a bin boundary opens the next bin
        {{1.0f, 3.0f, 4.0f}, 0.875f, 2, 0.5f},
        {{0.0f, 0.0f, 2.0f}, 0.5f, 2, 0.5f},  // empty bins are never chosen
        {{2.5f}, 0.3f, 0, 0.3f},
    };
    for (const Case& c : cases) {
        // pickCdfBin overwrites u with its rescaled value, so each case works on a copy.
        float u = c.u;
        const float* chosen = pickCdfBin(c.cdf.data(), c.cdf.data() + c.cdf.size(), u);
        EXPECT_EQ(chosen - c.cdf.data(), c.bin) << "u " << c.u;
        EXPECT_FLOAT_EQ(u, c.rescaled) << "u " << c.u;
    }
}

TEST(PickCdfBin, RescaledUStaysBelowOne) {
    const float cdf[] = {0.1f, 0.7f, 3.0f};
    // 0.99999994f is the largest float below 1 and exceeds the bound checked below, so for it the
    // rescaled value must come out smaller than the input.
    for (float u : {0.999999f, 0.99999994f, 1.0f - 0x1p-23f}) {
        float v = u;
        EXPECT_EQ(pickCdfBin(cdf, cdf + 3, v), cdf + 2);
        EXPECT_LT(v, 1.0f);
        // The bound equals 1 - 2^-23, the largest value floatFromBits gives for the words tested
        // above.
        EXPECT_LE(v, 0.99999988f);
    }
}

} // namespace
} // namespace Nuvela
