#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "base/Stack.h"
#include "scene/AnimatedValue.h"
#include "scene/accel/BvhNode.h"

namespace Nuvela {

// One item while a hierarchy is built: its box over the whole shutter, the box's centroid and
// the side flag of the partition.
template <class Item>
struct BvhBuildRecord {
    Item item;
    Pos boxMin;
    Pos boxMax;
    Pos centroid;
    std::uint8_t side;

    void setBox(const Box& box) {
        boxMin = box.min;
        boxMax = box.max;
        centroid = (box.min + box.max) * 0.5f;
        side = 1;
    }
};

// Parameters of the sorted-sweep surface-area build.
struct BvhSweepSettings {
    int leafSizeMin;
    int leafSizeMax;
    float costIteration;
    float costTriangle;
    // Ranges below leafSizeMax become leaves when a leaf is cheaper than the best split; without
    // the test every range above leafSizeMin is split.
    bool leafCostTest;
};

// Beyond this depth ranges are split at the centroid median of their widest axis, so that
// trees stay shallower than the traversal's pending stack (and the build's recursion) however
// degenerate the input.
inline constexpr int BVH_SAH_DEPTH_LIMIT = 64;

// The sorted-sweep surface-area build over a State holding
//   records      array of BvhBuildRecord (boxes set, side flags 1; the sweep works on compact
//                copies of the boxes and flags, which keep its random accesses in few cache lines)
//   sorted[3]    Stack<int> of record indices, to be sorted by centroid x, y, z
//   leftScratch, rightScratch   Stack<int> of n entries
//   suffixArea   array of n floats
// and the operations bool stopRequested() and void countNode() (progress, once per node).
template <class State>
class BvhSweep {
public:
    BvhSweep(State& state, Stack<BvhNode>& nodes, const BvhSweepSettings& settings)
        : s_(state), nodes_(nodes), cfg_(settings) {}

    // Fills sorted[k] with 0..n-1 in ascending order of centroid coordinate k.
    void sortLists(int n) {
        boxes_.resize(n);
        side_.resize(n);
        for (int i = 0; i < n; ++i) {
            boxes_[i] = {s_.records[i].boxMin, s_.records[i].boxMax};
            side_[i] = s_.records[i].side;
        }
        FixedArray<std::pair<float, int>> keyed(n);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < n; ++i) keyed[i] = {s_.records[i].centroid[k], i};
            std::sort(keyed.begin(), keyed.end(), [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
                return a.first < b.first;
            });
            int* list = s_.sorted[k].data();
            for (int i = 0; i < n; ++i) list[i] = keyed[i].second;
        }
    }

    // Builds [start, end) below parent (-1 for the root); recursive on the left part and
    // iterative on the right. Returns the depth of the deepest leaf below (the range's node at 0).
    int buildRange(int start, int end, int parent, int depth = 0) {
        int deepest = depth;
        for (;;) {
            if (s_.stopRequested()) return deepest;
            s_.countNode();
            int m = end - start;
            if (m <= cfg_.leafSizeMin) {
                makeLeaf(start, end, parent);
                return std::max(deepest, depth);
            }
            Box rangeBox;
            int axis = -1, split = -1;
            if (depth < BVH_SAH_DEPTH_LIMIT) {
                float best = std::numeric_limits<float>::infinity();
                sweep(start, end, rangeBox, best, axis, split);
                bool leafCheaper = false;
                if (cfg_.leafCostTest && m < cfg_.leafSizeMax) {
                    float leafCost = static_cast<float>(m) * cfg_.costTriangle;
                    float splitCost = cfg_.costIteration + cfg_.costTriangle * best / rangeBox.area();
                    leafCheaper = !(leafCost >= splitCost);
                }
                if (leafCheaper || (axis < 0 && cfg_.leafCostTest)) {
                    makeLeaf(start, end, parent);
                    return std::max(deepest, depth);
                }
            }
            if (axis < 0) medianSplit(start, end, rangeBox, axis, split);
            partition(start, end, axis, split);
            int node = appendNode(BvhNode::make(rangeBox), parent);
            deepest = std::max(deepest, buildRange(start, split, node, depth + 1));
            start = split;
            parent = node;
            ++depth;
        }
    }

private:
    const Box& recordBox(int i) const { return boxes_[i]; }

    void sweep(int start, int end, Box& rangeBox, float& best, int& axis, int& split) {
        float* suffix = s_.suffixArea.data();
        for (int k = 0; k < 3; ++k) {
            const int* list = s_.sorted[k].data();
            Box box = Box::empty();
            for (int j = end - 1; j >= start; --j) {
                box.grow(recordBox(list[j]));
                suffix[j] = box.area();
            }
            rangeBox = box;
            Box prefix = recordBox(list[start]);
            for (int j = start + 1; j < end; ++j) {
                if (j > start + 1) prefix.grow(recordBox(list[j - 1]));
                float cost = prefix.area() * static_cast<float>(j - start) + static_cast<float>(end - j) * suffix[j];
                if (cost < best) {
                    best = cost;
                    axis = k;
                    split = j;
                }
            }
        }
    }

    void medianSplit(int start, int end, Box& rangeBox, int& axis, int& split) {
        rangeBox = Box::empty();
        const int* xs = s_.sorted[0].data();
        for (int j = start; j < end; ++j) rangeBox.grow(recordBox(xs[j]));
        axis = 0;
        float widest = -1.0f;
        for (int k = 0; k < 3; ++k) {
            const int* list = s_.sorted[k].data();
            float extent = s_.records[list[end - 1]].centroid[k] - s_.records[list[start]].centroid[k];
            if (extent > widest) {
                widest = extent;
                axis = k;
            }
        }
        split = start + (end - start) / 2;
    }

    // Left part side 1, right part side 0 in every list; each list stays sorted within a side.
    void partition(int start, int end, int axis, int split) {
        std::uint8_t* side = side_.data();
        const int* chosen = s_.sorted[axis].data();
        if (side[chosen[start]] == 1) {
            for (int j = split; j < end; ++j) side[chosen[j]] = 0;
        } else {
            for (int j = start; j < split; ++j) side[chosen[j]] = 1;
        }
        int* left = s_.leftScratch.data();
        int* right = s_.rightScratch.data();
        for (int k = 0; k < 3; ++k) {
            if (k == axis) continue;
            int* list = s_.sorted[k].data();
            int nl = 0, nr = 0;
            for (int j = start; j < end; ++j) {
                int i = list[j];
                if (side[i]) left[nl++] = i;
                else right[nr++] = i;
            }
            std::memcpy(list + start, left, sizeof(int) * static_cast<std::size_t>(nl));
            std::memcpy(list + start + nl, right, sizeof(int) * static_cast<std::size_t>(nr));
        }
    }

    void makeLeaf(int start, int end, int parent) {
        Box box = Box::empty();
        const int* xs = s_.sorted[0].data();
        for (int j = start; j < end; ++j) box.grow(recordBox(xs[j]));
        BvhNode node = BvhNode::make(box);
        node.setLeaf(start, end);
        appendNode(node, parent);
    }

    int appendNode(const BvhNode& node, int parent) {
        int index = nodes_.size();
        nodes_.push(node);
        if (parent >= 0) {
            BvhNode& p = nodes_[parent];
            if (p.wordA == BvhNode::UNLINKED) p.wordA = index;
            else p.wordB = index;
        }
        return index;
    }

    State& s_;
    Stack<BvhNode>& nodes_;
    BvhSweepSettings cfg_;
    FixedArray<Box> boxes_;
    FixedArray<std::uint8_t> side_;
};

} // namespace Nuvela
