#include "scene/accel/Bvh.h"

#include <memory>

#include "api/Logger.h"
#include "api/Settings.h"
#include "misc/Exception.h"
#include "scene/accel/BvhTraversal.h"
#include "scene/accel/GroupQuery.h"
#include "win/Clock.h"
#include "misc/SettingIds.h"

namespace Nuvela {

namespace {

std::int32_t clockNow() { return static_cast<std::int32_t>(Win::clockMs()); }

float subtreeCost(const Stack<BvhNode>& nodes, int index) {
    const BvhNode& node = nodes[index];
    if (node.isLeaf()) return static_cast<float>(node.leafEnd() - node.leafFirst());
    const BvhNode& left = nodes[node.wordA];
    const BvhNode& right = nodes[node.wordB];
    float area = node.box().area();
    return 1.0f + left.box().area() / area * subtreeCost(nodes, node.wordA) +
           right.box().area() / area * subtreeCost(nodes, node.wordB);
}

} // namespace

Bvh::Bvh(RenderSession* session_, GeometryGroup& group_, const Box& bounds)
    : session(session_), group(&group_), boundsMin(bounds.min), boundsMax(bounds.max) {}

float Bvh::getIntersectionCost() const { return nodes.empty() ? 0.0f : subtreeCost(nodes, 0); }

bool Bvh::intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const {
    if (nodes.empty()) return false;
    GroupQuery query(ctx, instance, *group, hits);
    BvhRay ray(query.ray.origin, query.ray.direction);
    Abstract::Primitive* const* primitives = group->primitives.data();
    LeafAction action = traverseBvh(nodes.data(), ray, ctx.tmin, ctx.tmax, [&](int first, int end) {
        for (int i = first; i < end; ++i)
            if (query.test(primitives[i])) return LeafAction::STOP_HIT;
        return LeafAction::CONTINUE;
    });
    return action == LeafAction::STOP_HIT;
}

SahBvhBuilder::SahBvhBuilder() : lastReport(clockNow()) {}

void SahBvhBuilder::countNode() {
    if (nodesCreated >= progressTotal) return;
    ++nodesCreated;
    if ((nodesCreated & 255u) != 0 || !logger_) return;
    std::int32_t now = clockNow();
    if (now - lastReport >= reportInterval) {
        lastReport = now;
        logger_->progress(static_cast<float>(nodesCreated) / static_cast<float>(progressTotal));
    }
}

Bvh* SahBvhBuilder::build(GeometryGroup& group, const Abstract::Settings& settings, RenderSession* session_,
                          const std::atomic<bool>* stop, Abstract::Logger* logger) {
    costIteration = settings.get(SettingId::BVH_COST_ITERATION).getFloat();
    costTriangle = settings.get(SettingId::BVH_COST_TRIANGLE).getFloat();
    leafSizeMax = settings.get(SettingId::BVH_LEAF_SIZE_MAX).getInt();
    leafSizeMin = settings.get(SettingId::BVH_LEAF_SIZE_MIN).getInt();
    lastReport = clockNow();
    reportInterval = 1000;
    if (leafSizeMax < leafSizeMin) throw Exception("BVH minimum leaf size bigger than maximum size", Exception::CODE_STOP);
    session = session_;
    stop_ = stop;
    logger_ = logger;

    int n = group.primitives.size();
    records.resize(n);
    for (auto& list : sorted) list.resize(n);
    leftScratch.resize(n);
    rightScratch.resize(n);
    suffixArea.resize(n);
    nodesCreated = 0;
    progressTotal = static_cast<std::uint32_t>(n);

    Box bounds = Box::empty();
    for (int i = 0; i < n; ++i) {
        Abstract::Primitive* primitive = group.primitives[i];
        Box box = primitive->getBounds(group, 0.0f, 1.0f);
        records[i].item = primitive;
        records[i].setBox(box);
        bounds.grow(box);
    }
    result = nullptr;
    auto built = std::make_unique<Bvh>(session, group, bounds);
    BvhSweep<SahBvhBuilder> sweep(*this, built->nodes, {leafSizeMin, leafSizeMax, costIteration, costTriangle, true});
    sweep.sortLists(n);
    built->depth = sweep.buildRange(0, n, -1);
    if (!stopRequested()) {
        const int* order = sorted[0].data();
        for (int i = 0; i < n; ++i) group.primitives[i] = records[order[i]].item;
    }
    result = built.release();
    return result;
}

} // namespace Nuvela
