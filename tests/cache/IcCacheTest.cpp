// The irradiance cache without a scene: the three search structures against each other and
// against brute force, the weight rules, and the record block and solver stream with bad files.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/irradianceCache/IrradianceCache.h"
#include "core/CoreDoubles.h"
#include "core/RenderSession.h"
#include "core/Stats.h"
#include "settings/SettingIds.h"
#include "io/BinaryStream.h"
#include "threads/Scheduler.h"
#include "scene/Scene.h"

namespace Nuvela::Testing {
namespace {

const Pos BOX_MIN(-6, -6, -6, 0), BOX_MAX(6, 6, 6, 0);

ShadeContext queryAt(const Pos& p, const Dir& n) {
    ShadeContext c;
    c.hit.setPosition(p);
    c.hit.setNormal(n);
    c.hit.setGeometricNormal(n);
    c.threadIndex = -1;
    c.bsdfHit.diffuse = WideRGB(1.0f, 1.0f, 1.0f, 0.0f);
    c.bsdfHit.translucency = WideRGB::BLACK;
    return c;
}

// The render lookup over every record.
bool bruteLookup(const std::vector<IcRecord>& records, const IcParams& params, const Pos& p, const Dir& n, WideRGB& out) {
    WideRGB sum = WideRGB::BLACK;
    float weights = 0.0f;
    int count = 0;
    for (const IcRecord& r : records) {
        IcWeight w;
        if (!icRecordWeight(r, p, n, params.smoothedWeightScale, params, w) || !(w.w > 1e-6f)) continue;
        sum += r.irradiance * (w.w * w.g);
        weights += w.w;
        if (w.strict > 0.0f || params.relaxedInterpolation) ++count;
    }
    if (count < params.minInterpSamples) return false;
    out = sum * (1.0f / weights);
    return true;
}

struct Caches {
    IrradianceCache<IcMultirefOctree> octree;
    IrradianceCache<IcMultirefKdTree> kdTree;
    IrradianceCache<IcBvh> bvh;
    explicit Caches(const IcParams& p)
        : octree(p, BOX_MIN, BOX_MAX, nullptr), kdTree(p, BOX_MIN, BOX_MAX, nullptr), bvh(p, BOX_MIN, BOX_MAX, nullptr) {}
    IrradianceCacheBase* all[3] = {&octree, &kdTree, &bvh};
};

void expectSameInterpolations(Caches& caches, const std::vector<IcRecord>& records, const IcParams& params,
                              std::uint32_t seed, const char* stage) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-5.5f, 5.5f);
    int answered = 0;
    for (int q = 0; q < 400; ++q) {
        const Pos p(pos(rng), pos(rng), pos(rng), 0.0f);
        const Dir n = (Dir(0, 0, 1) + unitVector(rng) * 0.2f).normalized().xyz0();
        WideRGB expected = WideRGB::BLACK;
        const bool ok = bruteLookup(records, params, p, n, expected);
        answered += ok;
        for (int s = 0; s < 3; ++s) {
            ShadeContext c = queryAt(p, n);
            WideRGB out;
            const bool got = caches.all[s]->lookup(out, c, IcSide::FRONT);
            ASSERT_EQ(got, ok) << stage << " structure " << s << " query " << q;
            if (!ok) continue;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(out.m[k], expected.m[k], 1e-4f * std::max(1.0f, std::fabs(expected.m[k])))
                    << stage << " structure " << s << " query " << q;
        }
    }
    EXPECT_GT(answered, 100) << "the records must cover a good part of the queries";
}

