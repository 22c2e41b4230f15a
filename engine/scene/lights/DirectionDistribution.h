#pragma once
#include "math/Dir.h"
#include "math/Pixel.h"
#include "scene/materials/maps/Resource.h"

namespace Nuvela::Abstract {

// Relative emitted intensity over the directions of a light's own frame (z up); a goniometric
// light tabulates it once while it is built.
class DirectionDistribution : public Resource {
public:
    String getName() const override { return "Abstract::DirectionDistribution"; }
    // Relative intensity emitted towards the unit direction d.
    virtual float eval(const Dir& d) const = 0;
    // Grid (x azimuth cells, y polar cells) on which eval should be tabulated.
    virtual Pixel getResolution() const = 0;
    // Mean of the tabulated intensities.
    virtual float getAverage() const = 0;
};

} // namespace Nuvela::Abstract
