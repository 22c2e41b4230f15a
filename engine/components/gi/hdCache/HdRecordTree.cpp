#include "components/gi/hdCache/HdRecordTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1u;
constexpr std::uint32_t EMPTY_NODE = ~0u;

// Pending cell of a query: node, squared distance and per-axis offsets of its cell.
struct Pending {
    std::uint32_t node;
    float distance2;
    float offset[3];
};

// A min-heap by distance that keeps its first entries on the caller's stack and moves to the
// heap only when a query needs more room.
class PendingHeap {
public:
    bool empty() const { return size_ == 0; }
    const Pending& top() const { return data_[0]; }
    void push(const Pending& p) {
        if (size_ == capacity_) growStorage();
        std::size_t i = size_++;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (data_[parent].distance2 <= p.distance2) break;
            data_[i] = data_[parent];
            i = parent;
        }
        data_[i] = p;
    }
    Pending pop() {
        const Pending top = data_[0];
        const Pending last = data_[--size_];
        std::size_t i = 0;
        for (;;) {
            std::size_t c = 2 * i + 1;
            if (c >= size_) break;
            if (c + 1 < size_ && data_[c + 1].distance2 < data_[c].distance2) ++c;
            if (last.distance2 <= data_[c].distance2) break;
            data_[i] = data_[c];
            i = c;
        }
        if (size_ > 0) data_[i] = last;
        return top;
    }

private:
    void growStorage() {
        const std::size_t next = capacity_ * 2;
        std::unique_ptr<Pending[]> bigger(new Pending[next]);
        std::copy(data_, data_ + size_, bigger.get());
        spill_ = std::move(bigger);
        data_ = spill_.get();
        capacity_ = next;
    }
    static constexpr std::size_t INLINE = 256;
    Pending inline_[INLINE];
    Pending* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = INLINE;
    std::unique_ptr<Pending[]> spill_;
};

void resetBox(HdRecordTree::Bucket& b) {
    for (int a = 0; a < 4; ++a) {
        b.lo[a] = INF;
        b.hi[a] = -INF;
    }
}

void widen(HdRecordTree::Bucket& b, const HdRecordTree::Entry& e) {
    const float v[4] = {e.x, e.y, e.z, e.w};
    for (int a = 0; a < 4; ++a) {
        b.lo[a] = std::min(b.lo[a], v[a]);
        b.hi[a] = std::max(b.hi[a], v[a]);
    }
}

float coord(const HdRecordTree::Entry& e, int axis) { return axis == 0 ? e.x : (axis == 1 ? e.y : e.z); }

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
    buckets_.clear();
    setBounds(sceneLo_, sceneHi_);
    buckets_.emplace_back();
    Bucket& b = buckets_[0];
    resetBox(b);
    b.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Pos& p = records[i].position;
        const Entry e{p.x, p.y, p.z, p.w, i};
        b.entries.push_back(e);
        widen(b, e);
    }
    nodes_.push_back({EMPTY_NODE, 0.0f});
    entryCount_ = count;
    split(0, 0, Cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}}, 0);
}

void HdRecordTree::makeLeaf(std::uint32_t node, std::uint32_t bucket) {
    nodes_[node].word = (LEAF << 30) | (bucket & INDEX_MASK);
    Bucket& b = buckets_[bucket];
    resetBox(b);
    for (const Entry& e : b.entries) widen(b, e);
}

void HdRecordTree::split(std::uint32_t node, std::uint32_t bucket, Cell cell, int depth) {
    std::vector<Entry>& entries = buckets_[bucket].entries;
    const int n = static_cast<int>(entries.size());
    if (n <= MAX_BUCKET) {
        makeLeaf(node, bucket);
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
        const float last = coord(entries.back(), best);
        bool degenerate = true;
        for (const Entry& e : entries)
            if (!(std::fabs(coord(e, best) - last) <= 1e-4f)) {
                degenerate = false;
                break;
            }
        if (!degenerate) axis = best;
    }
    if (axis < 0) {
        makeLeaf(node, bucket);
        return;
    }
    float position = 0.5f * (cell.lo[axis] + cell.hi[axis]);
    const std::uint32_t upper = static_cast<std::uint32_t>(buckets_.size());
    buckets_.emplace_back();
    std::vector<Entry>& low = buckets_[bucket].entries; // the emplace may have moved it
    std::vector<Entry>& high = buckets_[upper].entries;
    {
        std::size_t keep = 0;
        for (std::size_t i = 0; i < low.size(); ++i) {
            if (coord(low[i], axis) > position) high.push_back(low[i]);
            else low[keep++] = low[i];
        }
        low.resize(keep);
    }
    if (low.empty()) {
        std::size_t m = 0;
        for (std::size_t i = 1; i < high.size(); ++i)
            if (coord(high[i], axis) < coord(high[m], axis)) m = i;
        low.push_back(high[m]);
        high.erase(high.begin() + static_cast<std::ptrdiff_t>(m));
        position = coord(low.back(), axis);
    } else if (high.empty()) {
        std::size_t m = 0;
        for (std::size_t i = 1; i < low.size(); ++i)
            if (coord(low[i], axis) > coord(low[m], axis)) m = i;
        high.push_back(low[m]);
        low.erase(low.begin() + static_cast<std::ptrdiff_t>(m));
        position = coord(high.back(), axis);
    }
    const std::uint32_t first = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({EMPTY_NODE, 0.0f});
    nodes_.push_back({EMPTY_NODE, 0.0f});
    nodes_[node].word = (static_cast<std::uint32_t>(axis) << 30) | (first & INDEX_MASK);
    nodes_[node].split = position;
    Cell lowCell = cell, highCell = cell;
    lowCell.hi[axis] = position;
    highCell.lo[axis] = position;
    split(first, bucket, lowCell, depth + 1);
    split(first + 1, upper, highCell, depth + 1);
}