// Built at once, grown by insertion (with the neighbours' radii lowered) and rebuilt: the three
// structures interpolate exactly what a scan over every record gives.
TEST(IcStructures, IdenticalInterpolationsToBruteForce) {
    const IcParams params;
    std::vector<IcRecord> records = randomIcRecords(700, 5.0f, 0.4f, 1.6f, 11u);
    std::mt19937 rng(12u);
    for (IcRecord& r : records) r.normal = (Dir(0, 0, 1) + unitVector(rng) * 0.2f).normalized().xyz0();
    {
        Caches caches(params);
        for (IrradianceCacheBase* c : caches.all) c->setRecords(records);
        expectSameInterpolations(caches, records, params, 5u, "built");
    }
    Caches caches(params);
    const std::vector<IcRecord> firstHalf(records.begin(), records.begin() + 350);
    for (IrradianceCacheBase* c : caches.all) c->setRecords(firstHalf);
    for (std::size_t i = 350; i < records.size(); ++i)
        for (IrradianceCacheBase* c : caches.all) c->addRecord(records[i], -1);
    // All three lowered the same radii.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(caches.octree.records()[i].radius, caches.kdTree.records()[i].radius) << i;
        EXPECT_EQ(caches.octree.records()[i].radius, caches.bvh.records()[i].radius) << i;
    }
    int lowered = 0;
    for (std::size_t i = 0; i < records.size(); ++i) lowered += caches.octree.records()[i].radius < records[i].radius;
    EXPECT_GT(lowered, 0);
    const std::vector<IcRecord> grown = caches.octree.records();
    expectSameInterpolations(caches, grown, params, 6u, "inserted");
    EXPECT_EQ(caches.octree.addedSinceBuild(), 350);
    for (IrradianceCacheBase* c : caches.all) c->rebuildIfNeeded();
    EXPECT_EQ(caches.bvh.addedSinceBuild(), 0);
    expectSameInterpolations(caches, grown, params, 7u, "rebuilt");
}

// Every record whose sphere holds the point is a candidate, exactly once, in each structure; the
// neighbour search of an insertion lists those and no record whose sphere's box lies away from
// it; also for clusters of coincident records (deep trees) and a record covering the whole box.
TEST(IcStructures, CandidatesHoldEverySphereOnce) {
    std::vector<IcRecord> records = randomIcRecords(400, 5.0f, 0.2f, 1.0f, 3u);
    const std::vector<IcRecord> cluster = randomIcRecords(3000, 0.0f, 0.5f, 0.5f, 4u);
    records.insert(records.end(), cluster.begin(), cluster.end());
    IcRecord huge = records[0];
    huge.position = Pos(0, 0, 0, 0);
    huge.radius = 50.0f;
    records.push_back(huge);
    const float scale = 1.08f;
    const IcBox root = icRootBox(BOX_MIN, BOX_MAX);
    IcMultirefOctree octree;
    IcMultirefKdTree kdTree;
    IcBvh bvh;
    octree.build(records.data(), static_cast<int>(records.size()), root, scale);
    kdTree.build(records.data(), static_cast<int>(records.size()), root, scale);
    bvh.build(records.data(), static_cast<int>(records.size()), root, scale);

    std::mt19937 rng(9u);
    std::uniform_real_distribution<float> pos(-5.5f, 5.5f), near(-0.3f, 0.3f);
    for (int q = 0; q < 300; ++q) {
        const Pos p = q % 3 == 0 ? Pos(near(rng), near(rng), near(rng), 0.0f) : Pos(pos(rng), pos(rng), pos(rng), 0.0f);
        std::set<int> inside;
        for (std::size_t i = 0; i < records.size(); ++i)
            if (distance(records[i].position, p) < records[i].radius * scale) inside.insert(static_cast<int>(i));
        auto check = [&](const char* name, auto& structure) {
            std::vector<int> seen, near;
            structure.forEachCandidate(p, [&](std::int32_t i) { seen.push_back(i); });
            structure.forEachNearby(p, [&](std::int32_t i) { near.push_back(i); });
            std::set<int> unique(seen.begin(), seen.end());
            EXPECT_EQ(unique.size(), seen.size()) << name << " lists a record twice";
            for (int i : inside) EXPECT_TRUE(unique.count(i)) << name << " misses record " << i << " at query " << q;
            EXPECT_TRUE(unique.count(static_cast<int>(records.size()) - 1)) << name << " misses the covering record";
            // The neighbour search: the candidates whose sphere's box holds the point (the box
            // grown by a rounding margin), each once.
            std::set<int> nearUnique(near.begin(), near.end());
            EXPECT_EQ(nearUnique.size(), near.size()) << name << " lists a neighbour twice";
            for (int i : inside) EXPECT_TRUE(nearUnique.count(i)) << name << " misses neighbour " << i << " at query " << q;
            for (int i : near) {
                EXPECT_TRUE(unique.count(i)) << name << " neighbour " << i << " is no candidate";
                const IcRecord& r = records[static_cast<std::size_t>(i)];
                const float reach = r.radius * scale * 1.001f;
                EXPECT_TRUE(std::fabs(p.x - r.position.x) <= reach && std::fabs(p.y - r.position.y) <= reach &&
                            std::fabs(p.z - r.position.z) <= reach)
                    << name << " lists far neighbour " << i << " at query " << q;
            }
        };
        check("octree", octree);
        check("kd-tree", kdTree);
        check("bvh", bvh);
    }
}

