// The HD cache without a scene: the record tree's k-nearest query against brute force, the
// lookup rules, concurrent insertion, and the record block with bad files.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "api/Logger.h"
#include "common/MapSettings.h"
#include "components/ShadeResult.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "io/BinaryStream.h"
#include "scene/ShadeContext.h"

namespace Nuvela::Testing {
namespace {

const Pos BOX_MIN(-5, -5, -5, 0), BOX_MAX(5, 5, 5, 0);

std::vector<float> bruteNearest(const std::vector<HdRecord>& records, const Pos& q, float radius, int k) {
    std::vector<float> d;
    for (const HdRecord& r : records) {
        const float dx = r.position.x - q.x, dy = r.position.y - q.y, dz = r.position.z - q.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < radius * radius) d.push_back(d2);
    }
    std::sort(d.begin(), d.end());
    if (static_cast<int>(d.size()) > k) d.resize(static_cast<std::size_t>(k));
    return d;
}

// The records in three trees: grown by insertion, built at once, and built from the records
// before split then grown by the rest.
struct TreesOf {
    HdRecordTree grown, built, mixed;
    TreesOf(const std::vector<HdRecord>& records, int split) {
        const int count = static_cast<int>(records.size());
        for (HdRecordTree* tree : {&grown, &built, &mixed}) tree->setBounds(BOX_MIN, BOX_MAX);
        grown.rebuild(nullptr, 0);
        for (const HdRecord& r : records) grown.insert(r.position);
        built.rebuild(records.data(), count);
        mixed.rebuild(records.data(), split);
        for (int i = split; i < count; ++i) mixed.insert(records[static_cast<std::size_t>(i)].position);
    }
};

// The tree grown by insertion, the tree built at once and a built tree grown further (its full
// leaves split and its unsplittable leaf outgrowing its room) all return the k nearest within
// the radius, for every k the setting allows and radii from tiny to all-covering.
TEST(HdRecordTree, NearestMatchesBruteForce) {
    std::vector<HdRecord> records = randomHdRecords(3000, 4.0f, 17u);
    // A pile of coincident records, half before and half after the mixed tree's build.
    for (int i = 0; i < 60; ++i) {
        HdRecord r = records[static_cast<std::size_t>(i * 50)];
        r.position = Pos(0.5f, -1.25f, 2.0f, 1.0f);
        records.insert(records.begin() + i * 50, r);
    }
    const int count = static_cast<int>(records.size());
    TreesOf trees(records, count / 2);
    auto& [grown, built, mixed] = trees;
    EXPECT_EQ(grown.entryCount(), count);
    EXPECT_EQ(mixed.entryCount(), count);
    EXPECT_GT(grown.nodeCount(), 300 / HdRecordTree::MAX_BUCKET);

    std::mt19937 rng(3u);
    std::uniform_real_distribution<float> pos(-6.0f, 6.0f);
    std::uniform_int_distribution<int> kk(1, 10);
    const float radii[] = {0.0f, 0.05f, 0.3f, 1.0f, 20.0f};
    for (int q = 0; q < 600; ++q) {
        const Pos p = q < 500 ? Pos(pos(rng), pos(rng), pos(rng), 0.0f) : Pos(0.5f + 0.01f * static_cast<float>(q % 7), -1.25f, 2.0f, 0.0f);
        const float radius = radii[q % 5];
        const int k = kk(rng);
        const std::vector<float> expected = bruteNearest(records, p, radius, k);
        for (const HdRecordTree* tree : {&grown, &built, &mixed}) {
            HdRecordTree::Neighbour found[HdRecordTree::MAX_K];
            const int n = tree->nearest(p, radius, k, found);
            ASSERT_EQ(n, static_cast<int>(expected.size())) << "query " << q;
            std::vector<float> got;
            for (int i = 0; i < n; ++i) {
                const HdRecord& r = records[static_cast<std::size_t>(found[i].index)];
                EXPECT_FLOAT_EQ(distanceSquared(Pos(r.position.x, r.position.y, r.position.z, 0), p), found[i].distance2);
                got.push_back(found[i].distance2);
            }
            std::sort(got.begin(), got.end());
            for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]);
        }
    }
}

// A position from a counter: exact floats on a 2^-12 grid, the same on every build.
float gridCoordinate(std::uint32_t& state, float extent) {
    state = state * 1664525u + 1013904223u;
    return (static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f) * extent;
}

