#pragma once
// TentImageFilter (imageFilter 3): weight (halfWidth + 0.0005) - d for a pixel centre at
// distance d. Construct, then call initFromSettings.
#include "filters/ImageFilter.h"

namespace Nuvela {

class TentImageFilter : public Abstract::ImageFilter {
public:
    TentImageFilter() = default;
    Footprint getFootprint(Vector2 position, float* weightsX, float* weightsY) const override;
};

} // namespace Nuvela
