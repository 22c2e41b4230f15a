// The point tree against brute force, its structure on degenerate sets and its limits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "components/renderers/PointTree.h"
#include "base/Exception.h"
#include "threads/Scheduler.h"

namespace Nuvela::Testing {
namespace {

struct Record {
    float a[8];
    float position[4];
    float b[4];
};
static_assert(sizeof(Record) == 64);

Record at(float x, float y, float z) {
    Record r{};
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    r.position[3] = 1234.0f; // ignored by distances
    return r;
}

float distance2(const Record& r, const Pos& q) {
    const float dx = q.x - r.position[0], dy = q.y - r.position[1], dz = q.z - r.position[2];
    return dx * dx + dy * dy + dz * dz;
}

// The tree's answer equals brute force: the same count, the same multiset of distances (the
// k smallest below the radius), and every index found qualifies. Without ties at the cut the
// index sets are equal.
void expectMatchesBruteForce(const PointTree& tree, const std::vector<Record>& records, const Pos& q, float radius,
                             int k) {
    std::vector<std::pair<float, int>> inside;
    for (int i = 0; i < static_cast<int>(records.size()); ++i) {
        const float d2 = distance2(records[static_cast<size_t>(i)], q);
        if (d2 < radius * radius) inside.emplace_back(d2, i);
    }
    std::sort(inside.begin(), inside.end());
    const int expected = std::min(k, static_cast<int>(inside.size()));

    std::vector<PointTreeResult> results(static_cast<size_t>(k) + 1);
    results[static_cast<size_t>(k)] = PointTreeResult{-77, -77.0f};
    const int n = tree.query(q, radius, results.data(), k);
    ASSERT_EQ(n, expected) << "radius " << radius << " k " << k;
    EXPECT_EQ(results[static_cast<size_t>(k)].index, -77) << "wrote past maxResults";

    std::vector<float> got, want;
    std::set<int> indices;
    for (int i = 0; i < n; ++i) {
        const PointTreeResult& r = results[static_cast<size_t>(i)];
        ASSERT_GE(r.index, 0);
        ASSERT_LT(r.index, static_cast<int>(records.size()));
        EXPECT_FLOAT_EQ(r.distance2, distance2(records[static_cast<size_t>(r.index)], q));
        got.push_back(r.distance2);
        indices.insert(r.index);
    }
    EXPECT_EQ(indices.size(), static_cast<size_t>(n)) << "an index answered twice";
    for (int i = 0; i < expected; ++i) want.push_back(inside[static_cast<size_t>(i)].first);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    const bool tieAtCut = expected < static_cast<int>(inside.size()) && expected > 0 &&
                          inside[static_cast<size_t>(expected)].first == inside[static_cast<size_t>(expected - 1)].first;
    if (!tieAtCut) {
        std::set<int> wantIndices;
        for (int i = 0; i < expected; ++i) wantIndices.insert(inside[static_cast<size_t>(i)].second);
        EXPECT_EQ(indices, wantIndices);
    }
    // Results are a max-heap by distance.
    for (int i = 1; i < n; ++i)
        EXPECT_LE(results[static_cast<size_t>(i)].distance2, results[static_cast<size_t>((i - 1) / 2)].distance2);
}

// The uncapped query answers exactly the records strictly within the radius, each once, with
// their distances; the list it fills is emptied first.
void expectAllMatchBruteForce(const PointTree& tree, const std::vector<Record>& records, const Pos& q, float radius,
                              Stack<PointTreeResult>& out) {
    std::set<int> want;
    for (int i = 0; i < static_cast<int>(records.size()); ++i)
        if (distance2(records[static_cast<size_t>(i)], q) < radius * radius) want.insert(i);
    const int n = tree.queryAll(q, radius, out);
    ASSERT_EQ(n, out.size());
    std::set<int> got;
    for (const PointTreeResult& r : out) {
        ASSERT_GE(r.index, 0);
        ASSERT_LT(r.index, static_cast<int>(records.size()));
        EXPECT_FLOAT_EQ(r.distance2, distance2(records[static_cast<size_t>(r.index)], q));
        got.insert(r.index);
    }
    EXPECT_EQ(got.size(), static_cast<size_t>(n)) << "an index answered twice";
    EXPECT_EQ(got, want) << "radius " << radius;
}

std::vector<Record> makeSet(const char* kind, int n, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::normal_distribution<float> g(0.0f, 0.05f);
    std::vector<Record> r;
    r.reserve(static_cast<std::size_t>(n));
    const std::string k(kind);
    for (int i = 0; i < n; ++i) {
        if (k == "uniform") r.push_back(at(u(rng), u(rng), u(rng)));
        else if (k == "clusters") {
            const float cx = (i % 5) * 0.4f - 0.8f;
            r.push_back(at(cx + g(rng), g(rng), 0.3f * g(rng)));
        } else if (k == "plane") r.push_back(at(u(rng), 0.25f, u(rng)));
        else if (k == "line") r.push_back(at(0.5f, u(rng), -0.5f));
        else if (k == "coincident") r.push_back(at(0.1f, 0.2f, 0.3f));
        else if (k == "grid") r.push_back(at(static_cast<float>(i % 7), static_cast<float>((i / 7) % 7), static_cast<float>(i / 49)));
        else if (k == "twoPoints") r.push_back(i % 2 ? at(0, 0, 0) : at(1, 1, 1));
        // Every scan stops at a NaN coordinate, from the front and from the back.
        else if (k == "nan") r.push_back(at(i % 97 ? u(rng) : std::numeric_limits<float>::quiet_NaN(), u(rng), u(rng)));
        // Many points on the first split planes: coordinates -1, 0 and 1 only.
        else if (k == "three values") r.push_back(at(static_cast<float>(static_cast<int>(rng() % 3) - 1), u(rng), static_cast<float>(static_cast<int>(rng() % 3) - 1)));
    }
    // Points on the split planes of their boxes, in no order.
    if (k == "shuffled grid") {
        for (int i = 0; i < n; ++i)
            r.push_back(at(static_cast<float>(i % 7), static_cast<float>((i / 7) % 7), static_cast<float>(i / 49 % 9)));
        std::shuffle(r.begin(), r.end(), rng);
    }
    return r;
}

TEST(PointTree, QueriesMatchBruteForce) {
    struct Case {
        const char* kind;
        int n;
    };
    const Case cases[] = {{"uniform", 5000}, {"clusters", 3000}, {"plane", 2000}, {"line", 1000},
                          {"coincident", 20},  {"coincident", 100}, {"coincident", 1000}, {"grid", 343},
                          {"twoPoints", 600},  {"uniform", 1},      {"uniform", 0},       {"uniform", 21}};
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-1.2f, 1.2f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.n);
        const std::vector<Record> records = makeSet(c.kind, c.n, rng);
        PointTree tree;
        tree.build(records.data(), records.data() + records.size());
        ASSERT_EQ(tree.entries.size(), c.n);
        std::vector<Pos> queries;
        for (int i = 0; i < 25; ++i) queries.emplace_back(u(rng), u(rng), u(rng), 1.0f);
        for (int i = 0; i < std::min(c.n, 10); ++i) {
            const Record& r = records[static_cast<size_t>(i * 7 % c.n)];
            queries.emplace_back(r.position[0], r.position[1], r.position[2], 1.0f);
        }
        Stack<PointTreeResult> all;
        for (const Pos& q : queries)
            for (float radius : {0.0f, 0.05f, 0.3f, 1.0f, 5.0f}) {
                for (int k : {1, 5, 50, 1000}) expectMatchesBruteForce(tree, records, q, radius, k);
                expectAllMatchBruteForce(tree, records, q, radius, all);
            }
    }
}

