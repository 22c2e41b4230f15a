// getFootprint of the four filter kinds and the Gaussian set-up.
#include <cmath>

#include "api/Settings.h"
#include "filters/BoxImageFilter.h"
#include "filters/GaussianImageFilter.h"
#include "filters/NoImageFilter.h"
#include "filters/TentImageFilter.h"
#include "settings/SettingIds.h"

namespace Nuvela {

Abstract::ImageFilter::Footprint NoImageFilter::getFootprint(Vector2 p, float* weightsX, float* weightsY) const {
    Footprint r;
    // The cast truncates towards zero: (3.7, 5.2) gives start (3, 5) and end (4, 6). Nothing is
    // cut to the render region, so the caller gets a pixel even for a position outside it.
    r.start = Pixel(static_cast<int>(p.x), static_cast<int>(p.y));
    r.end = Pixel(r.start.x + 1, r.start.y + 1);
    weightsX[0] = 1.0f;
    weightsY[0] = 1.0f;
    return r;
}

Abstract::ImageFilter::Footprint BoxImageFilter::getFootprint(Vector2 p, float* weightsX, float* weightsY) const {
    return footprint(p, weightsX, weightsY, [](float) { return 1.0f; });
}

Abstract::ImageFilter::Footprint TentImageFilter::getFootprint(Vector2 p, float* weightsX, float* weightsY) const {
    // The last pixel of a range can lie exactly halfWidth_ away; the margin keeps its weight above
    // zero. With halfWidth_ 1.5 the weights run from 1.5005 at d = 0 down to 0.0005.
    const float top = halfWidth_ + 0.0005f;
    return footprint(p, weightsX, weightsY, [top](float d) { return top - d; });
}

GaussianImageFilter::GaussianImageFilter(const Abstract::Settings& settings) {
    // Has to come first: halfWidth_ is zero until then and is divided by below.
    initFromSettings(settings);
    alpha_ = settings.get(SettingId::IMAGEFILTER_BLURRING).getFloat();
    inverseHalfWidth_ = 1.0f / halfWidth_;
    // This is r for d = halfWidth_, about 1, with the same rounding as in getFootprint.
    const float edge = inverseHalfWidth_ * halfWidth_;
    edgeOffset_ = std::exp(-(edge * alpha_ * edge)) - 0.001f;
}

Abstract::ImageFilter::Footprint GaussianImageFilter::getFootprint(Vector2 p, float* weightsX, float* weightsY) const {
    const float alpha = alpha_, inverseHalfWidth = inverseHalfWidth_, edgeOffset = edgeOffset_;
    return footprint(p, weightsX, weightsY, [=](float d) {
        float r = d * inverseHalfWidth;
        return std::exp(-(r * alpha * r)) - edgeOffset;
    });
}

} // namespace Nuvela
