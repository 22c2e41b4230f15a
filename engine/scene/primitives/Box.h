#pragma once
#include <limits>

#include "math/Pos.h"

namespace Nuvela {

// An axis-aligned box given by its minimum and maximum corner. The empty box has +infinity as
// minimum and -infinity as maximum on every axis, so that growing it by anything gives that thing.
struct Box {
    Pos min;
    Pos max;

    static Box empty() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {Pos(inf, inf, inf, inf), Pos(-inf, -inf, -inf, -inf)};
    }
    static Box point(const Pos& p) { return {p, p}; }

    void grow(const Pos& p) {
        min = Nuvela::min(min, p);
        max = Nuvela::max(max, p);
    }
    void grow(const Box& b) {
        min = Nuvela::min(min, b.min);
        max = Nuvela::max(max, b.max);
    }
    // True when max < min on all three axes (nothing was grown into it).
    bool isEmpty() const { return (_mm_movemask_ps(_mm_cmplt_ps(max.m, min.m)) & 7) == 7; }
    Pos centre() const { return (min + max) * 0.5f; }
    Dir extent() const { return max - min; }
    // 2 (xy + xz + yz) of the extent.
    float area() const {
        Dir e = extent();
        return 2.0f * (e.x * e.y + e.x * e.z + e.y * e.z);
    }
    // Corner i: bit 0 selects max.x, bit 1 max.y, bit 2 max.z.
    Pos corner(int i) const {
        return Pos((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z, 1.0f);
    }
};

} // namespace Nuvela
