#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "cameras/CameraTestSupport.h"
#include "lights/TriangleTestSupport.h"
#include "colors/ColorSpaces.h"
#include "scene/IShadeContext.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/SphereSamplers.h"
#include "scene/lights/TexturedTriangleEmission.h"
#include "scene/materials/maps/Map.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Bright where the unit-square coordinate u (recovered from the corner weights) is below 0.5.
class HalfMap : public Abstract::Map {
public:
    Rgb bright, dim;
    HalfMap(const Rgb& b, const Rgb& d) : bright(b), dim(d) {}
    Rgb evalColor(const IShadeContext& ctx, EvalCache*, float& alpha) const override {
        const Pos w = ctx.getBarycentrics();
        const float s = 1.0f - w.z;
        alpha = 1.0f;
        return s > 0.0f && w.y / s < 0.5f ? bright : dim;
    }
    float evalMono(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return 1.0f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
};

const Pos CORNERS[3] = {Pos(0.0f, 0.0f, 1.0f), Pos(0.0f, 2.0f, 1.0f), Pos(3.0f, 0.0f, 1.0f)}; // faces -z

using TexLight = PrimitiveLight<TriangleTexSampler, CosineDirSampler>;

TexLight texLight(const Abstract::Map* map, const WideRGB& colour = WideRGB::BLACK) {
    TexturedEmitter e;
    e.map = map;
    e.colour = colour;
    return TexLight(TriangleTexSampler(stillTriangle(CORNERS), e, TexturedRaster()), CosineDirSampler(),
                    AnimatedValue<Pos>(), false);
}

} // namespace

TEST(EmissionTextured, GridSize) {
    EXPECT_EQ(TriangleTexSampler::gridSize(0.3f, 1.0f, INFINITY), 2);
    EXPECT_EQ(TriangleTexSampler::gridSize(0.3f, 1000.0f, 0.001f), 100);
    EXPECT_EQ(TriangleTexSampler::gridSize(0.5f, 5.0f, 1.0f), 3); // r L / f = 2.5
    EXPECT_EQ(TriangleTexSampler::gridSize(0.3f, 1.0f, 1.0f), 2);
}

// Samples fall on the bright half ten times as often, and their density is evalHit's.
TEST(EmissionTextured, SamplesFollowTheTexture) {
    const HalfMap map(Rgb(10.0f, 10.0f, 10.0f), Rgb(1.0f, 1.0f, 1.0f));
    TexLight light = texLight(&map);
    const WideRGB brightWide = toWideRGB(Rgb(10.0f, 10.0f, 10.0f));
    const WideRGB dimWide = toWideRGB(Rgb(1.0f, 1.0f, 1.0f));
    const float brightY = (brightWide.r + brightWide.g + brightWide.b) / 3.0f;
    const float dimY = (dimWide.r + dimWide.g + dimWide.b) / 3.0f;
    const TriangleAt tri = triangleAt(stillTriangle(CORNERS), 0.5f);
    EXPECT_NEAR(light.getPower(), 0.5f * (brightY + dimY) * tri.area, 1e-3f);

    const Pos q(1.0f, 0.5f, 0.2f);
    constexpr int B = 8;
    std::vector<double> observed(B * B, 0.0), expected(B * B, 0.0);
    std::mt19937 rng(41);
    BatchStore store;
    const int batches = 800;
    for (int k = 0; k < batches; ++k) {
        store.sample(light, rng, 0.5f, q);
        for (int i = 0; i < 64; ++i) {
            float u, v;
            ASSERT_TRUE(unitSquareOf(tri, store.points[i], u, v));
            WideRGB eval;
            light.evalHit(eval, 0.5f, store.points[i], &q);
            ASSERT_NEAR(eval.a, store.values[i].a, 1e-3f * eval.a);
            ASSERT_NEAR(eval.r, store.values[i].r, 1e-4f * eval.r);
            observed[squareBinOf(u, v, B)] += 1.0;
        }
    }
    const double n = 64.0 * batches;
    for (int a = 0; a < B; ++a)
        for (int b = 0; b < B; ++b) expected[a * B + b] = n / (B * B) * 2.0 * (a < B / 2 ? brightY : dimY) / (brightY + dimY);
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;

    // Emission agrees with its evaluation at the emitted point.
    EmissionSample e;
    light.emit(0.5f, Vector2(0.2f, 0.7f), Vector2(0.4f, 0.4f), e);
    WideRGB out;
    float pd, pe;
    light.evalEmission(out, 0.5f, Ray{e.position, e.direction}, pd, pe);
    EXPECT_NEAR(pd, e.pdfDirect, 1e-4f * pd);
    EXPECT_NEAR(pe, e.pdfEmit, 1e-5f);
    EXPECT_NEAR(e.pdfDirect, brightY / (tri.area * 0.5f * (brightY + dimY)), 1e-3f);
}

