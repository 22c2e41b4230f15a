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
    EXPECT_EQ(floatFromBits(0xFFFFFFFFu), 1.0f - 0x1p-23f);
    EXPECT_EQ(floatFromBits(0x80000000u), 0.5f);
    EXPECT_EQ(floatFromBits(0x000001FFu), 0.0f); // the low 9 bits are dropped
    EXPECT_EQ(floatFromBits(0x00000200u), 0x1p-23f);
}

template <class R>
std::vector<std::uint32_t> drawWords(R random, int count) {
    std::vector<std::uint32_t> words(count);
    for (auto& w : words) w = random.next();
    return words;
}

template <class R>
class GeneratorTest : public ::testing::Test {};
using Generators = ::testing::Types<MultiplyWithCarryRandom, ShirleyRng, TeaTemplate<6>>;
TYPED_TEST_SUITE(GeneratorTest, Generators);

TYPED_TEST(GeneratorTest, SequenceDependsOnTheSeedOnly) {
    EXPECT_EQ(drawWords(TypeParam(1234), 100), drawWords(TypeParam(1234), 100));
    EXPECT_NE(drawWords(TypeParam(1234), 100), drawWords(TypeParam(1235), 100));
    EXPECT_NE(drawWords(TypeParam(0), 100), drawWords(TypeParam(1u << 31), 100));
}

// 1D: 64 bins of single outputs; 2D: 16 x 16 bins of consecutive output pairs.
TYPED_TEST(GeneratorTest, OutputsAreUniform) {
    TypeParam random(20240601u);
    const int draws = 1 << 17;
    std::vector<int> bins1(64, 0);
    for (int i = 0; i < draws; ++i) ++bins1[int(floatFromBits(random.next()) * 64.0f)];
    const Testing::ChiSquare chi1 = Testing::chiSquareUniform(bins1);
    EXPECT_LT(chi1.statistic, chi1.limit) << chi1;

    std::vector<int> bins2(256, 0);
    for (int i = 0; i < draws; ++i) {
        const int a = int(floatFromBits(random.next()) * 16.0f);
        const int b = int(floatFromBits(random.next()) * 16.0f);
        ++bins2[a * 16 + b];
    }
    const Testing::ChiSquare chi2 = Testing::chiSquareUniform(bins2);
    EXPECT_LT(chi2.statistic, chi2.limit) << chi2;
}

TEST(MultiplyWithCarryRandom, ReseedingRestartsTheSequenceWhateverTheState) {
    alignas(MultiplyWithCarryRandom) unsigned char storage[sizeof(MultiplyWithCarryRandom)];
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
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uint32_t second = getRandomSeed(settings);
    EXPECT_NE(first, second);
}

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
        float u = c.u;
        const float* chosen = pickCdfBin(c.cdf.data(), c.cdf.data() + c.cdf.size(), u);
        EXPECT_EQ(chosen - c.cdf.data(), c.bin) << "u " << c.u;
        EXPECT_FLOAT_EQ(u, c.rescaled) << "u " << c.u;
    }
}

TEST(PickCdfBin, RescaledUStaysBelowOne) {
    const float cdf[] = {0.1f, 0.7f, 3.0f};
    for (float u : {0.999999f, 0.99999994f, 1.0f - 0x1p-23f}) {
        float v = u;
        EXPECT_EQ(pickCdfBin(cdf, cdf + 3, v), cdf + 2);
        EXPECT_LT(v, 1.0f);
        EXPECT_LE(v, 0.99999988f);
    }
}

} // namespace
} // namespace Nuvela
