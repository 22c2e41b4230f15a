#pragma once
#include <cstdint>

namespace Nuvela {

class IcGiSolverBase;

// Traces count camera paths over the render region on the worker pool (a particle tracer, one
// pixel sampler per worker); at every first hit the cache gains the records the point needs and
// the preview is drawn. Records made by one worker serve the others' next lookups, so with
// several workers the records depend on the schedule.
void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count);

} // namespace Nuvela
