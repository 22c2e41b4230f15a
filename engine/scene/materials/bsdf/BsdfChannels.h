#pragma once
// The material inputs that the modular BSDF and the Lambert BRDF read at a shading point. The
// native material owns one and hands the BSDF a pointer to it (not owned).
#include <cstdint>

#include "math/Matrix33.h"
#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

struct BsdfChannels {
    // Colour channels, read by the albedo reading.
    ColorOrMap diffuse;
    ColorOrMap translucency;
    ColorOrMap reflect;
    ColorOrMap refract;
    // Scalar channels, read by the scalar reading.
    ColorOrMap reflectGlossiness;
    ColorOrMap refractGlossiness;
    // 0.5 is isotropic.
    ColorOrMap anisotropy{Rgb(0.5f, 0.5f, 0.5f)};
    // In turns (1 = 360 degrees).
    ColorOrMap anisoRotation;
    // 0 no thin glass, 1 always, 2 only for rays of kind 0.
    std::int32_t twosidedGlass = 0;
    // Only then is the tangent frame rotated.
    bool anisotropic = false;
    // The rotation by the constant anisotropy rotation.
    Matrix33 anisoRotationTm = Matrix33::IDENTITY;
    // Ray depth from which the relative index of refraction is taken as 1.
    std::int32_t glossyDepthLimit = 7;
};

} // namespace Nuvela
