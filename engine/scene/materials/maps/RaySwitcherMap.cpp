/*
 * Forwards each evaluation to the entry picked by the context's ray type, or answers from that
 * entry's constant when it has no map. The ray type indexes the array unchecked, so it must be 0
 * to 3.
 */
#include "scene/materials/maps/RaySwitcherMap.h"

#include "scene/IShadeContext.h"

namespace Nuvela {

RaySwitcherMap::RaySwitcherMap(const ColorOrMap& base)
    : entries{base, base, base, base}, overridden{false, false, false, false} {}

void RaySwitcherMap::addOverride(const ColorOrMap& value, RayType type) {
    entries[type] = value;
    overridden[type] = true;
}

Rgb RaySwitcherMap::evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const {
    const ColorOrMap& e = entries[context.getRayType()];
    if (e.map) return e.map->evalColor(context, cache, alpha);
    // A constant covers fully, so a caller blending by alpha takes it whole.
    alpha = 1.0f;
    return e.colour;
}

float RaySwitcherMap::evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const {
    const ColorOrMap& e = entries[context.getRayType()];
    if (e.map) return e.map->evalMono(context, cache, alpha);
    alpha = 1.0f;
    return e.mean;
}

Dir RaySwitcherMap::evalBump(const IShadeContext& context, EvalCache* cache) const {
    const ColorOrMap& e = entries[context.getRayType()];
    return e.map ? e.map->evalBump(context, cache) : Dir::ZERO;
}

void RaySwitcherMap::renderTo(Bitmap<Rgb, 1>& bitmap) const {
    // A bitmap has no ray type, so only entry 0, the one for RAY_OTHER, is rasterised; overrides
    // for other kinds do not show.
    if (entries[0].map) {
        entries[0].map->renderTo(bitmap);
        return;
    }
    bitmap.setSize(1, 1);
    bitmap(0, 0) = entries[0].colour;
}

} // namespace Nuvela
