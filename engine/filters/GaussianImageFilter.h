#pragma once
// GaussianImageFilter (imageFilter 2): truncated Gaussian e^-(r alpha r) - edgeOffset with
// r = d / halfWidth, alpha = imagefilter.blurring and edgeOffset = e^-alpha - 0.001, so that a
// pixel centre at distance halfWidth weighs 0.001.
#include "filters/ImageFilter.h"

namespace Nuvela {

class GaussianImageFilter : public Abstract::ImageFilter {
public:
    // initFromSettings, then the Gaussian constants.
    explicit GaussianImageFilter(const Abstract::Settings& settings);
    Footprint getFootprint(Vector2 position, float* weightsX, float* weightsY) const override;

    float getAlpha() const { return alpha_; }
    float getInverseHalfWidth() const { return inverseHalfWidth_; }
    float getEdgeOffset() const { return edgeOffset_; }

private:
    float alpha_;
    float inverseHalfWidth_;
    float edgeOffset_;
};

} // namespace Nuvela
