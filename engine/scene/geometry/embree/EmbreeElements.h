#pragma once
#include <cstdint>
#include <memory>

#include <embree3/rtcore.h>

#include "base/Object.h"
#include "base/Stack.h"
#include "math/AffineTm.h"
#include "scene/AnimatedValue.h"
#include "scene/accel/AccStructure.h"
#include "scene/geometry/embree/EmbreeBuildNames.h"
#include "scene/geometry/embree/EmbreeKeptScenes.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
class ShadeContext;
class Triangle;
class AnimatedTriangle;
namespace Abstract {
class Primitive;
class Material;
} // namespace Abstract

// Segment s of n equal motion segments holding shutter time t, and the time inside it. t = 1
// (and beyond) gives the last segment at local time 1.
struct MotionSegment {
    int index;
    float local;
};
MotionSegment locateMotionSegment(int segments, float t);

// Throws the STOP exception naming the failed step `what` and the device's error code, or
// std::bad_alloc when the device ran out of memory.
[[noreturn]] void failDevice(RTCDevice device, const char* what);
// failDevice when the device records an error.
void checkDevice(RTCDevice device, const char* what);

// One group placed by one instance, with its triangles by kind (primitive indices in the group).
struct EmbreeItem {
    GeometryGroup* group = nullptr;
    Stack<std::int32_t> staticTriangles;
    Stack<std::int32_t> animatedTriangles;
    std::int32_t instanceIndex = 0;
};
using EmbreeItemList = Stack<EmbreeItem>;

// What a mesh triangle stands for, read by the kernel hit handling without touching the
// primitive. Full-width fields: any number of items and instances.
struct EmbreeTriangleRef {
    static constexpr std::uint32_t OPAQUE_BIT = 1u << 30;
    static constexpr std::uint32_t DYNAMIC_BIT = 1u << 31;
    static constexpr std::uint32_t SLOT_MASK = OPAQUE_BIT - 1u;

    Abstract::Primitive* primitive;
    // Index of the item in the tree's list.
    std::int32_t item;
    // The primitive's material slot (bits 0-29; all set for none), OPAQUE_BIT when the slot is
    // shadow-opaque for every instance and ray kind, DYNAMIC_BIT for triangles of a motion mesh.
    std::uint32_t slot;
};

struct EmbreeItemRef {
    GeometryGroup* group;
    std::int32_t instanceIndex;
};

// A run of 2^SHIFT consecutive opaque triangle identifiers. When its primitives lie at a
// constant byte stride in one item (their group's storage keeps them side by side), a hit
// resolves from the page alone, without reading the triangle record; stride 0 otherwise.
struct EmbreeTrianglePage {
    static constexpr int SHIFT = 8;
    static constexpr std::uint32_t MASK = (1u << SHIFT) - 1u;

    std::uintptr_t base;
    std::int32_t item;
    std::int32_t stride;
};

// The Embree objects of an owning tree and the tables its triangle identifiers index; shared
// by the tree's views, read-only after construction.
class EmbreeMesh : public Noncopyable {
public:
    // One scene per motion segment (one for static triangles).
    Stack<RTCScene> scenes;
    // World box of each scene's triangles in the mesh's space (over the segment's motion).
    Stack<Box> boxes;
    Stack<EmbreeItemRef> items;
    Stack<EmbreeTriangleRef> triangles;
    // Pages over the opaque triangles (the first `filteredBase` records).
    Stack<EmbreeTrianglePage> pages;
    // Motion segments of the triangles; 0 for a static mesh.
    std::int32_t segments = 0;
    // Each scene holds up to two geometries: the triangles whose every hit blocks (opaque
    // slots, no filter: Embree's own closest-hit and occlusion answers stand) first in
    // `triangles`, then the others from `filteredBase` on, whose hits the acceptance rule
    // filters. The geometry identifiers are the same in every scene; invalid when empty.
    std::int32_t filteredBase = 0;
    unsigned opaqueGeometry = RTC_INVALID_GEOMETRY_ID;
    unsigned filteredGeometry = RTC_INVALID_GEOMETRY_ID;
    // A static mesh's built scene is kept for a later build of the same input when it goes
    // (scenes of the process's device only).
    bool keepScene = false;
    EmbreeMeshInput input;

    EmbreeMesh() = default;
    ~EmbreeMesh();
};

