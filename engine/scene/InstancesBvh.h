#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "base/Stack.h"
#include "scene/AnimatedValue.h"
#include "scene/GeometryContext.h"
#include "scene/accel/AccStructure.h"
#include "scene/accel/BvhNode.h"
#include "scene/accel/BvhSweep.h"

namespace Nuvela {

class GeometryCore;
class GeometryGroup;
class SceneInstance;
class ShadeContext;

// One instance of the hierarchy: the structure of its group and the instance that places it.
struct InstanceEntry {
    const Abstract::AccStructure* structure;
    const SceneInstance* instance;
};

class InstancesBvh;

// Working data of one build of the instance hierarchy.
class InstancesBvhBuildState : public Noncopyable {
public:
    std::uint32_t nodesCreated = 0;
    std::uint32_t progressTotal = 0;
    std::int32_t lastReport;
    std::int32_t reportInterval = 1000;
    const GeometryContext* context = nullptr;
    FixedArray<BvhBuildRecord<InstanceEntry>> records;
    Stack<int> sorted[3];
    Stack<int> leftScratch;
    Stack<int> rightScratch;
    FixedArray<float> suffixArea;
    InstancesBvh* target = nullptr;

    // Starts the build timer.
    InstancesBvhBuildState();

    // Sweep interface.
    bool stopRequested() const { return context && context->stopRequested(); }
    void countNode();
};

// The scene-level structure of the own ray-casting path: one structure per geometry group and a
// surface-area hierarchy over all instances, one instance per leaf. Instance boxes cover every
// transform key; a query enters a group's structure with the instance, which moves the ray into
// object space at the ray's shutter time.
class InstancesBvh : public Object {
public:
    // Per-group structures, by group address.
    std::map<GeometryGroup*, std::unique_ptr<Abstract::AccStructure>> groupStructures;
    // One entry per instance, in leaf order.
    Stack<InstanceEntry> entries;
    Stack<BvhNode> nodes;
    GeometryCore* core = nullptr;
    // Edges from the root to the deepest leaf.
    std::int32_t depth = 0;

    InstancesBvh() = default;
    InstancesBvh(const InstancesBvh&) = delete;
    InstancesBvh& operator=(const InstancesBvh&) = delete;
    virtual ~InstancesBvh();

    // Deletes every per-group structure.
    void clear();
    // Drops the structures of groups no longer in the scene, (re)builds the structures of dirty
    // groups and of groups that have none, then rebuilds the instance hierarchy.
    static void build(InstancesBvhBuildState& state, const GeometryContext& context, InstancesBvh& target);
    // Casts the context's ray; true only when stopAtFirst is set and a blocking hit was found.
    bool intersect(ShadeContext& ctx, HitList& hits) const;

private:
    void buildGroupStructures(const GeometryContext& context);
};

} // namespace Nuvela
