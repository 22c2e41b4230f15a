#pragma once
#include <cstdint>

namespace Nuvela {

// Kind of a ray; selects the per-kind material of an instance slot and environment overrides.
enum RayType : std::int32_t {
    RAY_OTHER = 0,   // all other rays
    RAY_REFLECT = 1, // reflection rays
    RAY_REFRACT = 2, // refraction rays
    RAY_DIRECT = 3,  // direct (camera) rays
};

inline constexpr int RAY_TYPE_COUNT = 4;

} // namespace Nuvela
