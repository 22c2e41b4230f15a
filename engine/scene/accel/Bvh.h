#pragma once
#include <atomic>
#include <cstdint>

#include "base/Stack.h"
#include "scene/AnimatedValue.h"
#include "scene/accel/AccStructure.h"
#include "scene/accel/BvhNode.h"
#include "scene/accel/BvhSweep.h"

namespace Nuvela {

namespace Abstract {
class Primitive;
class Settings;
class Logger;
} // namespace Abstract

// The corners of a static triangle at its place in the group's primitive array, read by the
// leaf test four records (lanes) at a time. p0[3] holds the material slot's bits, p1[3] and
// p2[3] the low and high halves of the triangle's address; both are zero in the records of a
// leaf that holds other primitives (its primitives are then tested one by one).
struct alignas(16) BvhTriangleRecord {
    float p0[4];
    float p1[4];
    float p2[4];
};

// Two-child surface-area hierarchy over one group. Leaves index runs of the group's primitive
// array, which the builder reordered; any change of the group requires a rebuild.
class Bvh : public Abstract::AccStructure {
public:
    RenderSession* session;
    GeometryGroup* group;
    Stack<BvhNode> nodes;
    // One record per primitive of the group's array, followed by three padding records (the
    // lanes read past a leaf at the array's end); empty when the build was stopped (the leaves
    // then test their primitives one by one).
    Stack<BvhTriangleRecord> triangleRecords;
    Pos boundsMin;
    Pos boundsMax;
    // Edges from the root to the deepest leaf.
    std::int32_t depth = 0;

    Bvh(RenderSession* session, GeometryGroup& group, const Box& bounds);

    Box getBounds() const override { return {boundsMin, boundsMax}; }
    // Surface-area cost of the tree with traversal and primitive costs 1.
    float getIntersectionCost() const override;
    bool intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const override;
    // Fills the triangle records from the nodes and the group's primitive array as it stands.
    void layOutLeaves();
};

using BuildRecord = BvhBuildRecord<Abstract::Primitive*>;

// Builds a Bvh for one group with the settings bvh.cost.iteration, bvh.cost.triangle,
// bvh.leafSizeMin and bvh.leafSizeMax.
class SahBvhBuilder : public Abstract::StructureBuilder {
public:

    std::uint32_t nodesCreated = 0;
    std::uint32_t progressTotal = 0;
    std::int32_t lastReport;
    std::int32_t reportInterval = 1000;
    RenderSession* session = nullptr;
    std::int32_t leafSizeMax = 0;
    std::int32_t leafSizeMin = 0;
    float costIteration = 0.0f;
    float costTriangle = 0.0f;
    FixedArray<BuildRecord> records;
    Stack<int> sorted[3];
    Stack<int> leftScratch;
    Stack<int> rightScratch;
    FixedArray<float> suffixArea;
    Bvh* result = nullptr;

    SahBvhBuilder();

    // Reads the settings, stop flag and logger of the session.
    Abstract::AccStructure* build(RenderSession& session, GeometryGroup& group) override;
    // The build with what it reads of a session given directly. Reorders the group's primitive
    // array unless stopped. Throws when bvh.leafSizeMax < bvh.leafSizeMin.
    Bvh* build(GeometryGroup& group, const Abstract::Settings& settings, RenderSession* session = nullptr,
               const std::atomic<bool>* stop = nullptr, Abstract::Logger* logger = nullptr);

    // Sweep interface.
    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }
    void countNode();

private:
    const std::atomic<bool>* stop_ = nullptr;
    Abstract::Logger* logger_ = nullptr;
};

} // namespace Nuvela
