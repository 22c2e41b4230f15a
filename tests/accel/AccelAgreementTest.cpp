// The brute-force structure and the surface-area hierarchy must agree on every query.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "support/RandomGeometry.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;
using Testing::TestSettings;

// compareOneRay skips the comparison once either list holds this many entries, because which hits
// were kept then depends on the order in which the structure met them.
constexpr int LIST_CAPACITY = 64;

struct Structures {
    std::unique_ptr<Bvh> bvh;
    std::unique_ptr<NaiveAccStructure> naive;
};

// The hierarchy is built first: its leaves are ranges of the group's primitive array, which the
// build may rearrange. The brute-force structure is then made over the final order.
Structures buildBoth(RandomGroup& g, const TestSettings& settings) {
    Structures s;
    SahBvhBuilder sah;
    s.bvh.reset(sah.build(*g.group, settings));
    NaiveStructureBuilder naive;
    s.naive.reset(naive.build(nullptr, *g.group));
    return s;
}

// Distance at which a primitive is hit by the context's ray under the instance (or -1).
float hitDistance(const RandomGroup& g, const ShadeContext& ctx, const Abstract::Primitive* p) {
    // The inverse transform is taken at the ray's own time, so moving instances work too. The
    // direction is passed on without being normalised, which keeps distances in units of the world
    // ray's direction.
    AffineTm toObject = g.instance->inverseKeys.evaluate(ctx.time);
    RaySpan r;
    r.origin = toObject.transformPoint(ctx.rayOrigin);
    r.direction = toObject.transformVector(ctx.rayDirection);
    r.minDistance = ctx.tmin;
    r.maxDistance = std::numeric_limits<float>::infinity();
    HitRecord hit{};
    return p->intersect(ctx.time, r, *g.group, hit) ? hit.distance : -1.0f;
}

// Hits of a multi-hit list that lie before the final blocking distance, sorted.
std::vector<HitRecord> beforeBlocker(const HitRecord* entries, int count, float blocker) {
    // The comparison is strict: with hits at 2, 5 and 7 and a blocker at 5, only the hit at 2 is
    // kept. What a list holds behind the blocker depends on visiting order, so the two lists may
    // differ there.
    std::vector<HitRecord> kept;
    for (int i = 0; i < count; ++i)
        if (entries[i].distance < blocker) kept.push_back(entries[i]);
    // Hits at equal distance are ordered by primitive address, which gives both lists the same
    // order because they point into the same group.
    std::sort(kept.begin(), kept.end(), [](const HitRecord& a, const HitRecord& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.primitive < b.primitive;
    });
    return kept;
}

// Counts how often each kind of result came up, so that the tests can demand a minimum and do not
// pass on rays that hit nothing.
struct Tally {
    int closestHits = 0, occluded = 0, collected = 0, markers = 0, ties = 0;
};