// A query lists whole node lists, never testing a record on its own: the records of a leaf
// are candidates at any point below it, near or not; the cache's weights reject them, and
// counter 20 counts every candidate. A BVH query outside every box lists the root's bucket
// when the root is a leaf, and nothing once it has split.
TEST(IcStructures, QueriesListWholeLeaves) {
    struct Case {
        const char* what;
        int records; // spread along x, radius 0.5, 2 apart
        int bvhCandidates; // at the far query point
    };
    for (const Case& c : {Case{"root leaves", 4, 4}, Case{"split trees", 30, 0}}) {
        SCOPED_TRACE(c.what);
        std::vector<IcRecord> records = randomIcRecords(c.records, 0.0f, 0.5f, 0.5f, 21u);
        for (int i = 0; i < c.records; ++i) {
            records[static_cast<std::size_t>(i)].position = Pos(-5.0f + 0.3f * static_cast<float>(i), -5.0f, -5.0f, 0.0f);
            records[static_cast<std::size_t>(i)].normal = Dir(0, 0, 1);
        }
        const IcParams params;
        Stats stats(1);
        IrradianceCache<IcMultirefOctree> octree(params, BOX_MIN, BOX_MAX, &stats.counters());
        IrradianceCache<IcMultirefKdTree> kdTree(params, BOX_MIN, BOX_MAX, &stats.counters());
        IrradianceCache<IcBvh> bvh(params, BOX_MIN, BOX_MAX, &stats.counters());
        const Pos far(5.0f, 5.0f, 5.0f, 0.0f);
        struct Structure {
            const char* name;
            IrradianceCacheBase* cache;
            int expected;
        };
        const int treeExpected = c.records <= IcMultirefOctree::LEAF_SIZE ? c.records : -1;
        for (const Structure& k : {Structure{"octree", &octree, treeExpected}, Structure{"kd-tree", &kdTree, -1},
                                   Structure{"bvh", &bvh, c.bvhCandidates}}) {
            k.cache->setRecords(records);
            int listed = 0;
            if (k.cache == &octree) octree.structure().forEachCandidate(far, [&](std::int32_t) { ++listed; });
            if (k.cache == &kdTree) kdTree.structure().forEachCandidate(far, [&](std::int32_t) { ++listed; });
            if (k.cache == &bvh) bvh.structure().forEachCandidate(far, [&](std::int32_t) { ++listed; });
            if (k.expected >= 0) {
                EXPECT_EQ(listed, k.expected) << k.name;
            }
            stats.reset();
            ShadeContext q = queryAt(far, Dir(0, 0, 1));
            q.threadIndex = 0;
            WideRGB out;
            EXPECT_FALSE(k.cache->lookup(out, q, IcSide::FRONT)) << k.name;
            EXPECT_EQ(stats.counter(STATS_IC_REPORTED), static_cast<std::uint64_t>(listed)) << k.name;
            EXPECT_EQ(stats.counter(STATS_IC_USED), 0u) << k.name;
        }
    }
    // The kd-tree root with fewer than 5 records stays a leaf and lists them all anywhere.
    std::vector<IcRecord> four = randomIcRecords(4, 0.0f, 0.5f, 0.5f, 22u);
    for (int i = 0; i < 4; ++i) four[static_cast<std::size_t>(i)].position = Pos(-5.0f + static_cast<float>(i), -5.0f, -5.0f, 0.0f);
    IcMultirefKdTree kd;
    kd.build(four.data(), 4, icRootBox(BOX_MIN, BOX_MAX), 1.08f);
    int listed = 0;
    kd.forEachCandidate(Pos(5.0f, 5.0f, 5.0f, 0.0f), [&](std::int32_t) { ++listed; });
    EXPECT_EQ(listed, 4);
}

