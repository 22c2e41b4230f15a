#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "components/renderers/BucketRenderer.h"
#include "components/renderers/NoiseMap.h"
#include "components/renderers/ProgressiveRenderer.h"

namespace Nuvela::Testing {
namespace {

// Makes pixel (x, y) display bright while its neighbours stay black.
void brighten(FrameBuffer& fb, int x, int y) {
    for (int i = 0; i < 1000; ++i) fb.addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
}

void expectSamples(const EngineFixture& f, const RenderRegion& region, int inside) {
    for (int x = 0; x < f.width; ++x)
        for (int y = 0; y < f.height; ++y) {
            const bool in = x >= region.x0 && x < region.x1 && y >= region.y0 && y < region.y1;
            EXPECT_EQ(f.camera->samples(x, y), in ? inside : 0) << "pixel " << x << "," << y;
        }
}

// After brighten(fb, 0, 0): `marked` samples on that pixel and its right and lower neighbours,
// `others` on every other pixel.
void expectCornerMarked(const EngineFixture& f, int marked, int others) {
    for (int x = 0; x < f.width; ++x)
        for (int y = 0; y < f.height; ++y) {
            const bool near = (x == 0 && y == 0) || (x == 1 && y == 0) || (x == 0 && y == 1);
            EXPECT_EQ(f.camera->samples(x, y), near ? marked : others) << "pixel " << x << "," << y;
        }
}

// maxPasses N gives every pixel exactly N samples, counts N passes and logs the first caption.
TEST(ProgressiveRenderer, PassLimitGivesExactSampleCounts) {
    for (int passes : {1, 5}) {
        EngineFixture f(6, 4, 3);
        f.set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        RenderSession& s = f.start();
        ProgressiveRenderer engine(s);
        engine.render(RenderRegion{0, 0, 6, 4});
        expectSamples(f, RenderRegion{0, 0, 6, 4}, passes);
        EXPECT_EQ(f.counterSum(STATS_SAMPLES), static_cast<std::uint64_t>(24 * passes));
        EXPECT_EQ(f.counterSum(STATS_PASSES), static_cast<std::uint64_t>(passes));
        ASSERT_FALSE(f.logger.lines.empty());
        EXPECT_EQ(f.logger.lines[0], std::make_pair(std::string("Rendering initial pass"), 1057));
        if (passes == 1) {
            EXPECT_EQ(f.logger.lines.size(), 1u);
        }
        ASSERT_FALSE(f.logger.progressValues.empty());
        EXPECT_EQ(f.logger.progressValues[0], 0.0f);
    }
}

// Thread 0 reports, at most once a second, the part of the current pass done (index / n of the
// range it takes next) and the caption of the pass under way, also under a pass limit. One
// worker over 1500 pixels and two passes; the camera holds it 1.1 s inside its second range of
// 1000, so that the third range, from item 2000 (index 500 of the second pass), reports.
TEST(ProgressiveRenderer, ProgressIsThePartOfThePassDone) {
    EngineFixture f(50, 30, 1);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    f.set(SettingId::NUM_THREADS, 1);
    RenderSession& s = f.start();
    f.camera->pauseAt = 1200;
    f.camera->pauseMs = 1100;
    ProgressiveRenderer engine(s);
    engine.render(RenderRegion{0, 0, 50, 30});
    EXPECT_EQ(f.logger.progressValues, (std::vector<float>{0.0f, 500.0f / 1500.0f}));
    EXPECT_EQ(f.logger.lines, (std::vector<std::pair<std::string, int>>{{"Rendering initial pass", 1057}, {"Rendering 2nd pass", 1057}}));
}

// A sub-region is sampled alone.
TEST(ProgressiveRenderer, RegionOnly) {
    EngineFixture f(7, 5);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    RenderSession& s = f.start();
    ProgressiveRenderer engine(s);
    const RenderRegion region{2, 1, 6, 4};
    engine.render(region);
    expectSamples(f, region, 2);
}

// Every pixel gets one sample per pass, none on two threads at once and none lost or doubled:
// a region offset in the image, of sides that are not powers of two and with more pixels than
// the engine has entry locks; more workers than pixels.
TEST(ProgressiveRenderer, EveryPixelSampledOncePerPass) {
    struct Case {
        const char* name;
        int width, height, threads, passes;
        RenderRegion region;
    };
    const Case cases[] = {
        {"large odd region", 616, 433, 4, 2, RenderRegion{3, 2, 616, 432}},
        {"tiny image, many threads", 4, 4, 8, 200, RenderRegion{0, 0, 4, 4}},
    };
    for (const Case& c : cases) {
        EngineFixture f(c.width, c.height, c.threads);
        f.set(SettingId::PROGRESSIVE_MAX_PASSES, c.passes);
        f.set(SettingId::NUM_THREADS, c.threads);
        RenderSession& s = f.start();
        ProgressiveRenderer engine(s);
        engine.render(c.region);
        expectSamples(f, c.region, c.passes);
        EXPECT_EQ(f.camera->outside(), 0) << c.name;
        EXPECT_EQ(f.random->overlaps(), 0) << c.name;
        EXPECT_EQ(f.counterSum(STATS_PASSES), static_cast<std::uint64_t>(c.passes)) << c.name;
    }
    // The large case has more pixels than the engine keeps entry locks for.
    EXPECT_GT(cases[0].region.width() * cases[0].region.height(), 1 << 18);
}

// Adaptivity 2.5 every pass: after the first pass the pixels next to a bright one get
// int(2.5) + 1 = 3 samples per visit, the others 1.
TEST(ProgressiveRenderer, AdaptiveExtraSamples) {
    EngineFixture f(4, 3);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 3);
    f.set(SettingId::PROGRESSIVE_ADAPTIVITY, 2.5f);
    f.set(SettingId::PROGRESSIVE_RECALCULATE_EVERY, 1);
    RenderSession& s = f.start();
    brighten(f.frameBuffer, 0, 0);
    ProgressiveRenderer engine(s);
    engine.render(RenderRegion{0, 0, 4, 3});
    expectCornerMarked(f, 7, 3);
    EXPECT_EQ(f.counterSum(STATS_PASSES), 3u);
}

// The neighbour test of both adaptive engines. Two neighbours are compared against half their
// summed brightness, but never against less than 0.15: small absolute differences in the dark
// are noise the eye does not see, and are left unmarked.
TEST(NoiseMap, DarkNeighboursAreComparedAgainstAFloor) {
    struct Case {
        float p, q;  // displayed values of the two pixels (colour mapping linear)
        bool marked; // at threshold 1
    };
    const Case cases[] = {
        {0.1f, 0.0f, false}, // 0.1 / 0.15: below the threshold although 0.1 / 0.05 is not
        {0.2f, 0.0f, true},  // 0.2 / 0.15
        {0.9f, 0.2f, true},  // 0.7 / 0.55
        {0.9f, 0.5f, false}, // 0.4 / 0.7
    };
    for (const Case& k : cases) {
        EngineFixture f(2, 1);
        f.set(SettingId::COLOR_MAPPING_GAMMA, 1.0f);
        f.frameBuffer.setup(*f.settings, nullptr, 0);
        f.frameBuffer.addSample(Vector2(0.5f, 0.5f), Rgb(k.p, k.p, k.p), 1.0f, nullptr);
        f.frameBuffer.addSample(Vector2(1.5f, 0.5f), Rgb(k.q, k.q, k.q), 1.0f, nullptr);
        Rgb snapshot[2];
        std::uint8_t marks[2] = {7, 7};
        markNoisyPixels(f.frameBuffer, RenderRegion{0, 0, 2, 1}, 1.0f, snapshot, marks);
        ASSERT_NEAR(snapshot[0].g, k.p, 0.02f) << "the mapping is not linear";
        ASSERT_NEAR(snapshot[1].g, k.q, 0.02f) << "the mapping is not linear";
        EXPECT_EQ(marks[0], k.marked ? 1 : 0) << k.p << " against " << k.q;
        EXPECT_EQ(marks[1], k.marked ? 1 : 0) << k.p << " against " << k.q;
    }
}

// A stop request ends an unlimited render within the samples already in flight; a stop set
// before the render samples nothing.
TEST(ProgressiveRenderer, StopRequest) {
    for (bool adaptive : {false, true}) {
        EngineFixture f(8, 8, 2);
        f.set(SettingId::PROGRESSIVE_MAX_PASSES, 0);
        if (adaptive) {
            f.set(SettingId::PROGRESSIVE_ADAPTIVITY, 1.0f);
            f.set(SettingId::PROGRESSIVE_RECALCULATE_EVERY, 2);
        }
        RenderSession& s = f.start();
        f.camera->stopFlag = &s.stop;
        f.camera->stopAfter = 500;
        ProgressiveRenderer engine(s);
        engine.render(RenderRegion{0, 0, 8, 8});
        EXPECT_GE(f.counterSum(STATS_SAMPLES), 500u);
        EXPECT_LE(f.counterSum(STATS_SAMPLES), 500u + 2u * 3u);
    }
    EngineFixture f(8, 8, 2);
    RenderSession& s = f.start();
    s.stop = true;
    ProgressiveRenderer engine(s);
    engine.render(RenderRegion{0, 0, 8, 8});
    EXPECT_EQ(f.counterSum(STATS_SAMPLES), 0u);
}

// One step: every region pixel gets initialSamples, buckets of the last column and row are
// narrower, nothing outside the region is sampled.
TEST(BucketRenderer, SingleStepSamplesEveryPixel) {
    EngineFixture f(9, 7, 3);
    f.set(SettingId::IMAGE_BUCKET_SIZE, 3);
    f.set(SettingId::BUCKETS_INITIAL_SAMPLES, 2);
    f.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 1);
    RenderSession& s = f.start();
    BucketRenderer engine(s);
    const RenderRegion region{1, 1, 8, 6};
    engine.render(region);
    expectSamples(f, region, 2);
    EXPECT_EQ(f.counterSum(STATS_SAMPLES), 70u);
    EXPECT_EQ(f.counterSum(STATS_PASSES), 1u);
    ASSERT_EQ(f.logger.lines.size(), 1u);
    EXPECT_EQ(f.logger.lines[0], std::make_pair(std::string("Rendering initial pass"), 1057));

