#pragma once
// Stored format of the volume material "NuvelaVolumeMtl": the ids of its parameter block.
#include "ParamType.h"

namespace Nuvela::VolumeMtlPb {

enum ParamId : ParamID {
    attenuationDist = 101,
    attenuationColor = 102,
    emissionDist = 201,
    emissionColor = 202,
};

} // namespace Nuvela::VolumeMtlPb