// A rebuild discards the previous content; building the same records twice gives one tree.
TEST(PointTree, RebuildReplacesContent) {
    std::mt19937 rng(7);
    const std::vector<Record> a = makeSet("uniform", 3000, rng), b = makeSet("clusters", 500, rng);
    PointTree tree;
    tree.build(a.data(), a.data() + a.size());
    tree.build(b.data(), b.data() + b.size());
    EXPECT_EQ(tree.entries.size(), 500);
    expectMatchesBruteForce(tree, b, Pos(-0.8f, 0, 0, 1), 0.2f, 1000);
    PointTree again;
    again.build(b.data(), b.data() + b.size());
    ASSERT_EQ(again.nodes.size(), tree.nodes.size());
    for (int i = 0; i < tree.nodes.size(); ++i) EXPECT_EQ(again.nodes[i], tree.nodes[i]);
}

// Leaf shapes: up to 20 points one leaf; 21 to 126 coincident points one leaf; 127 or more
// coincident points split by index halves, each inner node carrying the common coordinate.
TEST(PointTree, LeafRulesOnSmallAndCoincidentSets) {
    struct Case {
        const char* kind;
        int n;
        bool singleLeaf;
    };
    std::mt19937 rng(3);
    for (const Case& c : {Case{"uniform", 20, true}, Case{"uniform", 21, false}, Case{"coincident", 21, true},
                          Case{"coincident", 126, true}, Case{"coincident", 127, false}, Case{"coincident", 1000, false}}) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.n);
        const std::vector<Record> r = makeSet(c.kind, c.n, rng);
        PointTree tree;
        tree.build(r.data(), r.data() + r.size());
        EXPECT_EQ(tree.nodes.size() == 1, c.singleLeaf);
        int total = 0;
        for (int i = 0; i < tree.nodes.size(); ++i) {
            const std::uint64_t w = tree.nodes[i];
            if (PointTree::isLeaf(w)) {
                const int count = static_cast<int>(w >> 57);
                EXPECT_LE(count, 126);
                if (std::string(c.kind) == "uniform") {
                    EXPECT_LE(count, 20);
                }
                total += count;
            } else if (std::string(c.kind) == "coincident") {
                const float s = std::bit_cast<float>(static_cast<std::uint32_t>(w >> 32));
                const int axis = static_cast<int>((w >> 30) & 3u);
                EXPECT_EQ(s, r[0].position[axis]);
            }
        }
        EXPECT_EQ(total, c.n);
    }
}