TEST(EmissionTextured, ConstantTextureIsUniformAndBlackTextureEmitsNothing) {
    const HalfMap flat(Rgb(2.0f, 2.0f, 2.0f), Rgb(2.0f, 2.0f, 2.0f));
    TexLight light = texLight(&flat);
    ASSERT_EQ(light.shape.rects.rects.size(), 1);
    UniformAreaSampler<TransformedTriangle> uniform(stillTriangle(CORNERS), WideRGB::WHITE);
    const Vector2 random[1] = {Vector2(0.3f, 0.6f)};
    Pos p1, p2;
    WideRGB v1, v2;
    Dir n1, n2;
    const Pos q(0.5f, 0.5f, -1.0f);
    light.shape.sample(0.5f, q, random, 1, &p1, &v1, &n1);
    uniform.sample(0.5f, q, random, 1, &p2, &v2, &n2);
    EXPECT_NEAR(distance(p1, p2), 0.0f, 1e-5f);
    EXPECT_NEAR(v1.a, v2.a, 1e-4f * v2.a);

    // A viewer behind: black, density 0.
    WideRGB eval;
    const Pos behind(0.5f, 0.5f, 3.0f);
    light.evalHit(eval, 0.5f, p1, &behind);
    EXPECT_TRUE(eval.isBlack());
    EXPECT_EQ(eval.a, 0.0f);

    const HalfMap black(Rgb(0.0f, 0.0f, 0.0f), Rgb(0.0f, 0.0f, 0.0f));
    TexLight dark = texLight(&black);
    EXPECT_EQ(dark.shape.integral, 0.0f);
    BatchStore store;
    std::mt19937 rng(1);
    store.fill(rng, 8);
    LightSampleBatch batch = store.batch(0.5f, q, Dir::UNIT_Z);
    dark.sampleBatch(batch, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(store.points[i], Pos::ZERO);
        EXPECT_TRUE(store.values[i].isBlack());
        EXPECT_EQ(store.values[i].a, 0.0f);
    }
    EXPECT_EQ(dark.getPower(), 0.0f);
}

// An emission map on a sphere must not reach the triangle-only sampler.
TEST(EmissionTextured, OnlyTrianglesTakeTexturedEmission) {
    TransformedSphere sphere;
    sphere.centre.value = Pos::ZERO;
    sphere.radius.value = 1.0f;
    EXPECT_FALSE(TriangleTexSampler::canSample(sphere));
    EXPECT_TRUE(TriangleTexSampler::canSample(stillTriangle(CORNERS)));
    EXPECT_TRUE(TriangleTexSampler::canSample(movingTriangle(CORNERS)));
}

namespace {

// Records what each evaluation sees: the point with the camera distance in its fourth lane, and
// the ray that reaches it.
class RecordingMap : public Abstract::Map {
public:
    struct Seen {
        Pos position;
        Ray ray;
    };
    mutable std::vector<Seen> seen;

