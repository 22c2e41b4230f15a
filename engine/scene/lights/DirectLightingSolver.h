#pragma once
#include "base/Stack.h"
#include "scene/lights/Light.h"

namespace Nuvela::Abstract {

// Chooses a light for every light sample at a shading point. Built once per render, then read
// by all render threads at once; per-point state lives in the caller's LightEstimates.
class DirectLightingSolver : public Polymorphic {
public:
    // Prepares the choice structure; writes each light's solverIndex (and groupIndex).
    // False: the caller replaces the solver.
    virtual bool build(Stack<LightEntry>& lights) = 0;
    virtual void update() {}
    // Probability that sampleBatch at this point picks light; 1 for lights never picked.
    virtual float pdf(float time, const Pos& p, const Dir& n, const Light* light, LightEstimates& est) const = 0;
    // Picks a light per sample, lets each picked light fill its run and multiplies the
    // densities by the pick probability. Linked-away lights give black samples of density 0.
    virtual void sampleBatch(LightSampleBatch& batch, int count, LightEstimates& est) const = 0;
};

} // namespace Nuvela::Abstract
