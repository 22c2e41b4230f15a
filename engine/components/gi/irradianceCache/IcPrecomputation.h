#pragma once
#include <cstdint>

namespace Nuvela {

class IcGiSolverBase;

// Traces count camera paths over the render region on the worker pool; at every first hit the
// solver's precomputation lookup adds the records the point needs and the preview is drawn.
void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count);

} // namespace Nuvela
