#include "components/gi/hdCache/HdRecordTree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "math/Simd.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1u;
constexpr std::uint32_t EMPTY_NODE = ~0u;

constexpr std::uint32_t NO_LEAF = ~0u;
// Quads a leaf gets at least: room for a full bucket and the entry that splits it.
constexpr std::uint32_t MIN_QUADS = (HdRecordTree::MAX_BUCKET + 1 + 3) / 4;

float coord(const HdRecordTree::Entry& e, int axis) { return axis == 0 ? e.x : (axis == 1 ? e.y : e.z); }

void widen(HdRecordTree::Leaf& leaf, const HdRecordTree::Entry& e) {
    for (int a = 0; a < 3; ++a) {
        leaf.lo[a] = std::min(leaf.lo[a], coord(e, a));
        leaf.hi[a] = std::max(leaf.hi[a], coord(e, a));
    }
}

} // namespace

void HdRecordTree::setBounds(const Pos& sceneMin, const Pos& sceneMax) {
    sceneLo_ = sceneMin;
    sceneHi_ = sceneMax;
    for (int a = 0; a < 3; ++a) {
        const float c = 0.5f * (sceneMin[a] + sceneMax[a]);
        const float h = 0.5005f * (sceneMax[a] - sceneMin[a]) + 0.001f;
        lo_[a] = c - h;
        hi_[a] = c + h;
    }
    lo_.w = hi_.w = 0.0f;
}

bool HdRecordTree::contains(const Pos& p) const {
    return p.x >= lo_.x && p.x <= hi_.x && p.y >= lo_.y && p.y <= hi_.y && p.z >= lo_.z && p.z <= hi_.z;
}

void HdRecordTree::rebuild(const HdRecord* records, int count) {
    nodes_.clear();
    leaves_.clear();
    quads_.clear();
    freeCapacity_ = 0;
    freeLeaf_ = NO_LEAF;
    depth_ = 0;
    setBounds(sceneLo_, sceneHi_);
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Pos& p = records[i].position;
        entries[static_cast<std::size_t>(i)] = Entry{p.x, p.y, p.z, i};
    }
    nodes_.push_back({EMPTY_NODE, 0.0f});
    entryCount_ = count;
    std::vector<Entry> scratch;
    split(0, 0, entries.data(), entries.data() + entries.size(), Cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}}, scratch);
}

std::uint32_t HdRecordTree::allocate(std::uint32_t quads, std::uint32_t& capacity) {
    if (freeCapacity_ >= quads) {
        capacity = freeCapacity_;
        freeCapacity_ = 0;
        return freeFirst_;
    }
    const std::uint32_t first = static_cast<std::uint32_t>(quads_.size());
    capacity = quads;
    quads_.resize(quads_.size() + quads);
    return first;
}

void HdRecordTree::makeLeaf(std::uint32_t node, std::uint32_t level, const Entry* begin, const Entry* end) {
    depth_ = std::max(depth_, level);
    const std::uint32_t n = static_cast<std::uint32_t>(end - begin);
    Leaf leaf{{INF, INF, INF}, {-INF, -INF, -INF}, 0, n, 0};
    for (const Entry* e = begin; e != end; ++e) widen(leaf, *e);
    std::uint32_t quads = std::max(MIN_QUADS, (n + 3) / 4);
    // A leaf that cannot split grows by doubling its run (an outgrown run is left behind).
    if (n > static_cast<std::uint32_t>(MAX_BUCKET)) quads *= 2;
    leaf.first = allocate(quads, leaf.capacity);
    Quad* q = quads_.data() + leaf.first;
    for (std::uint32_t i = 0; i < leaf.capacity * 4; ++i) {
        Quad& d = q[i / 4];
        const std::uint32_t lane = i % 4;
        if (i < n) {
            d.x[lane] = begin[i].x;
            d.y[lane] = begin[i].y;
            d.z[lane] = begin[i].z;
            d.index[lane] = begin[i].index;
        } else {
            d.x[lane] = d.y[lane] = d.z[lane] = INF;
            d.index[lane] = -1;
        }
    }
    std::uint32_t slot = freeLeaf_;
    if (slot != NO_LEAF) {
        leaves_[slot] = leaf;
        freeLeaf_ = NO_LEAF;
    } else {
        slot = static_cast<std::uint32_t>(leaves_.size());
        leaves_.push_back(leaf);
    }
    nodes_[node].word = (LEAF << 30) | (slot & INDEX_MASK);
}

