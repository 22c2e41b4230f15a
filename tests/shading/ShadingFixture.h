#pragma once
// A small scene for the shading-point tests: a textured triangle placed by a translated
// instance, a unit sphere, a camera and a sampler that record what they are asked.
#include <vector>

#include "components/ColorMappingTransform.h"
#include "sampling/PixelSampler.h"
#include "scene/CameraParams.h"
#include "scene/ShadeContext.h"
#include "scene/accel/GroupQuery.h"
#include "scene/cameras/Camera.h"
#include "support/SceneDoubles.h"

namespace Nuvela::Testing {

// Answers a fixed pair or a running sequence, and records every request.
class RecordingSampler : public Abstract::PixelSampler {
public:
    std::vector<int> dimensions;
    std::vector<int> counts;
    std::uint32_t state = 12345u;
    bool fixed = false;
    Vector2 fixedValue{0.5f, 0.5f};

    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
    }
    void get1D(int dimension, int count, float* out) override {
        dimensions.push_back(dimension);
        counts.push_back(count);
        for (int i = 0; i < count; ++i) out[i] = fixed ? fixedValue.x : next();
    }
    void get2D(int dimension, int count, Vector2* out) override {
        dimensions.push_back(dimension);
        counts.push_back(count);
        for (int i = 0; i < count; ++i) out[i] = fixed ? fixedValue : Vector2(next(), next());
    }
    void nextSample() override {}
};

// Film position = 10 x (x, y) of the point; pixel size 0.25 x the scale argument, recording
// the arguments of the last call.
class CameraDouble : public Abstract::Camera {
public:
    mutable float lastTime = -1.0f;
    mutable Vector2 lastLens{-1.0f, -1.0f};
    mutable bool lastHadNormal = false;
    mutable float lastScale = 0.0f;

    CameraDouble() : Camera(Pixel(64, 64), ImageRegion{0, 0, 64, 64}, CameraParams()) {}
    void generateRays(const float*, const Vector2*, const Vector2*, int, WideRGB*, RaySpan*) const override {}
    Vector2 projectToFilm(float time, const Pos& point, Vector2 lens) const override {
        lastTime = time;
        lastLens = lens;
        return Vector2(point.x * 10.0f, point.y * 10.0f);
    }
    WideRGB evalImportance(float, const Pos&, Vector2, CameraEndPoint&, Vector2&) const override { return WideRGB::BLACK; }
    bool isPerspective() const override { return false; }
    float getPixelWorldSize(float time, const Pos&, const Dir* normal, float scale) const override {
        lastTime = time;
        lastHadNormal = normal != nullptr;
        lastScale = scale;
        return 0.25f * scale;
    }
    float getTrianglePixelWorldSize(float, const Pos&, const Dir&, const Dir&) const override { return 0.25f; }
    float getSegmentPixelWorldSize(float, const Pos&, const Pos&, const Dir&) const override { return 0.25f; }
};

// Adds a triangle with mapping starts and per-corner normals along its geometric normal.
inline Abstract::Primitive* addMappedTriangle(GeometryGroup& g, const Pos& a, const Pos& b, const Pos& c,
                                              IndexTriple mapStarts, int slot, int faceId = -1,
                                              std::initializer_list<std::uint8_t> edges = {1, 1, 1}) {
    TriangleData t = flatTriangle(g, a, b, c, slot);
    t.mapStarts = mapStarts;
    t.faceId = faceId;
    int k = 0;
    for (std::uint8_t e : edges) t.edgeVisible[k++] = e;
    return g.addPrimitive(t);
}

// A closest-hit cast through the harness, completed as the caller of a query does: material
// of the ray kind, world surface, back face, normal limits. False for a miss (primitive null).
inline bool castClosest(const GeometryHarness& h, ShadeContext& c) {
    c.hit.primitive = nullptr;
    if (!h.closest(c)) return false;
    const SceneInstance& instance = *c.hit.instance;
    completeHitSurface(c, instance, *c.hit.group, *c.hit.primitive,
                       instance.getMaterial(c.hit.primitive->materialSlot, c.rayType));
    return true;
}

class InstanceInfoDouble : public Abstract::InstanceData {};

// The triangle (0,0,0) (2,0,0) (0,2,0) shifted by (10, 0, 0), node 7, face id 77, with two
// mapping channels per corner: channel 0 = (x/2, y/2, 0), channel 1 = (0.5, 0.5, 0.5) + corner.
// The unit sphere around (0, 10, 0), node 8. Materials: TestMaterial (white, casts shadows).
class ShadingScene {
public:
    Scene scene;
    GeometryHarness harness{scene};
    CameraDouble camera;
    ColorMappingTransform colorMapping = ColorMappingTransform::identity();
    ShadeServices services;
    RecordingSampler sampler;
    // Owned by the instance.
    InstanceInfoDouble* triangleInfo = new InstanceInfoDouble;
    GeometryGroup* triangles = nullptr;
    GeometryGroup* spheres = nullptr;
    SceneInstance* triangleInstance = nullptr;
    TestMaterial* material = nullptr;

    ShadingScene() {
        material = new TestMaterial(Rgb::WHITE, true);
        triangles = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        Stack<Pos>& coords = triangles->mapCoords;
        coords.push(Pos(0, 0, 0, 0));       // 0: corner 0 channel 0
        coords.push(Pos(0.5f, 0.5f, 0.5f, 0)); // 1: corner 0 channel 1
        coords.push(Pos(1, 0, 0, 0));       // 2: corner 1 channel 0
        coords.push(Pos(1.5f, 0.5f, 0.5f, 0)); // 3: corner 1 channel 1
        coords.push(Pos(0, 1, 0, 0));       // 4: corner 2 channel 0
        coords.push(Pos(0.5f, 1.5f, 0.5f, 0)); // 5: corner 2 channel 1
        for (int i = 0; i < 6; ++i) triangles->mapIndices.push(i);
        addMappedTriangle(*triangles, Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1), {{0, 2, 4}}, 0, 77);
        triangleInstance = static_cast<SceneInstance*>(
            triangles->createInstance(staticTransform(AffineTm::translation(Dir(10, 0, 0))), 7, triangleInfo));
        triangleInstance->addMaterial(materialRecord(material));

        spheres = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        SphereData s;
        s.materialSlot = 0;
        s.faceId = 5;
        spheres->addPrimitive(s);
        spheres->createInstance(staticTransform(AffineTm::translation(Dir(0, 10, 0))), 8, nullptr)
            ->addMaterial(materialRecord(material));

        services.scene = &scene;
        services.geometry = &harness.core;
        services.camera = &camera;
        services.colorMapping = &colorMapping;
        services.stats = &harness.stats;
    }

    void build() { harness.build(); }

    // A camera-path context whose ray from origin along direction has been cast.
    ShadeContext cast(const Pos& origin, const Dir& direction, RayType type = RAY_DIRECT, float time = 0.0f) {
        ShadeContext c;
        c.startPath(&services, &sampler, time, 0, type);
        c.setRay(origin, direction, 0.0f, std::numeric_limits<float>::infinity());
        castClosest(harness, c);
        return c;
    }
    // The hit at (10.5, 0.5, 0) from above: weights 0.5, 0.25, 0.25.
    ShadeContext triangleHit(RayType type = RAY_DIRECT) { return cast(Pos(10.5f, 0.5f, 5, 1), Dir(0, 0, -1), type); }
    // The top of the sphere, (0, 10, 1).
    ShadeContext sphereHit(RayType type = RAY_DIRECT) { return cast(Pos(0, 10, 5, 1), Dir(0, 0, -1), type); }
};

} // namespace Nuvela::Testing
