#pragma once
#include <cstdint>
#include <vector>

#include "components/gi/hdCache/HdRecord.h"
#include "misc/math/Pos.h"

namespace Nuvela {

// Kd-tree over the HD-cache record positions that grows by bucket splits as records arrive and
// answers k-nearest queries. No lock of its own: the solver guards it.
class HdRecordTree {
public:
    static constexpr int MAX_BUCKET = 10;
    // Largest k of a query (gi.hdCache.interpolationCount).
    static constexpr int MAX_K = 16;
    static constexpr std::uint32_t LEAF = 3u;

    struct Entry {
        float x, y, z, w;
        std::int32_t index;
    };
    struct Bucket {
        std::vector<Entry> entries;
        float lo[4];
        float hi[4];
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
    void split(std::uint32_t node, std::uint32_t bucket, Cell cell, int depth);
    void makeLeaf(std::uint32_t node, std::uint32_t bucket);

    Pos sceneLo_{0, 0, 0, 0}, sceneHi_{0, 0, 0, 0};
    Pos lo_{0, 0, 0, 0}, hi_{0, 0, 0, 0};
    std::vector<Node> nodes_;
    std::vector<Bucket> buckets_;
    int entryCount_ = 0;
};

} // namespace Nuvela
