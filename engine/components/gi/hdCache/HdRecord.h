#pragma once
#include <cstddef>

#include "math/Dir.h"
#include "math/Pos.h"
#include "math/WideRGB.h"

namespace Nuvela {

// One HD-cache record: the outgoing radiance of a surface point toward one direction. 64 bytes,
// the same in memory and in the secondary GI file (little-endian).
struct HdRecord {
    // Radiance r, g, b; the fourth lane is the diffuse fraction at the record.
    WideRGB radiance;
    // Outgoing direction (the reversed arriving ray); the fourth lane is 1 - alpha.
    Dir outgoing;
    // Hit position; the fourth lane is the hit distance of the arriving ray.
    Pos position;
    // Shading normal; the fourth lane is the context normal's fourth lane.
    Dir normal;

    float diffuseFraction() const { return radiance.a; }
    float transparency() const { return outgoing.w; }
};

static_assert(sizeof(HdRecord) == 64);
static_assert(offsetof(HdRecord, outgoing) == 16 && offsetof(HdRecord, position) == 32 &&
              offsetof(HdRecord, normal) == 48);

} // namespace Nuvela
