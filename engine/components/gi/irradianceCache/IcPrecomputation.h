#pragma once
#include <cstdint>

namespace Nuvela {

class IcGiSolverBase;

// Traces count camera paths over the render region on the worker pool, in batches; at every
// first hit the cache gains the records the point needs and the preview is drawn. The records
// are the same whatever the thread count and the schedule.
void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count);

} // namespace Nuvela