    Rgb evalColor(const IShadeContext& ctx, EvalCache*, float& alpha) const override {
        seen.push_back({ctx.getPosition(), ctx.getRay()});
        alpha = 1.0f;
        return Rgb::WHITE;
    }
    float evalMono(const IShadeContext&, EvalCache*, float& alpha) const override {
        alpha = 1.0f;
        return 1.0f;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
};

// Facing the cameras of the camera tests (at the origin, looking along +y) at distance `depth`;
// the view axis meets it inside. Longest edge sqrt(12^2 + 6^2) = 13.416.
TransformedTriangle facingTriangle(float depth) {
    const Pos corners[3] = {Pos(-6.0f, depth, -2.0f), Pos(6.0f, depth, -2.0f), Pos(-6.0f, depth, 4.0f)};
    return stillTriangle(corners);
}

} // namespace

// The grid follows the camera: n = int(r x longest edge / pixel footprint + 0.5) within 2 to 100
// (one map evaluation per texel), 2 x 2 for a triangle the camera does not see. The level camera's
// pixel covers depth / 100 units, the orthographic camera's 0.05 units at every depth.
TEST(EmissionTextured, TheGridFollowsThePixelFootprint) {
    const CameraPtr perspective = makeCamera(levelCamera());
    const CameraPtr orthographic = makeCamera(orthoCamera());
    struct Case {
        const char* name;
        const Abstract::Camera* camera;
        float depth, resolution;
        int n;
    } cases[] = {
        {"perspective at 50", perspective.get(), 50.0f, 0.3f, 8},   // 0.3 x 13.416 / 0.5 = 8.05
        {"perspective at 20", perspective.get(), 20.0f, 0.3f, 20},  // 20.12
        {"perspective at 1", perspective.get(), 1.0f, 0.3f, 100},   // 402, capped
        {"perspective, far", perspective.get(), 5000.0f, 0.3f, 2},  // 0.08, raised
        {"behind the camera", perspective.get(), -50.0f, 0.3f, 2},
        {"orthographic", orthographic.get(), 50.0f, 0.2f, 54},      // 0.2 x 13.416 / 0.05 = 53.7
        {"orthographic, far", orthographic.get(), 900.0f, 0.2f, 54},
    };
    for (const Case& c : cases) {
        RecordingMap map;
        TexturedEmitter e;
        e.map = &map;
        TexturedRaster raster;
        raster.camera = c.camera;
        raster.resolution = c.resolution;
        TriangleTexSampler sampler(facingTriangle(c.depth), e, raster);
        EXPECT_EQ(map.seen.size(), std::size_t(c.n) * std::size_t(c.n)) << c.name;
    }
}

// Every texel's context carries the distance from the camera ray of film position (0, 0) and lens
// sample (0, 0) to the centroid, and the camera-side ray end of its point (lens sample (0, 0)).
TEST(EmissionTextured, TexelsSeeTheCameraDistanceAndTheCameraRay) {
    const CameraPtr perspective = makeCamera(levelCamera());
    const CameraPtr orthographic = makeCamera(orthoCamera());
    CameraParams wide = lensCamera(0);
    wide.fStop = 0.5f;
    const CameraPtr lens = makeCamera(wide);
    const TransformedTriangle triangle = facingTriangle(50.0f);
    const Pos centroid = triangle.frame.corner0 + (triangle.frame.edge1 + triangle.frame.edge2) * (1.0f / 3.0f);

    {
        // Pinhole: the rays start at the camera and run through the point.
        RecordingMap map;
        TexturedEmitter e;
        e.map = &map;
        TexturedRaster raster;
        raster.camera = perspective.get();
        TriangleTexSampler sampler(triangle, e, raster);
        ASSERT_FALSE(map.seen.empty());
        for (const RecordingMap::Seen& s : map.seen) {
            EXPECT_NEAR(s.position.w, distance(Pos(0.0f, 0.0f, 0.0f), centroid), 1e-3f);
            EXPECT_NEAR(distance(s.ray.origin, Pos(0.0f, 0.0f, 0.0f)), 0.0f, 1e-4f);
            const Dir toPoint = normalize(Pos(s.position.x, s.position.y, s.position.z) - s.ray.origin);
            EXPECT_NEAR(dot(normalize(s.ray.direction.xyz0()), toPoint), 1.0f, 1e-5f);
        }
    }
    {
        // Orthographic: film position (0, 0) is a corner of the film; each point's ray end lies
        // straight behind it on the camera plane, the ray along the view axis.
        RecordingMap map;
        TexturedEmitter e;
        e.map = &map;
        TexturedRaster raster;
        raster.camera = orthographic.get();
        raster.resolution = 0.01f;
        TriangleTexSampler sampler(triangle, e, raster);
        const Pos corner = shoot(*orthographic, Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f)).ray.origin;
        ASSERT_GT(std::fabs(corner.x), 1.0f);
        ASSERT_FALSE(map.seen.empty());
        for (const RecordingMap::Seen& s : map.seen) {
            EXPECT_NEAR(s.position.w, distance(corner, centroid), 1e-3f);
            EXPECT_NEAR(s.ray.origin.x, s.position.x, 1e-4f);
            EXPECT_NEAR(s.ray.origin.y, 0.0f, 1e-4f);
            EXPECT_NEAR(s.ray.origin.z, s.position.z, 1e-4f);
            EXPECT_NEAR(dot(normalize(s.ray.direction.xyz0()), Dir(0.0f, 1.0f, 0.0f)), 1.0f, 1e-6f);
        }
    }
    {
        // A wide lens: the distance is measured from the lens point of sample (0, 0), not the
        // lens centre.
        RecordingMap map;
        TexturedEmitter e;
        e.map = &map;
        TexturedRaster raster;
        raster.camera = lens.get();
        TriangleTexSampler sampler(triangle, e, raster);
        const Pos lensCorner = shoot(*lens, Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f)).ray.origin;
        const Pos lensCentre = shoot(*lens, Vector2(0.0f, 0.0f), Vector2(0.5f, 0.5f)).ray.origin;
        ASSERT_GT(std::fabs(distance(lensCorner, centroid) - distance(lensCentre, centroid)), 0.05f);
        ASSERT_FALSE(map.seen.empty());
        EXPECT_NEAR(map.seen.front().position.w, distance(lensCorner, centroid), 1e-3f);
    }
}
