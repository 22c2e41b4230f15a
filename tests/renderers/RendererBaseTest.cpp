#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "common/MapSettings.h"
#include "components/renderers/HilbertBucketOrder.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {
namespace {

TEST(PassCaption, OrdinalSuffixes) {
    const std::pair<int, const char*> cases[] = {
        {0, "Rendering initial pass"}, {1, "Rendering 2nd pass"},    {2, "Rendering 3rd pass"},
        {3, "Rendering 4th pass"},     {10, "Rendering 11th pass"},  {11, "Rendering 12th pass"},
        {12, "Rendering 13th pass"},   {20, "Rendering 21st pass"},  {21, "Rendering 22nd pass"},
        {22, "Rendering 23rd pass"},   {100, "Rendering 101st pass"}, {110, "Rendering 111th pass"},
        {111, "Rendering 112th pass"}, {112, "Rendering 113th pass"}, {1000, "Rendering 1001st pass"},
    };
    for (const auto& [n, caption] : cases) EXPECT_EQ(passCaption(n).toNarrow(), caption) << "n = " << n;
}

TEST(RenderRegion, FromSettingsWithZeroEndMeaningFullSize) {
    PropertyDescriptor::registerBuiltins(false);
    {
        struct Case {
            int startX, startY, endX, endY;
            RenderRegion expected;
        } cases[] = {
            {0, 0, 0, 0, {0, 0, 64, 48}},
            {3, 5, 0, 0, {3, 5, 64, 48}},
            {3, 5, 20, 0, {3, 5, 20, 48}},
            {0, 2, 0, 10, {0, 2, 64, 10}},
        };
        for (const Case& c : cases) {
            SettingsStore s;
            s.set(SettingId::IMAGE_WIDTH, 64);
            s.set(SettingId::IMAGE_HEIGHT, 48);
            s.set(SettingId::IMAGE_REGION_START_X, c.startX);
            s.set(SettingId::IMAGE_REGION_START_Y, c.startY);
            s.set(SettingId::IMAGE_REGION_END_X, c.endX);
            s.set(SettingId::IMAGE_REGION_END_Y, c.endY);
            const RenderRegion r = renderRegionOf(s);
            EXPECT_EQ(r.x0, c.expected.x0);
            EXPECT_EQ(r.y0, c.expected.y0);
            EXPECT_EQ(r.x1, c.expected.x1);
            EXPECT_EQ(r.y1, c.expected.y1);
        }
    }
    PropertyDescriptor::clearRegistry();
}

// The run limits an engine reads once: 0 means no pass or time limit; the pool deadline is the
// rest of the time limit and never 0 (no deadline) while a limit is set.
TEST(RunBudget, LimitsFromTheSettings) {
    constexpr std::int64_t NONE = RunBudget::UNLIMITED;
    constexpr std::int64_t START = 5000;
    struct Case {
        int maxPasses, timeLimit;
        std::int64_t passLimit, items, deadline;
        std::int64_t now;
        bool expired;
        std::uint32_t poolMs;
    } cases[] = {
        {0, 0, NONE, NONE, NONE, NONE - 1, false, 0},
        {3, 0, 3, 3 * 1000, NONE, START + 100000, false, 0},
        {9999, 0, 9999, 9999LL * 1000, NONE, START, false, 0},
        {0, 1000, NONE, NONE, START + 1000, START + 500, false, 500},
        {0, 1000, NONE, NONE, START + 1000, START + 1000, false, 1},
        {0, 1000, NONE, NONE, START + 1000, START + 1001, true, 1},
        {2, 864000000, 2, 2000, START + 864000000, START, false, 864000000u},
    };
    for (const Case& c : cases) {
        MapSettings settings;
        settings.set(SettingId::PROGRESSIVE_MAX_PASSES, c.maxPasses);
        settings.set(SettingId::PROGRESSIVE_TIME_LIMIT, c.timeLimit);
        settings.set(SettingId::NUM_THREADS, 3);
        settings.set(SettingId::LOW_THREAD_PRIORITY, false);
        const RunBudget b = RunBudget::fromSettings(settings, START);
        const std::string at = "maxPasses " + std::to_string(c.maxPasses) + ", timeLimit " + std::to_string(c.timeLimit);
        EXPECT_EQ(b.numThreads, 3) << at;
        EXPECT_FALSE(b.lowPriority) << at;
        EXPECT_EQ(b.passLimit(), c.passLimit) << at;
        EXPECT_EQ(b.items(1000), c.items) << at;
        EXPECT_EQ(b.deadlineMs(), c.deadline) << at;
        EXPECT_EQ(b.expired(c.now), c.expired) << at;
        EXPECT_EQ(b.poolMs(c.now), c.poolMs) << at;
    }
}

std::vector<std::pair<int, int>> walk(int w, int h) {
    HilbertBucketOrder order;
    order.reset(w, h);
    std::vector<std::pair<int, int>> cells;
    while (!order.isDone() && static_cast<int>(cells.size()) < 4 * w * h + 4) {
        int c, r;
        order.next(c, r);
        cells.emplace_back(c, r);
    }
    return cells;
}

TEST(HilbertBucketOrder, KnownOrders) {
    using Cells = std::vector<std::pair<int, int>>;
    EXPECT_EQ(walk(2, 2), (Cells{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    const Cells four = walk(4, 4);
    ASSERT_EQ(four.size(), 16u);
    const Cells start{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}, {2, 2}};
    EXPECT_EQ(Cells(four.begin(), four.begin() + 9), start);
    EXPECT_EQ(walk(1, 1), (Cells{{0, 0}}));
}

// Every cell of a grid is visited exactly once, neighbouring cells of the walk touch when the
// grid is a power-of-two square, and a reset starts over.
TEST(HilbertBucketOrder, CoversEveryCellOnce) {
    const std::pair<int, int> grids[] = {{20, 15}, {3, 1}, {1, 3}, {5, 9}, {8, 8}, {1, 1}, {33, 2}};
    for (auto [w, h] : grids) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const auto cells = walk(w, h);
        ASSERT_EQ(cells.size(), static_cast<std::size_t>(w * h));
        EXPECT_EQ(cells.front(), std::make_pair(0, 0));
        std::set<std::pair<int, int>> seen(cells.begin(), cells.end());
        EXPECT_EQ(seen.size(), cells.size());
        for (auto [c, r] : cells) {
            EXPECT_TRUE(c >= 0 && c < w && r >= 0 && r < h);
        }
        if (w == h && (w & (w - 1)) == 0) {
            for (std::size_t i = 1; i < cells.size(); ++i) {
                const int step = std::abs(cells[i].first - cells[i - 1].first) + std::abs(cells[i].second - cells[i - 1].second);
                EXPECT_EQ(step, 1);
            }
        }
    }
    HilbertBucketOrder order;
    order.reset(4, 4);
    int c, r;
    for (int i = 0; i < 5; ++i) order.next(c, r);
    order.reset(2, 2);
    order.next(c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 0));
    order.next(c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(0, 1));
}

// Film positions: the pixel centre with doAa off; with doAa on a jitter beyond 0.999 is clamped
// so that no sample reaches the next pixel.
TEST(CameraSample, FilmPositions) {
    struct Case {
        bool doAa;
        float random;
        float expectedOffset;
    } cases[] = {{false, 0.3f, 0.5f}, {true, 0.9999f, 0.999f}, {true, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "doAa " << c.doAa << " random " << c.random);
        EngineFixture f(5, 3, 2, c.random);
        f.set(SettingId::DO_AA, c.doAa);
        f.set(SettingId::PROGRESSIVE_MAX_PASSES, 2);
        RenderSession& s = f.start();
        f.camera->recording = true;
        ProgressiveRenderer engine(s);
        engine.render(RenderRegion{0, 0, 5, 3});
        const auto films = f.camera->films();
        ASSERT_EQ(films.size(), 30u);
        std::set<std::pair<int, int>> pixels;
        for (const Vector2& p : films) {
            const float fx = std::floor(p.x), fy = std::floor(p.y);
            EXPECT_NEAR(p.x - fx, c.expectedOffset, 1e-5f);
            EXPECT_NEAR(p.y - fy, c.expectedOffset, 1e-5f);
            pixels.insert({static_cast<int>(fx), static_cast<int>(fy)});
        }
        EXPECT_EQ(pixels.size(), 15u);
        EXPECT_EQ(f.camera->outside(), 0);
    }
}

// A rectangle of material m over [x0, x1) x [0, h) in the plane z = 0, facing the camera.
void addRect(Scene& scene, float x0, float x1, float h, Abstract::Material* m) {
    auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    addTriangle(*g, Pos(x0, 0, 0, 1), Pos(x1, 0, 0, 1), Pos(x1, h, 0, 1), 0);
    addTriangle(*g, Pos(x0, 0, 0, 1), Pos(x1, h, 0, 1), Pos(x0, h, 0, 1), 0);
    auto* inst = static_cast<SceneInstance*>(g->createInstance(staticTransform(), 0, nullptr));
    inst->addMaterial(materialRecord(m));
}

// Expects a black beauty at pixel (x, y) and answers its alpha.
float blackBeautyAlpha(const EngineFixture& f, int x, int y) {
    float alpha = -1.0f;
    const Rgb beauty = f.read(x, y, -1, &alpha);
    EXPECT_EQ(beauty.r, 0.0f);
    EXPECT_EQ(beauty.g, 0.0f);
    EXPECT_EQ(beauty.b, 0.0f);
    return alpha;
}

// Geometry-only samples (doShading off): black beauty with alpha 1 everywhere; the passes see
// the opaque surface as a hit, and the fully transparent one and the empty area as misses.
TEST(CameraSample, GeometryOnlySamplesAndTransparentHits) {
    EngineFixture f(9, 2);
    // The scene owns its materials.
    addRect(f.scene, 0.0f, 3.0f, 2.0f, new TestMaterial(Rgb::WHITE, true));
    addRect(f.scene, 3.0f, 6.0f, 2.0f, new TestMaterial(Rgb::BLACK, true));
    f.set(SettingId::DO_AA, false);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 3);
    HitPass pass;
    RenderSession& s = f.start({&pass});
    ASSERT_EQ(s.passes.size(), 1);
    ProgressiveRenderer engine(s);
    EXPECT_FALSE(engine.needsPrecomputation());
    engine.render(RenderRegion{0, 0, 9, 2});
    for (int x = 0; x < 9; ++x)
        for (int y = 0; y < 2; ++y) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_NEAR(blackBeautyAlpha(f, x, y), 1.0f, 1e-5f);
            const Rgb value = f.read(x, y, 0);
            EXPECT_NEAR(value.r, x < 3 ? 1.0f : 0.0f, 1e-5f);
            EXPECT_NEAR(value.g, x < 3 ? 0.0f : 1.0f, 1e-5f);
        }
    // One ray per sample, counted by the geometry core; one sample counted per camera ray.
    EXPECT_EQ(f.counterSum(STATS_SAMPLES), 54u);
    EXPECT_EQ(f.counterSum(STATS_TOTAL_RAYS), 54u);
}

