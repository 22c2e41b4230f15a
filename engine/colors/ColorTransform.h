#pragma once
// Black-body colour and chromatic adaptation between two colour temperatures.
#include "api/Export.h"
#include "math/AffineTm.h"

namespace Nuvela {

// Space in which colorAdaptationTransform adapts (the setting colorMapping.workingSpace).
enum CatSpace {
    CATSPACE_CAT02 = 0, // the CAT02 cone space of CIECAM02
    CATSPACE_RGB = 1,   // the linear sRGB primaries
};

// Unnormalised XYZ of a black body at the temperature (kelvin): Planck's law integrated
// against the CIE 1931 2-degree observer at 5 nm steps. Only ratios of two such colours
// are meaningful.
NUVELA_API XYZ blackbodyColor(float temperature);

// Linear sRGB transform that adapts colours from the white of a black body at
// fromTemperature to that of one at toTemperature, a von Kries scaling in the given space
// whose three ratios average 1. A space other than 0 or 1 throws the STOP exception
// (misc/colors/ColorTransform, line 60).
NUVELA_API AffineTm colorAdaptationTransform(float fromTemperature, float toTemperature, CatSpace space);

} // namespace Nuvela
