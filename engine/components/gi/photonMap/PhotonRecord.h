#pragma once
#include <cstddef>
#include <cstdint>

#include "math/Dir.h"
#include "math/Pos.h"
#include "math/WideRGB.h"

namespace Nuvela {

// One photon where it landed. 64 bytes, the same in memory and in the secondary GI file
// (little-endian).
struct PhotonRecord {
    // Direction of travel (the direction of the ray that reached the surface).
    float direction[3];
    // Bounces from the light (0: the first hit).
    std::int32_t depth;
    // Shading normal at the hit.
    float normal[3];
    // Hit distance of the arriving ray.
    float distance;
    // Path throughput, four lanes as carried.
    WideRGB power;
    // Hit position; the fourth lane repeats the hit distance.
    Pos position;

    Dir getDirection() const { return Dir(direction[0], direction[1], direction[2], 0.0f); }
    Dir getNormal() const { return Dir(normal[0], normal[1], normal[2], 0.0f); }
};

static_assert(sizeof(PhotonRecord) == 64);
static_assert(offsetof(PhotonRecord, depth) == 12 && offsetof(PhotonRecord, normal) == 16 &&
              offsetof(PhotonRecord, distance) == 28 && offsetof(PhotonRecord, power) == 32 &&
              offsetof(PhotonRecord, position) == 48);

} // namespace Nuvela