// Each query works on its own copy of the ray, since intersect writes tmax and hit into the
// context. A failed ASSERT leaves only this function, so a caller that loops has to look for the
// fatal failure itself.
void compareOneRay(const RandomGroup& g, const Structures& s, const ShadeContext& ray, Tally& tally) {
    // Closest hit.
    {
        ShadeContext a = ray, b = ray;
        HitList la = HitList::closestHit(), lb = HitList::closestHit();
        // A closest-hit query returns false even when it found something; the result is in the
        // context.
        EXPECT_FALSE(s.naive->intersect(a, *g.instance, la));
        EXPECT_FALSE(s.bvh->intersect(b, *g.instance, lb));
        ASSERT_EQ(a.tmax, b.tmax);
        ASSERT_EQ(a.hit.primitive == nullptr, b.hit.primitive == nullptr);
        if (a.hit.primitive) {
            ++tally.closestHits;
            EXPECT_EQ(a.hit.distance, b.hit.distance);
            EXPECT_EQ(a.tmax, a.hit.distance);
            if (a.hit.primitive == b.hit.primitive) {
                EXPECT_EQ(a.hit.baryU, b.hit.baryU);
                EXPECT_EQ(a.hit.baryV, b.hit.baryV);
            } else {
                // A tie: both primitives lie at exactly this distance.
                ++tally.ties;
                EXPECT_EQ(a.hit.distance, hitDistance(g, ray, b.hit.primitive));
                EXPECT_EQ(b.hit.distance, hitDistance(g, ray, a.hit.primitive));
            }
            EXPECT_EQ(g.instance, a.hit.instance);
            EXPECT_EQ(g.group, b.hit.group);
        }
    }
    // Occlusion.
    {
        ShadeContext a = ray, b = ray;
        HitList la = HitList::occlusion(), lb = HitList::occlusion();
        // Occlusion may stop at any visible hit, and the two structures meet primitives in
        // different orders. Only the yes or no answer is comparable, not the primitive or tmax.
        bool ra = s.naive->intersect(a, *g.instance, la);
        bool rb = s.bvh->intersect(b, *g.instance, lb);
        ASSERT_EQ(ra, rb);
        tally.occluded += ra;
    }
    // Multi-hit, with and without stopping at the first blocking hit.
    for (bool stop : {false, true}) {
        HitRecord ea[LIST_CAPACITY], eb[LIST_CAPACITY];
        ShadeContext a = ray, b = ray;
        HitList la = HitList::multiHit(ea, LIST_CAPACITY, stop), lb = HitList::multiHit(eb, LIST_CAPACITY, stop);
        bool ra = s.naive->intersect(a, *g.instance, la);
        bool rb = s.bvh->intersect(b, *g.instance, lb);
        if (la.count == LIST_CAPACITY || lb.count == LIST_CAPACITY) continue;
        ASSERT_EQ(ra, rb);
        // A stopping query ends at whichever blocking hit it meets first, so its list and tmax
        // depend on the visiting order. Only the return value, checked above, has to match.
        if (stop) continue;
        ASSERT_EQ(a.tmax, b.tmax);
        std::vector<HitRecord> ha = beforeBlocker(ea, la.count, a.tmax), hb = beforeBlocker(eb, lb.count, b.tmax);
        ASSERT_EQ(ha.size(), hb.size());
        for (size_t i = 0; i < ha.size(); ++i) {
            EXPECT_EQ(ha[i].primitive, hb[i].primitive);
            EXPECT_EQ(ha[i].distance, hb[i].distance);
            EXPECT_EQ(ha[i].material, hb[i].material);
            // An entry with the blocking marker was not completed, so it has no transmission or
            // world-space data to compare.
            if (ha[i].material != HitRecord::blockingMarker()) {
                EXPECT_EQ(ha[i].transmission, hb[i].transmission);
                EXPECT_EQ(ha[i].getPosition(), hb[i].getPosition());
                EXPECT_EQ(ha[i].getNormal(), hb[i].getNormal());
                EXPECT_EQ(ha[i].backface, hb[i].backface);
            }
        }
        tally.collected += static_cast<int>(ha.size());
        // Whatever ended the ray is in both lists at that distance.
        if (a.tmax < ray.tmax) {
            // beforeBlocker leaves out hits at exactly tmax, so the blocker is looked up
            // separately. The exact comparison works because tmax is set from that hit's distance.
            auto blocker = [&](const HitRecord* e, int n) -> const HitRecord* {
                for (int i = 0; i < n; ++i)
                    if (e[i].distance == a.tmax) return e + i;
                return nullptr;
            };
            const HitRecord* ba = blocker(ea, la.count);
            const HitRecord* bb = blocker(eb, lb.count);
            ASSERT_TRUE(ba && bb);
            if (ba->material == HitRecord::blockingMarker()) ++tally.markers;
        }
    }
}

// Rays come from the group's own generator, so a reported index can be reproduced from the seed.
// The fatal state lasts for the whole test: after one failure, a later call in the same test stops
// at its first ray.
Tally compareRays(RandomGroup& g, const Structures& s, int rays, float extent) {
    Tally tally;
    for (int i = 0; i < rays; ++i) {
        ShadeContext ray = g.randomRay(extent);
        compareOneRay(g, s, ray, tally);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "ray " << i;
            break;
        }
    }
    return tally;
}