// A query point exactly on a split plane finds the points on both sides; a sphere that does
// not reach the root box finds nothing; radius 0 finds nothing even on a point.
TEST(PointTree, SplitPlaneAndEmptyAnswers) {
    std::vector<Record> r;
    for (int i = 0; i < 40; ++i) r.push_back(at(i < 20 ? -1.0f : 1.0f, 0.01f * static_cast<float>(i), 0.0f));
    PointTree tree;
    tree.build(r.data(), r.data() + r.size());
    ASSERT_FALSE(PointTree::isLeaf(tree.nodes[0]));
    EXPECT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(tree.nodes[0] >> 32)), 0.0f);
    expectMatchesBruteForce(tree, r, Pos(0, 0.1f, 0, 1), 1.5f, 1000);
    PointTreeResult out[8];
    EXPECT_EQ(tree.query(Pos(10, 10, 10, 1), 1.0f, out, 8), 0);
    EXPECT_EQ(tree.query(Pos(-1, 0, 0, 1), 0.0f, out, 8), 0);
    PointTree empty;
    EXPECT_EQ(empty.query(Pos(0, 0, 0, 1), 100.0f, out, 8), 0);
}

// Sets that would need more entries, nodes or leaves than the limits in force are refused with
// an error before anything overflows, and leave an empty, usable tree.
TEST(PointTree, LimitsRefuseBeforeOverflow) {
    std::mt19937 rng(11);
    const std::vector<Record> r = makeSet("uniform", 2000, rng);
    struct Case {
        std::int64_t entries, nodes, leaves;
    };
    for (const Case& c : {Case{1000, PointTree::MAX_NODES, PointTree::MAX_LEAVES}, Case{PointTree::MAX_ENTRIES, 100, PointTree::MAX_LEAVES},
                          Case{PointTree::MAX_ENTRIES, PointTree::MAX_NODES, 50}}) {
        PointTree tree;
        tree.entryLimit = c.entries;
        tree.nodeLimit = c.nodes;
        tree.leafLimit = c.leaves;
        EXPECT_THROW(tree.build(r.data(), r.data() + r.size()), Exception);
        EXPECT_EQ(tree.entries.size(), 0);
        EXPECT_EQ(tree.nodes.size(), 1);
        PointTreeResult out[4];
        EXPECT_EQ(tree.query(Pos(0, 0, 0, 1), 10.0f, out, 4), 0);
        const std::vector<Record> small(r.begin(), r.begin() + 20);
        tree.build(small.data(), small.data() + small.size());
        expectMatchesBruteForce(tree, small, Pos(0, 0, 0, 1), 1.0f, 4);
    }
}

// A build on the pool lays out the same tree as one on the calling thread: entries, nodes and
// leaf boxes word for word, whatever the pool's size (sets with points on the split planes, in
// sorted order and shuffled, and NaN coordinates among them; the first levels' ranges are
// partitioned on the pool in blocks); lower limits still refuse it whole.
TEST(PointTree, PoolBuildEqualsSerialBuild) {
    std::mt19937 rng(11);
    Scheduler pool(4);
    for (const char* kind :
         {"uniform", "clusters", "plane", "coincident", "twoPoints", "grid", "shuffled grid", "nan", "three values"}) {
        const std::vector<Record> records = makeSet(kind, PointTree::PARALLEL_MIN_POINTS * 3 + 17, rng);
        PointTree serial, parallel;
        serial.build(records.data(), records.data() + records.size());
        for (int threads : {0, 3}) {
            parallel.build(records.data(), records.data() + records.size(), PointTreeWorkers{&pool, threads, false});
            ASSERT_EQ(parallel.entries.size(), serial.entries.size()) << kind;
            ASSERT_EQ(parallel.nodes.size(), serial.nodes.size()) << kind;
            ASSERT_EQ(parallel.leafBoxes.size(), serial.leafBoxes.size()) << kind;
            EXPECT_TRUE(std::equal(serial.nodes.begin(), serial.nodes.end(), parallel.nodes.begin())) << kind;
            EXPECT_EQ(0, std::memcmp(serial.entries.data(), parallel.entries.data(),
                                     sizeof(PointTreeEntry) * static_cast<size_t>(serial.entries.size())))
                << kind;
            EXPECT_EQ(0, std::memcmp(serial.leafBoxes.data(), parallel.leafBoxes.data(),
                                     sizeof(PointTreeBox) * static_cast<size_t>(serial.leafBoxes.size())))
                << kind;
        }
        expectMatchesBruteForce(parallel, records, Pos(0.1f, 0.2f, 0.3f, 1.0f), 0.2f, 50);
    }
    const std::vector<Record> records = makeSet("uniform", PointTree::PARALLEL_MIN_POINTS * 2, rng);
    PointTree limited;
    limited.leafLimit = 1000;
    EXPECT_THROW(limited.build(records.data(), records.data() + records.size(), PointTreeWorkers{&pool, 0, false}), Exception);
    EXPECT_EQ(limited.nodes.size(), 1);
    EXPECT_EQ(limited.entries.size(), 0);
}

} // namespace
} // namespace Nuvela::Testing
