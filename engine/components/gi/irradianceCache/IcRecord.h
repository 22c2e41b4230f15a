#pragma once
#include <cstddef>
#include <cstdint>

#include "math/Dir.h"
#include "math/Pos.h"
#include "math/WideRGB.h"

namespace Nuvela {

// One irradiance-cache record: the light arriving at a surface point from one side, with its
// validity radius and the two gradients that extrapolate it. 128 bytes, the same in memory and
// in the record files (little-endian).
struct IcRecord {
    // Mean incoming radiance over the valid strata.
    WideRGB irradiance;
    // Not interpreted; written as zeros.
    float reserved[8];
    Pos position;
    // Normal of the record's side.
    Dir normal;
    // Radius of the interpolation weight; lowered by later neighbours, never below minSpacing.
    float radius;
    // Characteristic hit distance.
    float hitDistance;
    // World-space spacing limits.
    float minSpacing;
    float maxSpacing;
    Dir rotationGradient;
    Dir translationGradient;
};

static_assert(sizeof(IcRecord) == 128);
static_assert(offsetof(IcRecord, position) == 48 && offsetof(IcRecord, normal) == 64);
static_assert(offsetof(IcRecord, radius) == 80 && offsetof(IcRecord, maxSpacing) == 92);
static_assert(offsetof(IcRecord, rotationGradient) == 96 && offsetof(IcRecord, translationGradient) == 112);

// The side of a surface a lookup or record answers for: the front uses the shading normal and
// serves the diffuse component, the back its negation and the translucency component.
enum class IcSide : std::int32_t { FRONT = 0, BACK = 1 };

// Magics of the incremental record file and of a solver stream around the record block.
inline constexpr std::uint32_t IC_FILE_MAGIC = 0xdea7548cu;
inline constexpr std::uint32_t IC_FILE_END_MAGIC = 0x74682634u;

} // namespace Nuvela