TEST(AccelAgreement, TriangleSoupWithEverySurface) {
    struct Config {
        int leafMin, leafMax;
        float costIteration, costTriangle;
    };
    // The rows vary leaf limits and cost weights, which change the shape of the tree but must not
    // change any result. The last row allows leaves of up to 1000 while making triangles a
    // thousand times as costly as iterations.
    const Config configs[] = {{2, 6, 1.0f, 1.0f}, {1, 2, 1.0f, 1.0f}, {4, 16, 3.0f, 0.5f}, {1, 1000, 0.01f, 10.0f}};
    std::uint32_t seed = 100;
    for (const Config& c : configs) {
        RandomGroup g(seed++);
        g.addSurfaceSlots();
        g.addTriangleSoup(3000, 4.0f, 0.6f);
        TestSettings settings;
        settings.set(10, c.costIteration);
        settings.set(11, c.costTriangle);
        settings.set(12, c.leafMin);
        settings.set(13, c.leafMax);
        Structures s = buildBoth(g, settings);
        Tally t = compareRays(g, s, 1500, 5.0f);
        EXPECT_GT(t.closestHits, 500);
        EXPECT_GT(t.collected, 500);
        EXPECT_GT(t.markers, 100);
    }
}

TEST(AccelAgreement, TransformedInstanceWithTrianglesAndCoincidentSpheres) {
    // The rightmost factor acts first: scale, then rotate, then move. The scale differs per axis,
    // so object-space and world-space lengths differ by direction.
    AffineTm tm = AffineTm::translation(Dir(1, -2, 0.5f)) * AffineTm::rotation(Dir(0.6f, 0.0f, 0.8f), 0.7f) *
                  AffineTm::scaling(Dir(1.5f, 0.7f, 1.1f));
    RandomGroup g(200, Testing::staticTransform(tm));
    g.addSurfaceSlots();
    g.addTriangleSoup(800, 3.0f, 0.8f);
    g.addSpheres(24);
    Structures s = buildBoth(g, TestSettings());
    Tally t = compareRays(g, s, 3000, 5.0f);
    EXPECT_GT(t.closestHits, 1000);
    // Coincident spheres give hits at equal distance, and this bound makes sure the tie branch of
    // compareOneRay really runs.
    EXPECT_GT(t.ties, 10);
}

TEST(AccelAgreement, MovingTrianglesUnderMovingInstance) {
    RandomGroup g(300, Testing::keyedTransform({AffineTm::IDENTITY, AffineTm::translation(Dir(0.5f, 0, 0)) *
                                                                         AffineTm::rotation(Dir(0, 0, 1), 0.3f)}));
    g.addSurfaceSlots();
    g.addMovingTriangles(1500, 3, 3.0f, 0.5f, 0.8f);
    g.addTriangleSoup(500, 3.0f, 0.5f);
    Structures s = buildBoth(g, TestSettings());
    Tally t = compareRays(g, s, 2000, 4.5f);
    EXPECT_GT(t.closestHits, 500);
}

TEST(AccelAgreement, TerrainSeenFromAbove) {
    RandomGroup g(400);
    g.addSurfaceSlots();
    g.addTerrain(50, 40, 4.0f, 0.8f, static_cast<int>(Testing::Surface::TINTED));
    g.addTriangleSoup(300, 3.0f, 0.4f);
    Structures s = buildBoth(g, TestSettings());
    Tally tally;
    for (int i = 0; i < 2000; ++i) {
        // Rays start at heights 2 to 6 and aim at heights -1 to 1, so each one points downwards.
        // Both points have w = 1, so their difference has w = 0 and is a direction.
        Pos from(g.uniform(-5, 5), g.uniform(-5, 5), g.uniform(2, 6), 1);
        Pos to(g.uniform(-4, 4), g.uniform(-4, 4), g.uniform(-1, 1), 1);
        ShadeContext ray = RandomGroup::makeContext(from, to - from, 0.0f, std::numeric_limits<float>::infinity(),
                                                    g.uniform(0, 1), static_cast<RayType>(i & 3));
        compareOneRay(g, s, ray, tally);
        if (HasFatalFailure()) break;
    }
    EXPECT_GT(tally.closestHits, 1500);
}

} // namespace
} // namespace Nuvela