void HdRecordTree::split(std::uint32_t node, std::uint32_t level, Entry* begin, Entry* end, Cell cell,
                         std::vector<Entry>& scratch) {
    const std::ptrdiff_t n = end - begin;
    if (n <= MAX_BUCKET) {
        makeLeaf(node, level, begin, end);
        return;
    }
    // Axis of the largest cell extent among those whose entries do not all share one coordinate.
    float extent[3];
    for (int a = 0; a < 3; ++a) extent[a] = cell.hi[a] - cell.lo[a];
    bool tried[3] = {false, false, false};
    int axis = -1;
    for (int attempt = 0; attempt < 3 && axis < 0; ++attempt) {
        int best = -1;
        for (int a = 0; a < 3; ++a) {
            if (tried[a]) continue;
            if (best < 0 || extent[a] >= extent[best]) best = a;
        }
        tried[best] = true;
        const float last = coord(end[-1], best);
        bool degenerate = true;
        for (const Entry* e = begin; e != end; ++e)
            if (!(std::fabs(coord(*e, best) - last) <= 1e-4f)) {
                degenerate = false;
                break;
            }
        if (!degenerate) axis = best;
    }
    if (axis < 0) {
        makeLeaf(node, level, begin, end);
        return;
    }
    // Stable partition: entries at or below the middle first.
    float position = 0.5f * (cell.lo[axis] + cell.hi[axis]);
    scratch.clear();
    Entry* middle = begin;
    for (Entry* e = begin; e != end; ++e) {
        if (coord(*e, axis) > position) scratch.push_back(*e);
        else *middle++ = *e;
    }
    std::copy(scratch.begin(), scratch.end(), middle);
    if (middle == begin) {
        // Nothing below: the lowest entry moves down alone.
        Entry* m = begin;
        for (Entry* e = begin + 1; e != end; ++e)
            if (coord(*e, axis) < coord(*m, axis)) m = e;
        std::rotate(begin, m, m + 1);
        middle = begin + 1;
        position = coord(*begin, axis);
    } else if (middle == end) {
        // Nothing above: the highest entry moves up alone.
        Entry* m = begin;
        for (Entry* e = begin + 1; e != end; ++e)
            if (coord(*e, axis) > coord(*m, axis)) m = e;
        std::rotate(m, m + 1, end);
        middle = end - 1;
        position = coord(*middle, axis);
    }
    const std::uint32_t first = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({EMPTY_NODE, 0.0f});
    nodes_.push_back({EMPTY_NODE, 0.0f});
    nodes_[node].word = (static_cast<std::uint32_t>(axis) << 30) | (first & INDEX_MASK);
    nodes_[node].split = position;
    Cell lowCell = cell, highCell = cell;
    lowCell.hi[axis] = position;
    highCell.lo[axis] = position;
    split(first, level + 1, begin, middle, lowCell, scratch);
    split(first + 1, level + 1, middle, end, highCell, scratch);
}

void HdRecordTree::insert(const Pos& p) {
    if (nodes_.empty()) rebuild(nullptr, 0);
    const Entry e{p.x, p.y, p.z, entryCount_++};
    Cell cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}};
    std::uint32_t node = 0, level = 0;
    for (;; ++level) {
        const std::uint32_t word = nodes_[node].word;
        const std::uint32_t axis = word >> 30;
        if (axis == LEAF) break;
        const float s = nodes_[node].split;
        const std::uint32_t left = word & INDEX_MASK;
        if (s > coord(e, static_cast<int>(axis))) {
            cell.hi[axis] = s;
            node = left;
        } else {
            cell.lo[axis] = s;
            node = left + 1;
        }
    }
    const std::uint32_t slot = nodes_[node].word & INDEX_MASK;
    Leaf& leaf = leaves_[slot];
    if (leaf.count < static_cast<std::uint32_t>(MAX_BUCKET) && leaf.count < leaf.capacity * 4) {
        Quad& d = quads_[leaf.first + leaf.count / 4];
        const std::uint32_t lane = leaf.count % 4;
        d.x[lane] = e.x;
        d.y[lane] = e.y;
        d.z[lane] = e.z;
        d.index[lane] = e.index;
        ++leaf.count;
        widen(leaf, e);
        return;
    }
    // The leaf overflows: its entries and the new one are split afresh; the first leaf made
    // takes its slot and, when they fit, its quads.
    std::vector<Entry> entries;
    entries.reserve(leaf.count + 1);
    for (std::uint32_t i = 0; i < leaf.count; ++i) {
        const Quad& q = quads_[leaf.first + i / 4];
        entries.push_back(Entry{q.x[i % 4], q.y[i % 4], q.z[i % 4], q.index[i % 4]});
    }
    entries.push_back(e);
    freeFirst_ = leaf.first;
    freeCapacity_ = leaf.capacity;
    freeLeaf_ = slot;
    std::vector<Entry> scratch;
    split(node, level, entries.data(), entries.data() + entries.size(), cell, scratch);
    freeCapacity_ = 0;
    freeLeaf_ = NO_LEAF;
}