void HdRecordTree::insert(const Pos& p) {
    if (nodes_.empty()) rebuild(nullptr, 0);
    const Entry e{p.x, p.y, p.z, p.w, entryCount_++};
    Cell cell{{lo_.x, lo_.y, lo_.z}, {hi_.x, hi_.y, hi_.z}};
    std::uint32_t node = 0;
    int depth = 0;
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
        ++depth;
    }
    const std::uint32_t bucket = nodes_[node].word & INDEX_MASK;
    buckets_[bucket].entries.push_back(e);
    widen(buckets_[bucket], e);
    if (static_cast<int>(buckets_[bucket].entries.size()) > MAX_BUCKET) split(node, bucket, cell, depth);
}

int HdRecordTree::nearest(const Pos& q, float radius, int k, Neighbour* out) const {
    if (nodes_.empty() || k <= 0) return 0;
    k = std::min(k, MAX_K);
    float r2 = radius * radius;
    const float qv[3] = {q.x, q.y, q.z};
    Pending current{0, 0.0f, {0.0f, 0.0f, 0.0f}};
    for (int a = 0; a < 3; ++a) {
        const float d = std::max({0.0f, (&lo_.x)[a] - qv[a], qv[a] - (&hi_.x)[a]});
        current.offset[a] = d;
        current.distance2 += d * d;
    }
    if (!(current.distance2 < r2)) return 0;
    int found = 0;
    PendingHeap pending;
    for (;;) {
        const std::uint32_t word = nodes_[current.node].word;
        const std::uint32_t axis = word >> 30;
        if (axis != LEAF) {
            const float s = nodes_[current.node].split;
            const std::uint32_t left = word & INDEX_MASK;
            const bool rightNear = qv[axis] >= s;
            Pending far = current;
            far.node = rightNear ? left : left + 1;
            const float o = s - qv[axis];
            far.distance2 = current.distance2 - current.offset[axis] * current.offset[axis] + o * o;
            far.offset[axis] = std::fabs(o);
            if (far.distance2 < r2) pending.push(far);
            current.node = rightNear ? left + 1 : left;
            continue;
        }
        const Bucket& b = buckets_[word & INDEX_MASK];
        for (const Entry& e : b.entries) {
            const float dx = e.x - qv[0], dy = e.y - qv[1], dz = e.z - qv[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            if (!(d2 < r2)) continue;
            if (found < k) {
                // Max-heap insertion.
                int i = found++;
                while (i > 0) {
                    const int parent = (i - 1) / 2;
                    if (out[parent].distance2 >= d2) break;
                    out[i] = out[parent];
                    i = parent;
                }
                out[i] = {e.index, d2};
            } else {
                // Replace the farthest and sift down.
                int i = 0;
                for (;;) {
                    int c = 2 * i + 1;
                    if (c >= found) break;
                    if (c + 1 < found && out[c + 1].distance2 > out[c].distance2) ++c;
                    if (out[c].distance2 <= d2) break;
                    out[i] = out[c];
                    i = c;
                }
                out[i] = {e.index, d2};
            }
            if (found == k) r2 = out[0].distance2;
        }
        if (pending.empty()) break;
        current = pending.pop();
        if (!(current.distance2 < r2)) break;
    }
    return found;
}

std::size_t HdRecordTree::memoryUsage() const {
    std::size_t bytes = buckets_.capacity() * sizeof(Bucket) + nodes_.capacity() * sizeof(Node) +
                        static_cast<std::size_t>(entryCount_) * sizeof(Entry);
    return bytes;
}

} // namespace Nuvela
