// The point tree's radius queries: best-first for the nearest entries, depth-first for all.
#include "components/renderers/PointTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Nuvela {

namespace {

// Sums the squared gaps between q and the box, leaving each axis's unsquared gap in offsets. A box
// spanning 2 to 5 with q at 7 gives max(2 - 7, 7 - 5, 0) = 2 and adds 4; inside the span the gap
// is 0. The bounds of an empty tree (+inf, -inf) give an infinite distance, which fails every
// "below r2" test.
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
    // Squared lower bound on the distance to anything in the subtree: the sum of the squares of
    // offsets. The parts are kept so that a split can replace a single axis's share.
    float distance;
    std::uint32_t node;
    float offsets[3];
};

// Pending nodes on the stack until they outgrow the inline room, then in a doubling spill.
template <int INLINE>
class PendingStorage {
public:
    // Copying is barred because data_ may point at this object's own inline_ array; a copied
    // pointer would still refer to the source.
    PendingStorage() = default;
    PendingStorage(const PendingStorage&) = delete;
    PendingStorage& operator=(const PendingStorage&) = delete;
    bool empty() const { return size_ == 0; }

protected:
    // Must run before size_ grows. The elements are copied before the swap because data_ may point
    // into spill_, whose old buffer is freed with bigger at the end of the scope.
    void reserveOneMore() {
        if (size_ < capacity_) return;
        std::vector<Pending> bigger(static_cast<std::size_t>(capacity_) * 2);
        std::copy(data_, data_ + size_, bigger.begin());
        spill_.swap(bigger);
        data_ = spill_.data();
        capacity_ *= 2;
    }
    Pending inline_[INLINE];
    std::vector<Pending> spill_;
    Pending* data_ = inline_;
    int size_ = 0;
    int capacity_ = INLINE;
};

// Min-heap by distance.
class PendingHeap : public PendingStorage<64> {
public:
    const Pending& top() const { return data_[0]; }
    void push(const Pending& p) {
        reserveOneMore();
        int i = size_++;
        // The new element's place moves up as a hole: farther parents drop into it, and p is
        // written once at the end.
        while (i > 0) {
            const int parent = (i - 1) / 2;
            if (!(p.distance < data_[parent].distance)) break;
            data_[i] = data_[parent];
            i = parent;
        }
        data_[i] = p;
    }
    // Needs a non-empty heap. The last element refills the root's hole, sinking past nearer
    // children.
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
        // Popping the only element leaves nothing to put back.
        if (size_ > 0) data_[i] = last;
        return result;
    }
};

// Last in, first out: a depth-first walk keeps at most one pending node per level, so the
// inline room holds any tree of sane depth.
class PendingStack : public PendingStorage<128> {
public:
    void push(const Pending& p) {
        reserveOneMore();
        data_[size_++] = p;
    }
    Pending pop() { return data_[--size_]; }
};

