// Out-of-line members of the camera description.
#include "scene/CameraParams.h"

namespace Nuvela {

// Turns an eye, a target and an up vector into a perspective description with perpendicular unit
// film axes per key. The key count is taken after the inputs are stored. Up need not be
// perpendicular to the view, only not parallel: view +Y with up +Z gives right +X.
void CameraParams::setLookAt(const AnimatedValue<Pos>& eye, const AnimatedValue<Pos>& lookAt,
                             const AnimatedValue<Dir>& up, const AnimatedValue<float>& fieldOfView) {
    projection = PROJECTION_PERSPECTIVE;
    origin = eye;
    target = lookAt;
    fov = fieldOfView;
    int n = cameraKeyCount(*this);
    xVect.keys.resize(n);
    yVect.keys.resize(n);
    for (int k = 0; k < (n > 0 ? n : 1); ++k) {
        Dir view = normalize(descriptionKey(target, k) - descriptionKey(origin, k));
        Dir right = normalize(cross(view, descriptionKey(up, k)));
        Dir upright = normalize(cross(right, view));
        if (n > 0) {
            xVect.keys[k] = right;
            yVect.keys[k] = upright;
        } else {
            xVect.value = right;
            yVect.value = upright;
        }
    }
}

} // namespace Nuvela
