#pragma once
// Parameter ids of the area light's block "NuvelaLightPb". Scene files and the renderer
// plug-in address the parameters by these ids: they are a stored format.
#include "ParamType.h"

namespace Nuvela::LightPb {

inline constexpr BlockID BLOCK_ID = 0;

enum : ParamID {
    visibleRefr = 119,
    on = 120,
    type = 121,
    visibleDirectly = 122,
    iesOn = 124,
    iesFile = 125,
    gizmoDisplaySize = 126,
    sharpnessFake = 127,
    visibleRefl = 128,
    castsShadows = 129,
    color = 130,
    intensity = 131,
    colorMode = 132,
    blackbodyTemperature = 133,
    excludeList = 134,
    includeMod = 135,
    intensityUnits = 136,
    targeted = 137,
    tDist = 138,
    rectangleWidth = 160,
    rectangleHeight = 161,
    rectangleDirectionality = 162,
    segments = 163,
};

// Values of `type`.
enum Shape : int { SHAPE_SPHERE = 0, SHAPE_RECTANGLE = 1, SHAPE_DISK = 2, SHAPE_CYLINDER = 3 };

// Values of `intensityUnits` (the combo lists candela before lumen; the stored values are these).
enum Units : int { UNITS_DEFAULT = 0, UNITS_LUMEN = 1, UNITS_CANDELA = 2, UNITS_LUX = 3 };

// Sizes at or below this are degenerate: such a light is neither drawn, hit nor rendered.
inline constexpr float MIN_SIZE = 1e-6f;

} // namespace Nuvela::LightPb
