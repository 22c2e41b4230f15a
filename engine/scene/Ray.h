#pragma once
#include "math/Pos.h"

namespace Nuvela {

// A ray: origin and direction. The direction need not have unit length; distances along the
// ray are measured in multiples of it.
struct Ray {
    Pos origin;
    Dir direction;

    Pos at(float distance) const { return origin + direction * distance; }
};

// A ray with the open interval (minDistance, maxDistance) of accepted hit distances.
struct RaySpan : Ray {
    float minDistance;
    float maxDistance;

    bool accepts(float distance) const { return minDistance < distance && distance < maxDistance; }
};

} // namespace Nuvela