// The interpolation sums the found records in the order of the result heap, and that order
// follows the order in which the walk offers entries: the depth-first, nearer-child-first walk
// fixes it. Over records on walls, in clusters, spread through the box and piled on one point,
// for trees grown, built and built then grown, every query's heap (its count and its record
// indices in order) folds into a digest that must stay as it is; the heap's content is also the
// brute-force k nearest.
TEST(HdRecordTree, WalkKeepsTheHeapOrder) {
    std::uint32_t state = 12345u;
    std::vector<HdRecord> records(4200);
    for (std::size_t i = 0; i < records.size(); ++i) {
        float p[3] = {gridCoordinate(state, 4.5f), gridCoordinate(state, 4.5f), gridCoordinate(state, 4.5f)};
        if (i % 3 == 0) {
            p[i / 3 % 3] = (i / 9) % 2 ? 4.0f : -4.0f;
        } else if (i % 3 == 1) {
            const std::uint32_t c = static_cast<std::uint32_t>(i / 3 % 20);
            for (int a = 0; a < 3; ++a)
                p[a] = 0.37f * static_cast<float>((c * (a + 3) * 7) % 23) - 4.0f + 0.01f * p[a];
        }
        if (i % 140 == 5) p[0] = p[1] = p[2] = 1.5f;
        records[i].position = Pos(p[0], p[1], p[2], 1.0f);
    }
    const int count = static_cast<int>(records.size());
    TreesOf trees(records, count / 3);
    auto& [grown, built, mixed] = trees;

    const float radii[] = {0.0f, 0.02f, 0.15f, 0.6f, 2.0f, 7.0f, 40.0f};
    std::uint64_t digest[3] = {14695981039346656037ull, 14695981039346656037ull, 14695981039346656037ull};
    auto fold = [](std::uint64_t& h, std::uint32_t v) {
        for (int b = 0; b < 4; ++b) h = (h ^ ((v >> (8 * b)) & 0xffu)) * 1099511628211ull;
    };
    for (int q = 0; q < 4000; ++q) {
        Pos p(gridCoordinate(state, 5.5f), gridCoordinate(state, 5.5f), gridCoordinate(state, 5.5f), 0.0f);
        if (q % 4 == 0) p = records[static_cast<std::size_t>(q * 7 % count)].position;
        p.w = 0.0f;
        const float radius = radii[q % 7];
        const int k = 1 + q % HdRecordTree::MAX_K;
        const std::vector<float> expected = bruteNearest(records, p, radius, k);
        int t = 0;
        for (const HdRecordTree* tree : {&grown, &built, &mixed}) {
            HdRecordTree::Neighbour found[HdRecordTree::MAX_K];
            const int n = tree->nearest(p, radius, k, found);
            ASSERT_EQ(n, static_cast<int>(expected.size())) << "query " << q;
            std::vector<float> got;
            fold(digest[t], static_cast<std::uint32_t>(n));
            for (int i = 0; i < n; ++i) {
                fold(digest[t], static_cast<std::uint32_t>(found[i].index));
                got.push_back(found[i].distance2);
            }
            std::sort(got.begin(), got.end());
            for (int i = 0; i < n; ++i)
                ASSERT_FLOAT_EQ(got[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]) << "query " << q;
            ++t;
        }
    }
    EXPECT_EQ(digest[0], 2321972906827743608ull);
    EXPECT_EQ(digest[1], 8851509998916524524ull);
    EXPECT_EQ(digest[2], 17355503653679826548ull);
}

