/*
 * One object can fill both GI roles: the virtual GiSolver base is shared, so sameSolver recognises
 * it through either role. Its only state is a session reference, which must stay valid, so there
 * is nothing to precompute, save or load.
 */
#pragma once
#include "components/gi/GiSolver.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class RenderSession;

// Direct light only; serves every hit in both roles.
class NoGiSolver final : public Abstract::PrimaryGiSolver, public Abstract::SecondaryGiSolver {
public:
    explicit NoGiSolver(RenderSession& session);

    bool evaluate(ShadeContext& context, ShadeResult& result) override;
    void precompute() override {}
    void save(BinaryStream&) override {}
    void load(BinaryStream&) override {}
    std::size_t memoryUsage() const override { return sizeof(*this); }
    bool needsSecondarySolver() const override { return handsOnToSecondary(GiSolverKind::None); }

private:
    RenderSession& session_;
};

} // namespace Nuvela
