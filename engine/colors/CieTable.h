#pragma once
// The CIE 1931 2-degree standard observer at 5 nm steps from 360 nm to 830 nm: 95 entries of
// x-bar, y-bar, z-bar and a zero lane. Generated at build time from the published table
// (cmake/data/CieColorMatching.cmake).
#include "math/XYZ.h"

namespace Nuvela {

inline constexpr int CIE_TABLE_SIZE = 95;
inline constexpr int CIE_TABLE_FIRST_NM = 360;
inline constexpr int CIE_TABLE_STEP_NM = 5;

extern const XYZ CIE_COLOR_MATCHING[CIE_TABLE_SIZE];

} // namespace Nuvela
