#include "components/gi/NoGiSolver.h"

#include "components/gi/PathtracingGi.h"
#include "core/RenderSession.h"

namespace Nuvela {

NoGiSolver::NoGiSolver(RenderSession& session) : session_(session) {}

bool NoGiSolver::evaluate(ShadeContext& context, ShadeResult& result) {
    session_.directLighting.sampleDirect(context, static_cast<unsigned>(PathtracingGi::lightDimension(context.depth)), result);
    return true;
}

} // namespace Nuvela
