#pragma once
// The maps the Mask and WireColor elements hand to the core's map pass. Evaluated at camera
// hits on every worker at once: immutable after construction, no allocation, no lock.
#include <atomic>
#include <cstdint>
#include <vector>

#include "scene/materials/maps/Map.h"

namespace Nuvela {

struct ExcludedNodes;

// One set of mask conditions; an id of -1 is a condition that is off.
struct MaskCondition {
    // Sorted node handles, looked up by identity.
    std::vector<std::uint64_t> nodes;
    // nodes is an include list (true) or an exclude list (false).
    bool include = false;
    std::int32_t materialId = -1;
    std::int32_t objectId = -1;
    // Union (OR) of the conditions that are on, else intersection (AND).
    bool unionMode = true;

    void setNodes(const ExcludedNodes& list);
    // 0 or 1 for a hit of that node, instance object id and material id.
    bool holds(std::uint64_t node, std::int32_t objectId, std::int32_t materialId) const;
};

// Queries other than colour get a neutral answer, reported once per map.
class ColourOnlyMap : public Abstract::Map {
public:
    float evalMono(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
    Dir evalBump(const IShadeContext& context, EvalCache* cache) const override;
    void renderTo(Bitmap<Rgb, 1>& bitmap) const override;

private:
    void reportUnsupported(const wchar_t* query) const;
    mutable std::atomic<bool> reported_ {false};
};

// White where the conditions hold (mono), or one condition per channel (RGB); black where
// the camera ray hits nothing.
class MaskTexmap : public ColourOnlyMap {
public:
    MaskCondition mono;
    MaskCondition channels[3];
    bool monoMode = true;

    Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
};

// The wire colour of the hit object; black where the camera ray hits nothing.
class WireColorTexmap : public ColourOnlyMap {
public:
    Rgb evalColor(const IShadeContext& context, EvalCache* cache, float& alpha) const override;
};

} // namespace Nuvela
