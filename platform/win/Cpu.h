#pragma once

namespace Nuvela::Win {

// Processor features, read with cpuid.
bool cpuHasSse2();
bool cpuHasSse41();

} // namespace Nuvela::Win
