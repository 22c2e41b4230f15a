/*
 * Checks the tree that SahBvhBuilder makes and the way rays walk through it. The builder tests
 * look at the nodes directly: when a range becomes a leaf, which axis wins a tie, how nodes are
 * laid out, and what a stopped or degenerate build leaves behind. The traversal tests mostly use
 * hand-made nodes, so that box entry, visiting order and very deep trees can be tried without
 * depending on the builder. A leaf holds a range of the group's primitive array, so that array and
 * the nodes have to be read together after a build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "base/Exception.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/BvhTraversal.h"
#include "scene/accel/NaiveAccStructure.h"
#include "support/RandomGeometry.h"
#include "settings/SettingIds.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;
using Testing::TestSettings;

constexpr float INF = std::numeric_limits<float>::infinity();

TestSettings leafSizes(int leafMin, int leafMax) {
    TestSettings s;
    s.set(SettingId::BVH_LEAF_SIZE_MIN, leafMin);
    s.set(SettingId::BVH_LEAF_SIZE_MAX, leafMax);
    return s;
}

// A small triangle with its lowest corner at (x, y, 0).
void addSmallTriangle(RandomGroup& g, float x, float y, float size = 1.0f) {
    g.addTriangle(Pos(x, y, 0, 1), Pos(x + size, y, 0, 1), Pos(x, y + size, 0, 1), 0);
}

// The caller owns the tree. Building may rearrange the group's primitives, so positions in that
// array noted before the call no longer hold afterwards, while the pointers do.
std::unique_ptr<Bvh> build(RandomGroup& g, const TestSettings& s) { return std::unique_ptr<Bvh>(SahBvhBuilder().build(*g.group, s)); }

TEST(SahBvhBuilder, LeafSizeLimitsMustBeOrdered) {
    RandomGroup g(1);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    for (int i = 0; i < 20; ++i) addSmallTriangle(g, static_cast<float>(i), 0);
    try {
        // The build must throw here; otherwise FAIL ends the test. The limits 6 and 6 further down
        // show that equal values are accepted.
        build(g, leafSizes(7, 6));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(123, e.getCode());
        EXPECT_EQ(String("BVH minimum leaf size bigger than maximum size"), e.getMessage());
    }
    EXPECT_NE(nullptr, build(g, leafSizes(6, 6)));
}

TEST(SahBvhBuilder, LeafRulesAtTheSizeLimits) {
    struct Case {
        const char* name;
        int primitives, leafMin, leafMax;
        bool rootIsLeaf;
    };
    // The minimum is inclusive: 5 primitives with a minimum of 5 are a leaf. Between the limits
    // cost decides, and splitting identical boxes gains nothing, so 6 stay together under a
    // maximum of 7. At the maximum itself a split is forced, so 6 with a maximum of 6 are divided.
    const Case cases[] = {
        {"exactly leafSizeMin is a leaf", 5, 5, 6, true},
        {"one empty range is a leaf", 0, 2, 6, true},
        {"identical boxes below leafSizeMax: leaf is cheaper", 6, 2, 7, true},
        {"identical boxes at leafSizeMax are split", 6, 2, 6, false},
    };
    for (const Case& c : cases) {
        RandomGroup g(2);
        g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
        for (int i = 0; i < c.primitives; ++i) addSmallTriangle(g, 0, 0);
        auto bvh = build(g, leafSizes(c.leafMin, c.leafMax));
        // A finished build of an empty group still has a root, which is a leaf with an empty
        // range.
        ASSERT_FALSE(bvh->nodes.empty()) << c.name;
        EXPECT_EQ(c.rootIsLeaf, bvh->nodes[0].isLeaf()) << c.name;
        if (c.rootIsLeaf) {
            // The cost of a single leaf is one unit per primitive under the default weights, so 5
            // primitives cost 5 and an empty leaf costs 0.
            EXPECT_FLOAT_EQ(static_cast<float>(c.primitives), bvh->getIntersectionCost()) << c.name;
        }
    }
}

TEST(SahBvhBuilder, EqualCostsKeepTheEarlierAxis) {
    RandomGroup g(3);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    // Four triangles on the corners of a square: splitting in x or in y costs the same.
    addSmallTriangle(g, 0, 0);
    addSmallTriangle(g, 10, 10);
    addSmallTriangle(g, 0, 10);
    addSmallTriangle(g, 10, 0);
    // Four primitives exceed the maximum of 3, so the root must split; two on each side reach the
    // minimum of 2 and become leaves.
    auto bvh = build(g, leafSizes(2, 3));
    const BvhNode& root = bvh->nodes[0];
    ASSERT_FALSE(root.isLeaf());
    // For an inner node wordA and wordB are the indices of the left and right child. The left
    // child directly follows its parent, hence 1.
    EXPECT_EQ(1, root.wordA);
    EXPECT_LT(bvh->nodes[root.wordA].maxX, 5.0f);
    EXPECT_GT(bvh->nodes[root.wordB].minX, 5.0f);
    // The left half holds the triangles at y = 0 and y = 10, each 1 high, so it reaches up to 11.
    // A split in y would have ended at 1.
    EXPECT_FLOAT_EQ(11.0f, bvh->nodes[root.wordA].maxY);
}

TEST(SahBvhBuilder, LeavesCoverThePrimitiveArrayOnceInPreOrder) {
    RandomGroup g(4);
    g.addSurfaceSlots();
    g.addTriangleSoup(2000, 5.0f, 0.7f);
    g.addMovingTriangles(200, 3, 5.0f, 0.5f, 1.0f);
    // Compares contents without order: the build may move primitives but must not lose or repeat
    // one.
    std::multiset<Abstract::Primitive*> before(g.group->primitives.begin(), g.group->primitives.end());
    auto bvh = build(g, TestSettings());
    std::multiset<Abstract::Primitive*> after(g.group->primitives.begin(), g.group->primitives.end());
    EXPECT_EQ(before, after);

    // Counts how many leaves claim each array position. A 0 at the end would be a primitive that
    // rays can't find, a 2 one that is tested twice.
    std::vector<int> covered(g.group->primitives.size(), 0);
    int leaves = 0;
    for (int i = 0; i < bvh->nodes.size(); ++i) {
        const BvhNode& node = bvh->nodes[i];
        Box box = node.box();
        if (!node.isLeaf()) {
            EXPECT_EQ(i + 1, node.wordA) << "left child follows its parent";
            EXPECT_GT(node.wordB, node.wordA);
            // A parent's box must enclose both children, since a ray that misses the parent skips
            // everything below it.
            for (int child : {node.wordA, node.wordB}) {
                Box cb = bvh->nodes[child].box();
                EXPECT_TRUE(box.min.x <= cb.min.x && box.min.y <= cb.min.y && box.min.z <= cb.min.z);
                EXPECT_TRUE(box.max.x >= cb.max.x && box.max.y >= cb.max.y && box.max.z >= cb.max.z);
            }
            continue;
        }
        ++leaves;
        EXPECT_LE(node.leafEnd() - node.leafFirst(), 6);
        for (int p = node.leafFirst(); p < node.leafEnd(); ++p) {
            ++covered[p];
            // Bounds are taken over the whole time interval from 0 to 1, because one box has to
            // serve moving triangles at any ray time.
            Box pb = g.group->primitives[p]->getBounds(*g.group, 0.0f, 1.0f);
            EXPECT_TRUE(box.min.x <= pb.min.x && box.max.x >= pb.max.x && box.min.z <= pb.min.z && box.max.y >= pb.max.y);
        }
    }
    // 2200 / 6 is 366 in whole numbers. With at most 6 primitives in a leaf, 366 leaves cover only
    // 2196, so at least 367 are needed.
    EXPECT_GT(leaves, 2200 / 6);
    for (int c : covered) EXPECT_EQ(1, c);
    Box b = bvh->getBounds();
    EXPECT_EQ(b.min, bvh->nodes[0].box().min);
    EXPECT_GT(bvh->getIntersectionCost(), 1.0f);
}

TEST(SahBvhBuilder, StopRequestKeepsThePrimitiveOrder) {
    RandomGroup g(5);
    g.addSurfaceSlots();
    g.addTriangleSoup(500, 5.0f, 0.7f);
    std::vector<Abstract::Primitive*> before(g.group->primitives.begin(), g.group->primitives.end());
    // The flag is already set when the build starts. The builder still returns an object; a
    // stopped build shows in its empty node list, not in a null pointer.
    std::atomic<bool> stop{true};
    TestSettings settings;
    std::unique_ptr<Bvh> bvh(SahBvhBuilder().build(*g.group, settings, nullptr, &stop));
    ASSERT_NE(nullptr, bvh);
    std::vector<Abstract::Primitive*> after(g.group->primitives.begin(), g.group->primitives.end());
    EXPECT_EQ(before, after);
    EXPECT_TRUE(bvh->nodes.empty());
}

TEST(SahBvhBuilder, DegenerateInputStaysShallowAndCorrect) {
    // Identical triangles: every split costs the same, so the sweep would peel off one
    // primitive per level and make the tree as deep as the group is large.
    RandomGroup g(6);
    g.addSurfaceSlots();
    const int n = 30000;
    for (int i = 0; i < n; ++i) g.addTriangle(Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), static_cast<int>(Testing::Surface::TINTED));
    auto bvh = build(g, TestSettings());
    // The tree may pass the limit by a few levels. Halving 30000 primitives 13 times leaves fewer
    // than 4, so 16 extra levels are enough for splitting down the middle.
    EXPECT_LE(bvh->depth, BVH_SAH_DEPTH_LIMIT + 16);
    EXPECT_LT(bvh->depth, BVH_STACK_CAPACITY);
    std::unique_ptr<NaiveAccStructure> naive(NaiveStructureBuilder().build(nullptr, *g.group));
    for (bool stop : {false, true}) {
        // The ray meets the plane at (0.2, 0.2), inside the triangle because 0.2 + 0.2 is below 1,
        // at distance 3.
        ShadeContext a = RandomGroup::makeContext(Pos(0.2f, 0.2f, 3, 1), Dir(0, 0, -1), 0.0f, INF);
        ShadeContext b = a;
        HitList la = stop ? HitList::occlusion() : HitList::closestHit(), lb = la;
        EXPECT_EQ(naive->intersect(a, *g.instance, la), bvh->intersect(b, *g.instance, lb));
        EXPECT_EQ(a.tmax, b.tmax);
        EXPECT_FLOAT_EQ(3.0f, b.tmax);
    }
    // Multi-hit: every tinted copy is collected until the list fills.
    HitRecord entries[35];
    ShadeContext c = RandomGroup::makeContext(Pos(0.2f, 0.2f, 3, 1), Dir(0, 0, -1), 0.0f, INF);
    // Tinted hits do not block, so the list fills up. The next hit after that ends the query,
    // because this list stops at the first blocking hit.
    HitList list = HitList::multiHit(entries, 35, true);
    bvh->intersect(c, *g.instance, list);
    EXPECT_EQ(35, list.count);
}

TEST(BvhTraversal, SlabTestTable) {
    BvhNode unit = BvhNode::make({Pos(0, 0, 0), Pos(1, 1, 1)});
    BvhNode flat = BvhNode::make({Pos(0, 0, 0), Pos(0, 1, 1)});
    struct Case {
        const char* name;
        const BvhNode* node;
        Pos origin;
        Dir direction;
        float tmin, tmax;
        bool enters;
        float tnear;
    };
    // The ray at z = -1 enters the unit box at 1 and leaves it at 2. A tmax of 1 or a tmin of 2
    // therefore only touches the box, and both count as a miss. Where a direction component is
    // zero and the origin lies in a box plane, a plain slab formula computes 0 times infinity,
    // which is NaN; these rays have to count as inside. From within the box the entry distance
    // stays negative, here -0.5, and is not raised to tmin.
    const Case cases[] = {
        {"straight in", &unit, Pos(0.5f, 0.5f, -1), Dir(0, 0, 1), 0.0f, INF, true, 1.0f},
        {"origin in the min plane of a parallel axis", &unit, Pos(0, 0.5f, -1), Dir(0, 0, 1), 0.0f, INF, true, 1.0f},
        {"origin in the max plane of a parallel axis", &unit, Pos(1, 0.5f, -1), Dir(0, 0, 1), 0.0f, INF, true, 1.0f},
        {"origin on an edge, two parallel axes", &unit, Pos(0, 1, -1), Dir(0, 0, 1), 0.0f, INF, true, 1.0f},
        {"flat box, origin in its plane", &flat, Pos(0, 0.5f, -1), Dir(0, 0, 1), 0.0f, INF, true, 1.0f},
        {"just outside a parallel slab", &unit, Pos(-0.001f, 0.5f, -1), Dir(0, 0, 1), 0.0f, INF, false, 0.0f},
        {"box beyond tmax", &unit, Pos(0.5f, 0.5f, -1), Dir(0, 0, 1), 0.0f, 1.0f, false, 0.0f},
        {"box before tmin", &unit, Pos(0.5f, 0.5f, -1), Dir(0, 0, 1), 2.0f, INF, false, 0.0f},
        {"origin inside", &unit, Pos(0.5f, 0.5f, 0.5f), Dir(1, 1, 1), 0.0f, INF, true, -0.5f},
        {"negative zero direction", &unit, Pos(1, 0.5f, 3), Dir(-0.0f, 0, -1), 0.0f, INF, true, 2.0f},
    };
    for (const Case& c : cases) {
        // A value no case expects; the distance is only checked when the box is entered, so a miss
        // may leave it as it likes.
        float tnear = -99.0f;
        bool got = enterBox(*c.node, BvhRay(c.origin, c.direction), c.tmin, c.tmax, tnear);
        EXPECT_EQ(c.enters, got) << c.name;
        if (c.enters) {
            EXPECT_FLOAT_EQ(c.tnear, tnear) << c.name;
        }
    }
}

// The root's left child is the full box with primitive range 0 to 1, the right child a flat box in
// the plane x = 0 with range 1 to 2. The recorded visits are range starts, so 0 means the full box
// and 1 the flat one. At equal entry distance the right child comes first, hence 1, 0. At x = 1
// the ray lies in a plane of the full box only, so the flat one is skipped.
TEST(BvhTraversal, RayParallelToAnAxisInASlabPlaneEntersBothChildren) {
    Stack<BvhNode> nodes;
    BvhNode root = BvhNode::make({Pos(0, 0, 0), Pos(1, 1, 1)});
    root.wordA = 1;
    root.wordB = 2;
    nodes.push(root);
    BvhNode unit = BvhNode::make({Pos(0, 0, 0), Pos(1, 1, 1)});
    unit.setLeaf(0, 1);
    nodes.push(unit);
    BvhNode flat = BvhNode::make({Pos(0, 0, 0), Pos(0, 1, 1)});
    flat.setLeaf(1, 2);
    nodes.push(flat);
    struct Case {
        Pos origin;
        Dir direction;
        std::vector<int> visits;
    };
    const Case cases[] = {
        {Pos(0, 0.5f, -1), Dir(0, 0, 1), {1, 0}},
        {Pos(0, 1, -1), Dir(0, 0, 1), {1, 0}},
        {Pos(1, 0.5f, -1), Dir(0, 0, 1), {0}},
        {Pos(-0.5f, 0.5f, -1), Dir(0, 0, 1), {}},
        {Pos(0, 0.5f, 0.5f), Dir(0, -1, 0), {1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> visits;
        float tmin = 0.0f, tmax = INF;
        BvhRay ray(c.origin, c.direction);
        EXPECT_TRUE(ray.parallelAxis);
        // The callback leaves tmax alone and asks to continue, so each leaf whose box is entered
        // gets recorded.
        traverseBvh(nodes.data(), ray, tmin, tmax, [&](int first, int) {
            visits.push_back(first);
            return LeafAction::CONTINUE;
        });
        EXPECT_EQ(c.visits, visits);
    }
}

TEST(BvhTraversal, EqualEntryDistancesVisitTheRightChildFirst) {
    RandomGroup g(7);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    // Two overlapping coplanar triangles: both boxes are entered at the same distance.
    g.addTriangle(Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1), 0);
    g.addTriangle(Pos(0.5f, 0, 0, 1), Pos(2.5f, 0, 0, 1), Pos(0.5f, 2, 0, 1), 0);
    // Two primitives reach the maximum of 2 and are split, which gives a root and two leaves of
    // one triangle each.
    auto bvh = build(g, leafSizes(1, 2));
    ASSERT_EQ(3, bvh->nodes.size());
    Abstract::Primitive* right = g.group->primitives[bvh->nodes[bvh->nodes[0].wordB].leafFirst()];
    // Occlusion stops at the first hit, so it shows the visiting order directly. For the closest
    // hit the right triangle also stays, because a later hit at the same distance does not replace
    // it.
    for (HitList list : {HitList::occlusion(), HitList::closestHit()}) {
        ShadeContext ctx = RandomGroup::makeContext(Pos(1, 0.5f, 5, 1), Dir(0, 0, -1), 0.0f, INF);
        bvh->intersect(ctx, *g.instance, list);
        EXPECT_EQ(right, ctx.hit.primitive);
        EXPECT_EQ(5.0f, ctx.tmax);
    }
}

TEST(BvhTraversal, TreesDeeperThanThePendingStackAreStillSearchedCompletely) {
    // A hand-made chain: every inner node has a leaf on the left and the rest on the right,
    // all boxes equal, so every inner node pushes one pending child.
    const int depth = 3 * BVH_STACK_CAPACITY;
    Stack<BvhNode> nodes;
    Box box{Pos(0, 0, 0), Pos(1, 1, 1)};
    for (int i = 0; i < depth; ++i) {
        BvhNode inner = BvhNode::make(box);
        int self = nodes.size();
        // Inner node i sits at index 2i, its leaf at 2i + 1 and the next inner node at 2i + 2. The
        // wordB of the last inner node points at the closing leaf pushed after the loop.
        inner.wordA = self + 1;
        inner.wordB = self + 2;
        nodes.push(inner);
        BvhNode leaf = BvhNode::make(box);
        leaf.setLeaf(i, i + 1);
        nodes.push(leaf);
    }
    BvhNode last = BvhNode::make(box);
    last.setLeaf(depth, depth + 1);
    nodes.push(last);

    // The leaves cover 0 to depth, one position each. Counting visits catches both a subtree lost
    // when the stack is full and one searched twice.
    std::vector<int> visited(depth + 1, 0);
    float tmin = 0.0f, tmax = INF;
    LeafAction action = traverseBvh(nodes.data(), BvhRay(Pos(0.5f, 0.5f, -1), Dir(0, 0, 1)), tmin, tmax, [&](int first, int end) {
        for (int i = first; i < end; ++i) ++visited[i];
        return LeafAction::CONTINUE;
    });
    EXPECT_EQ(LeafAction::CONTINUE, action);
    for (int v : visited) EXPECT_EQ(1, v);
}

} // namespace
} // namespace Nuvela