// The query prunes cells and leaves by squared distances; none of that may drop a record the
// strict test d2 < radius^2 takes. Radii at the last ulp around a record's distance (the record
// counted or not by that one ulp), in trees of points in a box and of points that halve their
// distance to the origin along two axes in a huge box (deeper than the cells a query keeps on its
// own stack), all answer as brute force.
TEST(HdRecordTree, BoundaryRadiiAndDeepTrees) {
    std::vector<HdRecord> spread = randomHdRecords(2000, 4.0f, 29u);
    std::vector<HdRecord> halving;
    for (int i = 0; i < 110; ++i) {
        const float v = std::ldexp(1e30f, -i);
        for (const Pos& p : {Pos(v, 0, 0, 1), Pos(0, v, 0, 1), Pos(-v, 0, 0, 1)}) {
            HdRecord r;
            r.position = p;
            halving.push_back(r);
        }
    }
    struct Case {
        const char* name;
        const std::vector<HdRecord>& records;
        Pos lo, hi;
    };
    const Case cases[] = {{"spread", spread, BOX_MIN, BOX_MAX},
                          {"halving", halving, Pos(-1e30f, -1e30f, -1e30f, 0), Pos(1e30f, 1e30f, 1e30f, 0)}};
    for (const Case& c : cases) {
        const int count = static_cast<int>(c.records.size());
        HdRecordTree grown, built;
        for (HdRecordTree* tree : {&grown, &built}) tree->setBounds(c.lo, c.hi);
        grown.rebuild(nullptr, 0);
        for (const HdRecord& r : c.records) grown.insert(r.position);
        built.rebuild(c.records.data(), count);
        std::mt19937 rng(11u);
        for (int q = 0; q < 300; ++q) {
            // A query near a record; the radius is the distance to another record near it.
            const HdRecord& near = c.records[rng() % static_cast<std::uint32_t>(count)];
            const float scale = std::max({std::fabs(near.position.x), std::fabs(near.position.y), 1e-3f});
            std::uniform_real_distribution<float> jitter(-0.05f * scale, 0.05f * scale);
            const Pos p(near.position.x + jitter(rng), near.position.y + jitter(rng), near.position.z + jitter(rng), 0.0f);
            const HdRecord& other = c.records[(&near - c.records.data() + 1 + q % 3) % count];
            const float dx = other.position.x - p.x, dy = other.position.y - p.y, dz = other.position.z - p.z;
            const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            for (const float radius : {std::nextafter(distance, 0.0f), distance, std::nextafter(distance, INFINITY)}) {
                const int k = 1 + q % HdRecordTree::MAX_K;
                const std::vector<float> expected = bruteNearest(c.records, p, radius, k);
                for (const HdRecordTree* tree : {&grown, &built}) {
                    HdRecordTree::Neighbour found[HdRecordTree::MAX_K];
                    const int n = tree->nearest(p, radius, k, found);
                    ASSERT_EQ(n, static_cast<int>(expected.size())) << c.name << " query " << q;
                    std::vector<float> got;
                    for (int i = 0; i < n; ++i) got.push_back(found[i].distance2);
                    std::sort(got.begin(), got.end());
                    EXPECT_EQ(got, expected) << c.name << " query " << q;
                }
            }
        }
    }
}

TEST(HdRecordTree, CoincidentPointsNeverSplit) {
    HdRecordTree tree;
    tree.setBounds(BOX_MIN, BOX_MAX);
    tree.rebuild(nullptr, 0);
    for (int i = 0; i < 500; ++i) tree.insert(Pos(1.0f, 2.0f, 3.0f, 0.0f));
    EXPECT_EQ(tree.nodeCount(), 1);
    HdRecordTree::Neighbour found[HdRecordTree::MAX_K];
    EXPECT_EQ(tree.nearest(Pos(1.0f, 2.0f, 3.1f, 0.0f), 0.2f, 10, found), 10);
}

// A shading point for the lookup: a hit at distance t after a ray of arrival density q.
ShadeContext lookupPoint(const Pos& p, float t, float q) {
    ShadeContext c;
    c.hit.setPosition(p);
    c.hit.distance = t;
    c.hit.setNormal(Dir(0, 0, 1));
    c.hit.setGeometricNormal(Dir(0, 0, 1));
    c.rayDirection = Dir(0, 0, -1);
    c.pathSpread = q;
    c.threadIndex = 0;
    c.time = 0.5f;
    c.depth = 1;
    BsdfHitRecord& b = c.bsdfHit;
    b.diffuse = WideRGB(0.5f, 0.5f, 0.5f, 0.0f);
    b.translucency = b.reflect = b.refract = WideRGB::BLACK;
    b.reflectRoughness = b.refractRoughness = 0.0f;
    return c;
}

HdRecord recordAt(const Pos& p, const Dir& normal, const WideRGB& radiance) {
    HdRecord r;
    r.radiance = radiance;
    r.radiance.a = 1.0f;
    r.outgoing = Dir(0, 0, 1, 0.25f);
    r.position = Pos(p.x, p.y, p.z, 2.0f);
    r.normal = normal;
    return r;
}

