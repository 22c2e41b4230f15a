#pragma once
// Descriptions, samplers and statistics shared by the camera tests.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/ChiSquare.h"
#include "scene/cameras/CameraFactory.h"
#include "math/Constants.h"
#include "sampling/Random.h"
#include "scene/CameraParams.h"

namespace Nuvela::Testing {

using CameraPtr = std::unique_ptr<Abstract::Camera>;

inline constexpr Pixel IMAGE{200, 100};
inline constexpr ImageRegion FULL{0, 0, 200, 100};

// Camera at the origin looking along +y, x to the right, y (rows) up, 90 degrees, focus at 100:
// one pixel is one scene unit on the plane in focus.
inline CameraParams levelCamera() {
    CameraParams d;
    d.origin.value = Pos(0.0f, 0.0f, 0.0f, 1.0f);
    d.target.value = Pos(0.0f, 1.0f, 0.0f, 1.0f);
    d.xVect.value = Dir(1.0f, 0.0f, 0.0f);
    d.yVect.value = Dir(0.0f, 0.0f, 1.0f);
    d.fov.value = HALF_PI;
    d.focalDist.value = 100.0f;
    return d;
}

// The level camera with depth of field: kind 0 circle, 1 bladed, 2 picture (a uniform grey).
inline CameraParams lensCamera(int kind, int blades = 6) {
    CameraParams d = levelCamera();
    d.dofEnabled = true;
    d.bokehEnabled = kind != 0;
    d.bokehBlades = blades;
    if (kind == 2) {
        d.bokehImage.setSize(2, 2);
        d.bokehImage.fill(Rgb(0.5f, 0.5f, 0.5f));
    }
    return d;
}

// Orthographic camera at the origin looking along +y, 10 units wide.
inline CameraParams orthoCamera() {
    CameraParams d;
    d.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
    d.origin.value = Pos(0.0f, 0.0f, 0.0f, 1.0f);
    d.target.value = Pos(0.0f, 1.0f, 0.0f, 1.0f);
    d.orthoUp.value = Dir(0.0f, 0.0f, 1.0f);
    d.orthoWidth.value = 10.0f;
    return d;
}

inline CameraPtr makeCamera(const CameraParams& d, Pixel size = IMAGE, ImageRegion region = FULL,
                            const Box* bounds = nullptr) {
    return CameraPtr(createCamera(size, region, d, false, bounds));
}

struct CameraRay {
    WideRGB weight;
    RaySpan ray;
};

inline CameraRay shoot(const Abstract::Camera& camera, Vector2 film, Vector2 lens = {0.5f, 0.5f}, float time = 0.5f) {
    CameraRay r;
    camera.generateRays(&time, &film, &lens, 1, &r.weight, &r.ray);
    return r;
}

// Uniform pairs in [0, 1)^2 from a fixed seed.
class UniformPairs {
public:
    explicit UniformPairs(std::uint32_t seed) : random_(seed) {}
    Vector2 next() {
        float a = floatFromBits(random_.next());
        return {a, floatFromBits(random_.next())};
    }

private:
    MultiplyWithCarryRandom random_;
};

#define EXPECT_DIR_NEAR(a, b, tolerance)                                                                            \
    do {                                                                                                             \
        EXPECT_NEAR((a).x, (b).x, tolerance);                                                                        \
        EXPECT_NEAR((a).y, (b).y, tolerance);                                                                        \
        EXPECT_NEAR((a).z, (b).z, tolerance);                                                                        \
    } while (0)

} // namespace Nuvela::Testing
