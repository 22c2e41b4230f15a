#pragma once
#include <cstdint>

namespace Nuvela {

class HdCacheGiSolver;

// Traces count camera paths over the render region on the worker pool; every vertex after the
// first bounce that finds no usable record makes one, and the preview shows what the paths see.
void runHdPrecomputation(HdCacheGiSolver& solver, std::uint64_t count);

} // namespace Nuvela