// Records inserted one by one into an empty BVH: a leaf weighs a split from its 11th entry on
// and must split above 20. Overlapping spheres keep one leaf up to 20 (a split would not pay);
// spread ones split at the 11th.
TEST(IcStructures, BvhInsertionSplitsItsLeafAtTheLimits) {
    struct Case {
        const char* what;
        float spacing; // between neighbouring centres along x; radius 1
        int inserted;
        bool split;
    };
    const Case cases[] = {
        {"ten spread records", 5.0f, 10, false},
        {"the 11th spread record", 5.0f, 11, true},
        {"twenty overlapping records", 0.001f, 20, false},
        {"the 21st overlapping record", 0.001f, 21, true},
    };
    for (const Case& c : cases) {
        IcBvh bvh;
        bvh.build(nullptr, 0, icRootBox(BOX_MIN, BOX_MAX), 1.0f);
        for (int i = 0; i < c.inserted; ++i) bvh.insert(i, Pos(c.spacing * static_cast<float>(i), 0.0f, 0.0f, 0.0f), 1.0f);
        if (c.split) EXPECT_GE(bvh.nodeCount(), 3) << c.what;
        else EXPECT_EQ(bvh.nodeCount(), 1) << c.what;
        // Every record is still found at its own centre.
        for (int i = 0; i < c.inserted; ++i) {
            bool found = false;
            bvh.forEachCandidate(Pos(c.spacing * static_cast<float>(i), 0.0f, 0.0f, 0.0f), [&](std::int32_t k) { found = found || k == i; });
            EXPECT_TRUE(found) << c.what << ": record " << i;
        }
    }
}

TEST(IcStructures, DepthLimitsFollowTheRecordCount) {
    struct Case {
        int n, octree, kdTree;
    };
    // int(ln(n/15)/ln 8 x 1.3 + 3) and int(ln(n/15)/ln 2 x 1.8 + 3), towards zero.
    for (const Case& c : {Case{1, 1, -4}, Case{15, 3, 3}, Case{120, 4, 8}, Case{100000, 8, 25}}) {
        EXPECT_EQ(IcMultirefOctree::depthLimit(c.n), c.octree) << c.n;
        EXPECT_EQ(IcMultirefKdTree::depthLimit(c.n), c.kdTree) << c.n;
    }
}

// The kd-tree clips a sphere to a node as the bounding box of the sphere's part inside the
// node, not as the sphere's box cut by the node: a sphere reaching in over a corner or an
// edge covers only a small piece of it.
TEST(IcStructures, KdTreeClipsTheSphereToItsPartInsideTheNode) {
    const IcBox box{{-1, -1, -1}, {1, 1, 1}};
    struct Case {
        const char* name;
        IcItem item;
        IcBox expected;
    };
    const float corner = 2.0f - std::sqrt(1.25f);
    const Case cases[] = {
        {"inside", {0.2f, 0, 0, 0.5f}, {{-0.3f, -0.5f, -0.5f}, {0.7f, 0.5f, 0.5f}}},
        {"around the node", {0, 0, 0, 5.0f}, box},
        {"over a face", {1.5f, 0, 0, 1.0f}, {{0.5f, -std::sqrt(0.75f), -std::sqrt(0.75f)}, {1, std::sqrt(0.75f), std::sqrt(0.75f)}}},
        {"over an edge", {2, 2, 0, 1.5f}, {{corner, corner, -0.5f}, {1, 1, 0.5f}}},
    };
    for (const Case& c : cases) {
        const IcBox got = icClipSphere(box, c.item);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(got.lo[a], c.expected.lo[a], 1e-5f) << c.name << " axis " << a;
            EXPECT_NEAR(got.hi[a], c.expected.hi[a], 1e-5f) << c.name << " axis " << a;
        }
    }
}

