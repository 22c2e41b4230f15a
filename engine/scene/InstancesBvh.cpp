#include "scene/InstancesBvh.h"

#include <memory>

#include "api/Logger.h"
#include "core/ComponentsFactory.h"
#include "base/Exception.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/BvhTraversal.h"
#include "scene/accel/NaiveAccStructure.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

std::int32_t clockNow() { return static_cast<std::int32_t>(Win::clockMs()); }

// Runs a builder with what the context offers: through the session when there is one,
// otherwise with the context's settings, stop flag and logger.
Abstract::AccStructure* runBuilder(Abstract::StructureBuilder& builder, const GeometryContext& context,
                                   GeometryGroup& group) {
    if (context.session) return builder.build(*context.session, group);
    if (auto* sah = dynamic_cast<SahBvhBuilder*>(&builder))
        return sah->build(group, *context.settings, nullptr, context.stop, context.logger);
    if (auto* naive = dynamic_cast<NaiveStructureBuilder*>(&builder)) return naive->build(nullptr, group);
    throw Exception("Structure builder needs a render session", Exception::CODE_STOP);
}

// The world box of an object-space box under an instance: the union over every transform key
// (keys are world-to-object, so each is inverted), or the mid-shutter transform without keys.
Box instanceWorldBox(const Box& objectBox, const SceneInstance& instance) {
    Box world = Box::empty();
    auto addCorners = [&](const AffineTm& toWorld) {
        for (int c = 0; c < 8; ++c) world.grow(toWorld.transformPoint(objectBox.corner(c)));
    };
    int keys = instance.inverseKeys.keyCount();
    if (keys > 0) {
        for (int k = 0; k < keys; ++k) addCorners(instance.inverseKeys.keys[k].inverse());
    } else {
        addCorners(instance.midTransform);
    }
    return world;
}

} // namespace

InstancesBvhBuildState::InstancesBvhBuildState() : lastReport(clockNow()) {}

void InstancesBvhBuildState::countNode() {
    if (nodesCreated >= progressTotal) return;
    ++nodesCreated;
    if ((nodesCreated & 255u) != 0 || !context || !context->logger) return;
    std::int32_t now = clockNow();
    if (now - lastReport >= reportInterval) {
        lastReport = now;
        context->logger->progress(static_cast<float>(nodesCreated) / static_cast<float>(progressTotal));
    }
}

InstancesBvh::~InstancesBvh() { clear(); }

void InstancesBvh::clear() {
    groupStructures.clear();
    // Entries refer to the structures just deleted.
    entries.resize(0);
    nodes.resize(0);
    depth = 0;
}

void InstancesBvh::buildGroupStructures(const GeometryContext& context) {
    const Scene& scene = *context.scene;
    // Groups deleted since the last build.
    for (auto it = groupStructures.begin(); it != groupStructures.end();) {
        if (!scene.groups.count(it->first)) {
            it = groupStructures.erase(it);
        } else {
            ++it;
        }
    }
    // Changed groups, and groups without a structure (clean groups after a clear or after a
    // render that built none), so that every group of the scene has one.
    for (GeometryGroup* group : scene.groupList()) {
        auto found = groupStructures.find(group);
        if (found != groupStructures.end() && !group->dirty && !group->materialsEdited) continue;
        if (found != groupStructures.end()) groupStructures.erase(found);
        std::unique_ptr<Abstract::StructureBuilder> builder = createAccelerationBuilder(*context.settings, group->getPrimitiveCount());
        std::unique_ptr<Abstract::AccStructure> structure(runBuilder(*builder, context, *group));
        groupStructures.emplace(group, std::move(structure));
        if (context.stopRequested()) return;
    }
}

void InstancesBvh::build(InstancesBvhBuildState& state, const GeometryContext& context, InstancesBvh& target) {
    state.context = &context;
    state.target = &target;
    // The old hierarchy refers to instances that may be gone.
    target.entries.resize(0);
    target.nodes.resize(0);
    target.depth = 0;
    target.buildGroupStructures(context);
    if (context.stopRequested()) return;

    const Scene& scene = *context.scene;
    int n = 0;
    for (const GeometryGroup* group : scene.groupList()) n += group->getInstanceCount();
    state.lastReport = clockNow();
    state.reportInterval = 1000;
    state.records.resize(n);
    for (auto& list : state.sorted) list.resize(n);
    state.leftScratch.resize(n);
    state.rightScratch.resize(n);
    state.suffixArea.resize(n);
    state.nodesCreated = 0;
    state.progressTotal = static_cast<std::uint32_t>(n);

    int i = 0;
    for (GeometryGroup* group : scene.groupList()) {
        const Abstract::AccStructure* structure = target.groupStructures.at(group).get();
        Box objectBox = structure->getBounds();
        bool hasPrimitives = group->getPrimitiveCount() > 0;
        for (const SceneInstance* instance : group->instances) {
            auto& record = state.records[i];
            record.item = {structure, instance};
            record.setBox(hasPrimitives ? instanceWorldBox(objectBox, *instance) : Box::point(Pos::ZERO));
            for (auto& list : state.sorted) list[i] = i;
            ++i;
        }
    }

    BvhSweepSettings settings{1, 2, 1.0f, 1.0f, false};
    BvhSweep<InstancesBvhBuildState> sweep(state, target.nodes, settings);
    if (n > 0) {
        sweep.sortLists(n);
        target.depth = sweep.buildRange(0, n, -1);
    }
    if (context.stopRequested()) {
        target.nodes.resize(0);
        return;
    }
    target.entries.resize(n);
    const int* order = state.sorted[0].data();
    for (int j = 0; j < n; ++j) target.entries[j] = state.records[order[j]].item;
}

bool InstancesBvh::intersect(ShadeContext& ctx, HitList& hits) const {
    if (entries.empty() || nodes.empty()) return false;
    BvhRay ray(ctx.rayOrigin, ctx.rayDirection);
    const InstanceEntry* table = entries.data();
    // A full list does not end the query here: the next hit of any structure finds it full and
    // answers by the same rule as inside one structure.
    LeafAction action = traverseBvh(nodes.data(), ray, ctx.tmin, ctx.tmax, [&](int first, int end) {
        for (int e = first; e < end; ++e)
            if (table[e].structure->intersect(ctx, *table[e].instance, hits)) return LeafAction::STOP_HIT;
        return LeafAction::CONTINUE;
    });
    return action == LeafAction::STOP_HIT;
}

} // namespace Nuvela
