#pragma once
#include "scene/cameras/CameraMath.h"
#include "scene/CameraParams.h"

namespace Nuvela {

// Pinhole: every ray leaves the camera origin; lens samples are ignored.
class NoDof {
public:
    // The eye point is the camera origin, so footprints from it equal the pinhole's.
    static constexpr bool TINTED = false;
    // Without a lens the focal distance only scales the film.
    static constexpr bool LENS = false;

    // A copy of the origin, with the camera's key count.
    AnimatedValue<Pos> eye;

    void build(const CameraParams& description, int keyCount) {
        eye.keys.resize(keyCount);
        for (int k = 0; k < (keyCount > 0 ? keyCount : 1); ++k)
            CameraMath::setKey(eye, keyCount, k, descriptionKey(description.origin, k));
    }

    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2&) const {
        return CameraMath::at(eye, kt);
    }
    NUVELA_FORCEINLINE Pos getLensPoint(const CameraMath::KeyTime& kt, const Vector2& s, WideRGB&) const {
        return getLensPoint(kt, s);
    }
};

} // namespace Nuvela