// The weight's rules at a point: in front, opposite normal, the minimum count and the strict test.
TEST(IcWeights, RulesOfTheRenderLookup) {
    IcRecord r{};
    r.irradiance = WideRGB(1, 1, 1, 0);
    r.position = Pos(0, 0, 0, 0);
    r.normal = Dir(0, 0, 1);
    r.radius = 1.0f;
    IcParams params;
    IcWeight w;
    // A record lying above the point (in front of it along the normals) is skipped.
    EXPECT_FALSE(icRecordWeight(r, Pos(0.1f, 0, -0.2f, 0), Dir(0, 0, 1), params.weightScale, params, w));
    EXPECT_TRUE(icRecordWeight(r, Pos(0.3f, 0, 0, 0), Dir(0, 0, 1), params.weightScale, params, w));
    EXPECT_NEAR(w.w, 1.0f - 0.3f / 0.6f, 1e-3f);
    // An opposite normal: c = sqrt(2.001), e = 4.05 c = 5.73 > 1 / scale unless the error bound is larger.
    EXPECT_TRUE(icRecordWeight(r, Pos(0.0f, 0, 0, 0), Dir(0, 0, -1), params.weightScale, params, w));
    EXPECT_LT(w.w, 0.0f);
    params.weightScale = 1.0f / 6.0f;
    EXPECT_TRUE(icRecordWeight(r, Pos(0.0f, 0, 0, 0), Dir(0, 0, -1), params.weightScale, params, w));
    EXPECT_GT(w.w, 0.0f);

    // Two records near the point: minInterpSamples 2 answers, 3 does not; with the relaxed
    // rule off, a record inside the smoothed radius but outside the strict one does not count.
    struct Case {
        int minSamples;
        bool relaxed;
        float secondDistance;
        bool answered;
    };
    const Case cases[] = {{2, true, 0.3f, true}, {3, true, 0.3f, false}, {1, true, 0.3f, true},
                          {2, false, 0.3f, true}, {2, false, 0.9f, false}, {2, true, 0.9f, true}};
    for (const Case& c : cases) {
        IcParams p;
        p.minInterpSamples = c.minSamples;
        p.relaxedInterpolation = c.relaxed;
        IrradianceCache<IcMultirefOctree> cache(p, BOX_MIN, BOX_MAX, nullptr);
        IcRecord a = r, b = r;
        a.position = Pos(0.1f, 0, 0, 0);
        b.position = Pos(-c.secondDistance, 0, 0, 0);
        b.irradiance = WideRGB(3, 3, 3, 0);
        cache.setRecords({a, b});
        ShadeContext q = queryAt(Pos(0, 0, 0, 0), Dir(0, 0, 1));
        WideRGB out;
        EXPECT_EQ(cache.lookup(out, q, IcSide::FRONT), c.answered)
            << "min " << c.minSamples << " relaxed " << c.relaxed << " d " << c.secondDistance;
    }
}

