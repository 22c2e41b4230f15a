/*
 * Compile-time factors for circles and angles; being inline, each is one object shared by every
 * source file that includes them.
 */
#pragma once
// Numeric constants used across the library (single precision).
namespace Nuvela {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float TWO_PI = 6.28318530717958647692f;
inline constexpr float HALF_PI = 1.57079632679489661923f;
inline constexpr float INV_PI = 0.318309886183790671538f;
inline constexpr float INV_TWO_PI = 0.159154943091895335769f;
inline constexpr float INV_FOUR_PI = 0.0795774715459476678844f;
// Multiply degrees by this: 90 gives about 1.5708, which is HALF_PI up to float rounding.
inline constexpr float DEG_TO_RAD = PI / 180.0f;
inline constexpr float RAD_TO_DEG = 180.0f / PI;

} // namespace Nuvela
