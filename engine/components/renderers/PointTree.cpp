#include "components/renderers/PointTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "misc/Exception.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::uint32_t INDEX_MASK = (1u << 30) - 1u;

void emptyBox(PointTreeBox& b) {
    for (int i = 0; i < 4; ++i) {
        b.min[i] = INF;
        b.max[i] = -INF;
    }
}

// Coordinates differ (NaN counts as equal).
inline bool differs(float a, float b) { return a < b || a > b; }

[[noreturn]] void tooLarge(const char* what, std::int64_t limit) {
    throw Exception(String("Point tree: more " + std::string(what) + " than its limit of " + std::to_string(limit)),
                    Exception::CODE_STOP);
}

inline float boxDistance(const PointTreeBox& b, const float q[3], float offsets[3]) {
    float d = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float o = std::max(std::max(b.min[a] - q[a], q[a] - b.max[a]), 0.0f);
        offsets[a] = o;
        d += o * o;
    }
    return d;
}

// A node waiting in the best-first traversal.
struct Pending {
    float distance;
    std::uint32_t node;
    float offsets[3];
};

// Min-heap by distance, on the stack until it outgrows its inline room.
class PendingHeap {
public:
    bool empty() const { return size_ == 0; }
    const Pending& top() const { return data_[0]; }
    void push(const Pending& p) {
        if (size_ == capacity_) grow();
        int i = size_++;
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (!(p.distance < data_[parent].distance)) break;
            data_[i] = data_[parent];
            i = parent;
        }
        data_[i] = p;
    }
    Pending pop() {
        const Pending result = data_[0];
        const Pending last = data_[--size_];
        int i = 0;
        for (;;) {
            int child = 2 * i + 1;
            if (child >= size_) break;
            if (child + 1 < size_ && data_[child + 1].distance < data_[child].distance) ++child;
            if (!(data_[child].distance < last.distance)) break;
            data_[i] = data_[child];
            i = child;
        }
        if (size_ > 0) data_[i] = last;
        return result;
    }

private:
    void grow() {
        std::vector<Pending> bigger(static_cast<std::size_t>(capacity_) * 2);
        std::copy(data_, data_ + size_, bigger.begin());
        spill_.swap(bigger);
        data_ = spill_.data();
        capacity_ *= 2;
    }
    static constexpr int INLINE = 64;
    Pending inline_[INLINE];
    std::vector<Pending> spill_;
    Pending* data_ = inline_;
    int size_ = 0;
    int capacity_ = INLINE;
};

} // namespace

PointTree::PointTree() { clear(); }
PointTree::~PointTree() = default;

void PointTree::clear() {
    for (int i = 0; i < 4; ++i) {
        boundsMin[i] = INF;
        boundsMax[i] = -INF;
    }
    leafSize = LEAF_SIZE;
    entries.resize(0);
    nodes.resize(0);
    leafBoxes.resize(0);
    makeLeaf(-1, 0, 0);
}

std::size_t PointTree::memoryUsage() const {
    return static_cast<std::size_t>(entries.capacity()) * sizeof(PointTreeEntry) +
           static_cast<std::size_t>(nodes.capacity()) * sizeof(std::uint64_t) +
           static_cast<std::size_t>(leafBoxes.capacity()) * sizeof(PointTreeBox);
}

void PointTree::build(const void* records, std::int64_t count) {
    if (count < 0) count = 0;
    if (count >= std::min(entryLimit, MAX_ENTRIES)) {
        clear();
        tooLarge("points", std::min(entryLimit, MAX_ENTRIES) - 1);
    }
    leafSize = LEAF_SIZE;
    nodes.resize(0);
    leafBoxes.resize(0);
    const int n = static_cast<int>(count);
    entries.reserve(n);
    entries.resize(n);
    PointTreeBox bounds;
    emptyBox(bounds);
    const unsigned char* base = static_cast<const unsigned char*>(records);
    for (int i = 0; i < n; ++i) {
        PointTreeEntry& e = entries[i];
        std::memcpy(e.position, base + static_cast<std::size_t>(i) * RECORD_SIZE + POSITION_OFFSET, sizeof(e.position));
        e.index = i;
        for (int a = 0; a < 4; ++a) {
            bounds.min[a] = std::min(bounds.min[a], e.position[a]);
            bounds.max[a] = std::max(bounds.max[a], e.position[a]);
        }
    }
    for (int a = 0; a < 4; ++a) {
        boundsMin[a] = bounds.min[a];
        boundsMax[a] = bounds.max[a];
    }
    try {
        split(-1, 0, n, bounds);
    } catch (...) {
        clear();
        throw;
    }
}

