#pragma once
#include <cstdint>

#include "base/Exception.h"
#include "math/WideRGB.h"
#include "scene/materials/bsdf/Bsdf.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/Resource.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;
class FileWriter;

namespace Abstract {
class Settings;
} // namespace Abstract

// The scene exporter's settings member handed to writeMtl; materials pass it on unread.
struct MtlExportSettings;

// The scene exporter's table of export names, filled for every material and map before the
// .mtl file is written.
class MtlNameTable {
public:
    // The export name registered for the resource (a copy).
    virtual String exportName(const Resource* resource) const = 0;

protected:
    ~MtlNameTable() = default;
};

// The material type handed across the library boundary. Every object behind an IMaterial
// pointer is an Abstract::Material; the scene converts by run-time type.
class IMaterial {
public:
    virtual ~IMaterial() = default;
};

namespace Abstract {

// Base of every material. The common block is read directly by the ray casters and the
// transmission query, without virtual calls.
class Material : public IMaterial, public Resource {
public:
    // (The fields are ordered to leave no padding: the pointers, the colour-or-map channel, the
    // flags, then the 16-byte values.)
    // Null or a RaySwitcherMap consulted when a ray that left this surface escapes.
    Map* environmentOverride = nullptr;
    // Owned; deleted with the material.
    Bsdf* bsdf = nullptr;
    ColorOrMap opacity;
    std::int32_t id = 0;
    // 0: alpha follows opacity; 1: always solid; 2: always transparent.
    std::uint8_t alphaMode = 0;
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
    // Emits as a light (a light is built from it where it is an instance's main material).
    bool emitsLight = false;
    // Volume attenuation exponent per unit length (zero or negative per channel).
    WideRGB mediumAttenuation = WideRGB::BLACK;
    // Volume emission per unit length.
    WideRGB mediumEmission = WideRGB::BLACK;
    // Index of refraction minus one of the interior.
    ColorOrMap ior;
    // Index of refraction minus one for the Fresnel weight of reflections.
    ColorOrMap fresnelIor;

    Material() = default;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
    // Deletes the BSDF only: maps and other materials are sub-resources of the scene.
    ~Material() override { deleteOwned(bsdf); }

    virtual std::int32_t getId() const { return id; }
    // What the material itself adds to the result of one hit; the base adds nothing.
    virtual void shade(ShadeContext& context, ShadeResult& result) const {}
    // Replaces the context's shading normal (bump, rounded corners); the base does nothing.
    virtual void perturbNormal(ShadeContext& context) const {}
    // Writes the material's lines of the scene export after the exporter's "newmtl " line.
    // The base writes nothing.
    virtual void writeMtl(const MtlExportSettings* settings, FileWriter& out, const MtlNameTable& names) const {}
    // Called for every material before each render.
    virtual void prepare(Settings& settings) = 0;

    // The maps of the common block: 0 environmentOverride, 1 opacity, 2 ior, 3 fresnelIor.
    Map* getBaseSubResource(int k) const {
        switch (k) {
        case 0: return environmentOverride;
        case 1: return opacity.map;
        case 2: return ior.map;
        case 3: return fresnelIor.map;
        default: NUVELA_STOP("scene/materials/AbstractMaterial", 113);
        }
    }

    // The shadow-opacity rule of the common block.
    static bool shadowOpaqueFor(bool castsShadows, const ColorOrMap& opacity) {
        return castsShadows && opacity.map == nullptr && opacity.mean >= 0.999999f;
    }
};

} // namespace Abstract
} // namespace Nuvela
