#pragma once
#include <cstdint>

#include "scene/primitives/Box.h"

namespace Nuvela {

// One node of a two-child hierarchy, stored in depth-first pre-order (a node's left child is
// the node right after it). Inner node: wordA = left child, wordB = right child. Leaf: wordA =
// first item with bit 31 set, wordB = one past the last item.
struct alignas(16) BvhNode {
    static constexpr std::int32_t UNLINKED = 0x7FFFFFFF;
    static constexpr std::uint32_t LEAF_BIT = 0x80000000u;

    float minX, minY, minZ;
    std::int32_t wordA;
    float maxX, maxY, maxZ;
    std::int32_t wordB;

    static BvhNode make(const Box& box) {
        BvhNode n;
        n.minX = box.min.x;
        n.minY = box.min.y;
        n.minZ = box.min.z;
        n.maxX = box.max.x;
        n.maxY = box.max.y;
        n.maxZ = box.max.z;
        n.wordA = UNLINKED;
        n.wordB = UNLINKED;
        return n;
    }

    bool isLeaf() const { return (static_cast<std::uint32_t>(wordA) & LEAF_BIT) != 0; }
    int leafFirst() const { return static_cast<int>(static_cast<std::uint32_t>(wordA) & ~LEAF_BIT); }
    int leafEnd() const { return wordB; }
    Box box() const { return {Pos(minX, minY, minZ, 0.0f), Pos(maxX, maxY, maxZ, 0.0f)}; }
    void setLeaf(int first, int end) {
        wordA = static_cast<std::int32_t>(static_cast<std::uint32_t>(first) | LEAF_BIT);
        wordB = end;
    }
};

static_assert(sizeof(BvhNode) == 32);

} // namespace Nuvela
