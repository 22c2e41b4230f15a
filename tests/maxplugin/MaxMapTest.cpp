/*
 * Scripted host textures return chosen answers, and the tests check what MaxMap makes of them:
 * scaled colours, alphas, mono values, bump vectors and a rasterised bitmap. The scripted map also
 * records whether the last lookup was filtered and which shade context class served it, so bridge
 * choice can be checked after a call. Later tests use a real checker texture from four threads and
 * query UvwContext directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "MaxHost.h"

#include "BridgeFixtures.h"
#include "maxApi/MaxMap.h"
#include "maxApi/MaxShadeContext.h"

namespace Nuvela {
namespace {

using bridgetest::ScriptedMap;
using bridgetest::ScriptedPoint;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class MapBridge : public ::testing::Test {
protected:
    // The fixture is rebuilt for each test, so changes to params or point do not leak into the
    // next one. Filtering starts switched on because the filtering test expects a plain map to
    // report it.
    void SetUp() override {
        params.devWidth = 64;
        params.devHeight = 64;
        params.textureFilter = 1;
    }
    RenderParams params;
    ScriptedPoint point;
    ScriptedMap texmap;
};

TEST_F(MapBridge, ColourAlphaRules) {
    struct Case {
        AColor answer;
        int flags;
        float multiplier, amount;
        Rgb colour;
        float alpha;
    };
    const Case cases[] = {
        {{0.2f, 0.4f, 0.6f, 0.3f}, 0, 2.f, 0.5f, {0.4f, 0.8f, 1.2f}, 0.15f},
        {{0.2f, 0.4f, 0.6f, 0.3f}, MaxMap::IGNORE_ALPHA, 1.f, 0.5f, {0.2f, 0.4f, 0.6f}, 0.5f},
        {{0.2f, 0.4f, 0.6f, 1.7f}, 0, 1.f, 0.5f, {0.2f, 0.4f, 0.6f}, 0.5f},
        {{0.2f, 0.4f, 0.6f, -1.f}, 0, 1.f, 1.f, {0.2f, 0.4f, 0.6f}, 0.f},
        // Non-finite colours show as multiplier x red at the full amount.
        {{kNaN, 0.4f, 0.6f, 0.3f}, 0, 3.f, 0.7f, {3.f, 0.f, 0.f}, 0.7f},
        {{0.2f, kInf, 0.6f, 0.3f}, MaxMap::IGNORE_ALPHA, 1.f, 0.25f, {1.f, 0.f, 0.f}, 0.25f},
    };
    for (const Case& c : cases) {
        texmap.color = [&](ShadeContext&) { return c.answer; };
        MaxMap map(&texmap, &params, c.flags, c.multiplier, c.amount);
        // Starts outside the range of expected alphas, so a call that leaves it unwritten fails
        // the check.
        float alpha = -1.f;
        const Rgb out = map.evalColor(point, nullptr, alpha);
        EXPECT_NEAR(out.r, c.colour.r, 1e-6f);
        EXPECT_NEAR(out.g, c.colour.g, 1e-6f);
        EXPECT_NEAR(out.b, c.colour.b, 1e-6f);
        EXPECT_NEAR(alpha, c.alpha, 1e-6f);
    }
}

// A finite mono answer is multiplied, 0.25 x 2 = 0.5, but a non-finite one becomes exactly 1,
// whatever the multiplier, even 0. Alpha is simply the amount.
TEST_F(MapBridge, MonoAndBumpResults) {
    struct MonoCase {
        float answer, multiplier, expected;
    };
    for (const MonoCase& c : {MonoCase {0.25f, 2.f, 0.5f}, MonoCase {kInf, 5.f, 1.f}, MonoCase {kNaN, 0.f, 1.f}}) {
        texmap.mono = [&](ShadeContext&) { return c.answer; };
        MaxMap map(&texmap, &params, 0, c.multiplier, 0.4f);
        float alpha = 0.f;
        EXPECT_FLOAT_EQ(map.evalMono(point, nullptr, alpha), c.expected);
        EXPECT_FLOAT_EQ(alpha, 0.4f);
    }
    MaxMap map(&texmap, &params, 0, 2.f, 1.f);
    texmap.bump = [](ShadeContext&) { return Point3(0.1f, 0.2f, 0.3f); };
    EXPECT_EQ(map.evalBump(point, nullptr), Dir(0.2f, 0.4f, 0.6f));
    // One bad component is enough to zero the whole vector; the finite x and z are not kept.
    texmap.bump = [](ShadeContext&) { return Point3(0.1f, kNaN, 0.3f); };
    EXPECT_EQ(map.evalBump(point, nullptr), Dir::ZERO);
}

TEST_F(MapBridge, FilteringAndBridgeChoice) {
    texmap.color = [](ShadeContext&) { return AColor(1.f, 1.f, 1.f, 1.f); };
    texmap.mono = [](ShadeContext&) { return 1.f; };
    float alpha;
    MaxMap unfiltered(&texmap, &params, MaxMap::UNFILTERED, 1.f, 1.f);
    unfiltered.evalColor(point, nullptr, alpha);
    EXPECT_FALSE(texmap.filtered);
    EXPECT_EQ(texmap.contextClass, MaxShadeContext::CLASS_ID);
    unfiltered.evalMono(point, nullptr, alpha);
    EXPECT_FALSE(texmap.filtered);
    // The preceding mono lookup left the recorded state false, so a true value here can only come
    // from the bump call.
    unfiltered.evalBump(point, nullptr);
    EXPECT_TRUE(texmap.filtered) << "bump ignores the unfiltered flag";

    MaxMap plain(&texmap, &params, 0, 1.f, 1.f);
    plain.evalColor(point, nullptr, alpha);
    EXPECT_TRUE(texmap.filtered);
    // The map was built before this change and is not rebuilt, so the setting has to be read
    // through the params pointer at evaluation time.
    params.textureFilter = 0;
    plain.evalColor(point, nullptr, alpha);
    EXPECT_FALSE(texmap.filtered);

    // A ray that hit nothing is answered by the background bridge.
    point.flags = IShadeContext::LOOKUP_CONTEXT;
    plain.evalColor(point, nullptr, alpha);
    EXPECT_EQ(texmap.contextClass, Class_ID(0, 0));
}

TEST_F(MapBridge, CachePassesThroughToTheHostMap) {
    EvalCache cache;
    texmap.color = [&](ShadeContext& sc) {
        AColor c;
        // The first evaluation misses and stores its colour; the second is answered here, so the
        // entry count stays at 1.
        if (sc.GetCache(&texmap, c)) return c;
        c = AColor(0.5f, 0.25f, 0.125f, 1.f);
        sc.PutCache(&texmap, c);
        return c;
    };
    MaxMap map(&texmap, &params, 0, 1.f, 1.f);
    float alpha;
    map.evalColor(point, &cache, alpha);
    EXPECT_EQ(cache.count, 1);
    const Rgb again = map.evalColor(point, &cache, alpha);
    EXPECT_EQ(cache.count, 1);
    EXPECT_FLOAT_EQ(again.g, 0.25f);
}

// The 3 x 3 bitmap must come back resized to 1024 x 1024, with one lookup per pixel taken at the
// pixel centre, starting from the top row where v is highest.
TEST_F(MapBridge, RenderToRasterisesMapSpace) {
    Point3 first(-1.f, -1.f, -1.f);
    // A plain counter without locking, so this test relies on renderTo calling the texture from
    // one thread at a time.
    int calls = 0;
    texmap.color = [&](ShadeContext& sc) {
        if (calls++ == 0) first = sc.UVW(0);
        const Point3 p = sc.UVW(5);
        // The lower-left quarter is broken; the upper-right one overflows once multiplied.
        if (p.x < 0.5f && p.y < 0.5f) return AColor(kNaN, 0.f, 0.f, 1.f);
        if (p.x > 0.5f && p.y > 0.5f) return AColor(3e38f, 0.f, 0.f, 1.f);
        // Doubled, this is exactly white; its zero alpha must not darken the bitmap.
        return AColor(0.5f, 0.5f, 0.5f, 0.f);
    };
    MaxMap map(&texmap, &params, 0, 2.f, 1.f);
    Bitmap<Rgb, 1> bitmap(3, 3);
    map.renderTo(bitmap);
    ASSERT_EQ(bitmap.getWidth(), 1024);
    ASSERT_EQ(bitmap.getHeight(), 1024);
    EXPECT_EQ(calls, 1024 * 1024);
    EXPECT_FLOAT_EQ(first.x, 0.5f / 1024.f);
    EXPECT_FLOAT_EQ(first.y, 1023.5f / 1024.f);
    // Centres never land on 0.5: the nearest are 511.5 / 1024 and 512.5 / 1024. Each quarter
    // therefore holds exactly 512 x 512 pixels, and exact float comparison is enough.
    int red = 0, white = 0;
    for (int i = 0; i < bitmap.getPixelCount(); ++i) {
        const Rgb& c = bitmap.data()[i];
        if (c.r == 1.f && c.g == 0.f && c.b == 0.f) ++red;
        if (c.r == 1.f && c.g == 1.f && c.b == 1.f) ++white;
    }
    // The colour is multiplied first, then tested: 2 x 3e38 is not finite, and red.
    EXPECT_EQ(red, 2 * 512 * 512);
    EXPECT_EQ(white, 1024 * 1024 - 2 * 512 * 512);
    // Entry (i, j) holds u = (i + 0.5) / 1024 and v = (1023 - j + 0.5) / 1024: the last rows of
    // the first columns are the broken quarter.
    EXPECT_EQ(bitmap(0, 1023).g, 0.f);
    EXPECT_EQ(bitmap(0, 0).g, 1.f);
}

// Worker threads evaluate one map at once, each with its own shading point and cache.
TEST_F(MapBridge, ConcurrentEvaluationAgreesWithSequential) {
    host::registerNativeClasses();
    Texmap* checker = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    ASSERT_NE(checker, nullptr);
    Interval valid = FOREVER;
    // A host texture has to be updated for a time before it is evaluated, and doing it here keeps
    // that change of state out of the worker threads.
    checker->Update(0, valid);
    MaxMap map(checker, &params, 0, 1.f, 1.f);
    // Returns the sample's own position for every channel, so each evaluation carries its
    // coordinates without shared state.
    struct UvPoint : ScriptedPoint {
        Pos getMapCoords(std::int32_t) const override { return position; }
    };
    constexpr int kSamples = 2000;
    auto evaluate = [&](int i) {
        UvPoint p;
        // 97 and 89 share no factor, so the pair repeats only after 8633 samples and all 2000
        // coordinates differ.
        p.position = Pos(float(i % 97) / 97.f, float(i % 89) / 89.f, 0.f);
        EvalCache cache;
        float alpha;
        return map.evalColor(p, &cache, alpha).r;
    };
    std::vector<float> expected(kSamples);
    for (int i = 0; i < kSamples; ++i) expected[size_t(i)] = evaluate(i);
    std::vector<float> got(kSamples);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // Worker t writes only indices t, t + 4, t + 8 and so on, so no two threads touch the
            // same element and no lock is needed.
            for (int i = t; i < kSamples; i += 4) got[size_t(i)] = evaluate(i);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(got, expected);
    // Guards against a constant texture, for which the comparison above would agree trivially.
    EXPECT_NE(*std::min_element(expected.begin(), expected.end()), *std::max_element(expected.begin(), expected.end()));
    checker->DeleteThis();
}

TEST(UvwContext, AnswersFromTheMapSpacePoint) {
    UvwContext sc;
    sc.uvw = Point3(0.f, 1.f, 0.f);
    const Point3 top = sc.V();
    EXPECT_NEAR(top.x, 0.f, 1e-6f);
    EXPECT_NEAR(top.y, 0.f, 1e-6f);
    EXPECT_NEAR(top.z, 1.f, 1e-6f);
    sc.uvw = Point3(0.f, 0.5f, 0.f);
    const Point3 side = sc.V();
    EXPECT_NEAR(side.x, 1.f, 1e-6f);
    EXPECT_NEAR(side.y, 0.f, 1e-6f);
    EXPECT_NEAR(side.z, 0.f, 1e-6f);
    sc.uvw = Point3(0.25f, 0.5f, 0.f);
    EXPECT_NEAR(sc.V().y, 1.f, 1e-6f);
    EXPECT_NEAR(sc.ReflectVector().y, -1.f, 1e-6f);

    sc.uvw = Point3(0.5f, 0.25f, 0.75f);
    EXPECT_EQ(sc.UVW(3), sc.uvw);
    // The camera sits one unit above the point along z: 0.75 + 1 = 1.75.
    EXPECT_EQ(sc.CamPos(), Point3(0.5f, 0.25f, 1.75f));
    // The expected pixels match a 640 x 480 screen: 0.5 x 640 = 320 and 0.25 x 480 = 120.
    EXPECT_EQ(sc.ScreenCoord().x, 320);
    EXPECT_EQ(sc.ScreenCoord().y, 120);
    EXPECT_EQ(sc.PointTo(Point3(1.f, 2.f, 3.f), RefFrame(9)), Point3(1.f, 2.f, 3.f));
    EXPECT_EQ(sc.GetIOR(), 1.f);
}

} // namespace
} // namespace Nuvela
