#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "HostTestSupport.h"
#include "KeyTrack.h"
#include "NativeGeom.h"

namespace {

using FloatTrack = host::KeyTrack<float>;
using InstantTrack = host::KeyTrack<float, false>;

float mixLinear(float a, float b, float u) { return a + (b - a) * u; }

template <class Track>
std::vector<TimeValue> keyTimes(const Track& track) {
    std::vector<TimeValue> times;
    for (const auto& k : track.keys()) times.push_back(k.t);
    return times;
}

TEST(KeyTracks, KeysStaySortedAndASecondKeyAtATimeReplacesTheFirst) {
    FloatTrack track;
    for (const auto& [t, v] : std::vector<std::pair<TimeValue, float>> {{30, 3.f}, {-10, 1.f}, {10, 9.f}, {20, 3.f}, {10, 2.f}, {40, 5.f}}) {
        track.set(t, v);
    }
    EXPECT_EQ(keyTimes(track), (std::vector<TimeValue> {-10, 10, 20, 30, 40}));
    Interval ignored = FOREVER;
    EXPECT_EQ(track.at(10, ignored, mixLinear), 2.f);

    // Keys from a file: taken when their times increase, refused (track unchanged) otherwise.
    for (const std::vector<FloatTrack::Key>& bad : {std::vector<FloatTrack::Key> {{0, 1.f}, {0, 2.f}},
                                                    std::vector<FloatTrack::Key> {{0, 1.f}, {20, 2.f}, {10, 3.f}}}) {
        EXPECT_FALSE(track.assign(bad));
        EXPECT_EQ(track.size(), 5u);
    }
    EXPECT_TRUE(track.assign({{-5, 1.f}, {5, 2.f}}));
    EXPECT_EQ(keyTimes(track), (std::vector<TimeValue> {-5, 5}));
}

// Keys 1 at -10, 3 at 10, 20 and 30, 5 at 40: a value shared by keys in a row holds over all of
// them on a track that holds runs; on one that does not, each key's value holds at its time only.
TEST(KeyTracks, ValuesAndValidityBeforeAtBetweenAndAfterKeys) {
    FloatTrack runs;
    InstantTrack instants;
    for (const auto& [t, v] : std::vector<std::pair<TimeValue, float>> {{-10, 1.f}, {10, 3.f}, {20, 3.f}, {30, 3.f}, {40, 5.f}}) {
        runs.set(t, v);
        instants.set(t, v);
    }
    struct Case {
        TimeValue t;
        float value;
        Interval runsValid, instantValid;
    };
    const Interval before(TIME_NegInfinity, -10), after(40, TIME_PosInfinity);
    const std::vector<Case> cases = {
        {-1000, 1.f, before, before},
        {-10, 1.f, before, before},
        {0, 2.f, Interval(0, 0), Interval(0, 0)},
        {10, 3.f, Interval(10, 30), Interval(10, 10)},
        {15, 3.f, Interval(10, 30), Interval(15, 15)},
        {20, 3.f, Interval(10, 30), Interval(20, 20)},
        {30, 3.f, Interval(10, 30), Interval(30, 30)},
        {35, 4.f, Interval(35, 35), Interval(35, 35)},
        {40, 5.f, after, after},
        {1000, 5.f, after, after},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Interval valid = FOREVER;
        EXPECT_FLOAT_EQ(runs.at(c.t, valid, mixLinear), c.value);
        EXPECT_EQ(valid, c.runsValid);
        valid = FOREVER;
        EXPECT_FLOAT_EQ(instants.at(c.t, valid, mixLinear), c.value);
        EXPECT_EQ(valid, c.instantValid);
    }
    // A run that reaches the last key holds for ever after its start; one key holds for ever.
    runs.set(40, 3.f);
    Interval valid = FOREVER;
    runs.at(25, valid, mixLinear);
    EXPECT_EQ(valid, Interval(10, TIME_PosInfinity));
    FloatTrack one;
    one.set(100, 7.f);
    valid = FOREVER;
    EXPECT_EQ(one.at(-5, valid, mixLinear), 7.f);
    EXPECT_EQ(valid, FOREVER);
    // The interval only narrows what it is given.
    valid = Interval(36, 50);
    instants.at(45, valid, mixLinear);
    EXPECT_EQ(valid, Interval(40, 50));
}

// The animate switch keys the value held before at frame 0 as well, unless keys are taken as
// given; that mode belongs to the thread that takes them.
TEST(KeyTracks, AnimatedKeysAddFrameZeroUnlessTakenAsGiven) {
    struct Case {
        const char* what;
        TimeValue t;
        bool asGiven;
        std::vector<TimeValue> times;
    };
    for (const Case& c : {Case {"away from 0", 50, false, {0, 50}}, Case {"before 0", -50, false, {-50, 0}},
                          Case {"at 0", 0, false, {0}}, Case {"as given", 50, true, {50}}}) {
        SCOPED_TRACE(c.what);
        FloatTrack track;
        {
            std::optional<host::KeysAsGiven> asGiven;
            if (c.asGiven) asGiven.emplace();
            track.setAnimated(c.t, 8.f, 2.f);
        }
        EXPECT_EQ(keyTimes(track), c.times);
        Interval ignored = FOREVER;
        EXPECT_EQ(track.at(0, ignored, mixLinear), c.t == 0 || c.asGiven ? 8.f : 2.f);
        // A track with keys only gets the key asked for.
        track.setAnimated(100, 4.f, 2.f);
        EXPECT_EQ(track.size(), c.times.size() + 1);
    }
    host::KeysAsGiven asGiven;
    EXPECT_FALSE(host::autoKeyAtZero());
    bool otherThread = false;
    std::thread([&] { otherThread = host::autoKeyAtZero(); }).join();
    EXPECT_TRUE(otherThread);
}

// A node's visibility held over equal keys is valid over all of them, as a parameter's is.
TEST(KeyTracks, HeldVisibilityKeysAreValidOverTheirRun) {
    INode* node = host::createNode(nullptr, L"Held");
    AnimateOn();
    node->SetVisibility(10, 0.5f);
    node->SetVisibility(20, 0.5f);
    node->SetVisibility(30, 0.25f);
    AnimateOff();
    ASSERT_EQ(node->NumVisibilityKeys(), 4);
    Interval valid = FOREVER;
    EXPECT_EQ(node->GetVisibility(15, &valid), 0.5f);
    EXPECT_EQ(valid, Interval(10, 20));
    valid = FOREVER;
    EXPECT_FLOAT_EQ(node->GetVisibility(5, &valid), 0.75f);
    EXPECT_EQ(valid, Interval(5, 5));
    host::clearScene();
}

// Keys of values that are not plain bytes (a deforming mesh's vertex lists): equal neighbours
// form no run, each key holds at its time only.
TEST(KeyTracks, ListValuesHoldAtTheirKeysOnly) {
    using ListTrack = host::KeyTrack<std::vector<float>, false>;
    ListTrack track;
    track.set(20, {1.f, 2.f});
    track.set(10, {1.f, 2.f});
    track.set(20, {3.f, 4.f});
    EXPECT_EQ(keyTimes(track), (std::vector<TimeValue> {10, 20}));
    EXPECT_EQ(track.keys()[1].v, (std::vector<float> {3.f, 4.f}));
    const auto mix = [](const std::vector<float>& a, const std::vector<float>& b, float u) {
        return std::vector<float> {mixLinear(a[0], b[0], u), mixLinear(a[1], b[1], u)};
    };
    Interval valid = FOREVER;
    EXPECT_EQ(track.at(15, valid, mix), (std::vector<float> {2.f, 3.f}));
    EXPECT_EQ(valid, Interval(15, 15));
    valid = FOREVER;
    EXPECT_EQ(track.at(5, valid, mix), (std::vector<float> {1.f, 2.f}));
    EXPECT_EQ(valid, Interval(TIME_NegInfinity, 10));
    EXPECT_FALSE(track.assign({{0, {1.f}}, {0, {2.f}}}));
    EXPECT_EQ(track.size(), 2u);
}

// The keys around a time: the key at or before it, the one after it and the weight between, or
// a key alone where its value holds (outside the keys, on a run of equal keys).
TEST(KeyTracks, BracketsAreTheKeysAroundATime) {
    FloatTrack runs;
    for (const auto& [t, v] : std::vector<std::pair<TimeValue, float>> {{0, 1.f}, {10, 3.f}, {20, 3.f}, {40, 5.f}}) {
        runs.set(t, v);
    }
    struct Case {
        TimeValue t;
        TimeValue a;
        std::optional<TimeValue> b;
        float u;
    };
    for (const Case& c : {Case {-5, 0, {}, 0.f}, Case {0, 0, {}, 0.f}, Case {5, 0, 10, 0.5f}, Case {15, 10, {}, 0.f},
                          Case {20, 20, 40, 0.f}, Case {30, 20, 40, 0.5f}, Case {40, 40, {}, 0.f}}) {
        SCOPED_TRACE(c.t);
        const FloatTrack::Bracket k = runs.bracket(c.t);
        EXPECT_EQ(k.a->t, c.a);
        ASSERT_EQ(k.b != nullptr, c.b.has_value());
        if (k.b) {
            EXPECT_EQ(k.b->t, *c.b);
            EXPECT_FLOAT_EQ(k.u, c.u);
        }
    }
}

// A deforming mesh's vertices at, between and outside its keys, and how long each pose holds.
// At a key the key's positions are taken as they are (a negative zero stays one).
TEST(KeyTracks, DeformingMeshesPoseFromTheKeysAroundATime) {
    auto* dm = new host::DeformingMesh();
    dm->mesh.setNumVerts(1);
    ASSERT_TRUE(dm->setKey(10, {Point3(0.f, 0.f, 0.f)}));
    ASSERT_TRUE(dm->setKey(20, {Point3(-0.f, 4.f, 0.f)}));
    ASSERT_TRUE(dm->setKey(30, {Point3(2.f, 8.f, 0.f)}));
    EXPECT_FALSE(dm->setKey(40, {Point3(), Point3()}));
    struct Case {
        TimeValue t;
        Point3 p;
        Interval valid;
    };
    for (const Case& c : {Case {0, Point3(0.f, 0.f, 0.f), Interval(TIME_NegInfinity, 10)},
                          Case {15, Point3(0.f, 2.f, 0.f), Interval(15, 15)}, Case {20, Point3(-0.f, 4.f, 0.f), Interval(20, 20)},
                          Case {25, Point3(1.f, 6.f, 0.f), Interval(25, 25)},
                          Case {35, Point3(2.f, 8.f, 0.f), Interval(30, TIME_PosInfinity)}}) {
        SCOPED_TRACE(c.t);
        dm->Eval(c.t);
        const Point3 p = dm->mesh.verts[0];
        EXPECT_FLOAT_EQ(p.x, c.p.x);
        EXPECT_EQ(std::signbit(p.x), std::signbit(c.p.x));
        EXPECT_FLOAT_EQ(p.y, c.p.y);
        EXPECT_EQ(dm->ObjectValidity(c.t), c.valid);
    }
    dm->DeleteThis();
    auto* one = new host::DeformingMesh();
    one->mesh.setNumVerts(1);
    EXPECT_EQ(one->ObjectValidity(5), FOREVER);
    ASSERT_TRUE(one->setKey(10, {Point3(1.f, 0.f, 0.f)}));
    one->Eval(-100);
    EXPECT_EQ(one->mesh.verts[0].x, 1.f);
    EXPECT_EQ(one->ObjectValidity(5), FOREVER);
    one->DeleteThis();
}

} // namespace
