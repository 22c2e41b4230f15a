#pragma once
// Stored format of the ray-switch material "NuvelaRaySwitchMtl": its four material
// parameters, one per sub-material slot (the id of slot i is baseMtl + i).
#include "ParamType.h"

namespace Nuvela::RaySwitchMtlPb {

enum ParamId : ParamID {
    baseMtl = 1600,
    reflectMtl = 1601,
    refractMtl = 1602,
    directMtl = 1603,
};

inline constexpr int SLOT_COUNT = 4;

} // namespace Nuvela::RaySwitchMtlPb