void PointTree::linkToParent(std::int64_t parent, std::int64_t node) {
    if (parent < 0 || node == parent + 1) return;
    std::uint64_t& word = nodes[static_cast<int>(parent)];
    word = (word & ~std::uint64_t(INDEX_MASK)) | static_cast<std::uint64_t>(node);
}

void PointTree::makeLeaf(std::int64_t parent, int begin, int end) {
    const std::int64_t node = nodes.size();
    if (node >= std::min(nodeLimit, MAX_NODES)) tooLarge("nodes", std::min(nodeLimit, MAX_NODES));
    const std::int64_t boxIndex = leafBoxes.size();
    if (boxIndex >= std::min(leafLimit, MAX_LEAVES)) tooLarge("leaves", std::min(leafLimit, MAX_LEAVES));
    PointTreeBox box;
    emptyBox(box);
    for (int i = begin; i < end; ++i)
        for (int a = 0; a < 4; ++a) {
            box.min[a] = std::min(box.min[a], entries[i].position[a]);
            box.max[a] = std::max(box.max[a], entries[i].position[a]);
        }
    leafBoxes.push(box);
    const std::uint64_t low = static_cast<std::uint32_t>(begin) | (3u << 30);
    const std::uint64_t high = static_cast<std::uint64_t>(boxIndex) | (static_cast<std::uint64_t>(end - begin) << 25);
    nodes.push(low | (high << 32));
    linkToParent(parent, node);
}

void PointTree::split(std::int64_t parent, int begin, int end, const PointTreeBox& box) {
    const int n = end - begin;
    if (n <= leafSize) {
        makeLeaf(parent, begin, end);
        return;
    }
    float e[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
    int axis = 2;
    bool found = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        axis = e[0] > e[1] ? (e[0] > e[2] ? 0 : 2) : (e[1] > e[2] ? 1 : 2);
        const float last = entries[end - 1].position[axis];
        bool same = true;
        for (int i = begin; i < end - 1; ++i)
            if (differs(entries[i].position[axis], last)) {
                same = false;
                break;
            }
        if (!same) {
            found = true;
            break;
        }
        e[axis] = 0.0f;
    }

    int m;
    float s;
    if (!found) {
        if (n < MAX_LEAF_ENTRIES) {
            makeLeaf(parent, begin, end);
            return;
        }
        m = begin + n / 2;
        s = entries[m].position[axis];
    } else {
        const float t = (box.min[axis] + box.max[axis]) * 0.5f;
        int i = begin, j = end - 1;
        for (;;) {
            while (i <= j && entries[i].position[axis] <= t) ++i;
            while (j >= i && entries[j].position[axis] >= t) --j;
            if (i >= j) break;
            std::swap(entries[i], entries[j]);
            ++i;
            --j;
        }
        m = i;
        if (m == begin) {
            int k = begin;
            for (int q = begin + 1; q < end; ++q)
                if (entries[q].position[axis] < entries[k].position[axis]) k = q;
            std::swap(entries[begin], entries[k]);
            m = begin + 1;
            s = entries[begin].position[axis];
        } else if (m == end) {
            int k = begin;
            for (int q = begin + 1; q < end; ++q)
                if (entries[q].position[axis] > entries[k].position[axis]) k = q;
            std::swap(entries[end - 1], entries[k]);
            m = end - 1;
            s = entries[end - 1].position[axis];
        } else {
            s = t;
        }
    }

    const std::int64_t node = nodes.size();
    if (node >= std::min(nodeLimit, MAX_NODES)) tooLarge("nodes", std::min(nodeLimit, MAX_NODES));
    const std::uint64_t low = INDEX_MASK | (static_cast<std::uint32_t>(axis) << 30);
    nodes.push(low | (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(s)) << 32));
    linkToParent(parent, node);

    PointTreeBox left = box, right = box;
    left.max[axis] = s;
    right.min[axis] = s;
    split(node, begin, m, left);
    split(node, m, end, right);
}

