/*
 * Drives a frame buffer from both ends: samples go in through addSample, in some tests from
 * several threads, and come back as averaged pixels from readPixels or as raw sums from record and
 * alphaCells. A test builds its settings, sizes and hard-clears a buffer with the setUp helper,
 * adds samples and compares. Record 0 holds the beauty and the passes follow from record 1, while
 * readPixels counts the passes from channel 0 and uses -1 for the beauty and -2 for alpha shown as
 * colour. With filter 0 the weights are whole numbers, which lets many checks demand exact
 * equality.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

using namespace Nuvela;

namespace {

// The registry of built-in property descriptors is global state, so it is filled before each test
// and emptied after it. Buffers and settings are created inside the tests, between those two
// steps.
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
    // The hard clear after setup matters when a buffer is reused: setup alone keeps the samples if
    // the size has not changed. Tests about that behaviour call fb.setup directly instead of this
    // helper.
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
    // Sums in double, so adding up many float cells does not round away single samples.
    static double totalWeight(const PassBuffer& r) {
        double sum = 0.0;
        for (const FrameBufferCell& c : r.cells) sum += c.w;
        return sum;
    }
};

// With this list record 1 is "filtered" at the internal resolution, and record 2 is "unfiltered"
// with one cell per pixel whatever the multiplier.
const FrameBufferPass kPasses[2] = {{String("filtered"), true, true}, {String("unfiltered"), false, false}};

// A lost update between two threads would leave a total below the number of samples. Exact
// comparison is possible because each sample weighs 1 and float holds whole numbers exactly up to
// 2^24, far above the 80000 samples that four threads add.
TEST_F(FrameBufferTest, ConcurrentSamplesKeepTotalWeight) {
    for (int mult : {1, 2, 4}) {
        SCOPED_TRACE(mult);
        FrameBuffer fb;
        setUp(fb, settings(5, 4, mult), kPasses, 2);  // few pixels: threads collide on cells
        // hardware_concurrency may return 0, and a machine with few cores would give little
        // contention, hence at least four threads.
        const int threads = std::max(4u, std::thread::hardware_concurrency());
        const int perThread = 20000;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&fb, t] {
                // Seeding with the thread number gives each thread its own repeatable positions;
                // only the interleaving differs between runs.
                std::mt19937 rng(t);
                std::uniform_real_distribution<float> u(0.0f, 1.0f);
                const Rgb pass[2] = {Rgb(0.25f, 0.25f, 0.25f), Rgb(2.0f, 2.0f, 2.0f)};
                for (int i = 0; i < perThread; ++i)
                    fb.addSample(Vector2(5.0f * u(rng), 4.0f * u(rng)), Rgb(0.5f, 0.5f, 0.5f), 1.0f, pass);
            });
        }
        for (std::thread& t : pool) t.join();
        const double expected = double(threads) * perThread;
        // Every sample carries values for both passes, so the beauty and the two pass records must
        // each reach the same total.
        for (int r = 0; r < 3; ++r) EXPECT_EQ(totalWeight(fb.record(r)), expected) << r;
        double alphaSum = 0.0;
        // Alpha cells hold sums of weight times alpha. With alpha 1 throughout, their total equals
        // the total weight.
        for (float a : fb.alphaCells()) alphaSum += a;
        EXPECT_EQ(alphaSum, expected);
        // A cell stores the running mean of its samples, not their sum, so it is compared with the
        // sample colour directly. Even at multiplier 4 there are only 20 * 16 = 320 cells for at
        // least 80000 samples, so an empty cell, which would read 0, is not to be expected.
        for (const FrameBufferCell& c : fb.record(0).cells) EXPECT_NEAR(c.r, 0.5f, 1e-4f);
        for (const FrameBufferCell& c : fb.record(2).cells) EXPECT_NEAR(c.r, 2.0f, 1e-4f);
    }
}

// One pixel with one cell makes all writers and the reader meet on the same data. The colour,
// weight and alpha sum of that cell have to be seen as one consistent state.
TEST_F(FrameBufferTest, ReadersNeverSeeHalfUpdatedCells) {
    FrameBuffer fb;
    setUp(fb, settings(1, 1, 1));
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&fb] {
            for (int i = 0; i < 20000; ++i) fb.addSample(Vector2(0.5f, 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
        });
    // A plain int is enough: only the reader thread changes it, and the main thread looks at it
    // after joining that thread. An alpha of 0 means that no sample has landed yet, so black is
    // accepted then.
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
    // Raised only after the writers are joined, so the reader keeps running through the whole time
    // of writing.
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
    // Three writers of 20000 samples with weight 1 give 60000, still exact in float.
    EXPECT_EQ(fb.record(0).cells[0].w, 60000.0f);
}

TEST_F(FrameBufferTest, CellLayoutAndUnfilteredPasses) {
    FrameBuffer fb;
    setUp(fb, settings(3, 2, 2, 1), kPasses, 2);  // box filter, width 2 internal pixels wide
    // At multiplier 2 a pixel owns 2 * 2 = 4 cells, so 3 x 2 pixels need 24. The unfiltered record
    // needs just 6.
    ASSERT_EQ(fb.record(0).cells.size(), 4u * 3 * 2);
    ASSERT_EQ(fb.record(2).cells.size(), 3u * 2);
    // The cells of a pixel lie together, pixels go row by row, and inside a pixel y runs fastest.
    // Internal position (3, 1) is in pixel (1, 0), whose cells start at 4, with offset (1, 1): 4 +
    // 2 * 1 + 1 = 7.
    EXPECT_EQ(fb.record(0).cellIndex(3, 1), 4 + 2 * 1 + 1);
    // Internal position (2, 3) is in pixel (1, 1): one row of three pixels takes 12 cells, one
    // more pixel takes 4, and offset (0, 1) adds 2 * 0 + 1, giving 17. With x running fastest it
    // would be 18.
    EXPECT_EQ(fb.record(0).cellIndex(2, 3), 12 + 4 + 0 + 1);

    const Rgb pass[2] = {Rgb(1.0f, 0.0f, 0.0f), Rgb(0.0f, 3.0f, 0.0f)};
    fb.addSample(Vector2(1.5f, 1.5f), Rgb(1.0f, 1.0f, 1.0f), 0.5f, pass);
    // The unfiltered pass takes weight 1 in the pixel containing the position.
    EXPECT_EQ(fb.record(2).cells[size_t(fb.record(2).pixelIndex(1, 1))].w, 1.0f);
    EXPECT_EQ(totalWeight(fb.record(2)), 1.0);
    // The box reaches several internal cells, so one sample adds more than 1 in total. The beauty
    // and the filtered pass share the same footprint, hence the equal sums.
    EXPECT_GT(totalWeight(fb.record(0)), 1.0);
    EXPECT_EQ(totalWeight(fb.record(0)), totalWeight(fb.record(1)));
    float alpha = 0.0f;
    // Channel 0 is record 1 and channel 1 is record 2. Reading divides by the accumulated weight,
    // so the wide footprint does not brighten the result.
    Rgb out = read(fb, 1, 1, 0, false, &alpha);
    EXPECT_NEAR(out.r, 1.0f, 1e-6f);
    EXPECT_NEAR(read(fb, 1, 1, 1, false).g, 3.0f, 1e-6f);
    EXPECT_NEAR(alpha, 0.5f, 1e-5f);
    // Channel -2 returns the alpha, here 0.5, in the colour output.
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

// The alpha image is stored only in the blocks of a row where a sample of alpha other than 1
// landed. A frame buffer that stored every block before the first sample is the reference:
// the same samples, clears and setups must give the same alpha sums bit for bit, read back and
// as cells, with footprints across block boundaries and in the last, partial block.
TEST_F(FrameBufferTest, AlphaBlocksMatchAFullyStoredAlphaImage) {
    struct Case {
        int mult, filter;
    };
    for (const Case c : {Case{1, 0}, Case{1, 3}, Case{2, 1}, Case{2, 3}, Case{3, 2}, Case{4, 3}}) {
        SCOPED_TRACE(testing::Message() << "mult " << c.mult << " filter " << c.filter);
        const int W = 2 * FrameBuffer::ALPHA_BLOCK + 19, H = 4;
        const SettingsStore s = settings(W, H, c.mult, c.filter);
        FrameBuffer lazy, full;
        setUp(lazy, s);
        setUp(full, s);
        // Asking for the alpha cells makes this buffer store every block now, before the first
        // sample; lazy goes on storing them on demand.
        full.alphaCells();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Three entries of five are 1, so about 60% of the samples give no reason to store a
        // block.
        const float alphas[] = {1.0f, 1.0f, 1.0f, 0.0f, 0.25f};
        // Both buffers must receive identical samples in identical order, since float sums depend
        // on the order of addition and are compared for equality.
        const auto add = [&](Vector2 p, float a) {
            lazy.addSample(p, Rgb(0.5f, 0.5f, 0.5f), a, nullptr);
            full.addSample(p, Rgb(0.5f, 0.5f, 0.5f), a, nullptr);
        };
        // The contents carry over from step to step: samples and a soft clear, then samples on top
        // of it, a hard clear and a set-up of the same size, then samples alone. Later rounds
        // therefore also test blocks that have already been cleared.
        for (int step = 0; step < 3; ++step) {
            for (int i = 0; i < 3000; ++i) {
                // Mostly alpha 1 anywhere. The others in the first block, in the last one, and
                // across the first edge in rows 0 and 1 only: in rows 2 and 3 the middle block
                // stays unstored between two stored ones.
                const float a = alphas[rng() % 5];
                const float block = float(FrameBuffer::ALPHA_BLOCK);
                float x = float(W) * u(rng), y = float(H) * u(rng);
                if (a != 1.0f && i % 3 == 0) x = 20.0f * u(rng);
                if (a != 1.0f && i % 3 == 1) x = 2.0f * block + 0.5f + 17.0f * u(rng);
                if (a != 1.0f && i % 3 == 2) {
                    x = block + (u(rng) - 0.5f) * 3.0f;
                    y = 2.0f * u(rng);
                }
                add(Vector2(x, y), a);
            }
            const int soft[4] = {60, 1, W - 3, 3}, hard[4] = {0, 2, 70, 4};
            if (step == 0) {
                lazy.clearRegion(soft, true);
                full.clearRegion(soft, true);
            } else if (step == 1) {
                lazy.clearRegion(hard, false);
                full.clearRegion(hard, false);
                lazy.setup(s, nullptr, 0); // same size: everything is kept
                full.setup(s, nullptr, 0);
            }
            for (int y = 0; y < H; ++y) {
                std::vector<Rgb> lo(W), fo(W);
                std::vector<float> la(W), fa(W);
                lazy.readPixels(Pixel(0, y), W, -1, false, false, lo.data(), la.data());
                full.readPixels(Pixel(0, y), W, -1, false, false, fo.data(), fa.data());
                for (int x = 0; x < W; ++x) ASSERT_EQ(la[size_t(x)], fa[size_t(x)]) << "step " << step << " pixel " << x << "," << y;
            }
        }
        // Compared only after the last step: calling alphaCells on lazy stores its remaining
        // blocks, and from then on it would no longer differ from full in storage.
        const ZeroPageVector<float>& la = lazy.alphaCells();
        const ZeroPageVector<float>& fa = full.alphaCells();
        ASSERT_EQ(la.size(), fa.size());
        for (size_t i = 0; i < la.size(); ++i) ASSERT_EQ(la[i], fa[i]) << "cell " << i;
    }
}

// Samples of alpha 1 and 0 from many threads, across alpha blocks, while a reader reads the
// alpha back: every sample's weight reaches the alpha sums of its own alpha.
TEST_F(FrameBufferTest, ConcurrentMixedAlphaSamples) {
    FrameBuffer fb;
    const int W = 2 * FrameBuffer::ALPHA_BLOCK + 5, H = 3;
    setUp(fb, settings(W, H, 2));
    const int threads = 4, perThread = 20000;
    std::atomic<bool> done{false};
    // What it reads is not checked. It is there to run reads at the same time as the writers cause
    // new alpha blocks to be stored.
    std::thread reader([&] {
        std::vector<Rgb> out(W);
        std::vector<float> alpha(W);
        while (!done.load())
            for (int y = 0; y < H; ++y) fb.readPixels(Pixel(0, y), W, -1, false, false, out.data(), alpha.data());
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&fb, t, W, H] {
            std::mt19937 rng(t);
            std::uniform_real_distribution<float> u(0.0f, 1.0f);
            // Every fourth sample has alpha 0, which is 5000 of 20000 per thread. The weight must
            // reach 80000 and the alpha sum 60000; an alpha 1 sample missed while its block is
            // being stored would lower the latter.
            for (int i = 0; i < perThread; ++i)
                fb.addSample(Vector2(float(W) * u(rng), float(H) * u(rng)), Rgb(1.0f, 1.0f, 1.0f), i % 4 == 0 ? 0.0f : 1.0f, nullptr);
        });
    for (std::thread& t : pool) t.join();
    done = true;
    reader.join();
    double alphaSum = 0.0;
    for (float a : fb.alphaCells()) alphaSum += a;
    EXPECT_EQ(totalWeight(fb.record(0)), double(threads) * perThread);
    EXPECT_EQ(alphaSum, double(threads) * perThread * 3 / 4);
}

TEST_F(FrameBufferTest, MeanOfSamples) {
    FrameBuffer fb;
    setUp(fb, settings(2, 2, 1));
    // Both positions fall in pixel (0, 1), so red and blue average to 0.5 each and the alphas 1
    // and 0 to 0.5. The neighbour at (0, 0) must stay black.
    fb.addSample(Vector2(0.5f, 1.5f), Rgb(1.0f, 0.0f, 0.0f), 1.0f, nullptr);
    fb.addSample(Vector2(0.2f, 1.7f), Rgb(0.0f, 0.0f, 1.0f), 0.0f, nullptr);
    float alpha;
    Rgb out = read(fb, 0, 1, -1, false, &alpha);
    EXPECT_NEAR(out.r, 0.5f, 1e-6f);
    EXPECT_NEAR(out.b, 0.5f, 1e-6f);
    EXPECT_NEAR(alpha, 0.5f, 1e-5f);
    EXPECT_EQ(read(fb, 0, 0, -1, false).r, 0.0f);
}

// A soft clear keeps the old mean readable but gives it no say in the next one: after the new
// sample the pixel reads 0.1, not the mean 0.45 of old and new. A hard clear drops the colour at
// once.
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
    // Direct calls to setup, because the setUp helper would clear the sample whose survival is
    // being tested. The second call changes the width, which must give empty cells, 4 per pixel
    // for 4 x 3 pixels.
    fb.setup(settings(3, 3, 2), nullptr, 0);
    EXPECT_EQ(totalWeight(fb.record(0)), 1.0);
    fb.setup(settings(4, 3, 2), nullptr, 0);
    EXPECT_EQ(totalWeight(fb.record(0)), 0.0);
    EXPECT_EQ(fb.record(0).cells.size(), 4u * 4 * 3);
    EXPECT_EQ(fb.alphaCells().size(), fb.record(0).cells.size());
}

// A window reading rows of the size it last saw while the render thread sets the buffer up for
// another size (and other passes) reads nothing freed or foreign (the sanitizers' builds
// check); rows, columns and passes the buffer does not have read black.
TEST_F(FrameBufferTest, ReadsDuringSetupOfAnotherSize) {
    FrameBuffer fb;
    const SettingsStore big = settings(96, 64, 2), small = settings(8, 4, 1);
    setUp(fb, big, kPasses, 2);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<Rgb> row(96);
        std::vector<float> alpha(96);
        // The reader goes on asking for 96 pixels and rows up to 63 even while the buffer is 8 x 4
        // and has no passes.
        while (!done.load())
            for (int channel : {-2, -1, 0, 1})
                for (int y = 0; y < 64; y += 7)
                    fb.readPixels(Pixel(0, y), 96, channel, true, false, row.data(), alpha.data());
    });
    for (int i = 0; i < 300; ++i) {
        if (i % 2 == 0) {
            setUp(fb, small);
        } else {
            setUp(fb, big, kPasses, 2);
            // An alpha other than 1 makes the buffer store alpha cells, so the following set-up
            // has those to replace too.
            fb.addSample(Vector2(40.5f, 30.5f), Rgb(1.0f, 1.0f, 1.0f), 0.5f, nullptr);
        }
    }
    done = true;
    reader.join();

    // Every pixel of the small image lit: a read past its edge would find a lit cell.
    setUp(fb, small);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) fb.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    struct Case {
        Pixel start;
        // lit counts the leading pixels of the read that must be white; the rest must come back
        // black with alpha 0.
        int count, channel, lit;
    };
    // In turn: a row running over the right edge, where pixels 6 and 7 are lit and 8 and 9 are
    // not; a row above the last one; a start left of the image, which blacks out the whole read,
    // even pixel 0; a pass that does not exist; and a full row of alpha as colour.
    for (const Case& c : {Case{Pixel(6, 1), 4, -1, 2}, Case{Pixel(0, 4), 2, -1, 0}, Case{Pixel(-1, 0), 2, -1, 0},
                          Case{Pixel(0, 0), 2, 0, 0}, Case{Pixel(0, 3), 8, -2, 8}}) {
        SCOPED_TRACE(testing::Message() << c.start.x << "," << c.start.y << " channel " << c.channel);
        Rgb out[8];
        float alphaOut[8];
        // Filled with 7 so that an alpha the read leaves unwritten shows up as an error.
        std::fill(std::begin(alphaOut), std::end(alphaOut), 7.0f);
        fb.readPixels(c.start, c.count, c.channel, false, false, out, alphaOut);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_NEAR(out[i].r, i < c.lit ? 1.0f : 0.0f, 1e-5f) << i;
            EXPECT_NEAR(alphaOut[i], i < c.lit ? 1.0f : 0.0f, 1e-5f) << i;
        }
    }
}

TEST_F(FrameBufferTest, LightSplatOnlyForLightTracingRenders) {
    FrameBuffer fb;
    SettingsStore s = settings(2, 2, 1);
    s.set(SettingId::RENDERER, 1);
    setUp(fb, s);
    ASSERT_TRUE(fb.hasLightSplat());
    // The splat image is indexed by x * height + y, so entry 2 belongs to pixel (1, 0), the one
    // read below.
    fb.lightSplat()[1 * 2 + 0] = Rgb(1.0f, 2.0f, 3.0f);
    fb.setLightSplatScale(0.5f);
    fb.addSample(Vector2(1.5f, 0.5f), Rgb(0.25f, 0.25f, 0.25f), 1.0f, nullptr);
    // The scaled splat is added to the mean of the samples: 0.25 + 0.5 * 1 = 0.75 in red and 0.25
    // + 0.5 * 3 = 1.75 in blue.
    Rgb out = read(fb, 1, 0, -1, false);
    EXPECT_NEAR(out.r, 0.75f, 1e-6f);
    EXPECT_NEAR(out.b, 1.75f, 1e-6f);
    s.set(SettingId::RENDERER, 0);
    // The size is unchanged, so the samples survive while the splat goes, leaving 0.25.
    fb.setup(s, nullptr, 0);
    EXPECT_FALSE(fb.hasLightSplat());
    EXPECT_NEAR(read(fb, 1, 0, -1, false).r, 0.25f, 1e-6f);
}

TEST_F(FrameBufferTest, DrSlaveReadsBlack) {
    FrameBuffer fb(true);
    setUp(fb, settings(2, 2, 1));
    fb.addSample(Vector2(0.5f, 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    // Starts at 1 so that the expected 0 has to be written by the read.
    float alpha = 1.0f;
    EXPECT_EQ(read(fb, 0, 0, -1, false, &alpha).r, 0.0f);
    EXPECT_EQ(alpha, 0.0f);
}

TEST_F(FrameBufferTest, ReadPixelsMapsCellsBeforeAveraging) {
    FrameBuffer fb;
    setUp(fb, settings(1, 1, 2));  // default mapping: v^(1/2.2)
    // The two samples land in different cells of the single pixel. Red maps to about 0.23 and
    // 0.82, with mean 0.52; averaging first would give 0.34, mapped to about 0.61. The two cells
    // without samples must not darken the result.
    fb.addSample(Vector2(0.25f, 0.25f), Rgb(0.04f, 0.5f, 1.0f), 1.0f, nullptr);
    fb.addSample(Vector2(0.75f, 0.75f), Rgb(0.64f, 0.5f, 0.0f), 1.0f, nullptr);
    Rgb out = read(fb, 0, 0, -1, true);
    auto g = [](float v) { return std::pow(v, 1.0f / 2.2f); };
    EXPECT_NEAR(out.r, 0.5f * (g(0.04f) + g(0.64f)), 1e-3f);
    EXPECT_NEAR(out.g, g(0.5f), 1e-3f);
    EXPECT_NEAR(out.b, 0.5f, 1e-3f);
}

} // namespace
