#include "components/gi/hdCache/HdPrecomputation.h"

#include "components/gi/hdCache/HdCacheGiSolver.h"

namespace Nuvela {

void runHdPrecomputation(HdCacheGiSolver&, std::uint64_t) {}

} // namespace Nuvela
