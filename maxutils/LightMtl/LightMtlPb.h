#pragma once
// Stored format of the light material "NuvelaLightMtl": the ids of its one parameter block.
// Scene files and the renderer plug-in read the block by these ids.
#include "ParamType.h"

namespace Nuvela::LightMtlPb {

enum ParamId : ParamID {
    affectAlpha = 100,
    multiplier = 110,
    texmap = 111,
    texmapOn = 112,
    color = 113,
    onReflect = 122,
    onDirect = 123,
    onRefract = 124,
    opacityTexmap = 150,
    opacityTexmapOn = 151,
    occludeOther = 161,
    emitLight = 162,
    directionality = 163,
    excludeList = 164,
    includeMod = 165,
};

// Controls of the rollout that no parameter names.
inline constexpr int EXCLUDE_BUTTON = 5370;
inline constexpr int OCCLUDE_CHECK = 5372;

} // namespace Nuvela::LightMtlPb