    // A region smaller than one bucket is one bucket.
    EngineFixture small(4, 4);
    small.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 1);
    RenderSession& t = small.start();
    BucketRenderer one(t);
    one.render(RenderRegion{0, 0, 4, 4});
    expectSamples(small, RenderRegion{0, 0, 4, 4}, 1);

    // A time limit does not make the bucket engine take more samples: it says what bounds them.
    EngineFixture limited(4, 4);
    limited.set(SettingId::BUCKETS_INITIAL_SAMPLES, 3);
    limited.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 1);
    limited.set(SettingId::PROGRESSIVE_TIME_LIMIT, 60000);
    BucketRenderer bounded(limited.start());
    bounded.render(RenderRegion{0, 0, 4, 4});
    expectSamples(limited, RenderRegion{0, 0, 4, 4}, 3);
    bool said = false;
    for (const auto& [text, kind] : limited.logger.lines) said |= text.find("at most 3 samples per pixel") != std::string::npos;
    EXPECT_TRUE(said);
}

// Three steps with initialSamples 1: pixels marked by the neighbour test get 4 more samples in
// step 1 and 9 more in step 2; unmarked pixels only their first sample.
TEST(BucketRenderer, AdaptiveSteps) {
    EngineFixture f(6, 5, 2);
    f.set(SettingId::IMAGE_BUCKET_SIZE, 4);
    f.set(SettingId::BUCKETS_INITIAL_SAMPLES, 1);
    f.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 3);
    RenderSession& s = f.start();
    brighten(f.frameBuffer, 0, 0);
    BucketRenderer engine(s);
    EXPECT_FALSE(engine.needsPrecomputation());
    engine.render(RenderRegion{0, 0, 6, 5});
    expectCornerMarked(f, 14, 1);
    EXPECT_EQ(f.counterSum(STATS_PASSES), 3u);
    ASSERT_EQ(f.logger.lines.size(), 3u);
    EXPECT_EQ(f.logger.lines[1].first, "Rendering 2nd pass");
    EXPECT_EQ(f.logger.lines[2].first, "Rendering 3rd pass");

    // A region one pixel wide is marked by vertical neighbours alone.
    EngineFixture column(3, 5);
    column.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 2);
    RenderSession& c = column.start();
    brighten(column.frameBuffer, 1, 2);
    brighten(column.frameBuffer, 0, 0);
    BucketRenderer narrow(c);
    narrow.render(RenderRegion{1, 0, 2, 5});
    const int expected[5] = {1, 5, 5, 5, 1};
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(column.camera->samples(1, y), expected[y]) << "row " << y;
        EXPECT_EQ(column.camera->samples(0, y), 0);
    }
}

