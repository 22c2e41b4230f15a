#pragma once
#include <cstdint>
#include <limits>

#include "math/Pos.h"
#include "scene/accel/BvhNode.h"

namespace Nuvela {

// What a leaf visit tells the traversal.
enum class LeafAction { CONTINUE, STOP_HIT, STOP_MISS };

// Entries of the pending stack kept on the caller's stack. The builders bound the tree depth
// below this, and a traversal that still runs out of entries visits the node it cannot push at
// once (depth-first) instead of dropping it.
inline constexpr int BVH_STACK_CAPACITY = 128;

// The ray as the slab test needs it: origin and reciprocal direction, and whether a direction
// component is zero (only then can a slab product be undefined).
struct BvhRay {
    __m128 origin;
    __m128 invDir;
    bool parallelAxis;

    BvhRay(const Pos& o, const Dir& d) : origin(o.m), invDir(_mm_div_ps(_mm_set1_ps(1.0f), d.m)) {
        __m128 infinite = _mm_cmpeq_ps(Simd::abs(invDir), _mm_set1_ps(std::numeric_limits<float>::infinity()));
        parallelAxis = (_mm_movemask_ps(infinite) & 7) != 0;
    }
};

// Slab test of a node's box. An undefined product (0 x infinity: the origin in a slab plane of
// an axis the ray runs parallel to) does not narrow the interval. True when the box is hit and
// its entry lies before tmax and its exit after tmin; tnear receives the entry distance.
NUVELA_FORCEINLINE bool enterBox(const BvhNode& node, const BvhRay& ray, float tmin, float tmax, float& tnear) {
    __m128 lo = _mm_load_ps(&node.minX);
    __m128 hi = _mm_load_ps(&node.maxX);
    __m128 t1 = _mm_mul_ps(_mm_sub_ps(lo, ray.origin), ray.invDir);
    __m128 t2 = _mm_mul_ps(_mm_sub_ps(hi, ray.origin), ray.invDir);
    __m128 undefined = _mm_cmpunord_ps(t1, t2);
    __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 nearV = Simd::select(undefined, Simd::negate(inf), _mm_min_ps(t1, t2));
    __m128 farV = Simd::select(undefined, inf, _mm_max_ps(t1, t2));
    float tn = Simd::max3(nearV);
    float tf = Simd::min3(farV);
    tnear = tn;
    return tf >= tn && tn < tmax && tf > tmin;
}

namespace detail {

// Slab tests of both children of an inner node at once (tmin and tmax in every lane). Bit 0: the left child is entered, bit 1:
// the right one; lanes 0 and 1 of tnear receive their entry distances. UNDEFINED: the ray has
// a zero direction component, so products 0 x infinity must be kept from narrowing.
template <bool UNDEFINED>
NUVELA_FORCEINLINE int enterChildren(const BvhNode& left, const BvhNode& right, const BvhRay& ray, __m128 tmin, __m128 tmax,
                                     __m128& tnear) {
    __m128 l1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&left.minX), ray.origin), ray.invDir);
    __m128 l2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&left.maxX), ray.origin), ray.invDir);
    __m128 r1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&right.minX), ray.origin), ray.invDir);
    __m128 r2 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(&right.maxX), ray.origin), ray.invDir);
    __m128 nearL = _mm_min_ps(l1, l2), farL = _mm_max_ps(l1, l2);
    __m128 nearR = _mm_min_ps(r1, r2), farR = _mm_max_ps(r1, r2);
    if constexpr (UNDEFINED) {
        __m128 inf = _mm_set1_ps(std::numeric_limits<float>::infinity());
        __m128 undefinedL = _mm_cmpunord_ps(l1, l2), undefinedR = _mm_cmpunord_ps(r1, r2);
        nearL = Simd::select(undefinedL, Simd::negate(inf), nearL);
        farL = Simd::select(undefinedL, inf, farL);
        nearR = Simd::select(undefinedR, Simd::negate(inf), nearR);
        farR = Simd::select(undefinedR, inf, farR);
    }
    // Lanes (x_left, x_right, y_left, y_right) and (z_left, z_right, -, -).
    __m128 nearXY = _mm_unpacklo_ps(nearL, nearR), nearZ = _mm_unpackhi_ps(nearL, nearR);
    __m128 farXY = _mm_unpacklo_ps(farL, farR), farZ = _mm_unpackhi_ps(farL, farR);
    __m128 tn = _mm_max_ps(_mm_max_ps(nearXY, _mm_movehl_ps(nearXY, nearXY)), nearZ);
    __m128 tf = _mm_min_ps(_mm_min_ps(farXY, _mm_movehl_ps(farXY, farXY)), farZ);
    __m128 entered = _mm_and_ps(_mm_cmpge_ps(tf, tn), _mm_and_ps(_mm_cmplt_ps(tn, tmax), _mm_cmpgt_ps(tf, tmin)));
    tnear = tn;
    return _mm_movemask_ps(entered) & 3;
}

