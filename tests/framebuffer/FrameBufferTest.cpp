#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "misc/PropertyDescriptor.h"
#include "misc/SettingIds.h"

using namespace Nuvela;

namespace {

class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::registerBuiltins(false); }
    void TearDown() override { PropertyDescriptor::clearRegistry(); }

    // filter 0: one internal pixel per sample, weight 1.
    static SettingsStore settings(int w, int h, int mult, int filter = 0) {
        SettingsStore s;
        s.set(SettingId::IMAGE_WIDTH, w);
        s.set(SettingId::IMAGE_HEIGHT, h);
        s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, mult);
        s.set(SettingId::IMAGE_FILTER, filter);
        return s;
    }
    static void setUp(FrameBuffer& fb, const SettingsStore& s, const FrameBufferPass* passes = nullptr,
                      int count = 0) {
        fb.setup(s, passes, count);
        const Pixel size = fb.getSize();
        const int region[4] = {0, 0, size.x, size.y};
        fb.clearRegion(region, false);
    }
    static Rgb read(const FrameBuffer& fb, int x, int y, int channel, bool map, float* alpha = nullptr) {
        Rgb out;
        fb.readPixels(Pixel(x, y), 1, channel, map, false, &out, alpha);
        return out;
    }
    static double totalWeight(const PassBuffer& r) {
        double sum = 0.0;
        for (const FrameBufferCell& c : r.cells) sum += c.w;
        return sum;
    }
};

const FrameBufferPass kPasses[2] = {{String("filtered"), true, true}, {String("unfiltered"), false, false}};

TEST_F(FrameBufferTest, ConcurrentSamplesKeepTotalWeight) {
    for (int mult : {1, 2, 4}) {
        SCOPED_TRACE(mult);
        FrameBuffer fb;
        setUp(fb, settings(5, 4, mult), kPasses, 2);  // few pixels: threads collide on cells
        const int threads = std::max(4u, std::thread::hardware_concurrency());
        const int perThread = 20000;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&fb, t] {
                std::mt19937 rng(t);
                std::uniform_real_distribution<float> u(0.0f, 1.0f);
                const Rgb pass[2] = {Rgb(0.25f, 0.25f, 0.25f), Rgb(2.0f, 2.0f, 2.0f)};
                for (int i = 0; i < perThread; ++i)
                    fb.addSample(Vector2(5.0f * u(rng), 4.0f * u(rng)), Rgb(0.5f, 0.5f, 0.5f), 1.0f, pass);
            });
        }
        for (std::thread& t : pool) t.join();
        const double expected = double(threads) * perThread;
        for (int r = 0; r < 3; ++r) EXPECT_EQ(totalWeight(fb.record(r)), expected) << r;
        double alphaSum = 0.0;
        for (float a : fb.alphaCells()) alphaSum += a;
        EXPECT_EQ(alphaSum, expected);
        for (const FrameBufferCell& c : fb.record(0).cells) EXPECT_NEAR(c.r, 0.5f, 1e-4f);
        for (const FrameBufferCell& c : fb.record(2).cells) EXPECT_NEAR(c.r, 2.0f, 1e-4f);
    }
}

TEST_F(FrameBufferTest, ReadersNeverSeeHalfUpdatedCells) {
    FrameBuffer fb;
    setUp(fb, settings(1, 1, 1));
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&fb] {
            for (int i = 0; i < 20000; ++i) fb.addSample(Vector2(0.5f, 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
        });
    int bad = 0;
    std::thread reader([&] {
        while (!done.load()) {
            float alpha;
            const Rgb c = read(fb, 0, 0, -1, false, &alpha);
            // Alpha sum and weight change together; the mean of samples of 1 stays 1.
            if (alpha > 1.0f + 1e-5f || (alpha > 0.0f && std::fabs(c.r - 1.0f) > 1e-5f)) ++bad;
        }
    });
    for (std::thread& t : writers) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(fb.record(0).cells[0].w, 60000.0f);
}