// Fewer buckets than workers: the idle workers take pixel columns of the buckets in progress;
// every pixel still gets its samples once, from one thread at a time, in every step.
TEST(BucketRenderer, FewBucketsManyThreads) {
    for (int steps : {1, 2}) {
        EngineFixture f(37, 12, 8);
        f.set(SettingId::NUM_THREADS, 8);
        f.set(SettingId::IMAGE_BUCKET_SIZE, 16);
        f.set(SettingId::BUCKETS_INITIAL_SAMPLES, 3);
        f.set(SettingId::BUCKETS_ADAPTIVE_STEPS, steps);
        RenderSession& s = f.start();
        if (steps == 2) brighten(f.frameBuffer, 0, 0);
        BucketRenderer engine(s);
        engine.render(RenderRegion{0, 0, 37, 12});
        EXPECT_EQ(f.random->overlaps(), 0);
        if (steps == 1) expectSamples(f, RenderRegion{0, 0, 37, 12}, 3);
        else expectCornerMarked(f, 3 + 12, 3);
        EXPECT_EQ(f.counterSum(STATS_PASSES), static_cast<std::uint64_t>(steps));
    }
}

// A stop request leaves the bucket at the next pixel and the step unfinished.
TEST(BucketRenderer, StopRequest) {
    EngineFixture f(16, 16, 2);
    f.set(SettingId::IMAGE_BUCKET_SIZE, 4);
    f.set(SettingId::BUCKETS_ADAPTIVE_STEPS, 2);
    RenderSession& s = f.start();
    f.camera->stopFlag = &s.stop;
    f.camera->stopAfter = 10;
    BucketRenderer engine(s);
    engine.render(RenderRegion{0, 0, 16, 16});
    EXPECT_GE(f.counterSum(STATS_SAMPLES), 10u);
    EXPECT_LE(f.counterSum(STATS_SAMPLES), 12u);
    EXPECT_EQ(f.counterSum(STATS_PASSES), 0u);
}

} // namespace
} // namespace Nuvela::Testing
