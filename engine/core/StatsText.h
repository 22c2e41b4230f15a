#pragma once
// Texts shared by the statistics report and the render stamp.
#include <string>

#include "base/String.h"

namespace Nuvela::StatsText {

// A float as the C++ stream writes it (precision digits when above 0).
String floatText(float v, int precision = 0);
// Processor name from the registry, blank runs reduced to one blank, at most 511 bytes.
const std::string& processorName();
// Computer name (at most 15 characters), "[---]" when it is empty or cannot be read.
const std::string& computerName();

} // namespace Nuvela::StatsText
