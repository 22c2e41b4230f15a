#pragma once
// The light material's emission cut by its opacity map: the product of two channels. Only its
// colour is meaningful; other queries get a neutral answer and are reported once.
#include <atomic>

#include "scene/materials/maps/ColorOrMap.h"

namespace Nuvela {

class MultMap : public Abstract::Map {
public:
    // The channels are copied; their maps stay shared (the scene frees them once).
    MultMap(const ColorOrMap& emission, const ColorOrMap& opacity) : emission_(emission), opacity_(opacity) {}

    std::int32_t getSubResourceCount() const override { return 2; }
    // 0 the emission's map, 1 the opacity's map (either may be null).
    Resource* getSubResource(std::int32_t index) const override;
    String getName() const override { return "LightMtl opacity helper"; }

    // Alpha 1; the two channel values multiplied per component.
    Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    // Neutral answers: mono 1, no bump, the product of the constants.
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& context, EvalCache* cache) const override;
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override;

    // A channel's value: its constant, or its map blended over the constant by the map's
    // alpha in the wide working space (map colour clamped at 0).
    static Rgb channelValue(const ColorOrMap& channel, const IShadeContext& context, EvalCache* cache);

private:
    void reportUnsupported(const wchar_t* query) const;

    ColorOrMap emission_;
    ColorOrMap opacity_;
    mutable std::atomic<bool> reported_ {false};
};

} // namespace Nuvela
