#pragma once
// Other makers' instancer geometry classes that the renderer reads.
#include "MaxTypes.h"

class FPInterface;

namespace Nuvela {

constexpr Class_ID MESH_INSTANCER_CLASS(0x39712DEF, 0x10A72959);
constexpr Class_ID NODE_INSTANCER_CLASS(0x79FE41C2, 0x1D7B4FB1);
constexpr Class_ID ARRAY_INSTANCER_CLASS(0x26B2253C, 0x76CC7706);
// The geometry class of the scatter module that publishes plain functions.
constexpr Class_ID MULTISCATTER_CLASS(0x22C14099, 0x358A09FE);

// Calls the first function that a class's static interface publishes, without arguments (the
// answer is not used; null: nothing).
void callFirstPublishedFunction(FPInterface* fp);

} // namespace Nuvela
