#pragma once
#include "api/Export.h"
#include "scene/materials/maps/ColorOrMap.h"
#include "scene/materials/maps/RayType.h"

namespace Nuvela {

// Answers a different colour or map for each kind of ray (environment overrides). The maps of
// the entries belong to the scene, which reaches them through the sub-resources. Exported whole
// for its type information: the renderer plug-in's tests, which share the library with the
// modules they load, cast to it.
class NUVELA_API RaySwitcherMap : public Abstract::Map {
public:
    ColorOrMap entries[RAY_TYPE_COUNT];
    bool overridden[RAY_TYPE_COUNT];

    // Every entry a copy of base, no overrides.
    explicit RaySwitcherMap(const ColorOrMap& base);
    // entries[type] = value and marks it overridden; type must be 0 to 3.
    void addOverride(const ColorOrMap& value, RayType type);

    std::int32_t getSubResourceCount() const override { return RAY_TYPE_COUNT; }
    Resource* getSubResource(std::int32_t index) const override { return entries[index].map; }
    String getName() const override { return "RaySwitcherMap"; }

    NUVELA_LOCAL Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    NUVELA_LOCAL float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    NUVELA_LOCAL Dir evalBump(const IShadeContext& context, EvalCache* cache) const override;
    NUVELA_LOCAL void renderTo(Bitmap<Rgb, 1>& bitmap) const override;
};

} // namespace Nuvela