// Light adds linearly: records made under a light k times as bright hold k times the irradiance
// and k times both gradients, and every interpolation, in the render lookup and in the
// precomputation's test, is k times as large.
TEST(IcWeights, InterpolationScalesWithTheLight) {
    IcParams params;
    params.minInterpSamples = 1;
    std::vector<IcRecord> records = randomIcRecords(400, 3.0f, 0.8f, 2.0f, 17u);
    std::mt19937 rng(18u);
    for (IcRecord& r : records) {
        r.normal = (Dir(0, 0, 1) + unitVector(rng) * 0.2f).normalized().xyz0();
        // The gradients a record of this brightness could hold: well within the stored limit.
        r.translationGradient = r.translationGradient * (r.irradiance.average() / r.radius);
        r.rotationGradient = r.rotationGradient * r.irradiance.average();
    }
    for (float k : {0.1f, 10.0f}) {
        std::vector<IcRecord> scaled = records;
        for (IcRecord& r : scaled) {
            r.irradiance = r.irradiance * k;
            r.translationGradient = r.translationGradient * k;
            r.rotationGradient = r.rotationGradient * k;
        }
        IrradianceCache<IcMultirefOctree> base(params, BOX_MIN, BOX_MAX, nullptr), bright(params, BOX_MIN, BOX_MAX, nullptr);
        base.setRecords(records);
        bright.setRecords(scaled);
        std::uniform_real_distribution<float> pos(-3.0f, 3.0f);
        int answered = 0;
        for (int q = 0; q < 300; ++q) {
            const Pos p(pos(rng), pos(rng), pos(rng), 0.0f);
            const Dir n = (Dir(0, 0, 1) + unitVector(rng) * 0.2f).normalized().xyz0();
            ShadeContext a = queryAt(p, n), b = queryAt(p, n);
            WideRGB outA, outB;
            const bool ok = base.lookup(outA, a, IcSide::FRONT);
            ASSERT_EQ(bright.lookup(outB, b, IcSide::FRONT), ok) << q;
            WideRGB tA, tB;
            EXPECT_EQ(base.needsRecord(p, n, tA), bright.needsRecord(p, n, tB)) << q;
            if (!ok) continue;
            ++answered;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(outB.m[c], k * outA.m[c], 1e-4f * k * outA.m[c] + 1e-6f) << "k " << k << " query " << q;
                EXPECT_NEAR(tB.m[c], k * tA.m[c], 1e-4f * k * tA.m[c] + 1e-6f) << "k " << k << " query " << q;
            }
        }
        EXPECT_GT(answered, 50);
    }
}

// Records made for the front of a thin surface do not serve its back.
TEST(IcWeights, BackSideUsesTheNegatedNormal) {
    IcParams params;
    params.minInterpSamples = 1;
    IrradianceCache<IcBvh> cache(params, BOX_MIN, BOX_MAX, nullptr);
    IcRecord r{};
    r.irradiance = WideRGB(2, 2, 2, 0);
    r.position = Pos(0, 0, 0, 0);
    r.normal = Dir(0, 0, 1);
    r.radius = 1.0f;
    cache.setRecords({r});
    ShadeContext q = queryAt(Pos(0.1f, 0, 0, 0), Dir(0, 0, 1));
    q.bsdfHit.translucency = WideRGB(0.5f, 0.5f, 0.5f, 0.0f);
    WideRGB out;
    EXPECT_TRUE(cache.lookup(out, q, IcSide::FRONT));
    EXPECT_NEAR(out.r, 2.0f, 1e-5f);
    EXPECT_FALSE(cache.lookup(out, q, IcSide::BACK));
}

// ---------------------------------------------------------------------------------------------
// Record files

// The solver stream: magic, count, records, end magic; save then load gives the same bytes.
class IcFileTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        settings.put(SettingId::IMAGE_WIDTH, 16);
        settings.put(SettingId::IMAGE_HEIGHT, 12);
        session = std::make_unique<RenderSession>(&scene, &settings, nullptr, nullptr, RenderPaths{}, &stats, &scheduler);
        session->geometry.sceneBoxMin = BOX_MIN;
        session->geometry.sceneBoxMax = BOX_MAX;
    }
    void TearDown() override {
        session.reset();
        RegistryTest::TearDown();
    }
    template <class S>
    std::unique_ptr<IcGiSolver<IrradianceCache<S>>> solver() {
        return std::make_unique<IcGiSolver<IrradianceCache<S>>>(*session);
    }

    Scene scene;
    Stats stats{2};
    Scheduler scheduler{2};
    LooseSettings settings;
    std::unique_ptr<RenderSession> session;
    ScratchFolder folder;
};