// Shaded samples with a camera weight of zero: black beauty, but the alpha of what the ray saw
// (the transparency is not scaled by the weight): 1 on the opaque surface, 0 on a miss.
TEST(CameraSample, ZeroCameraWeightKeepsAlpha) {
    EngineFixture f(6, 2);
    addRect(f.scene, 0.0f, 3.0f, 2.0f, new TestMaterial(Rgb::WHITE, true));
    f.set(SettingId::DO_SHADING, true);
    f.set(SettingId::DO_AA, false);
    f.set(SettingId::PROGRESSIVE_MAX_PASSES, 2);
    f.camera->weight = WideRGB::BLACK;
    HitPass pass;
    RenderSession& s = f.start({&pass});
    f.initShading();
    ProgressiveRenderer engine(s);
    EXPECT_TRUE(engine.needsPrecomputation());
    engine.render(RenderRegion{0, 0, 6, 2});
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_NEAR(blackBeautyAlpha(f, x, y), x < 3 ? 1.0f : 0.0f, 1e-5f);
            EXPECT_NEAR(f.read(x, y, 0).r, x < 3 ? 1.0f : 0.0f, 1e-5f);
        }
    EXPECT_EQ(f.counterSum(STATS_SAMPLES), 24u);
}

} // namespace
} // namespace Nuvela::Testing
