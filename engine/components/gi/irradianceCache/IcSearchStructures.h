#pragma once
// The three search structures of the irradiance cache. Each finds, for a point, a superset of
// the records whose sphere of influence (centre the record position, radius the search radius
// given at build or insertion) contains it: every record listed on the point's path (trees) or
// in the leaves whose box holds it (BVH), none tested on its own; the cache's weights reject
// the excess. forEachNearby narrows that to the records whose sphere's box holds the point (the
// neighbour search of an insertion). They have no lock of their own: queries run under the
// cache's lock held shared, insertions and builds under it held exclusive.
#include <cmath>
#include <cstdint>
#include <vector>

#include "components/gi/irradianceCache/IcRecord.h"

namespace Nuvela {

// Position and search radius of one record, in record order.
struct IcItem {
    float x, y, z, r;
};

// An axis-aligned box of three floats per corner.
struct IcBox {
    float lo[3];
    float hi[3];
};

// Whether p may lie in the item's sphere: within its bounding box, grown by a margin that
// covers the rounding of a distance test.
inline bool icMayHold(const IcItem& it, const Pos& p) {
    const float r = it.r * 1.0001f;
    return std::fabs(p.x - it.x) <= r && std::fabs(p.y - it.y) <= r && std::fabs(p.z - it.z) <= r;
}

// The root box of the trees: the scene box with its half extent enlarged by 0.1 % plus 0.001.
IcBox icRootBox(const Pos& sceneMin, const Pos& sceneMax);

// The bounding box of the part of the item's sphere inside box, for a sphere that reaches it.
IcBox icClipSphere(const IcBox& box, const IcItem& it);

// A small stack of node indices that lives on the caller's stack and moves to the heap only
// when a deep tree needs more room; it never writes past its storage.
class IcNodeStack {
public:
    IcNodeStack() = default;
    IcNodeStack(const IcNodeStack&) = delete;
    IcNodeStack& operator=(const IcNodeStack&) = delete;
    bool empty() const { return size_ == 0; }
    void push(std::int32_t v) {
        if (size_ < INLINE) {
            inline_[size_++] = v;
            return;
        }
        spill_.push_back(v);
        ++size_;
    }
    std::int32_t pop() {
        --size_;
        if (size_ < INLINE) return inline_[size_];
        const std::int32_t v = spill_.back();
        spill_.pop_back();
        return v;
    }

private:
    static constexpr int INLINE = 300;
    std::int32_t inline_[INLINE];
    int size_ = 0;
    std::vector<std::int32_t> spill_;
};

// Multi-reference octree: a record is listed at every node it covers, or in every leaf it
// overlaps; a query walks one root-to-leaf path.
class IcMultirefOctree {
public:
    static constexpr int LEAF_SIZE = 15;

    struct Node {
        std::int32_t firstChild = -1; // -1 for a leaf
        float centre[3] = {0.0f, 0.0f, 0.0f};
        std::vector<std::int32_t> list;
    };

    // Discards the content and builds from the first count records.
    void build(const IcRecord* records, int count, const IcBox& root, float radiusScale);
    // Adds record index (the next one: indices are dense) at p with search radius r.
    void insert(std::int32_t index, const Pos& p, float r);

    template <class F>
    void forEachCandidate(const Pos& p, F&& visit) const {
        walk<false>(p, visit);
    }
    template <class F>
    void forEachNearby(const Pos& p, F&& visit) const {
        walk<true>(p, visit);
    }

    std::size_t memoryUsage() const;
    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    int maxDepth() const { return maxDepth_; }
    // The depth limit for n records: int(ln(n / 15) / ln 8 x 1.3 + 3).
    static int depthLimit(int n);

private:
    template <bool NEARBY, class F>
    void walk(const Pos& p, F& visit) const {
        if (nodes_.empty()) return;
        std::int32_t n = 0;
        for (;;) {
            const Node& node = nodes_[static_cast<std::size_t>(n)];
            for (std::int32_t i : node.list)
                if (!NEARBY || icMayHold(items_[static_cast<std::size_t>(i)], p)) visit(i);
            if (node.firstChild < 0) return;
            const int j = (p.x > node.centre[0] ? 4 : 0) + (p.y > node.centre[1] ? 2 : 0) + (p.z > node.centre[2] ? 1 : 0);
            n = node.firstChild + j;
        }
    }
    void split(std::int32_t node, const IcBox& box, int depth);
    // Moves the records of a node that do not cover it into the children they overlap.
    void distribute(std::int32_t node, const IcBox& box);
    void insertAt(std::int32_t node, const IcBox& box, int depth, std::int32_t index);

