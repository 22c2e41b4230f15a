#pragma once
#include <cstdint>

#include "scene/primitives/Primitive.h"

namespace Nuvela {

// A triangle given by one corner and two edges (corner k minus corner 0).
struct TriangleFrame {
    Pos corner0;
    Dir edge1;
    Dir edge2;
};

inline TriangleFrame blendKeys(const TriangleFrame& a, const TriangleFrame& b, float f) {
    return {a.corner0 * (1.0f - f) + b.corner0 * f, a.edge1 * (1.0f - f) + b.edge1 * f, a.edge2 * (1.0f - f) + b.edge2 * f};
}

// World-space copy of a triangle for the lights.
class TransformedTriangle : public Abstract::TransformedPrimitive {
public:
    TriangleFrame frame;
    Dir unitNormal;
    float area;
    Dir cornerNormals[3];
    IndexTriple mapStarts;
};

// World-space copy of a moving triangle; every keyed member has the same key count.
class TransformedAnimatedTriangle : public Abstract::TransformedPrimitive {
public:
    AnimatedValue<TriangleFrame> frame;
    AnimatedValue<Dir> unitNormal;
    AnimatedValue<float> area;
    AnimatedValue<Dir> cornerNormals[3];
    IndexTriple mapStarts;
};

// Ray-triangle test shared by both triangle kinds (no epsilon; edges and corners count).
// On a hit writes distance, baryU (weight of corner 0) and baryV (weight of corner 1) only.
NUVELA_FORCEINLINE bool intersectTriangle(const Pos& p0, const Pos& p1, const Pos& p2, const RaySpan& ray, HitRecord& hit) {
    Dir e1 = p1 - p0;
    Dir e2 = p2 - p0;
    Dir n = cross(e2, e1);
    float r = 1.0f / dot(n, ray.direction);
    Dir toCorner = p0 - ray.origin;
    float d = dot(n, toCorner) * r;
    if (!(ray.minDistance < d && d < ray.maxDistance)) return false;
    Dir a = cross(toCorner, ray.direction);
    float b1 = -dot(e2, a) * r;
    if (b1 < 0.0f) return false;
    float b2 = dot(e1, a) * r;
    float w0 = 1.0f - b1 - b2;
    if (w0 < 0.0f || b2 < 0.0f) return false;
    hit.distance = d;
    hit.baryU = w0;
    hit.baryV = b1;
    return true;
}

// A triangle over its group's vertex and normal arrays, without motion.
class Triangle final : public Abstract::Primitive {
public:
    static constexpr std::uint32_t EDGE_BIT = 0x80000000u;

    // Per corner: map-index start in bits 0-30, edge-visible bit in bit 31.
    std::uint32_t mapStarts[3];
    IndexTriple vertexIndices;
    IndexTriple normalIndices;

    explicit Triangle(const TriangleData& record);

    // Whether the edge opposite corner k is a visible edge of the source mesh.
    bool isEdgeVisible(int k) const { return (mapStarts[k] & EDGE_BIT) != 0; }
    void getCorners(const GeometryGroup& group, Pos corners[3]) const;

    Box getBounds(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 1.0f; }
    bool intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const override;
    void fillHit(float time, const GeometryGroup& group, HitRecord& hit) const override;
    Abstract::TransformedPrimitive* instantiate(const GeometryGroup& group, const SceneInstance& instance) const override;
};

// A triangle whose corners move: one index triple per motion key into the group's arrays.
class AnimatedTriangle final : public Abstract::Primitive {
public:
    AnimatedValue<IndexTriple> vertexIndices;
    AnimatedValue<IndexTriple> normalIndices;
    std::uint32_t mapStarts[3];

    explicit AnimatedTriangle(const TriangleData& record);

    bool isEdgeVisible(int k) const { return (mapStarts[k] & Triangle::EDGE_BIT) != 0; }
    // Corner positions and corner normals (not normalised) at shutter time t.
    void getCorners(const GeometryGroup& group, float t, Pos corners[3]) const;
    void getCornerNormals(const GeometryGroup& group, float t, Dir normals[3]) const;

    Box getBounds(const GeometryGroup& group, float t0, float t1) const override;
    float getIntersectionCost() const override { return 2.0f; }
    bool intersect(float time, const RaySpan& ray, const GeometryGroup& group, HitRecord& hit) const override;
    void fillHit(float time, const GeometryGroup& group, HitRecord& hit) const override;
    Abstract::TransformedPrimitive* instantiate(const GeometryGroup& group, const SceneInstance& instance) const override;
};

} // namespace Nuvela