namespace {

// max({0, a, b}) lane by lane, NaN lanes giving way as in std::max: the offset of a box from a
// point along each axis, given a = lo - q and b = q - hi.
NUVELA_FORCEINLINE __m128 boxOffsets(__m128 a, __m128 b) { return _mm_max_ps(b, _mm_max_ps(a, _mm_setzero_ps())); }

// (o0^2 + o1^2) + o2^2.
NUVELA_FORCEINLINE float squaredLength3(__m128 o) {
    const __m128 sq = _mm_mul_ps(o, o);
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(sq, Simd::broadcast<1>(sq)), Simd::broadcast<2>(sq)));
}

// The far child of a node passed on the way down: the offsets of the node's cell (its squared
// distance in lane 3), the node, and the far child's squared distance.
struct Pending {
    __m128 offsets;
    std::uint32_t node;
    float distance2;
};

static_assert(offsetof(HdRecordTree::Leaf, hi) == offsetof(HdRecordTree::Leaf, lo) + 3 * sizeof(float));

// Cells a query keeps on its own stack; a deeper tree takes a per-thread one.
constexpr std::uint32_t STACK_CELLS = 128;

// All bits set in the lane of each axis.
alignas(16) constexpr std::int32_t AXIS_LANES[3][4] = {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}};

// The k nearest entries: a depth-first descent, the nearer child first. A far child's distance
// is the cell distance with its axis's offset replaced, computed on the way down; since the bound
// only shrinks, a far child beyond it then is never kept, and one kept is dropped when it comes
// off the stack beyond the bound. The found entries form a max-heap by distance, and once k are
// found their farthest bounds the search.
class NearestQuery {
public:
    NearestQuery(const HdRecordTree::Node* nodes, const HdRecordTree::Leaf* leaves, const HdRecordTree::Quad* quads,
                 int k, HdRecordTree::Neighbour* out)
        : nodes_(nodes), leaves_(leaves), quads_(quads), k_(k), out_(out) {}

    // offsets: the root cell's, with its squared distance (below r2) in lane 3.
    NUVELA_FORCEINLINE int run(__m128 q, __m128 offsets, float r2, Pending* stack) const {
        alignas(16) float qa[4], base[4];
        _mm_store_ps(qa, q);
        const __m128 qx = Simd::broadcast<0>(q), qy = Simd::broadcast<1>(q), qz = Simd::broadcast<2>(q);
        // Copies the compiler can keep in registers across the stores to the heap.
        const int k = k_;
        HdRecordTree::Neighbour* const out = out_;
        int found = 0;
        Pending* top = stack;
        std::uint32_t node = 0;
        for (;;) {
            // The cell distance less each axis's squared offset: what a far child adds its own to.
            _mm_store_ps(base, _mm_sub_ps(Simd::broadcast<3>(offsets), _mm_mul_ps(offsets, offsets)));
            std::uint32_t word = nodes_[node].word;
            while ((word >> 30) != HdRecordTree::LEAF) {
                const std::uint32_t axis = word >> 30;
                const float s = nodes_[node].split;
                const std::uint32_t left = word & INDEX_MASK;
                const bool rightNear = qa[axis] >= s;
                const float o = s - qa[axis];
                const float farD2 = base[axis] + o * o;
                // Written always and kept when within the bound: no branch to mispredict.
                top->offsets = offsets;
                top->node = node;
                top->distance2 = farD2;
                top += farD2 < r2;
                node = rightNear ? left + 1 : left;
                word = nodes_[node].word;
            }
            testLeaf(leaves_[word & INDEX_MASK], q, qx, qy, qz, k, out, r2, found);
            for (;;) {
                if (top == stack) return found;
                --top;
                if (top->distance2 < r2) break;
            }
            // Into the far child, its axis's offset replaced.
            const HdRecordTree::Node& parent = nodes_[top->node];
            const std::uint32_t axis = parent.word >> 30;
            const float s = parent.split;
            const __m128 lane = _mm_load_ps(reinterpret_cast<const float*>(AXIS_LANES[axis]));
            offsets = Simd::withW(Simd::select(lane, _mm_set1_ps(std::fabs(s - qa[axis])), top->offsets), top->distance2);
            node = (parent.word & INDEX_MASK) + (qa[axis] >= s ? 0u : 1u);
        }
    }

private:
    NUVELA_FORCEINLINE void testLeaf(const HdRecordTree::Leaf& leaf, __m128 q, __m128 qx, __m128 qy, __m128 qz, int k,
                                     HdRecordTree::Neighbour* out, float& r2, int& found) const {
        // The leaf's box, tighter than its cell, may lie beyond the bound. Its distance cannot
        // exceed an entry's (the same rounded steps on smaller terms), so no entry it refuses
        // would have been taken.
        // lo and hi lie side by side: lanes 0-2 of lo0 lo1 lo2 hi0 and of hi0 hi1 hi2 lo2.
        const __m128 lo = _mm_loadu_ps(leaf.lo);
        const __m128 hi = Simd::shuffle<1, 2, 3, 0>(_mm_loadu_ps(leaf.lo + 2));
        if (!(squaredLength3(boxOffsets(_mm_sub_ps(lo, q), _mm_sub_ps(q, hi))) < r2)) return;
        const HdRecordTree::Quad* quad = quads_ + leaf.first;
        for (const HdRecordTree::Quad* const last = quad + (leaf.count + 3) / 4; quad != last; ++quad) {
            alignas(16) float d2s[4];
            if (const unsigned mask = testQuad(*quad, qx, qy, qz, _mm_set1_ps(r2), d2s)) offer(quad, d2s, mask, k, out, r2, found);
        }
    }

