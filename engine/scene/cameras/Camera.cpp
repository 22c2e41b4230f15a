#include "scene/cameras/Camera.h"

#include <cmath>

#include "scene/CameraParams.h"

namespace Nuvela::Abstract {

Camera::Camera(const Pixel& imageSize_, const ImageRegion& imageRegion_, const CameraParams& description)
    : imageSize(imageSize_), imageRegion(imageRegion_), colorMultiplier(WideRGB::WHITE) {
    if (description.exposureEnabled && description.projection == CameraParams::PROJECTION_PERSPECTIVE) {
        float k = exposureFactor(description);
        if (k > 0.0f) colorMultiplier = WideRGB::WHITE / k;
    }
}

float Camera::exposureFactor(const CameraParams& d) {
    // A non-positive f-stop, exposure time or film speed has no photographic meaning: the
    // factor would be 0, infinite or NaN. Such descriptions render without exposure.
    if (!(d.fStop > 0.0f) || !(d.shutter > 0.0f) || !(d.iso > 0.0f)) return 0.0f;
    float k = (d.fStop * d.fStop * 78.0f) / (d.shutter * 0.65f * d.iso) * 0.0014641288f;
    return std::isfinite(k) && k > 0.0f ? k : 0.0f;
}

} // namespace Nuvela::Abstract
