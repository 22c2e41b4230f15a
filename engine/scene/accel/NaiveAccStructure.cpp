/*
 * Answers ray queries by scanning a group's primitives one by one. The builder passes the group's
 * primitive count to the constructor, which merges that many primitive bounds into one box.
 * Queries read the group through the stored pointer, so the group must outlive the structure.
 */
#include "scene/accel/NaiveAccStructure.h"

#include "scene/accel/GroupQuery.h"

namespace Nuvela {

NaiveAccStructure::NaiveAccStructure(RenderSession* session_, GeometryGroup& group_, std::int32_t primitiveCount_)
    : session(session_), group(&group_), primitiveCount(primitiveCount_) {
    Box box = Box::empty();
    for (int i = 0; i < primitiveCount; ++i) box.grow(group_.primitives[i]->getBounds(group_, 0.0f, 1.0f));
    boundsMin = box.min;
    boundsMax = box.max;
}

float NaiveAccStructure::getIntersectionCost() const { return static_cast<float>(group->primitives.size()); }

bool NaiveAccStructure::intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const {
    const GeometryGroup& g = *group;
    int count = g.primitives.size();
    // An empty group is a miss, settled before a query object is set up.
    if (count == 0) return false;
    GroupQuery query(ctx, instance, g, hits);
    Abstract::Primitive* const* primitives = g.primitives.data();
    // The first test that returns true ends the scan.
    for (int i = 0; i < count; ++i)
        if (query.test(primitives[i])) return true;
    return false;
}

Abstract::AccStructure* NaiveStructureBuilder::build(RenderSession& session, GeometryGroup& group) {
    return build(&session, group);
}

NaiveAccStructure* NaiveStructureBuilder::build(RenderSession* session, GeometryGroup& group) {
    return new NaiveAccStructure(session, group, group.getPrimitiveCount());
}

} // namespace Nuvela