    // The squared distances of a quad's entries into d2s; returns the mask of those below bound.
    static NUVELA_FORCEINLINE unsigned testQuad(const HdRecordTree::Quad& quad, __m128 qx, __m128 qy, __m128 qz,
                                                __m128 bound, float* d2s) {
        const __m128 dx = _mm_sub_ps(_mm_load_ps(quad.x), qx);
        const __m128 dy = _mm_sub_ps(_mm_load_ps(quad.y), qy);
        const __m128 dz = _mm_sub_ps(_mm_load_ps(quad.z), qz);
        const __m128 d2v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        _mm_store_ps(d2s, d2v);
        return static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(d2v, bound)));
    }

    // Offers the entries of mask in lane order; the bound may shrink on the way.
    static NUVELA_FORCEINLINE void offer(const HdRecordTree::Quad* quad, const float* d2s, unsigned mask, int k,
                                         HdRecordTree::Neighbour* out, float& r2, int& found) {
        for (; mask != 0; mask &= mask - 1) {
            const unsigned lane = static_cast<unsigned>(__builtin_ctz(mask));
            const float d2 = d2s[lane];
            if (d2 < r2) add(quad->index[lane], d2, k, out, r2, found);
        }
    }

    static NUVELA_FORCEINLINE void add(std::int32_t index, float d2, int k, HdRecordTree::Neighbour* out, float& r2,
                                       int& found) {
        int i;
        if (found < k) {
            // Max-heap insertion.
            i = found++;
            while (i > 0) {
                const int parent = (i - 1) / 2;
                if (out[parent].distance2 >= d2) break;
                out[i] = out[parent];
                i = parent;
            }
        } else {
            // Replace the farthest and sift down.
            i = 0;
            for (;;) {
                int c = 2 * i + 1;
                if (c >= found) break;
                if (c + 1 < found && out[c + 1].distance2 > out[c].distance2) ++c;
                if (out[c].distance2 <= d2) break;
                out[i] = out[c];
                i = c;
            }
        }
        out[i] = {index, d2};
        if (found == k) r2 = out[0].distance2;
    }

    const HdRecordTree::Node* nodes_;
    const HdRecordTree::Leaf* leaves_;
    const HdRecordTree::Quad* quads_;
    int k_;
    HdRecordTree::Neighbour* out_;
};

} // namespace

int HdRecordTree::nearest(const Pos& q, float radius, int k, Neighbour* out) const {
    if (nodes_.empty() || k <= 0) return 0;
    k = std::min(k, MAX_K);
    const float r2 = radius * radius;
    const __m128 qv = _mm_setr_ps(q.x, q.y, q.z, 0.0f);
    const __m128 offsets = boxOffsets(_mm_sub_ps(lo_.m, qv), _mm_sub_ps(qv, hi_.m));
    const float d2 = squaredLength3(offsets);
    if (!(d2 < r2)) return 0;
    Pending local[STACK_CELLS];
    Pending* stack = local;
    if (depth_ > STACK_CELLS) {
        thread_local std::vector<Pending> deep;
        if (deep.size() < depth_) deep.resize(depth_);
        stack = deep.data();
    }
    return NearestQuery(nodes_.data(), leaves_.data(), quads_.data(), k, out).run(qv, Simd::withW(offsets, d2), r2, stack);
}

std::size_t HdRecordTree::memoryUsage() const {
    std::size_t bytes = leaves_.capacity() * sizeof(Leaf) + nodes_.capacity() * sizeof(Node) +
                        quads_.capacity() * sizeof(Quad);
    return bytes;
}

} // namespace Nuvela
