#pragma once
#include <cstdint>
#include <vector>

#include "components/gi/hdCache/HdRecord.h"
#include "math/Pos.h"

namespace Nuvela {

// Kd-tree over the HD-cache record positions that grows by bucket splits as records arrive and
// answers k-nearest queries. Leaf entries lie in one array, each leaf's in a run of quads; a
// rebuild lays the runs out in leaf order. No lock of its own: the solver guards it.
class HdRecordTree {
public:
    static constexpr int MAX_BUCKET = 10;
    // Largest k of a query (gi.hdCache.interpolationCount).
    static constexpr int MAX_K = 16;
    static constexpr std::uint32_t LEAF = 3u;

    struct Entry {
        float x, y, z;
        std::int32_t index;
    };
    // Four entries side by side, tested at once; unused lanes lie at infinity.
    struct alignas(16) Quad {
        float x[4], y[4], z[4];
        std::int32_t index[4];
    };
    // A leaf's entries: `count` of them in `capacity` quads from quad `first`, inside the box
    // lo..hi.
    struct Leaf {
        float lo[3], hi[3];
        std::uint32_t first;
        std::uint32_t count;
        std::uint32_t capacity;
    };
    struct Node {
        // Top two bits: axis, or 3 for a leaf; low 30 bits: left child (inner) or bucket (leaf).
        std::uint32_t word;
        float split;
    };
    struct Neighbour {
        std::int32_t index;
        float distance2;
    };

    // The tree box around a scene box: half extents grown by 0.1 % plus 0.001.
    void setBounds(const Pos& sceneMin, const Pos& sceneMax);
    // Builds afresh from all records.
    void rebuild(const HdRecord* records, int count);
    // Inserts a position with the next index.
    void insert(const Pos& position);

    // The (at most k) nearest entries strictly within radius, unordered; returns their number.
    int nearest(const Pos& q, float radius, int k, Neighbour* out) const;

    bool contains(const Pos& p) const;
    int entryCount() const { return entryCount_; }
    int nodeCount() const { return static_cast<int>(nodes_.size()); }
    std::size_t memoryUsage() const;
    const Pos& boundsMin() const { return lo_; }
    const Pos& boundsMax() const { return hi_; }

private:
    struct Cell {
        float lo[3];
        float hi[3];
    };
    // Splits the entries [begin, end) under node (level inner nodes below the root) until every
    // leaf holds at most MAX_BUCKET or cannot be split; the leaves come out in tree order.
    void split(std::uint32_t node, std::uint32_t level, Entry* begin, Entry* end, Cell cell, std::vector<Entry>& scratch);
    void makeLeaf(std::uint32_t node, std::uint32_t level, const Entry* begin, const Entry* end);
    // Room for n quads: the run released by the leaf being split when it is large enough, else
    // new quads at the end.
    std::uint32_t allocate(std::uint32_t quads, std::uint32_t& capacity);

    Pos sceneLo_{0, 0, 0, 0}, sceneHi_{0, 0, 0, 0};
    Pos lo_{0, 0, 0, 0}, hi_{0, 0, 0, 0};
    std::vector<Node> nodes_;
    std::vector<Leaf> leaves_;
    std::vector<Quad> quads_;
    // A run of quads free for the next allocate (first, capacity); capacity 0 when none.
    std::uint32_t freeFirst_ = 0, freeCapacity_ = 0;
    // A leaf slot free for the next leaf made, or NO_LEAF.
    std::uint32_t freeLeaf_ = ~0u;
    int entryCount_ = 0;
    // The most inner nodes above a leaf: the most cells a query keeps waiting.
    std::uint32_t depth_ = 0;
};

} // namespace Nuvela
