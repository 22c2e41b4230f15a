#pragma once
// Per-shading-point state of a BSDF, written by its set-up and read by every batch call.
#include "math/Dir.h"
#include "math/Matrix33.h"
#include "math/WideRGB.h"

namespace Nuvela {

struct BsdfHitRecord {
    // The four albedos after Fresnel weighting and energy limiting (order of BsdfComponents).
    WideRGB diffuse;
    WideRGB translucency;
    WideRGB reflect;
    WideRGB refract;
    // The shading point's geometric normal, copied in by the preparation after set-up.
    Dir geometricNormal;
    // Columns: tangent u, bitangent v, shading normal n.
    Matrix33 shadingFrame;
    // Exponent of the glossy refraction lobe.
    float refractExponent;
    // The reflection lobe's two parameters.
    float lobeParamU;
    float lobeParamV;
    // 1 - glossiness; 0 when the component is absent.
    float reflectRoughness;
    float refractRoughness;
    // The point lies on a path traced from a light: refraction omits the 1 / eta^2 scaling.
    bool particlePath;
    // Set-up has run for this shading point.
    bool bsdfReady;
    // The material's thin glass applies to some ray kinds only.
    bool thinGlassOnly;
    // Index of refraction on the far side over the one on the ray's side.
    float relativeIor;
};

} // namespace Nuvela
