#pragma once
// The module's class table: one row per class, in the order the module hands out descriptors.
#include "ClassDesc.h"

namespace Nuvela {

// Descriptor of a table row (0 .. 23); null for a row this build does not provide yet.
ClassDesc* classTableRow(int row);

// Descriptors the module registers: the provided rows among the first 24 (developer mode) or
// 22, in table order.
int libNumberClasses();
// The index-th registered descriptor; null, after an error box, for any other index.
ClassDesc* libClassDesc(int index);

} // namespace Nuvela
