#pragma once
// BoxImageFilter (imageFilter 1): weight 1 for every pixel of the footprint. Construct, then
// call initFromSettings.
#include "filters/ImageFilter.h"

namespace Nuvela {

class BoxImageFilter : public Abstract::ImageFilter {
public:
    BoxImageFilter() = default;
    Footprint getFootprint(Vector2 position, float* weightsX, float* weightsY) const override;
};

} // namespace Nuvela