// Where the data the traversal reads next for a node lies: for an inner node its right child
// and the left spine below it (pre-order keeps them together), for a leaf its items where the
// visitor can say where they lie.
template <class Leaf>
NUVELA_FORCEINLINE std::uintptr_t nextData(const BvhNode* nodes, const BvhNode& node, const Leaf& leaf) {
    const std::uintptr_t inner = reinterpret_cast<std::uintptr_t>(nodes) + sizeof(BvhNode) * static_cast<std::uint32_t>(node.wordB);
    if constexpr (requires { leaf.leafData(0); }) return node.isLeaf() ? leaf.leafData(node.leafFirst()) : inner;
    return inner;
}

NUVELA_FORCEINLINE void prefetchLines(std::uintptr_t address) {
    const char* p = reinterpret_cast<const char*>(address);
    _mm_prefetch(p, _MM_HINT_T0);
    _mm_prefetch(p + 64, _MM_HINT_T0);
    _mm_prefetch(p + 128, _MM_HINT_T0);
}

template <bool UNDEFINED, class Leaf>
LeafAction traverseBvh(const BvhNode* nodes, int root, const BvhRay& ray, const float& tmin, const float& tmax,
                       Leaf& leaf) {
    struct Pending {
        int node;
        float distance;
    };
    Pending stack[BVH_STACK_CAPACITY];
    int size = 0;
    int current = root;
    // The interval in every lane; only leaf visits change tmax.
    const __m128 tminLanes = _mm_set1_ps(tmin);
    __m128 tmaxLanes = _mm_set1_ps(tmax);
    for (;;) {
        const BvhNode& node = nodes[current];
        if (node.isLeaf()) {
            LeafAction action = leaf(node.leafFirst(), node.leafEnd());
            if (action != LeafAction::CONTINUE) return action;
            tmaxLanes = _mm_set1_ps(tmax);
        } else {
            const int left = node.wordA, right = node.wordB;
            __m128 tnear;
            const BvhNode& leftNode = nodes[left];
            const BvhNode& rightNode = nodes[right];
            // What both children lead to is fetched while this step decides, entered or not
            // (a prefetch costs less than the branch that would skip it).
            prefetchLines(nextData(nodes, leftNode, leaf));
            prefetchLines(nextData(nodes, rightNode, leaf));
            const int entered = enterChildren<UNDEFINED>(leftNode, rightNode, ray, tminLanes, tmaxLanes, tnear);
            if (entered == 3) {
                const float nearLeft = _mm_cvtss_f32(tnear);
                const float nearRight = _mm_cvtss_f32(Simd::broadcast<1>(tnear));
                const bool leftFirst = nearLeft < nearRight;
                const int later = leftFirst ? right : left;
                const float laterDistance = leftFirst ? nearRight : nearLeft;
                current = leftFirst ? left : right;
                if (size < BVH_STACK_CAPACITY) [[likely]] {
                    stack[size++] = {later, laterDistance};
                } else {
                    LeafAction action = traverseBvh<UNDEFINED>(nodes, later, ray, tmin, tmax, leaf);
                    if (action != LeafAction::CONTINUE) return action;
                    tmaxLanes = _mm_set1_ps(tmax);
                }
                continue;
            }
            if (entered) {
                current = entered == 1 ? left : right;
                continue;
            }
        }
        for (;;) {
            if (size == 0) return LeafAction::CONTINUE;
            const Pending& top = stack[--size];
            if (top.distance > tmax) continue;
            current = top.node;
            break;
        }
    }
}

} // namespace detail

// Front-to-back traversal from the root: at an inner node both children's boxes are tested
// against the live interval (tmin, tmax) (tmax shrinks as the leaf visits accept hits); the
// nearer child is visited first (the right one on equal entry distances) and the other is kept
// pending with its entry distance, dropped when popped beyond the current tmax.
// leaf(first, end) visits a leaf's run; a visitor with leafData(first) gives the address of a
// leaf's data, fetched ahead of its visit. Returns the action that ended the traversal.
template <class Leaf>
NUVELA_FORCEINLINE LeafAction traverseBvh(const BvhNode* nodes, const BvhRay& ray, const float& tmin, const float& tmax,
                                          Leaf&& leaf) {
    return ray.parallelAxis ? detail::traverseBvh<true>(nodes, 0, ray, tmin, tmax, leaf)
                            : detail::traverseBvh<false>(nodes, 0, ray, tmin, tmax, leaf);
}

} // namespace Nuvela
