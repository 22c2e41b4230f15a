#pragma once
#include <cstdint>

#include "misc/Exception.h"
#include "misc/math/WideRGB.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/Resource.h"

#if __has_include("scene/materials/bsdf/Bsdf.h")
#include "scene/materials/bsdf/Bsdf.h"
#define NUVELA_MATERIAL_OWNS_BSDF 1
#endif

namespace Nuvela {

class ShadeContext;
class ShadeResult;

namespace Abstract {
class Settings;
class Bsdf;
} // namespace Abstract

// The material type handed across the library boundary. Every object behind an IMaterial
// pointer is an Abstract::Material; the scene converts by run-time type.
class NUVELA_API IMaterial {
public:
    virtual ~IMaterial() = default;
};

namespace Abstract {

// Base of every material. The common block is read directly by the ray casters and the
// transmission query, without virtual calls.
class NUVELA_API Material : public IMaterial, public Resource {
public:
    // 0: alpha follows opacity; 1: always solid; 2: always transparent.
    std::uint8_t alphaMode = 0;
    ColorOrMap opacity;
    std::int32_t id = 0;
    bool shadowCatcher = false;
    // Attenuates shadow and transmission segments by its opacity.
    bool castsShadows = false;
    bool isPortal = false;
    // castsShadows, no opacity map and opacity mean >= 0.999999: shadow rays stop here unevaluated.
    bool isShadowOpaque = false;
    // Multi-hit queries keep fully transparent hits (medium, portal, emission).
    bool keepTransparentHits = false;
    // The surface bounds an interior medium.
    bool hasMedium = false;
    // Null or a RaySwitcherMap consulted when a ray that left this surface escapes.
    Map* environmentOverride = nullptr;
    // Volume attenuation exponent per unit length (zero or negative per channel).
    WideRGB mediumAttenuation = WideRGB::BLACK;
    // Volume emission per unit length.
    WideRGB mediumEmission = WideRGB::BLACK;
    // Index of refraction minus one of the interior.
    ColorOrMap ior;
    // Index of refraction minus one for the Fresnel weight of reflections.
    ColorOrMap fresnelIor;
    // Owned; deleted with the material.
    Bsdf* bsdf = nullptr;

    Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    ~Material() override {
#ifdef NUVELA_MATERIAL_OWNS_BSDF
        deleteOwned(bsdf);
#endif
    }

    virtual std::int32_t getId() const { return id; }
    // What the material itself adds to the result of one hit; the base adds nothing.
    virtual void shade(ShadeContext& context, ShadeResult& result) const {}
    // Replaces the context's shading normal (bump, rounded corners); the base does nothing.
    virtual void perturbNormal(ShadeContext& context) const {}
    // Called for every material before each render.
    virtual void prepare(Settings& settings) = 0;

    // The maps of the common block: 0 environmentOverride, 1 opacity, 2 ior, 3 fresnelIor.
    Map* getBaseSubResource(int k) const {
        switch (k) {
        case 0: return environmentOverride;
        case 1: return opacity.map;
        case 2: return ior.map;
        case 3: return fresnelIor.map;
        default: NUVELA_STOP("NuvelaCore\\scene\\materials\\AbstractMaterial", 113);
        }
    }

    // The shadow-opacity rule of the common block.
    static bool shadowOpaqueFor(bool castsShadows, const ColorOrMap& opacity) {
        return castsShadows && opacity.map == nullptr && opacity.mean >= 0.999999f;
    }
};

} // namespace Abstract
} // namespace Nuvela
