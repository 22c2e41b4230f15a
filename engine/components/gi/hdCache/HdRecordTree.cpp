#include "components/gi/hdCache/HdRecordTree.h"

#include <algorithm>
#include <cmath>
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
    setBounds(sceneLo_, sceneHi_);
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Pos& p = records[i].position;
        entries[static_cast<std::size_t>(i)] = Entry{p.x, p.y, p.z, i};
    }
    nodes_.push_back({EMPTY_NODE, 0.0f});
    entryCount_ = count;
    std::vector<Entry> scratch;
    split(0, entries.data(), entries.data() + entries.size(), Cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}}, scratch);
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

void HdRecordTree::makeLeaf(std::uint32_t node, const Entry* begin, const Entry* end) {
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

void HdRecordTree::split(std::uint32_t node, Entry* begin, Entry* end, Cell cell, std::vector<Entry>& scratch) {
    const std::ptrdiff_t n = end - begin;
    if (n <= MAX_BUCKET) {
        makeLeaf(node, begin, end);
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
        makeLeaf(node, begin, end);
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
    split(first, begin, middle, lowCell, scratch);
    split(first + 1, middle, end, highCell, scratch);
}

void HdRecordTree::insert(const Pos& p) {
    if (nodes_.empty()) rebuild(nullptr, 0);
    const Entry e{p.x, p.y, p.z, entryCount_++};
    Cell cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}};
    std::uint32_t node = 0;
    for (;;) {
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
    split(node, entries.data(), entries.data() + entries.size(), cell, scratch);
    freeCapacity_ = 0;
    freeLeaf_ = NO_LEAF;
}

namespace {

// One k-nearest query: a depth-first descent, the nearer child first, with the per-axis offsets
// of the current cell from the query point kept in place; the found entries form a max-heap
// by distance, and once k are found their farthest bounds the search.
class NearestQuery {
public:
    NearestQuery(const HdRecordTree::Node* nodes, const HdRecordTree::Leaf* leaves, const HdRecordTree::Quad* quads,
                 const float q[3], float r2, int k, HdRecordTree::Neighbour* out)
        : nodes_(nodes), leaves_(leaves), quads_(quads), r2_(r2), k_(k), out_(out) {
        for (int a = 0; a < 3; ++a) q_[a] = q[a];
        qx_ = _mm_set1_ps(q[0]);
        qy_ = _mm_set1_ps(q[1]);
        qz_ = _mm_set1_ps(q[2]);
    }
    float r2() const { return r2_; }
    int found() const { return found_; }
    float offset[3] = {0.0f, 0.0f, 0.0f};

    // Visits the subtree of a cell at squared distance d2 (below the current bound).
    void visit(std::uint32_t node, float d2) {
        for (;;) {
            const std::uint32_t word = nodes_[node].word;
            const std::uint32_t axis = word >> 30;
            if (axis == HdRecordTree::LEAF) {
                testLeaf(leaves_[word & INDEX_MASK]);
                return;
            }
            const float s = nodes_[node].split;
            const std::uint32_t left = word & INDEX_MASK;
            const bool rightNear = q_[axis] >= s;
            visit(rightNear ? left + 1 : left, d2);
            const float o = s - q_[axis];
            const float old = offset[axis];
            const float farD2 = d2 - old * old + o * o;
            if (!(farD2 < r2_)) return;
            offset[axis] = std::fabs(o);
            visit(rightNear ? left : left + 1, farD2);
            offset[axis] = old;
            return;
        }
    }

private:
    void testLeaf(const HdRecordTree::Leaf& leaf) {
        // The leaf's box, tighter than its cell, may lie beyond the bound.
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float d = std::max({0.0f, leaf.lo[a] - q_[a], q_[a] - leaf.hi[a]});
            d2 += d * d;
        }
        if (!(d2 < r2_)) return;
        const HdRecordTree::Quad* quad = quads_ + leaf.first;
        const HdRecordTree::Quad* const last = quad + (leaf.count + 3) / 4;
        for (; quad != last; ++quad) {
            const __m128 dx = _mm_sub_ps(_mm_load_ps(quad->x), qx_);
            const __m128 dy = _mm_sub_ps(_mm_load_ps(quad->y), qy_);
            const __m128 dz = _mm_sub_ps(_mm_load_ps(quad->z), qz_);
            const __m128 d2v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            int mask = _mm_movemask_ps(_mm_cmplt_ps(d2v, _mm_set1_ps(r2_)));
            if (mask == 0) continue;
            alignas(16) float d2s[4];
            _mm_store_ps(d2s, d2v);
            for (; mask != 0; mask &= mask - 1) {
                const int lane = __builtin_ctz(static_cast<unsigned>(mask));
                const float d2 = d2s[lane];
                if (d2 < r2_) add(quad->index[lane], d2);
            }
        }
    }

    void add(std::int32_t index, float d2) {
        HdRecordTree::Neighbour* out = out_;
        if (found_ < k_) {
            // Max-heap insertion.
            int i = found_++;
            while (i > 0) {
                const int parent = (i - 1) / 2;
                if (out[parent].distance2 >= d2) break;
                out[i] = out[parent];
                i = parent;
            }
            out[i] = {index, d2};
        } else {
            // Replace the farthest and sift down.
            int i = 0;
            for (;;) {
                int c = 2 * i + 1;
                if (c >= found_) break;
                if (c + 1 < found_ && out[c + 1].distance2 > out[c].distance2) ++c;
                if (out[c].distance2 <= d2) break;
                out[i] = out[c];
                i = c;
            }
            out[i] = {index, d2};
        }
        if (found_ == k_) r2_ = out[0].distance2;
    }

    const HdRecordTree::Node* nodes_;
    const HdRecordTree::Leaf* leaves_;
    const HdRecordTree::Quad* quads_;
    float q_[3];
    __m128 qx_, qy_, qz_;
    float r2_;
    int k_;
    int found_ = 0;
    HdRecordTree::Neighbour* out_;
};

} // namespace

int HdRecordTree::nearest(const Pos& q, float radius, int k, Neighbour* out) const {
    if (nodes_.empty() || k <= 0) return 0;
    k = std::min(k, MAX_K);
    const float qv[3] = {q.x, q.y, q.z};
    NearestQuery query(nodes_.data(), leaves_.data(), quads_.data(), qv, radius * radius, k, out);
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float d = std::max({0.0f, (&lo_.x)[a] - qv[a], qv[a] - (&hi_.x)[a]});
        query.offset[a] = d;
        d2 += d * d;
    }
    if (!(d2 < query.r2())) return 0;
    query.visit(0, d2);
    return query.found();
}

std::size_t HdRecordTree::memoryUsage() const {
    std::size_t bytes = leaves_.capacity() * sizeof(Leaf) + nodes_.capacity() * sizeof(Node) +
                        quads_.capacity() * sizeof(Quad);
    return bytes;
}

} // namespace Nuvela
