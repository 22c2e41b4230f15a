#pragma once
#include <cstdint>

#include "scene/accel/AccStructure.h"

namespace Nuvela {

// Brute force: tests every primitive of the group in array order. For very small groups.
class NaiveAccStructure : public Abstract::AccStructure {
public:
    RenderSession* session;
    GeometryGroup* group;
    Pos boundsMin;
    Pos boundsMax;
    std::int32_t primitiveCount;

    NaiveAccStructure(RenderSession* session, GeometryGroup& group, std::int32_t primitiveCount);

    Box getBounds() const override { return {boundsMin, boundsMax}; }
    // The group's current primitive count (each primitive counts 1).
    float getIntersectionCost() const override;
    bool intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const override;
};

class NaiveStructureBuilder : public Abstract::StructureBuilder {
public:
    Abstract::AccStructure* build(RenderSession& session, GeometryGroup& group) override;
    NaiveAccStructure* build(RenderSession* session, GeometryGroup& group);
};

} // namespace Nuvela