    std::vector<Node> nodes_;
    std::vector<IcItem> items_;
    IcBox root_{};
    int maxDepth_ = 0;
};

// Multi-reference kd-tree: like the octree with one cost-chosen plane per node.
class IcMultirefKdTree {
public:
    static constexpr int MIN_SPLIT = 5;
    static constexpr int FORCE_SPLIT = 15;
    static constexpr std::uint8_t LEAF = 255;

    struct Node {
        float plane = 0.0f;
        std::vector<std::int32_t> list;
        std::int32_t firstChild = -1;
        std::uint8_t axis = LEAF;
    };

    void build(const IcRecord* records, int count, const IcBox& root, float radiusScale);
    void insert(std::int32_t index, const Pos& p, float r);

    template <class F>
    void forEachCandidate(const Pos& p, F&& visit) const {
        walk<false>(p, visit);
    }
    template <class F>
    void forEachNearby(const Pos& p, F&& visit) const {
        walk<true>(p, visit);
    }

    std::size_t memoryUsage() const;
    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    // The depth limit for n records: int(ln(n / 15) / ln 2 x 1.8 + 3).
    static int depthLimit(int n);

private:
    struct Event {
        float position;
        bool start;
    };
    template <bool NEARBY, class F>
    void walk(const Pos& p, F& visit) const {
        if (nodes_.empty()) return;
        std::int32_t n = 0;
        for (;;) {
            const Node& node = nodes_[static_cast<std::size_t>(n)];
            for (std::int32_t i : node.list)
                if (!NEARBY || icMayHold(items_[static_cast<std::size_t>(i)], p)) visit(i);
            if (node.axis == LEAF) return;
            n = node.firstChild + (node.plane > p[node.axis] ? 0 : 1);
        }
    }
    void split(std::int32_t node, const IcBox& box, int depth);
    void insertAt(std::int32_t node, const IcBox& box, int depth, std::int32_t index);
    // Clips item i's sphere to box: false when it does not reach it. Sets covers when the
    // sphere covers the whole box.
    bool clip(std::int32_t i, const IcBox& box, IcBox& clipped, bool& covers) const;

    std::vector<Node> nodes_;
    std::vector<IcItem> items_;
    IcBox root_{};
    int maxDepth_ = 0;
    // Scratch of the split heuristic, reused between splits.
    std::vector<Event> events_;
};

// Bounding volume hierarchy over the records' boxes; each record lives in one leaf bucket and
// a query visits every leaf whose box holds the point.
class IcBvh {
public:
    static constexpr int FORCE_SPLIT = 20;
    static constexpr int INSERT_SPLIT = (FORCE_SPLIT + 1) / 2;

    struct Node {
        std::int32_t child = 0; // >= 0: first of two children; < 0: leaf, low 31 bits its bucket
        float lo[3] = {0.0f, 0.0f, 0.0f};
        float hi[3] = {0.0f, 0.0f, 0.0f};
    };
    struct Entry {
        IcBox box;
        std::int32_t index;
    };

    void build(const IcRecord* records, int count, const IcBox& root, float radiusScale);
    void insert(std::int32_t index, const Pos& p, float r);

    template <class F>
    void forEachCandidate(const Pos& p, F&& visit) const {
        walk<false>(p, visit);
    }
    template <class F>
    void forEachNearby(const Pos& p, F&& visit) const {
        walk<true>(p, visit);
    }

    std::size_t memoryUsage() const;
    int nodeCount() const { return static_cast<int>(nodes_.size()); }

private:
    // The root's own box is not tested: a root leaf lists its whole bucket at any point.
    template <bool NEARBY, class F>
    void walk(const Pos& p, F& visit) const {
        if (nodes_.empty()) return;
        IcNodeStack stack;
        stack.push(0);
        while (!stack.empty()) {
            const Node& node = nodes_[static_cast<std::size_t>(stack.pop())];
            if (node.child < 0) {
                for (const Entry& e : buckets_[static_cast<std::size_t>(node.child & 0x7fffffff)])
                    if (!NEARBY || (e.box.lo[0] <= p.x && p.x <= e.box.hi[0] && e.box.lo[1] <= p.y && p.y <= e.box.hi[1] &&
                                    e.box.lo[2] <= p.z && p.z <= e.box.hi[2]))
                        visit(e.index);
                continue;
            }
            for (int c = 0; c < 2; ++c) {
                const Node& k = nodes_[static_cast<std::size_t>(node.child + c)];
                if (k.lo[0] <= p.x && p.x <= k.hi[0] && k.lo[1] <= p.y && p.y <= k.hi[1] && k.lo[2] <= p.z &&
                    p.z <= k.hi[2])
                    stack.push(node.child + c);
            }
        }
    }
    void split(std::int32_t node, std::int32_t bucket);

    std::vector<Node> nodes_;
    std::vector<std::vector<Entry>> buckets_;
    std::int32_t nextIndex_ = 0;
    std::vector<float> costs_;
};

} // namespace Nuvela
