/*
 * Derives the aperture radius from the film and f-stop, and builds the per-key frames that carry
 * aperture points into the world.
 */
#include "scene/cameras/CircleDof.h"

#include <algorithm>
#include <cmath>

namespace Nuvela {

float apertureRadius(const CameraParams& d, float fov) {
    if (!(d.fStop > 0.0f)) return 0.0f;
    // Focal length over twice the f-stop: width 36 at 90 degrees gives 18, and f-stop 2 a radius
    // of 4.5.
    float r = d.filmWidth / (2.0f * std::tan(fov * 0.5f)) / (2.0f * d.fStop);
    return std::isfinite(r) && r >= 0.0f ? r : 0.0f;
}

void buildLensFrame(AnimatedValue<AffineTm>& lensFrame, const CameraParams& d, int keyCount) {
    lensFrame.keys.resize(keyCount);
    for (int k = 0; k < std::max(keyCount, 1); ++k) {
        Pos origin = descriptionKey(d.origin, k);
        Dir u = normalize(descriptionKey(d.target, k) - origin);
        // A nearly vertical view would make the cross product with UNIT_Z vanish.
        Dir h = std::fabs(u.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
        Dir b1 = normalize(cross(h, u));
        Dir b0 = normalize(cross(u, b1));
        float r = apertureRadius(d, descriptionKey(d.fov, k));
        AffineTm frame(b0.x * r, b1.x * r, u.x * r, origin.x, b0.y * r, b1.y * r, u.y * r, origin.y, b0.z * r,
                       b1.z * r, u.z * r, origin.z);
        CameraMath::setKey(lensFrame, keyCount, k, frame);
    }
}

} // namespace Nuvela