TEST_F(FrameBufferTest, CellLayoutAndUnfilteredPasses) {
    FrameBuffer fb;
    setUp(fb, settings(3, 2, 2, 1), kPasses, 2);  // box filter, width 2 internal pixels wide
    ASSERT_EQ(fb.record(0).cells.size(), 4u * 3 * 2);
    ASSERT_EQ(fb.record(2).cells.size(), 3u * 2);
    EXPECT_EQ(fb.record(0).cellIndex(3, 1), 4 + 2 * 1 + 1);
    EXPECT_EQ(fb.record(0).cellIndex(2, 3), 12 + 4 + 0 + 1);

    const Rgb pass[2] = {Rgb(1.0f, 0.0f, 0.0f), Rgb(0.0f, 3.0f, 0.0f)};
    fb.addSample(Vector2(1.5f, 1.5f), Rgb(1.0f, 1.0f, 1.0f), 0.5f, pass);
    // The unfiltered pass takes weight 1 in the pixel containing the position.
    EXPECT_EQ(fb.record(2).cells[size_t(fb.record(2).pixelIndex(1, 1))].w, 1.0f);
    EXPECT_EQ(totalWeight(fb.record(2)), 1.0);
    EXPECT_GT(totalWeight(fb.record(0)), 1.0);
    EXPECT_EQ(totalWeight(fb.record(0)), totalWeight(fb.record(1)));
    float alpha = 0.0f;
    Rgb out = read(fb, 1, 1, 0, false, &alpha);
    EXPECT_NEAR(out.r, 1.0f, 1e-6f);
    EXPECT_NEAR(read(fb, 1, 1, 1, false).g, 3.0f, 1e-6f);
    EXPECT_NEAR(alpha, 0.5f, 1e-5f);
    out = read(fb, 1, 1, -2, false);
    EXPECT_NEAR(out.g, 0.5f, 1e-5f);
    // Samples without pass values touch only the beauty and the alpha.
    fb.addSample(Vector2(0.5f, 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    EXPECT_EQ(totalWeight(fb.record(2)), 1.0);
    EXPECT_GT(totalWeight(fb.record(0)), totalWeight(fb.record(1)));
    // A pixel without samples: alpha 0, colour black.
    out = read(fb, 2, 0, -2, false, &alpha);
    EXPECT_EQ(out.r, 0.0f);
    EXPECT_EQ(alpha, 0.0f);
}

TEST_F(FrameBufferTest, MeanOfSamples) {
    FrameBuffer fb;
    setUp(fb, settings(2, 2, 1));
    fb.addSample(Vector2(0.5f, 1.5f), Rgb(1.0f, 0.0f, 0.0f), 1.0f, nullptr);
    fb.addSample(Vector2(0.2f, 1.7f), Rgb(0.0f, 0.0f, 1.0f), 0.0f, nullptr);
    float alpha;
    Rgb out = read(fb, 0, 1, -1, false, &alpha);
    EXPECT_NEAR(out.r, 0.5f, 1e-6f);
    EXPECT_NEAR(out.b, 0.5f, 1e-6f);
    EXPECT_NEAR(alpha, 0.5f, 1e-5f);
    EXPECT_EQ(read(fb, 0, 0, -1, false).r, 0.0f);
}

TEST_F(FrameBufferTest, SoftClearShowsOldColourUntilNextSample) {
    FrameBuffer fb;
    setUp(fb, settings(2, 1, 1));
    fb.addSample(Vector2(0.5f, 0.5f), Rgb(0.8f, 0.8f, 0.8f), 1.0f, nullptr);
    const int region[4] = {0, 0, 2, 1};
    fb.clearRegion(region, true);
    EXPECT_NEAR(read(fb, 0, 0, -1, false).r, 0.8f, 1e-6f);
    fb.addSample(Vector2(0.5f, 0.5f), Rgb(0.1f, 0.1f, 0.1f), 1.0f, nullptr);
    EXPECT_NEAR(read(fb, 0, 0, -1, false).r, 0.1f, 1e-6f);
    fb.clearRegion(region, false);
    EXPECT_EQ(read(fb, 0, 0, -1, false).r, 0.0f);
}

TEST_F(FrameBufferTest, SetupKeepsBuffersOfUnchangedSize) {
    FrameBuffer fb;
    setUp(fb, settings(3, 3, 2));
    fb.addSample(Vector2(1.5f, 1.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    fb.setup(settings(3, 3, 2), nullptr, 0);
    EXPECT_EQ(totalWeight(fb.record(0)), 1.0);
    fb.setup(settings(4, 3, 2), nullptr, 0);
    EXPECT_EQ(totalWeight(fb.record(0)), 0.0);
    EXPECT_EQ(fb.record(0).cells.size(), 4u * 4 * 3);
    EXPECT_EQ(fb.alphaCells().size(), fb.record(0).cells.size());
}

TEST_F(FrameBufferTest, LightSplatOnlyForLightTracingRenders) {
    FrameBuffer fb;
    SettingsStore s = settings(2, 2, 1);
    s.set(SettingId::RENDERER, 1);
    setUp(fb, s);
    ASSERT_TRUE(fb.hasLightSplat());
    fb.lightSplat()[1 * 2 + 0] = Rgb(1.0f, 2.0f, 3.0f);
    fb.setLightSplatScale(0.5f);
    fb.addSample(Vector2(1.5f, 0.5f), Rgb(0.25f, 0.25f, 0.25f), 1.0f, nullptr);
    Rgb out = read(fb, 1, 0, -1, false);
    EXPECT_NEAR(out.r, 0.75f, 1e-6f);
    EXPECT_NEAR(out.b, 1.75f, 1e-6f);
    s.set(SettingId::RENDERER, 0);
    fb.setup(s, nullptr, 0);
    EXPECT_FALSE(fb.hasLightSplat());
    EXPECT_NEAR(read(fb, 1, 0, -1, false).r, 0.25f, 1e-6f);
}

TEST_F(FrameBufferTest, DrSlaveReadsBlack) {
    FrameBuffer fb(true);
    setUp(fb, settings(2, 2, 1));
    fb.addSample(Vector2(0.5f, 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    float alpha = 1.0f;
    EXPECT_EQ(read(fb, 0, 0, -1, false, &alpha).r, 0.0f);
    EXPECT_EQ(alpha, 0.0f);
}

TEST_F(FrameBufferTest, ReadPixelsMapsCellsBeforeAveraging) {
    FrameBuffer fb;
    setUp(fb, settings(1, 1, 2));  // default mapping: v^(1/2.2)
    fb.addSample(Vector2(0.25f, 0.25f), Rgb(0.04f, 0.5f, 1.0f), 1.0f, nullptr);
    fb.addSample(Vector2(0.75f, 0.75f), Rgb(0.64f, 0.5f, 0.0f), 1.0f, nullptr);
    Rgb out = read(fb, 0, 0, -1, true);
    auto g = [](float v) { return std::pow(v, 1.0f / 2.2f); };
    EXPECT_NEAR(out.r, 0.5f * (g(0.04f) + g(0.64f)), 1e-3f);
    EXPECT_NEAR(out.g, g(0.5f), 1e-3f);
    EXPECT_NEAR(out.b, 0.5f, 1e-3f);
}

} // namespace
