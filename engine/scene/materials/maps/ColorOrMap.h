#pragma once
#include "api/Export.h"
#include "math/Rgb.h"
#include "math/WideRGB.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

class IShadeContext;

// A constant colour or a map (shared, not owned), with three forms of the colour cached at
// construction so that constant channels cost no conversion when read. A value whose colour
// changes must be constructed anew.
struct ColorOrMap {
    Abstract::Map* map;
    Rgb colour;
    // The colour in the wide working space, clamped at 0.
    WideRGB wideColor;
    // The wide colour scaled per component by ALBEDO_SCALE and clamped to [0, 1].
    WideRGB albedo;
    // (r + g + b) / 3 of colour.
    float mean;

    // Per-component scale from the wide working space to albedo units.
    static constexpr WideRGB ALBEDO_SCALE{1.0886915f, 0.97938466f, 0.7464757f, 0.0f};

    NUVELA_API ColorOrMap(const Rgb& colour = Rgb::BLACK, Abstract::Map* map = nullptr);

    bool hasMap() const { return map != nullptr; }
    // A channel is present when it has a map or its mean is at least 1e-6.
    bool isPresent() const { return map != nullptr || mean >= 0.000001f; }

    // Albedo reading: without a map the cached albedo; with one, the map's colour clamped to
    // [0, 1], taken to the wide space and scaled, blended over the albedo by the map's alpha.
    WideRGB readAlbedo(const IShadeContext& context, EvalCache* cache = nullptr) const {
        return map ? readAlbedoMapped(context, cache) : albedo;
    }
    // Scalar reading: mean, or (1 - alpha) mean + alpha m with the map's mono value m.
    float readScalar(const IShadeContext& context, EvalCache* cache = nullptr) const {
        return map ? readScalarMapped(context, cache) : mean;
    }
    // Index reading: mean, or mean ((1 - alpha) + alpha m): the map scales the stored value.
    float readIndex(const IShadeContext& context, EvalCache* cache = nullptr) const {
        return map ? readIndexMapped(context, cache) : mean;
    }

    // linear sRGB to the wide working space.
    static WideRGB toWide(const Rgb& c);

private:
    WideRGB readAlbedoMapped(const IShadeContext& context, EvalCache* cache) const;
    float readScalarMapped(const IShadeContext& context, EvalCache* cache) const;
    float readIndexMapped(const IShadeContext& context, EvalCache* cache) const;
};

} // namespace Nuvela
