#pragma once
// Other makers' instancer geometry classes that the renderer reads.
#include "MaxTypes.h"

namespace Nuvela {

constexpr Class_ID MESH_INSTANCER_CLASS(0x39712DEF, 0x10A72959);
constexpr Class_ID NODE_INSTANCER_CLASS(0x79FE41C2, 0x1D7B4FB1);

} // namespace Nuvela
