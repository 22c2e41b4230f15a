#pragma once
// The opacity map of thin and caustics-free glass: a Fresnel-weighted transparency that
// follows the owning material's twosidedGlass at every evaluation.
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/Map.h"

namespace Nuvela {

class NativeMtl;

class ThinGlassMap : public Abstract::Map {
public:
    // The record's opacity channel.
    ColorOrMap opacity;
    // The owner (not owned).
    const NativeMtl* material;

    ThinGlassMap(const ColorOrMap& opacity_, const NativeMtl* material_) : opacity(opacity_), material(material_) {}

    std::int32_t getSubResourceCount() const override { return 1; }
    // The opacity channel's map (may be null) for any index.
    Resource* getSubResource(std::int32_t) const override { return opacity.map; }

    Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    // No scalar or bump value: both stop.
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& context, EvalCache* cache) const override;
    // 1 x 1 black.
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override;
};

} // namespace Nuvela
