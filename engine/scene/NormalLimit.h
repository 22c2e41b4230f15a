#pragma once
#include <cmath>

#include "math/Dir.h"

namespace Nuvela {

// How far a shading normal may lean away from an axis: the limit angle's cosine and sine
// (the cosine again as the rotation's first factor).
struct NormalLimit {
    float cosine;
    float sine;
    float cosine2;

    static NormalLimit fromAngle(float radians) {
        float c = std::cos(radians);
        return {c, std::sin(radians), c};
    }

    // n (unit) turned towards the unit axis, in their plane, until the angle between them is the
    // limit; nearly opposite normals become the axis. The common case, n within the limit, stays
    // inline at the caller.
    Dir apply(const Dir& n, const Dir& axis) const {
        float c = dot(n, axis);
        if (c >= cosine) return n;
        return turn(n, axis, c);
    }

private:
    [[gnu::noinline]] Dir turn(const Dir& n, const Dir& axis, float c) const {
        if (c > -0.999f) return axis * cosine2 + cross(axis, cross(n, axis)).normalized() * sine;
        return axis;
    }
};

} // namespace Nuvela
