#pragma once
#include <cstdint>
#include <limits>

#include "api/Export.h"
#include "math/Bitmap.h"
#include "math/Pos.h"
#include "math/Rgb.h"
#include "math/Vector2.h"
#include "scene/AnimatedValue.h"

namespace Nuvela {

// The camera description every scene holds inline. The host writes it in place through
// IScene::getCamera before each render, so the order and widths of the fields are part of the
// interface with the plug-in. Keyed fields have no keys or exactly as many as `origin`; a single
// key counts as a constant.
class CameraParams : public Object {
public:
    static constexpr std::uint8_t PROJECTION_ORTHOGRAPHIC = 0;
    static constexpr std::uint8_t PROJECTION_PERSPECTIVE = 1;

    // Eye position, the centre of the lens.
    AnimatedValue<Pos> origin{Pos::ZERO};
    // Point looked at; the view direction is normalise(target - origin).
    AnimatedValue<Pos> target{Pos::ZERO};
    // Perspective film axes along which the image x and y (row) grow; only directions count.
    AnimatedValue<Dir> xVect{Dir::ZERO};
    AnimatedValue<Dir> yVect{Dir::ZERO};
    // Distance from the origin to the plane in focus, where the perspective film lies.
    AnimatedValue<float> focalDist{100.0f};
    // Horizontal field of view across the whole film, radians.
    AnimatedValue<float> fov{0.0f};
    // Sensor width in scene units; with fov and fStop it sets the aperture radius.
    float filmWidth = 35.0f;
    float fStop = 5.6f;
    // false: circular aperture; true: bladed polygon, or the picture when bokehImage is not empty.
    bool bokehEnabled = false;
    std::int32_t bokehBlades = 6;
    // Rotation of the bladed aperture, radians.
    float bokehRotation = 0.0f;
    Bitmap<Rgb, 1> bokehImage;
    bool dofEnabled = false;
    // Orthographic: whole film width in scene units, pixel width / height, up vector.
    AnimatedValue<float> orthoWidth{0.0f};
    AnimatedValue<float> orthoPixelAspect{1.0f};
    AnimatedValue<Dir> orthoUp{Dir::ZERO};
    // Parallel view without a position of its own: the film moves behind the scene, no clipping.
    bool viewportOrtho = false;
    // The part of the film the image covers, in fractions of the film's width and height.
    Vector2 filmRegionMin{0.0f, 0.0f};
    Vector2 filmRegionMax{1.0f, 1.0f};
    // PROJECTION_ORTHOGRAPHIC or PROJECTION_PERSPECTIVE; no other value is valid.
    std::uint8_t projection = PROJECTION_PERSPECTIVE;
    // Photographic exposure: film speed and exposure time in seconds.
    float iso = 400.0f;
    bool exposureEnabled = false;
    float shutter = 0.008f;
    // Clipping distances along the view axis.
    float clipNear = 0.0f;
    float clipFar = std::numeric_limits<float>::infinity();

    // The origin at mid-shutter.
    Pos midOrigin() const { return origin.evaluate(0.5f); }

    // Makes this a perspective look-at camera: copies origin, target and fov and derives xVect
    // (right) and yVect (up) per origin key from the view direction and `up`. Other fields keep
    // their values.
    NUVELA_API void setLookAt(const AnimatedValue<Pos>& eye, const AnimatedValue<Pos>& lookAt, const AnimatedValue<Dir>& up,
                   const AnimatedValue<float>& fieldOfView);
};

// Key k of a description field: its constant without keys, its only key when it has one, else
// key k (limited to the last key).
template <class T>
inline const T& descriptionKey(const AnimatedValue<T>& field, int k) {
    int n = field.keyCount();
    if (n == 0) return field.value;
    return field.keys[k < n ? k : n - 1];
}

// The number of keys a camera stores for a description: the origin's, or 0 below two.
inline int cameraKeyCount(const CameraParams& description) {
    int n = description.origin.keyCount();
    return n >= 2 ? n : 0;
}

} // namespace Nuvela
