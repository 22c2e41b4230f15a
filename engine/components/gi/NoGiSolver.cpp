/*
 * Serves a hit by sampling direct light through the session, with the sample dimension taken from
 * the path depth; nothing is traced further.
 */
#include "components/gi/NoGiSolver.h"

#include "components/gi/PathtracingGi.h"
#include "core/RenderSession.h"
#include "sampling/SampleDimensions.h"

namespace Nuvela {

NoGiSolver::NoGiSolver(RenderSession& session) : session_(session) {}

bool NoGiSolver::evaluate(ShadeContext& context, ShadeResult& result) {
    session_.directLighting.sampleDirect(context, static_cast<unsigned>(lightDimension(context.depth)), result);
    return true;
}

} // namespace Nuvela
