#pragma once
// NoImageFilter (imageFilter 0): the sample's own pixel only, weight 1; no settings, no region.
#include "filters/ImageFilter.h"

namespace Nuvela {

class NoImageFilter : public Abstract::ImageFilter {
public:
    NoImageFilter() = default;
    Footprint getFootprint(Vector2 position, float* weightsX, float* weightsY) const override;
};

} // namespace Nuvela
