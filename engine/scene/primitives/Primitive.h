#pragma once
#include <cstdint>
#include <memory>

#include "api/Export.h"
#include "base/Object.h"
#include "base/Stack.h"
#include "math/Pos.h"
#include "scene/AnimatedValue.h"
#include "scene/HitRecord.h"
#include "scene/Ray.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

class GeometryGroup;
class SceneInstance;
namespace Abstract {
class Map;
}

namespace Abstract {

// Common part of every primitive record the host passes to IGeometryGroup::addPrimitive.
// The group copies the record; it never keeps it.
class PrimitiveData : public Polymorphic {
public:
    std::int32_t materialSlot = -1;
    // Host identifier handed back unchanged by the shading point (material ID in bits 24-31,
    // face index in bits 0-23 as the renderer plug-in packs it).
    std::int32_t faceId = -1;
};

} // namespace Abstract

// A triangle over the group's shared arrays. With keys, one index triple per motion key.
class TriangleData : public Abstract::PrimitiveData {
public:
    AnimatedValue<IndexTriple> vertexIndices;
    AnimatedValue<IndexTriple> normalIndices;
    // Per corner, the start of its channel entries in the group's mapIndices.
    IndexTriple mapStarts{{0, 0, 0}};
    // Byte k is 1 when the edge opposite corner k is a visible edge of the source mesh.
    std::uint8_t edgeVisible[3] = {1, 1, 1};
};

// The three corners' coordinates of one mapping channel.
struct PosTriple {
    Pos corner[3];

    Pos& operator[](int i) { return corner[i]; }
    const Pos& operator[](int i) const { return corner[i]; }
};

// A triangle to be tessellated and displaced before rendering; the group only queues it.
// The records that displace by one map share it: the map is deleted when the last of them goes,
// after the displacement pass or with its group.
class DisplacedTriangleData : public Abstract::PrimitiveData {
public:
    AnimatedValue<Pos> corners[3];
    AnimatedValue<Dir> cornerNormals[3];
    Stack<PosTriple> cornerMapCoords;
    std::uint8_t edgeVisible[3] = {1, 1, 1};
    std::shared_ptr<Abstract::Map> displacementMap;
    float displacementMinimum = 0.0f;
    float displacementMaximum = 0.0f;
    float displacementWaterLevel = 0.0f;
};

// The sphere of radius 1 around the group's origin; the instance transform places it.
class SphereData : public Abstract::PrimitiveData {};

// Parameters of a fractal volume.
class VolumeFractalData : public Abstract::PrimitiveData {
public:
    std::int32_t fractalType = 0;
    std::int32_t iterations = 10;
    std::int32_t formulaPower = 8;
    float boxR = 0.5f;
    float boxS = 2.0f;
    float boxF = 1.0f;
    std::int32_t raymarchingSteps = 400;
    float cdgEpsilon = 0.25f;
    std::int32_t precisionIterations = 5;
    float valueAdaptivity = 10.0f;

    // Ray-marches the fractal at shutter time `time`; writes the hit on success.
    NUVELA_API bool intersect(float time, const Ray& ray, Pos& position, Dir& normal) const;
};

class IPrimitive : public Polymorphic {};

namespace Abstract {

// Base of the world-space copies that primitives make for the lights; owned by the caller of
// Primitive::instantiate.
class TransformedPrimitive : public Polymorphic {};

// How often one ray meets a primitive, as multi-hit queries and ray walks see it: once (a
// plane); up to twice (a closed surface the ray enters and leaves: after a hit that a query
// lists, the query tests the primitive again beyond it); once per ray (the fractal's march,
// whose test from just beyond its hit reports it again a step further: a later query of the
// same walk passes it over).
enum class Crossings : std::uint8_t { ONE, TWO, ONCE_PER_RAY };

// A primitive in its group's storage, expressed in the group's space. Immutable during a
// render (lightIndex and portalIndex are written by the lighting preparation before it).
class Primitive : public IPrimitive {
public:
    std::int32_t materialSlot = -1;
    std::int32_t lightIndex = -1;
    std::int32_t portalIndex = -1;
    std::int32_t faceId = -1;

    Primitive() = default;
    explicit Primitive(const PrimitiveData& record) : materialSlot(record.materialSlot), faceId(record.faceId) {}

    // A box in the group's space holding the primitive over the shutter interval [t0, t1].
    virtual Box getBounds(const GeometryGroup& group, float t0, float t1) const = 0;
    // Cost of one intersection test relative to a triangle's.
    virtual float getIntersectionCost() const = 0;
    // True when the ray hits inside the open span; then writes `distance` and whatever fillHit
    // needs. Writes nothing the caller relies on otherwise.
    virtual bool intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const = 0;
    // Completes the surface fields of a hit found by intersect with the same time.
    virtual void fillHit(float time, const GeometryGroup& group, HitRecord& hit) const = 0;
    // A new world-space copy under the instance's transform keys, or null.
    virtual TransformedPrimitive* instantiate(const GeometryGroup& group, const SceneInstance& instance) const = 0;
    virtual bool canEmitLight() const { return true; }
    virtual Crossings crossings() const { return Crossings::ONE; }
};

} // namespace Abstract
} // namespace Nuvela
