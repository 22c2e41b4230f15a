#pragma once
// Doubles for the displacement tests: a camera with a fixed pixel size, maps computed from the
// shading point, and builders of displaced-triangle records.
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "scene/CameraParams.h"
#include "scene/Displacement.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/cameras/Camera.h"
#include "scene/primitives/Triangle.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

// Every pixel covers pixelSize world units; film positions are the point's x and y. Records the
// last footprint query.
class FixedPixelCamera : public Abstract::Camera {
public:
    float pixelSize;
    mutable float lastTime = -1.0f;
    mutable float lastScale = -1.0f;
    mutable Dir lastNormal{Dir::ZERO};
    mutable Vector2 lastLens{-1.0f, -1.0f};

    explicit FixedPixelCamera(float pixelSize_)
        : Abstract::Camera(Pixel(100, 100), ImageRegion{0, 0, 100, 100}, CameraParams()), pixelSize(pixelSize_) {}

    void generateRays(const float*, const Vector2*, const Vector2*, int, WideRGB*, RaySpan*) const override {}
    Vector2 projectToFilm(float time, const Pos& point, Vector2 lens) const override {
        lastTime = time;
        lastLens = lens;
        return {point.x, point.y};
    }
    WideRGB evalImportance(float, const Pos&, Vector2, CameraEndPoint&, Vector2&) const override { return WideRGB::BLACK; }
    bool isPerspective() const override { return true; }
    float getPixelWorldSize(float time, const Pos&, const Dir* normal, float scale) const override {
        lastTime = time;
        lastScale = scale;
        lastNormal = normal ? *normal : Dir::ZERO;
        return pixelSize * scale;
    }
    float getTrianglePixelWorldSize(float, const Pos&, const Dir&, const Dir&) const override { return pixelSize; }
    float getSegmentPixelWorldSize(float time, const Pos&, const Pos&, const Dir&) const override {
        lastTime = time;
        return pixelSize;
    }
};

// A map whose value is a function of the shading point; records its deletion.
class FunctionMap : public CountedMap {
public:
    std::function<float(const IShadeContext&)> function;

    FunctionMap(DeletionLog* log_, std::function<float(const IShadeContext&)> f) : CountedMap(log_), function(std::move(f)) {}
    float evalMono(const IShadeContext& context, EvalCache*, float& a) const override {
        a = 1.0f;
        return function(context);
    }
};

// A record over three corners with one normal at every corner.
inline DisplacedTriangleData makeRecord(const Pos& a, const Pos& b, const Pos& c, const Dir& normal, std::shared_ptr<Abstract::Map> map,
                                        float minimum = 0.0f, float maximum = 0.0f) {
    DisplacedTriangleData r;
    r.corners[0].value = a;
    r.corners[1].value = b;
    r.corners[2].value = c;
    for (auto& n : r.cornerNormals) n.value = normal;
    r.displacementMap = std::move(map);
    r.displacementMinimum = minimum;
    r.displacementMaximum = maximum;
    r.materialSlot = 0;
    r.faceId = 7;
    return r;
}

// The right triangle (0,0,0), (10,0,0), (0,10,0) facing +z.
inline DisplacedTriangleData rightTriangle(std::shared_ptr<Abstract::Map> map, float minimum = 0.0f, float maximum = 0.0f) {
    return makeRecord(Pos(0, 0, 0, 1), Pos(10, 0, 0, 1), Pos(0, 10, 0, 1), Dir::UNIT_Z, std::move(map), minimum, maximum);
}

inline DisplacementSettings worldSettings(float maxWorldSize, int maxSubdiv = 100) {
    DisplacementSettings s;
    s.useProjectionSize = false;
    s.maxWorldSize = maxWorldSize;
    s.maxSubdiv = maxSubdiv;
    return s;
}

inline DisplacementSettings projectionSettings(float maxProjectSize, int maxSubdiv = 100) {
    DisplacementSettings s;
    s.useProjectionSize = true;
    s.maxProjectSize = maxProjectSize;
    s.maxSubdiv = maxSubdiv;
    return s;
}

// Corner indices (into the group's vertices, first motion key) of a produced triangle.
inline IndexTriple cornersOf(const Abstract::Primitive* p) {
    if (auto* t = dynamic_cast<const Triangle*>(p)) return t->vertexIndices;
    auto* a = dynamic_cast<const AnimatedTriangle*>(p);
    return a->vertexIndices.hasKeys() ? a->vertexIndices.keys[0] : a->vertexIndices.value;
}

inline bool edgeVisible(const Abstract::Primitive* p, int k) {
    if (auto* t = dynamic_cast<const Triangle*>(p)) return t->isEdgeVisible(k);
    return dynamic_cast<const AnimatedTriangle*>(p)->isEdgeVisible(k);
}

} // namespace Nuvela::Testing
