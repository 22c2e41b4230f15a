#pragma once
// The distributed-rendering line on the debug output: a refused peer or a lost result, worth a
// line whatever the developer mode.
#include <string>

#include "base/String.h"
#include "win/Debugger.h"

namespace Nuvela::Dr {

inline void warning(const std::string& text) { Win::outputDebugString(String(("Nuvela DR: " + text + "\n").c_str()).toWide()); }

} // namespace Nuvela::Dr