// Lookup rules: black BSDFs, glossy points, camera and specular arrivals, short hits, misses.
// Pixel footprint 0.01: p = 0.2; with q = 0.5 and t = 2 the search radius is 2 x 2 / 10 = 0.4.
// A lookup queries interpolationCount neighbours into room for MAX_K: the count comes from the
// settings within the table's range (also from a store that does not check ranges), and that
// range fits the tree.
TEST(HdCacheParams, InterpolationCountWithinTheTableRange) {
    PropertyDescriptor::registerBuiltins(false);
    const PropertyDescriptor* d = PropertyDescriptor::get(SettingId::GI_HD_CACHE_INTERPOLATION_COUNT);
    ASSERT_NE(d, nullptr);
    EXPECT_GE(d->minimum.getInt(), 1);
    EXPECT_LE(d->maximum.getInt(), HdRecordTree::MAX_K);
    const std::pair<int, int> cases[] = {{7, 7}, {1, 1}, {10, 10}, {0, 1}, {-5, 1}, {11, 10}, {1000, 10}};
    for (const auto& [value, expected] : cases) {
        MapSettings settings(MapSettings::Unset::DESCRIPTOR_DEFAULT);
        settings.set(SettingId::GI_HD_CACHE_INTERPOLATION_COUNT, value);
        EXPECT_EQ(HdCacheParams::fromSettings(settings, false).interpolationCount, expected) << value;
    }
    PropertyDescriptor::clearRegistry();
}

