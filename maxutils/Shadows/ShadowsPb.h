#pragma once
// Parameter ids of the shadow type's block (a stored format).
#include "ParamType.h"

namespace Nuvela {

enum ShadowsParam : ParamID {
    shadowsSourceWidth = 100,
    shadowsAreaShadows = 101,
    shadowsSamples = 102,
};

} // namespace Nuvela
