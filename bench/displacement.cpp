// Tessellation and displacement of one source triangle into many: triangles produced per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>

#include "math/Constants.h"
#include "scene/CameraParams.h"
#include "scene/Displacement.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/cameras/CameraFactory.h"
#include "scene/materials/maps/Map.h"

using namespace Nuvela;

namespace {

// A rippled height read from the shading point's position.
class WaveMap : public Abstract::Map {
public:
    Rgb evalColor(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return Rgb::WHITE;
    }
    // Sine times cosine stays within -1 to 1, so the height stays within 0.25 to 0.75; at x = 0 it
    // is exactly 0.5. It depends on position alone, so repeated runs displace the triangle alike.
    float evalMono(const IShadeContext& ctx, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        Pos p = ctx.getPosition();
        return 0.5f + 0.25f * std::sin(p.x) * std::cos(p.y);
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
};

// The triangle lies in the plane y = 50 with its normals along -y, facing the camera of
// benchCamera at the origin.
DisplacedTriangleData sourceTriangle(std::shared_ptr<Abstract::Map> map, bool motion) {
    DisplacedTriangleData r;
    const Pos corners[3] = {Pos(-10, 50, -10, 1), Pos(10, 50, -10, 1), Pos(0, 50, 10, 1)};
    for (int i = 0; i < 3; ++i) {
        r.corners[i].value = corners[i];
        if (motion) {
            // The second key is the same corner moved 0.5 along x, so the whole triangle slides
            // without changing shape.
            Pos keys[2] = {corners[i], corners[i] + Dir(0.5f, 0.0f, 0.0f)};
            r.corners[i].setKeys(keys, 2);
        }
        r.cornerNormals[i].value = Dir(0, -1, 0);
    }
    r.cornerMapCoords.push(PosTriple{{Pos(0, 0, 0), Pos(1, 0, 0), Pos(0.5f, 1, 0)}});
    r.displacementMap = std::move(map);
    r.displacementMinimum = 0.0f;
    r.displacementMaximum = 0.5f;
    r.materialSlot = 0;
    return r;
}

// Camera at the origin looking along +y, 90 degrees over 400 pixels.
Abstract::Camera* benchCamera() {
    CameraParams d;
    d.origin.value = Pos(0, 0, 0, 1);
    d.target.value = Pos(0, 1, 0, 1);
    d.xVect.value = Dir(1, 0, 0);
    d.yVect.value = Dir(0, 0, 1);
    // At distance 50 a 90 degree view spans 100 units, so 400 pixels give 4 pixels per unit near
    // the centre. A limit of 2 pixels is then about 0.5 world units there.
    d.fov.value = HALF_PI;
    return createCamera(Pixel(400, 400), ImageRegion{0, 0, 400, 400}, d, true, nullptr);
}

// range(0): edge limit in hundredths (world units or pixels); range(1): 1 for screen size;
// range(2): 1 for two motion keys.
void BM_Displace(benchmark::State& state) {
    float limit = static_cast<float>(state.range(0)) / 100.0f;
    bool screen = state.range(1) != 0;
    bool motion = state.range(2) != 0;
    DisplacementSettings settings;
    settings.useProjectionSize = screen;
    // Both limits take the same number, and useProjectionSize decides whether it is read as pixels
    // or world units; an argument of 25 becomes 0.25.
    settings.maxProjectSize = limit;
    settings.maxWorldSize = limit;
    settings.maxSubdiv = 9999;
    // The displacer owns the camera; with world-size limits it gets a null one.
    Displacer displacer(settings, std::unique_ptr<Abstract::Camera>(screen ? benchCamera() : nullptr), Pos(0, 0, 0, 1));
    DisplacedTriangleData record = sourceTriangle(std::make_shared<WaveMap>(), motion);
    Scene scene;
    GeometryGroup group(&scene, 0);
    const AffineTm transform = AffineTm::IDENTITY;
    std::int64_t triangles = 0;
    for (auto _ : state) {
        displacer.tessellate(record, &transform, 1, group);
        // The count is read before the group is emptied. The group is reused, so without the
        // clearing below later iterations would count earlier triangles again and the arrays would
        // keep growing.
        triangles += group.getPrimitiveCount();
        group.clearPrimitives();
        group.vertices.resize(0);
        group.normals.resize(0);
        group.mapIndices.resize(0);
        group.mapCoords.resize(0);
    }
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(state.iterations());
}

} // namespace

// The first three cases shorten the world-space limit from 1 to 0.25 to 0.1: the 20-unit edge then
// needs at least 20, 80 and 200 pieces. The next two use limits of 2 and 0.5 pixels. The last
// repeats the 0.25 case with two motion keys, so comparing it with the second shows the cost of
// motion.
BENCHMARK(BM_Displace)
    ->Args({100, 0, 0})
    ->Args({25, 0, 0})
    ->Args({10, 0, 0})
    ->Args({200, 1, 0})
    ->Args({50, 1, 0})
    ->Args({25, 0, 1})
    ->Unit(benchmark::kMicrosecond);
