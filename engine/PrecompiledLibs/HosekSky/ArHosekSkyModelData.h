#pragma once
// The published fitted datasets of the Hosek-Wilkie sky model (CIE XYZ sky, spectral solar
// radiance, limb darkening), generated at build time from the data files (see NOTICES.md).

namespace Nuvela::HosekData {

// Configuration dataset of one tristimulus channel: element
// albedo * 540 + (turbidity - 1) * 54 + controlPoint * 9 + coefficient
// (albedo 0 or 1, turbidity 1..10, Bezier control point 0..5, coefficient 0..8).
inline constexpr int CONFIG_SIZE = 1080;
// Radiance dataset of one tristimulus channel: element albedo * 60 + (turbidity - 1) * 6 + controlPoint.
inline constexpr int RADIANCE_SIZE = 120;
// Solar bands 320, 360, ..., 720 nm.
inline constexpr int SOLAR_BANDS = 11;
// Solar dataset of one band: element (turbidity - 1) * 180 + piece * 4 + m, the coefficient of
// x^(3 - m) of the cubic of elevation piece 0..44.
inline constexpr int SOLAR_BAND_SIZE = 1800;
// Limb-darkening polynomial of one band: six coefficients in ascending powers.
inline constexpr int LIMB_SIZE = 6;

// Channels X, Y, Z.
extern const float XYZ_CONFIGS[3][CONFIG_SIZE];
extern const float XYZ_RADIANCES[3][RADIANCE_SIZE];
// Band b starts at b * SOLAR_BAND_SIZE.
extern const float SOLAR[SOLAR_BANDS * SOLAR_BAND_SIZE];
// Band b starts at b * LIMB_SIZE.
extern const float LIMB_DARKENING[SOLAR_BANDS * LIMB_SIZE];

} // namespace Nuvela::HosekData
