/*
 * Computes an opacity colour from the owning material's current channels: either the plain opacity
 * albedo, or the part of the light that Fresnel-weighted glass does not transmit, times that
 * albedo. Both paths work in albedo units and convert back to RGB at the end.
 */
#include "scene/materials/maps/ThinGlassMap.h"

#include <algorithm>
#include <cmath>

#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "scene/IShadeContext.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela {

namespace {

// Unpolarised Fresnel reflectance for incidence cosine cosI and relative index eta.
float fresnel(float cosI, float eta) {
    const float sin2T = (1.0f - cosI * cosI) / (eta * eta);
    // Total internal reflection, possible only for eta below 1; returning here also keeps the root
    // below real.
    if (1.0f - sin2T <= 0.0f) return 1.0f;
    const float cosT = std::sqrt(1.0f - sin2T);
    const float rs = (cosI - eta * cosT) / (cosI + eta * cosT);
    const float rp = (cosT - eta * cosI) / (cosT + eta * cosI);
    // At cosI 1 and eta 1.5 both terms are -0.2, giving 0.04.
    return (rs * rs + rp * rp) * 0.5f;
}

} // namespace

Rgb ThinGlassMap::evalColor(const IShadeContext& c, EvalCache* cache, float& alpha) const {
    alpha = 1.0f;
    bool fresnelPath;
    switch (material->data().twosidedGlass) {
    case 0: fresnelPath = false; break;
    case 1: fresnelPath = true; break;
    case 2: fresnelPath = c.getRayType() == RAY_OTHER; break;
    default: NUVELA_STOP("scene/materials/NativeMtl", 130);
    }

    WideRGB result;
    if (!fresnelPath) {
        result = opacity.readAlbedo(c, cache);
    } else {
        float cosI = -dot(c.getRay().direction.xyz0(), c.getNormal().xyz0());
        cosI = std::min(cosI, 1.0f);
        // The negated test also catches NaN, and normals facing away from the ray end up at
        // grazing incidence.
        if (!(cosI >= 0.0001f)) cosI = 0.0001f;
        // The channel holds the index less one, so a map scales only the excess over 1.
        const float eta = material->fresnelIor.readIndex(c, cache) + 1.0f;
        const float F = fresnel(cosI, eta);
        const WideRGB O = opacity.readAlbedo(c, cache);
        const WideRGB T = material->data().refract.readAlbedo(c, cache);
        const WideRGB reflected = material->data().reflect.readAlbedo(c, cache) * F;
        // Reflection takes its share first: reflected 0.3 and T 0.9 leave 0.7 transmitted.
        const WideRGB transmitted = min(reflected + T, WideRGB::WHITE) - reflected;
        result = (WideRGB::WHITE - transmitted) * O;
    }
    // Undoes the scale readAlbedo applied; its fourth component is 0 and must not be a divisor.
    const WideRGB& k = ColorOrMap::ALBEDO_SCALE;
    return toRgb(WideRGB(result.r / k.r, result.g / k.g, result.b / k.b, 0.0f));
}

float ThinGlassMap::evalMono(const IShadeContext&, EvalCache*, float&) const {
    NUVELA_STOP("scene/materials/maps/ThinGlassMap", 47);
}

Dir ThinGlassMap::evalBump(const IShadeContext&, EvalCache*) const {
    NUVELA_STOP("scene/materials/maps/ThinGlassMap", 51);
}

void ThinGlassMap::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    bitmap.setSize(1, 1);
    bitmap(0, 0) = Rgb::BLACK;
}

} // namespace Nuvela