namespace Abstract {

// A part of the Embree scene that the top level reaches through a user-geometry primitive.
class EmbreeElement : public Polymorphic, public Noncopyable {
public:
    // World box over the shutter interval [t0, t1].
    virtual Box getBounds(float t0, float t1) const = 0;
    // Tests the context's ray, applying the hit acceptance rule to every candidate. True when a
    // blocking hit was taken: ctx.tmax is then its distance, except in an occlusion query
    // (stopAtFirst) ended by a triangle whose every hit blocks, which is neither listed nor
    // measured.
    virtual bool intersect(ShadeContext& ctx, HitList& hits) const = 0;
};

} // namespace Abstract

// Common part of the two trees, and a view of an owning tree: the mesh and the transform that
// moves a world ray into the mesh's space (the world space of the first instance at shutter
// time 0).
class EmbreeTree : public Abstract::EmbreeElement {
public:
    // The owning tree's mesh (held by the owning tree; a view reads its owner's).
    const EmbreeMesh* mesh = nullptr;
    std::int32_t instanceIndex = 0;
    bool identity = true;
    AffineTm relativeTransform = AffineTm::IDENTITY;
    Stack<AffineTm> relativeKeys;

    // View for instance j of the owning tree's shared group.
    EmbreeTree(const EmbreeTree& owner, std::int32_t j);

    Box getBounds(float t0, float t1) const override;
    bool intersect(ShadeContext& ctx, HitList& hits) const override;

    bool isView() const { return instanceIndex != 0; }
    // Mesh-space transform of a world ray at shutter time t.
    AffineTm relativeAt(float t) const;

protected:
    EmbreeTree() = default;
    // Relative keys of instance j of the owning tree's first item's group.
    void setRelative(const SceneInstance& first, const SceneInstance& placed, bool owning);
};

// An owning tree: it holds the mesh its views read.
class EmbreeOwningTree : public EmbreeTree {
protected:
    // Makes the mesh (items filled from the list) and holds it.
    EmbreeMesh& makeMesh(const EmbreeItemList& list);

private:
    std::unique_ptr<EmbreeMesh> ownedMesh_;
};

// The views of one owning tree, side by side in one allocation: view i places instance i + 1.
class EmbreeTreeViews : public Noncopyable {
public:
    // Views for instances 1 .. instances - 1 of the owner's shared group.
    EmbreeTreeViews(const EmbreeTree& owner, std::int32_t instances);
    ~EmbreeTreeViews();

    std::int32_t size() const { return count_; }
    EmbreeTree* view(std::int32_t i) { return views_ + i; }

    // Where the views stand in the structure's elements (one run from there).
    std::int32_t firstElement = 0;

private:
    void release() noexcept;

    EmbreeTree* views_ = nullptr;
    std::int32_t count_ = 0;
};

// Static triangles in one Embree triangle mesh.
class EmbreeStaticTree : public EmbreeOwningTree {
public:
    // lineage: the line of structures the tree's mesh is kept for (EmbreeKeptScenes).
    EmbreeStaticTree(RTCDevice device, const EmbreeBuildNames& names, const EmbreeItemList& list, std::uint64_t lineage = 0);
};

// Animated triangles in one two-step motion mesh per motion segment.
class EmbreeDynamicTree : public EmbreeOwningTree {
public:
    // Motion segments of one mesh: the least common multiple of its triangles' key intervals,
    // so that every triangle's keys fall on segment ends; above this many the build is refused.
    static constexpr int MAX_SEGMENTS = 64;

    EmbreeDynamicTree(RTCDevice device, const EmbreeBuildNames& names, const EmbreeItemList& list);
};

// A non-triangle primitive under one instance.
class EmbreeStandalonePrimitive : public Abstract::EmbreeElement {
public:
    Abstract::Primitive* primitive;
    GeometryGroup* group;
    SceneInstance* instance;
    Abstract::Material* materials[4];
    bool identity;

    EmbreeStandalonePrimitive(GeometryGroup& group, Abstract::Primitive& primitive, SceneInstance& instance);
    // Copies the instance's materials of the primitive's slot again.
    void refreshMaterials();

    Box getBounds(float t0, float t1) const override;
    bool intersect(ShadeContext& ctx, HitList& hits) const override;
};

// World box of an object box under world-to-object keys over [t0, t1]: the inverted blend at
// both ends and at every key inside (exact for keys that differ by a translation).
Box keyedWorldBox(const Box& box, const FixedArray<AffineTm>& worldToObject, const AffineTm& constantToWorld, float t0,
                  float t1);

} // namespace Nuvela
