#pragma once
#include "math/Dir.h"
#include "math/Pos.h"

namespace Nuvela {

// World-space record of one portal primitive of an instance (built by the lighting preparation).
struct PortalTriangle {
    Pos corner0;
    // Corner 1 and corner 2 minus corner 0.
    Dir edge1;
    Dir edge2;
    Dir unitNormal;
    // 2 / |edge1 x edge2|.
    float reciprocalArea;
    // Set by the portal sampler; 0 until then.
    float weight;
};

} // namespace Nuvela
