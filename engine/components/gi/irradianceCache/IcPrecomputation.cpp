#include "components/gi/irradianceCache/IcPrecomputation.h"

#include "components/gi/irradianceCache/IcGiSolver.h"

namespace Nuvela {

void runIcPrecomputation(IcGiSolverBase&, std::uint64_t) {}

} // namespace Nuvela
