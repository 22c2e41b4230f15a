#pragma once
#include <cstddef>

#include "base/Object.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;
class BinaryStream;

namespace Abstract {

// A global-illumination solver. evaluate is called by every worker at once.
class GiSolver : public Noncopyable, public Polymorphic {
public:
    // Adds the light the solver serves at the context's hit; false when it cannot serve it.
    virtual bool evaluate(ShadeContext& context, ShadeResult& result) = 0;
    // Builds what the solver needs before rendering; polls the session's stop flag.
    virtual void precompute() = 0;
    virtual void save(BinaryStream& stream) = 0;
    virtual void load(BinaryStream& stream) = 0;
    virtual std::size_t memoryUsage() const = 0;
};

// Solver of the later bounces.
class SecondaryGiSolver : public virtual GiSolver {};

// Solver of the first bounce.
class PrimaryGiSolver : public virtual GiSolver {
public:
    // True when the solver serves the first bounce only and a separate secondary solver is needed.
    virtual bool needsSecondarySolver() const = 0;
};

// The same object seen through both roles compares equal through its GiSolver base.
inline bool sameSolver(const PrimaryGiSolver* a, const SecondaryGiSolver* b) {
    return a && b && static_cast<const GiSolver*>(a) == static_cast<const GiSolver*>(b);
}

} // namespace Abstract
} // namespace Nuvela