TEST(HdCacheLookup, ApplicabilityAndInterpolationRules) {
    FootprintCamera camera(0.01f);
    HdCacheServices services;
    services.camera = &camera;
    services.sceneMin = BOX_MIN;
    services.sceneMax = BOX_MAX;
    HdCacheParams params;
    const Pos here(0, 0, 0, 0);
    const WideRGB red(2.0f, 0.5f, 0.25f, 0.0f);

    struct Case {
        const char* name;
        std::vector<HdRecord> records;
        float t, q;
        std::function<void(ShadeContext&)> adjust;
        int code;
    };
    const HdRecord same = recordAt(Pos(0.05f, 0, 0, 0), Dir(0, 0, 1), red);
    const HdRecord flipped = recordAt(Pos(0.05f, 0, 0, 0), Dir(0, 0, -1), red);
    const HdRecord far = recordAt(Pos(1.0f, 0, 0, 0), Dir(0, 0, 1), red);
    const auto none = [](ShadeContext&) {};
    const Case cases[] = {
        {"black BSDF", {same}, 2.0f, 0.5f, [](ShadeContext& c) { c.bsdfHit.diffuse = WideRGB::BLACK; }, HdCacheGiSolver::FOUND},
        {"mirror", {same}, 2.0f, 0.5f,
         [](ShadeContext& c) {
             c.bsdfHit.diffuse = WideRGB::BLACK;
             c.bsdfHit.reflect = WideRGB(0.9f, 0.9f, 0.9f, 0.0f);
         },
         HdCacheGiSolver::NOT_APPLICABLE},
        {"rough reflection", {same}, 2.0f, 0.5f,
         [](ShadeContext& c) {
             c.bsdfHit.diffuse = WideRGB::BLACK;
             c.bsdfHit.reflect = WideRGB(0.9f, 0.9f, 0.9f, 0.0f);
             c.bsdfHit.reflectRoughness = 0.5f;
         },
         HdCacheGiSolver::FOUND},
        {"camera ray", {same}, 2.0f, 1000.0f, none, HdCacheGiSolver::NOT_APPLICABLE},
        {"peaked density", {same}, 2.0f, 5.5f, none, HdCacheGiSolver::NOT_APPLICABLE},
        {"short hit", {same}, 0.1f, 0.5f, none, HdCacheGiSolver::NOT_APPLICABLE},
        {"empty cache", {}, 2.0f, 0.5f, none, HdCacheGiSolver::MISS},
        {"record beyond the radius", {far}, 2.0f, 0.5f, none, HdCacheGiSolver::MISS},
        {"every error at 1 or above", {flipped}, 2.0f, 0.5f, none, HdCacheGiSolver::MISS},
        {"one close record", {same}, 2.0f, 0.5f, none, HdCacheGiSolver::FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdCacheGiSolver solver(params, services);
        // The records enter through the block loader, exactly as stored.
        ScratchFolder folder;
        const std::string path = folder.file("block.ngd");
        std::vector<char> bytes;
        appendValue(bytes, static_cast<std::int32_t>(c.records.size()));
        for (const HdRecord& r : c.records) appendValue(bytes, r);
        writeBytes(path, bytes);
        BinaryStream in;
        in.openRead(String(path.c_str()));
        solver.load(in);
        ShadeContext point = lookupPoint(here, c.t, c.q);
        c.adjust(point);
        WideRGB value(7, 7, 7, 7);
        float transparency = 7.0f;
        EXPECT_EQ(solver.lookup(point, value, transparency), c.code);
        if (c.code == HdCacheGiSolver::FOUND && !c.records.empty() && std::string(c.name) != "black BSDF") {
            // A single close record is returned as stored: radiance, diffuse fraction, 1 - alpha.
            EXPECT_FLOAT_EQ(value.r, red.r);
            EXPECT_FLOAT_EQ(value.g, red.g);
            EXPECT_FLOAT_EQ(value.a, 1.0f);
            EXPECT_FLOAT_EQ(transparency, 0.25f);
        } else if (c.code != HdCacheGiSolver::FOUND || std::string(c.name) == "black BSDF") {
            EXPECT_EQ(value.r, 0.0f);
            EXPECT_EQ(transparency, 0.0f);
        }
    }
}

// Workers add records while others look up; the cache stops at maxRecords, then freezes.
TEST(HdCacheLookup, ConcurrentInsertionWhileLookingUp) {
    Stats stats(8);
    HdCacheServices services;
    services.sceneMin = BOX_MIN;
    services.sceneMax = BOX_MAX;
    services.stats = &stats.counters();
    HdCacheParams params;
    params.maxRecords = 4000;
    HdCacheGiSolver solver(params, services);
    std::atomic<int> found{0};
    std::vector<Pos> points;
    std::mt19937 rng(1u);
    std::uniform_real_distribution<float> pos(-4.0f, 4.0f);
    for (int i = 0; i < 500; ++i) points.emplace_back(pos(rng), pos(rng), pos(rng), 0.0f);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                ShadeContext c = lookupPoint(points[static_cast<std::size_t>((i * 7 + t * 13) % 500)], 2.0f, 0.5f);
                c.threadIndex = t;
                if (t % 2 == 0) {
                    ShadeResult r;
                    r.clear();
                    r.direct.diffuse = WideRGB(1, 1, 1, 0);
                    solver.insertRecord(c, r);
                } else {
                    WideRGB v;
                    float a;
                    if (solver.lookup(c, v, a) == HdCacheGiSolver::FOUND) {
                        ++found;
                        EXPECT_NEAR(v.r, 1.0f, 1e-4f);
                    }
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(solver.records().size(), 4000u);
    EXPECT_EQ(solver.tree().entryCount(), 4000);
    EXPECT_FALSE(solver.insertionOpen());
    EXPECT_EQ(stats.counter(STATS_HD_RECORDS), 4000u);
    // After the run every point holds records: all lookups there answer with their radiance.
    int answered = 0;
    for (const Pos& p : points) {
        WideRGB v;
        float a;
        if (solver.lookup(lookupPoint(p, 2.0f, 0.5f), v, a) == HdCacheGiSolver::FOUND) {
            ++answered;
            EXPECT_NEAR(v.r, 1.0f, 1e-4f);
        }
    }
    EXPECT_EQ(answered, static_cast<int>(points.size()));
    solver.rebuild();
    EXPECT_EQ(solver.addedSinceBuild(), 0);
}

// Save then load gives the same records in the same order; bad blocks leave the cache empty.
TEST(HdCacheFile, SaveLoadAndBadBlocks) {
    Stats stats(2);
    HdCacheServices services;
    services.sceneMin = BOX_MIN;
    services.sceneMax = BOX_MAX;
    services.stats = &stats.counters();
    HdCacheParams params;
    ScratchFolder folder;
    const std::vector<HdRecord> records = randomHdRecords(50, 4.0f, 8u);

    std::vector<char> good;
    appendValue(good, std::int32_t(50));
    for (const HdRecord& r : records) appendValue(good, r);
    const std::string goodPath = folder.file("good.ngd");
    writeBytes(goodPath, good);
    HdCacheGiSolver a(params, services);
    {
        BinaryStream in;
        in.openRead(String(goodPath.c_str()));
        a.load(in);
    }
    ASSERT_EQ(a.records().size(), 50u);
    EXPECT_EQ(std::memcmp(a.records().data(), records.data(), 50 * 64), 0);
    EXPECT_EQ(stats.counter(STATS_HD_RECORDS), 50u);
    const std::string savedPath = folder.file("saved.ngd");
    {
        BinaryStream out;
        out.openWrite(String(savedPath.c_str()));
        a.save(out);
    }
    EXPECT_EQ(readBytes(savedPath), good);
    HdCacheGiSolver empty(params, services);
    const std::string emptyPath = folder.file("empty.ngd");
    {
        BinaryStream out;
        out.openWrite(String(emptyPath.c_str()));
        empty.save(out);
    }
    EXPECT_EQ(readBytes(emptyPath).size(), 4u);

    HdRecord nan = records[1];
    nan.normal.y = std::numeric_limits<float>::infinity();
    // Finite but far beyond any radiance: the weighted sums would overflow.
    HdRecord huge = records[2];
    huge.radiance.r = 3e38f;
    struct Case {
        const char* name;
        std::int32_t count;
        std::vector<HdRecord> body;
        int code;
    };
    const Case cases[] = {
        {"negative count", -5, records, Exception::CODE_FILE},
        {"count beyond the file", 51, records, Exception::CODE_FILE},
        {"huge count", 0x7ffffff0, {}, Exception::CODE_FILE},
        {"not finite", 3, {records[0], nan, records[2]}, Exception::CODE_STOP},
        {"huge radiance", 3, {records[0], records[1], huge}, Exception::CODE_STOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> bytes;
        appendValue(bytes, c.count);
        for (const HdRecord& r : c.body) appendValue(bytes, r);
        const std::string path = folder.file(std::string(c.name) + ".ngd");
        writeBytes(path, bytes);
        HdCacheGiSolver s(params, services);
        {
            BinaryStream in;
            in.openRead(String(goodPath.c_str()));
            s.load(in);
        }
        BinaryStream in;
        in.openRead(String(path.c_str()));
        try {
            s.load(in);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getCode(), c.code) << messageOf(e);
        }
        EXPECT_TRUE(s.records().empty());
        EXPECT_EQ(s.tree().entryCount(), 0);
    }

    // Records of another scene, outside this scene's box, are dropped on load, and the load
    // says so once; a file of this scene loads without a word.
    struct Lines : Abstract::Logger {
        std::vector<std::pair<std::string, int>> lines;
        void setStage(int) override {}
        void log(const String& text, int kind) override { lines.emplace_back(text.toNarrow(), kind); }
        void progress(float) override {}
    } logger;
    HdCacheServices logged = services;
    logged.logger = &logger;
    std::vector<HdRecord> mixed = records;
    mixed[3].position = Pos(100.0f, 0.0f, 0.0f, 1.0f);
    mixed[7].position = Pos(0.0f, -100.0f, 0.0f, 1.0f);
    std::vector<char> bytes;
    appendValue(bytes, std::int32_t(50));
    for (const HdRecord& r : mixed) appendValue(bytes, r);
    const std::string mixedPath = folder.file("mixed.ngd");
    writeBytes(mixedPath, bytes);
    for (const std::string& path : {goodPath, mixedPath}) {
        logger.lines.clear();
        HdCacheGiSolver s(params, logged);
        BinaryStream in;
        in.openRead(String(path.c_str()));
        s.load(in);
        if (path == goodPath) {
            EXPECT_EQ(s.records().size(), 50u);
            EXPECT_TRUE(logger.lines.empty());
            continue;
        }
        EXPECT_EQ(s.records().size(), 48u);
        ASSERT_EQ(logger.lines.size(), 1u);
        EXPECT_EQ(logger.lines[0].first, "HD cache: 2 of 50 records of the secondary GI file '" + mixedPath +
                                             "' lie outside this scene and are not used; the file was saved for another "
                                             "scene or before the scene changed");
        EXPECT_EQ(logger.lines[0].second, Abstract::Logger::LOG_ERROR);
    }
}

} // namespace
} // namespace Nuvela::Testing
