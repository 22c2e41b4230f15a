#pragma once
#include <string>

#include "scene/cameras/Camera.h"

namespace Nuvela {

class CameraParams;
struct Box;

namespace Abstract {
class Settings;
}

// A new camera for a description, owned by the caller: orthographic for projection 0 (given the
// scene bounds, which may be null); for projection 1 the pinhole when depth of field is off or
// noDof is set, else the circular aperture, the picture aperture (non-empty bokehImage) or the
// bladed one. Any other projection throws the STOP exception before allocating anything.
Abstract::Camera* createCamera(const Pixel& imageSize, const ImageRegion& imageRegion, const CameraParams& description,
                               bool noDof, const Box* sceneBounds);

// The same with the image size and region of the settings (image.width, image.height and
// image.region.*, an end of 0 meaning the full width or height).
Abstract::Camera* createCamera(const Abstract::Settings& settings, const CameraParams& description, bool noDof,
                               const Box* sceneBounds);

// Rays are traced only within this distance of the origin: a camera's target lies within it.
inline constexpr float CAMERA_MAX_COORDINATE = 1e18f;
// An eye point further from the origin than this renders nothing (hits are lost to single
// precision well before the traced space ends, from about 3e11): its camera is refused.
inline constexpr float CAMERA_MAX_POSITION = 1e11f;

// Why a description cannot give traceable rays (a position beyond 1e11, a target beyond 1e18, or not a
// number, an eye at its own target, an empty film region; perspective: film axes of no length or
// parallel, a field of view or (with depth of field) a focal distance that is not positive;
// orthographic: a width or pixel aspect that is not positive, an up vector along the view); empty
// when it can.
std::string cameraProblem(const CameraParams& description);

} // namespace Nuvela