// Calls visit(entry, d2) for every entry within sqrt(r2) of position; visit may shrink r2 (through
// the reference both share). A heap of pending subtrees pops the nearest first and stops at the
// first beyond r2; a stack's subtrees all lie within an r2 that does not shrink.
template <class PendingList, class Visit>
void walkWithin(const PointTree& tree, const Pos& position, float& r2, Visit&& visit) {
    // The negated comparison turns away a NaN radius as well as a zero one.
    if (tree.nodes.empty() || !(r2 > 0.0f)) return;
    const float q[3] = {position.x, position.y, position.z};
    PointTreeBox root;
    for (int a = 0; a < 4; ++a) {
        root.min[a] = tree.boundsMin[a];
        root.max[a] = tree.boundsMax[a];
    }
    float offsets[3];
    float distance = boxDistance(root, q, offsets);
    if (!(distance < r2)) return;

    PendingList pending;
    std::uint32_t node = 0;
    const std::uint64_t* words = tree.nodes.data();
    const PointTreeEntry* list = tree.entries.data();
    for (;;) {
        const std::uint64_t word = words[node];
        const std::uint32_t low = static_cast<std::uint32_t>(word);
        const std::uint32_t kind = low >> 30;
        if (kind != 3u) {
            const float s = std::bit_cast<float>(static_cast<std::uint32_t>(word >> 32));
            const float d = s - q[kind];
            std::uint32_t nearChild, farChild;
            // The left child directly follows its parent in the depth-first list, so only the
            // right child's index is stored. A query lying on the split plane goes right with d =
            // 0, and the left side stays a candidate.
            if (s <= q[kind]) {
                nearChild = low & PointTree::INDEX_MASK;
                farChild = node + 1;
            } else {
                nearChild = node + 1;
                farChild = low & PointTree::INDEX_MASK;
            }
            // Only the split axis's share changes. With offsets (2, 0, 0) and distance 4, a split
            // on y three units away gives 4 - 0 + 9 = 13; a split on x five units away gives 4 - 4
            // + 25 = 25.
            const float farDistance = distance - offsets[kind] * offsets[kind] + d * d;
            if (farDistance < r2) {
                Pending p{farDistance, farChild, {offsets[0], offsets[1], offsets[2]}};
                p.offsets[kind] = std::fabs(d);
                pending.push(p);
            }
            // The near child keeps the parent's distance and offsets, which remain a valid lower
            // bound, so it needs no pending entry.
            node = nearChild;
            continue;
        }

        const std::uint32_t high = static_cast<std::uint32_t>(word >> 32);
        const PointTreeBox& box = tree.leafBoxes[static_cast<int>(high & ((1u << 25) - 1u))];
        float boxOffsets[3];
        // The distance carried down knows only the root box and the split planes. The leaf's own
        // box can rule out all its points with one test.
        if (boxDistance(box, q, boxOffsets) < r2) {
            const int first = static_cast<int>(low & PointTree::INDEX_MASK);
            const int n = static_cast<int>(high >> 25);
            for (int i = first; i < first + n; ++i) {
                const PointTreeEntry& e = list[i];
                const float dx = q[0] - e.position[0], dy = q[1] - e.position[1], dz = q[2] - e.position[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                // r2 is read again for each point, since the previous visit may have lowered it.
                if (d2 < r2) visit(e, d2);
            }
        }
        if (pending.empty()) return;
        const Pending p = pending.pop();
        // The entry passed this test when it was pushed, but r2 may have shrunk since.
        if (!(p.distance < r2)) return;
        node = p.node;
        distance = p.distance;
        offsets[0] = p.offsets[0];
        offsets[1] = p.offsets[1];
        offsets[2] = p.offsets[2];
    }
}

} // namespace

// Keeps the results as a max-heap with the farthest kept record at results[0]. With maxResults = 2
// and squared distances 9, 4, 1 in turn, the array goes [9], [9, 4], and r2 drops to 9; the 1 then
// displaces the 9, giving [4, 1] and r2 = 4.
int PointTree::query(const Pos& position, float radius, PointTreeResult* results, int maxResults) const {
    // Without this exit the first hit would take the replacement branch and write to results[0].
    if (maxResults <= 0) return 0;
    float r2 = radius * radius;
    int count = 0;
    walkWithin<PendingHeap>(*this, position, r2, [&](const PointTreeEntry& e, float d2) {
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
            // A hit here is nearer than results[0], because r2 is at most that distance, so the
            // root is the record to give up.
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
        // Once full, only a record strictly nearer than the farthest kept one can enter; a tie
        // with it is left out.
        if (count == maxResults) r2 = std::min(r2, results[0].distance2);
    });
    return count;
}

// Nothing lowers r2 here, so visiting near subtrees first would gain nothing and the plain stack
// replaces the heap.
int PointTree::queryAll(const Pos& position, float radius, Stack<PointTreeResult>& out) const {
    out.resize(0);
    float r2 = radius * radius;
    walkWithin<PendingStack>(*this, position, r2,
                             [&](const PointTreeEntry& e, float d2) { out.push(PointTreeResult{e.index, d2}); });
    return out.size();
}

} // namespace Nuvela