int PointTree::query(const Pos& position, float radius, PointTreeResult* results, int maxResults) const {
    if (maxResults <= 0 || nodes.empty()) return 0;
    const float q[3] = {position.x, position.y, position.z};
    float r2 = radius * radius;
    if (!(r2 > 0.0f)) return 0;

    PointTreeBox root;
    for (int a = 0; a < 4; ++a) {
        root.min[a] = boundsMin[a];
        root.max[a] = boundsMax[a];
    }
    float offsets[3];
    float distance = boxDistance(root, q, offsets);
    if (!(distance < r2)) return 0;

    PendingHeap pending;
    int count = 0;
    std::uint32_t node = 0;
    const std::uint64_t* words = nodes.data();
    const PointTreeEntry* list = entries.data();
    for (;;) {
        const std::uint64_t word = words[node];
        const std::uint32_t low = static_cast<std::uint32_t>(word);
        const std::uint32_t kind = low >> 30;
        if (kind != 3u) {
            const float s = std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
            const float d = s - q[kind];
            std::uint32_t nearChild, farChild;
            if (s <= q[kind]) {
                nearChild = low & INDEX_MASK;
                farChild = node + 1;
            } else {
                nearChild = node + 1;
                farChild = low & INDEX_MASK;
            }
            const float farDistance = distance - offsets[kind] * offsets[kind] + d * d;
            if (farDistance < r2) {
                Pending p{farDistance, farChild, {offsets[0], offsets[1], offsets[2]}};
                p.offsets[kind] = std::fabs(d);
                pending.push(p);
            }
            node = nearChild;
            continue;
        }

        const std::uint32_t high = static_cast<std::uint32_t>(word >> 32);
        const PointTreeBox& box = leafBoxes[static_cast<int>(high & ((1u << 25) - 1u))];
        float boxOffsets[3];
        if (boxDistance(box, q, boxOffsets) < r2) {
            const int first = static_cast<int>(low & INDEX_MASK);
            const int n = static_cast<int>(high >> 25);
            for (int i = first; i < first + n; ++i) {
                const PointTreeEntry& e = list[i];
                const float dx = q[0] - e.position[0], dy = q[1] - e.position[1], dz = q[2] - e.position[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (!(d2 < r2)) continue;
                if (count < maxResults) {
                    int k = count++;
                    while (k > 0) {
                        const int parent = (k - 1) / 2;
                        if (!(results[parent].distance2 < d2)) break;
                        results[k] = results[parent];
                        k = parent;
                    }
                    results[k] = PointTreeResult{e.index, d2};
                } else {
                    int k = 0;
                    for (;;) {
                        int child = 2 * k + 1;
                        if (child >= count) break;
                        if (child + 1 < count && results[child + 1].distance2 > results[child].distance2) ++child;
                        if (!(results[child].distance2 > d2)) break;
                        results[k] = results[child];
                        k = child;
                    }
                    results[k] = PointTreeResult{e.index, d2};
                }
                if (count == maxResults) r2 = std::min(r2, results[0].distance2);
            }
        }

        for (;;) {
            if (pending.empty()) return count;
            const Pending p = pending.pop();
            if (!(p.distance < r2)) return count;
            node = p.node;
            distance = p.distance;
            offsets[0] = p.offsets[0];
            offsets[1] = p.offsets[1];
            offsets[2] = p.offsets[2];
            break;
        }
    }
}

} // namespace Nuvela