TEST_F(IcFileTest, SaveThenLoadIsExactAndTheLayoutIsFixed) {
    const std::vector<IcRecord> records = randomIcRecords(37, 4.0f, 0.3f, 1.0f, 21u);
    auto a = solver<IcMultirefOctree>();
    a->cache().setRecords(records);
    const std::string path = folder.file("ic.dat");
    {
        BinaryStream out;
        out.openWrite(String(path.c_str()));
        a->save(out);
    }
    const std::vector<char> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 12u + 128u * records.size());
    std::uint32_t magic, end;
    std::int32_t count;
    std::memcpy(&magic, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 4);
    std::memcpy(&end, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(magic, 0xdea7548cu);
    EXPECT_EQ(count, 37);
    EXPECT_EQ(end, 0x74682634u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, records.data(), 128 * records.size()), 0);

    auto b = solver<IcBvh>();
    BinaryStream in;
    in.openRead(String(path.c_str()));
    b->load(in);
    ASSERT_EQ(b->cache().records().size(), records.size());
    EXPECT_EQ(std::memcmp(b->cache().records().data(), records.data(), 128 * records.size()), 0);
    EXPECT_EQ(stats.counter(STATS_IC_RECORDS), 37u);

    // An empty cache is the two magics around a zero count.
    auto empty = solver<IcMultirefKdTree>();
    const std::string emptyPath = folder.file("empty.dat");
    {
        BinaryStream out;
        out.openWrite(String(emptyPath.c_str()));
        empty->save(out);
    }
    EXPECT_EQ(readBytes(emptyPath).size(), 12u);
}

// Bad files give a clear error and leave the cache empty, whatever it held before.
TEST_F(IcFileTest, BadFilesAreRefusedAndLeaveTheCacheEmpty) {
    const std::vector<IcRecord> good = randomIcRecords(3, 4.0f, 0.3f, 1.0f, 5u);
    auto block = [&](std::uint32_t magic, std::int32_t count, const std::vector<IcRecord>& records, bool endMagic) {
        std::vector<char> bytes;
        appendValue(bytes, magic);
        appendValue(bytes, count);
        for (const IcRecord& r : records) appendValue(bytes, r);
        if (endMagic) appendValue(bytes, IC_FILE_END_MAGIC);
        return bytes;
    };
    IcRecord nan = good[0];
    nan.irradiance.g = std::numeric_limits<float>::quiet_NaN();
    IcRecord negative = good[1];
    negative.radius = -2.0f;
    const std::string stop = "STOP@NuvelaCore\\misc\\io\\BinaryStream(203)";
    struct Case {
        const char* name;
        std::vector<char> bytes;
        int code;
    };
    const std::string fileText = "x";
    std::vector<char> truncated = block(IC_FILE_MAGIC, 3, good, true);
    truncated.resize(truncated.size() - 30);
    const Case cases[] = {
        {"bad magic", block(0x12345678u, 3, good, true), Exception::CODE_STOP},
        {"bad end magic", [&] {
             auto b = block(IC_FILE_MAGIC, 3, good, false);
             appendValue(b, 0u);
             return b;
         }(), Exception::CODE_STOP},
        {"negative count", block(IC_FILE_MAGIC, -1, good, true), Exception::CODE_FILE},
        {"huge count", block(IC_FILE_MAGIC, 0x7fffffff, good, true), Exception::CODE_FILE},
        {"count beyond the records", block(IC_FILE_MAGIC, 4, good, true), Exception::CODE_FILE},
        {"truncated", truncated, Exception::CODE_FILE},
        {"empty file", {}, Exception::CODE_FILE},
        {"not a number", block(IC_FILE_MAGIC, 3, {good[0], nan, good[2]}, true), Exception::CODE_STOP},
        {"negative radius", block(IC_FILE_MAGIC, 3, {good[0], negative, good[2]}, true), Exception::CODE_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string(c.name) + ".dat");
        writeBytes(path, c.bytes);
        auto s = solver<IcMultirefOctree>();
        s->cache().setRecords(good);
        BinaryStream in;
        in.openRead(String(path.c_str()));
        try {
            s->load(in);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), c.code);
            if (c.code == Exception::CODE_STOP) EXPECT_EQ(messageOf(e), stop);
            else EXPECT_NE(messageOf(e).find(path), std::string::npos) << messageOf(e);
        }
        EXPECT_TRUE(s->cache().records().empty());
    }
    // A device is not opened at all.
    BinaryStream zero;
    EXPECT_THROW(zero.openRead(String("/dev/zero")), Exception);
}

} // namespace
} // namespace Nuvela::Testing
