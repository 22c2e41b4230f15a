#pragma once
// PointTree: a kd-tree over the positions of 64-byte point records (light-path vertices,
// photons). The records stay in the caller's array; the tree keeps a copy of each position
// with the record's index. Built by longest-axis midpoint splits with leaves of at most 20
// points; answers the records within a radius of a point, capped at the k nearest, or all of
// them.
#include <cstddef>
#include <cstdint>

#include "base/Object.h"
#include "base/Stack.h"
#include "math/Pos.h"

namespace Nuvela {

struct PointTreeEntry {
    float position[4];
    std::int32_t index;
};

struct PointTreeBox {
    float min[4];
    float max[4];
};

// One answer of a query: record index and squared distance.
struct PointTreeResult {
    std::int32_t index;
    float distance2;
};

class IScheduler;

// The worker pool a large build may use; the default builds on the calling thread.
struct PointTreeWorkers {
    IScheduler* scheduler = nullptr;
    int maxThreads = 0;
    bool lowPriority = false;
};

class PointTree : public Noncopyable {
public:
    // Size of a record; the position is its third group of four floats.
    static constexpr std::size_t RECORD_SIZE = 64;
    static constexpr std::size_t POSITION_OFFSET = 32;
    // Limits of the node word: entries and nodes index in 30 bits, leaf boxes in 25.
    static constexpr std::int64_t MAX_ENTRIES = std::int64_t(1) << 30;
    static constexpr std::int64_t MAX_NODES = std::int64_t(1) << 30;
    static constexpr std::int64_t MAX_LEAVES = std::int64_t(1) << 25;
    // Largest count of a leaf of coincident points (7 bits).
    static constexpr int MAX_LEAF_ENTRIES = 127;
    static constexpr int LEAF_SIZE = 20;

    // Box of all entry positions; (+inf, -inf) while empty.
    float boundsMin[4];
    float boundsMax[4];
    Stack<PointTreeEntry> entries;
    // Depth-first, root first. Inner: bits 0-29 right child, 30-31 axis, 32-63 split value.
    // Leaf: bits 0-29 first entry, 30-31 = 3, 32-56 leaf box, 57-63 entry count.
    Stack<std::uint64_t> nodes;
    Stack<PointTreeBox> leafBoxes;
    std::int32_t leafSize = LEAF_SIZE;
    // Limits in force; the node word's by default (tests lower them).
    std::int64_t entryLimit = MAX_ENTRIES;
    std::int64_t nodeLimit = MAX_NODES;
    std::int64_t leafLimit = MAX_LEAVES;

    PointTree();
    ~PointTree();

    // (Re)builds over the records [begin, end); the previous content is discarded. More
    // records, nodes or leaves than the node word can index throw Exception (code STOP)
    // before anything overflows; the tree is then empty. With workers, a large build divides
    // and builds its ranges as tasks on the pool; the result is the same tree as the calling
    // thread alone builds.
    template <class Record>
    void build(const Record* begin, const Record* end, const PointTreeWorkers& workers = {}) {
        static_assert(sizeof(Record) == RECORD_SIZE, "point records are 64 bytes");
        build(static_cast<const void*>(begin), static_cast<std::int64_t>(end - begin), workers);
    }
    void build(const void* records, std::int64_t count, const PointTreeWorkers& workers = {});
    // Builds of fewer points stay on the calling thread.
    static constexpr int PARALLEL_MIN_POINTS = 1 << 16;

    // Up to maxResults records whose squared distance to position (x, y, z) is strictly below
    // radius^2, the nearest when more qualify, in heap order. Returns their number. Any number
    // of threads may query at once while no build runs.
    int query(const Pos& position, float radius, PointTreeResult* results, int maxResults) const;
    // Every record whose squared distance to position is strictly below radius^2, in no
    // particular order, into out (emptied first; it grows as needed and keeps its room).
    // Returns their number. Same threading rule as query.
    int queryAll(const Pos& position, float radius, Stack<PointTreeResult>& out) const;

    // Empties the tree (a single empty leaf).
    void clear();
    std::size_t memoryUsage() const;

    // Node word helpers: the index in bits 0-29, whether the node is a leaf.
    static constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1u;
    static bool isLeaf(std::uint64_t node) { return ((node >> 30) & 3u) == 3u; }

    // Where a build writes nodes and leaf boxes: the tree's own lists, or a subtree's.
    struct Sink {
        Stack<std::uint64_t>& nodes;
        Stack<PointTreeBox>& leafBoxes;
    };
    // How a range is divided: a leaf, or an inner node at [begin, middle) [middle, end).
    struct Division {
        bool leaf;
        int axis;
        int middle;
        float split;
    };

private:
    struct ParallelBuild;
    // The split a range takes: none (a leaf), the midpoint t of the longest axis on which its
    // points differ (found), or the median of coincident points.
    struct Split {
        bool leaf;
        bool found;
        int axis;
        float t;
    };
    Split chooseSplit(int begin, int end, const PointTreeBox& box) const;
    // Swaps the points above t on the axis (or NaN) from the front with those below t (or NaN)
    // from the back, pair by pair until the scans meet; answers where they met.
    int partition(int begin, int end, int axis, float t);
    // The division of a partitioned range (m from partition): a side left empty takes the
    // extreme point alone.
    Division finishDivision(int begin, int end, const Split& split, int m);
    Division divide(int begin, int end, const PointTreeBox& box);
    void split(Sink& sink, std::int64_t parent, int begin, int end, const PointTreeBox& box);
    void makeLeaf(Sink& sink, std::int64_t parent, int begin, int end);
    void buildParallel(const PointTreeWorkers& workers, const unsigned char* records);
    // Copies the positions of records [begin, end) into the entries; answers their bounds.
    PointTreeBox copyPositions(const unsigned char* records, int begin, int end);
    void setBounds(const PointTreeBox& bounds);
};

} // namespace Nuvela
