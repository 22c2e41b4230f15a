/*
 * Checks how a keyed value is blended over a time from 0 to 1, and how the array that holds the
 * keys copies and resizes. The value tests fill the keys directly and then call evaluate;
 * locateKey is also checked alone, for the key pair and the fraction it picks. A value without
 * keys has to return its constant at each tested time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "scene/AnimatedValue.h"

namespace Nuvela {
namespace {

AnimatedValue<Pos> keyed(const std::vector<Pos>& keys) {
    AnimatedValue<Pos> v;
    v.keys.resize(static_cast<int>(keys.size()));
    int i = 0;
    for (const Pos& k : keys) v.keys[i++] = k;
    return v;
}

void expectPos(const Pos& expected, const Pos& actual, float t) {
    EXPECT_FLOAT_EQ(expected.x, actual.x) << "t = " << t;
    EXPECT_FLOAT_EQ(expected.y, actual.y) << "t = " << t;
    EXPECT_FLOAT_EQ(expected.z, actual.z) << "t = " << t;
}

TEST(AnimatedValue, BlendsNeighbouringKeys) {
    const Pos a(1, 2, 3), b(5, -2, 7), c(-3, 4, 11);
    struct Case {
        std::vector<Pos> keys;
        float t;
        Pos expected;
    };
    // Keys are spread evenly over the interval: with three keys b sits at 0.5, so t = 0.25 is half
    // way from a to b and t = 0.75 half way from b to c. A single key holds for the whole
    // interval.
    const Case cases[] = {
        {{a, b}, 0.0f, a},
        {{a, b}, 0.5f, (a + b) * 0.5f},
        {{a, b}, 1.0f, b},
        {{a, b, c}, 0.0f, a},
        {{a, b, c}, 0.25f, (a + b) * 0.5f},
        {{a, b, c}, 0.5f, b},
        {{a, b, c}, 0.75f, (b + c) * 0.5f},
        {{a, b, c}, 1.0f, c},
        {{a}, 0.0f, a},
        {{a}, 0.7f, a},
        {{a}, 1.0f, a},
    };
    for (const Case& k : cases) expectPos(k.expected, keyed(k.keys).evaluate(k.t), k.t);
}

TEST(AnimatedValue, LastKeyIsExactAtShutterEnd) {
    // t = 1 must blend the last pair with fraction 1, never read a key past the end.
    for (int n = 2; n <= 9; ++n) {
        KeyBlend kb = locateKey(n, 1.0f);
        // With n keys there are n - 1 pairs. For n = 9 the last pair is keys 7 and 8, so the index
        // is 7; an index of 8 would make the blend read key 9.
        EXPECT_EQ(n - 2, kb.index);
        EXPECT_EQ(1.0f, kb.fraction);
        AnimatedValue<float> v;
        v.keys.resize(n);
        for (int i = 0; i < n; ++i) v.keys[i] = 0.1f * static_cast<float>(i * i) + 0.3f;
        // Exact comparison: a blend with fraction 1 must give the last key without a rounding
        // error.
        EXPECT_EQ(v.keys[n - 1], v.evaluate(1.0f)) << n << " keys";
        EXPECT_EQ(v.keys[0], v.evaluate(0.0f)) << n << " keys";
    }
}

TEST(AnimatedValue, ConstantWithoutKeys) {
    AnimatedValue<float> v(4.5f);
    EXPECT_FALSE(v.hasKeys());
    for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(4.5f, v.evaluate(t));
}

TEST(AnimatedValue, TransformsBlendElementByElement) {
    AnimatedValue<AffineTm> v;
    v.keys.resize(2);
    v.keys[0] = AffineTm::IDENTITY;
    v.keys[1] = AffineTm(0, -2, 0, 10, 2, 0, 0, -4, 0, 0, 4, 6);
    AffineTm mid = v.evaluate(0.5f);
    // Each element is the mean of the two keys, for example (1 + 0) / 2 = 0.5, (0 + 10) / 2 = 5
    // and (1 + 4) / 2 = 2.5.
    const AffineTm expected(0.5f, -1, 0, 5, 1, 0.5f, 0, -2, 0, 0, 2.5f, 3);
    EXPECT_EQ(expected, mid);
    EXPECT_EQ(v.keys[1], v.evaluate(1.0f));
}

TEST(FixedArray, CopiesAndResizesExactly) {
    FixedArray<int> a(3);
    for (int i = 0; i < 3; ++i) a[i] = i + 1;
    FixedArray<int> b(a);
    ASSERT_EQ(3, b.size());
    // The copy owns separate storage, so the write to b below must not reach a.
    EXPECT_NE(a.data(), b.data());
    b[0] = 9;
    EXPECT_EQ(1, a[0]);
    // Growing keeps the old elements in place; the two new ones are not checked, so nothing here
    // promises their value.
    b.resize(5);
    EXPECT_EQ(5, b.size());
    EXPECT_EQ(9, b[0]);
    EXPECT_EQ(3, b[2]);
    b.resize(2);
    EXPECT_EQ(2, b.size());
    EXPECT_EQ(2, b[1]);
    b.resize(0);
    EXPECT_EQ(nullptr, b.data());
    EXPECT_EQ(0, b.size());
    b = a;
    EXPECT_EQ(3, b.size());
    EXPECT_EQ(3, b[2]);
}

} // namespace
} // namespace Nuvela
