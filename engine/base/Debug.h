#pragma once
#include "api/Export.h"
#include "base/String.h"

namespace Nuvela {

// In developer mode writes "#NUVELA (h:m:s)  <text>" and a line end to the debug output
// (local time, no zero padding); otherwise does nothing.
NUVELA_API void DEBUG_PRINT(const String& text);

} // namespace Nuvela
