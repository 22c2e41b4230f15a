#pragma once
#include <string>

namespace Nuvela::Win {

// Processor features, read with cpuid.
bool cpuHasSse2();
bool cpuHasSse41();

// The processor's name as the system gives it: the "model name" of /proc/cpuinfo, else the
// cpuid brand string; empty when neither is known.
std::string cpuName();

} // namespace Nuvela::Win
