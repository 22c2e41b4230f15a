// Irradiance-cache records made over small scenes: the irradiance and translation gradient of a
// plane under a spherical emitter against their analytic values, corner rejection, refinement.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "CacheTestSupport.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "components/gi/irradianceCache/IrradianceCache.h"
#include "core/Stats.h"
#include "gi/GiFixture.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela::Testing {
namespace {

// A scene of its own statistics (the harness's blocks are too short for the cache counters).
struct FactoryScene {
    GiScene s;
    Stats stats{1};
    std::uint64_t node = 100;

    explicit FactoryScene(std::uint32_t seed) : s(seed) { s.services.stats = &stats.counters(); }

    void addQuad(const Pos& a, const Pos& b, const Pos& c, const Pos& d, Abstract::Material* m) {
        auto* g = static_cast<GeometryGroup*>(s.scene.createGeometryGroup());
        addTriangle(*g, a, b, c, 0);
        addTriangle(*g, a, c, d, 0);
        g->createInstance(staticTransform(), node++, nullptr)->addMaterial(materialRecord(m));
    }
    // The prepared hit of a ray straight down onto the plane z = 0 at (x, y).
    ShadeContext pointOnPlane(float x, float y) {
        ShadeContext c = s.cameraRay(Pos(x, y, 0.3f, 1.0f), Dir(0, 0, -1), RAY_OTHER);
        c.pathSpread = 0.5f;
        EXPECT_TRUE(traceSurfaceHit(c, s.harness.core));
        return c;
    }
};

NativeMtl* emitter(float radiance) {
    NativeMtlData data;
    data.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
    data.emission.emission = ColorOrMap(Rgb(radiance, radiance, radiance));
    return static_cast<NativeMtl*>(data.createMaterial());
}

// A uniform sphere of radiance L and radius r seen from a plane point at distance D, elevation
// cos = h / D: mean incoming radiance over the cosine-weighted hemisphere L (r / D)^2 h / D; the
// record keeps the gradient of the irradiance, pi times that, along the plane -3 pi L r^2 h x / D^5.
TEST(IcRecordFactory, PlaneUnderSphereMatchesAnalyticIrradianceAndGradient) {
    const float r = 0.5f, h = 1.5f, x = 0.75f;
    FactoryScene f(31u);
    f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
    f.s.addSphere(r, Dir(0, 0, h), emitter(2.0f));
    f.s.settings.set(SettingId::PATHTRACING_SAMPLES, 16);
    f.s.prepare();
    ShadeContext probe = f.s.cameraRay(Pos(0, 0, 10, 1), Dir(0, 0, -1));
    const float L = radianceOf(f.s.trace(probe)).g;
    ASSERT_GT(L, 0.5f);

    IcParams params;
    params.hemisphereSubdiv = 24;
    params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
    params.minSpacingFactor = 0.01f; // u = 0.01: no scaling of the gradient by b / u
    params.maxSpacingFactor = 0.1f;  // R = 0.1: the gradient stays below its length limit
    IcRecordFactory factory(params);
    const float d2 = h * h + x * x, d = std::sqrt(d2);
    const float expectedE = L * r * r * h / (d2 * d);
    const float expectedGradient = -3.0f * PI * L * r * r * h * x / (d2 * d2 * d);

    double e = 0.0, gx = 0.0, gy = 0.0;
    const int records = 12;
    for (int i = 0; i < records; ++i) {
        ShadeContext c = f.pointOnPlane(x, 0.0f);
        IcRecord rec;
        ASSERT_TRUE(factory.createRecord(c, IcSide::FRONT, rec));
        EXPECT_NEAR(rec.position.x, x, 1e-4f);
        EXPECT_NEAR(rec.normal.z, 1.0f, 1e-5f);
        EXPECT_FLOAT_EQ(rec.radius, 0.1f);
        e += rec.irradiance.g;
        gx += rec.translationGradient.x;
        gy += rec.translationGradient.y;
    }
    e /= records;
    gx /= records;
    gy /= records;
    EXPECT_NEAR(e, expectedE, 0.05 * expectedE);
    // The stratified estimate sees the emitter's outline move with the distance of the nearer
    // hit at each stratum boundary, across strata that refinement has averaged; for this emitter
    // it runs about 12 % below the exact value.
    EXPECT_LT(gx, 0.0);
    EXPECT_NEAR(gx, expectedGradient, 0.2 * std::fabs(expectedGradient));
    EXPECT_NEAR(gy, 0.0, 0.15 * std::fabs(expectedGradient));

    // Straight under the emitter the gradient vanishes by symmetry.
    ShadeContext below = f.pointOnPlane(0.0f, 0.0f);
    IcRecord rec;
    ASSERT_TRUE(factory.createRecord(below, IcSide::FRONT, rec));
    EXPECT_LT(std::fabs(rec.translationGradient.x), 0.2f * std::fabs(expectedGradient));
}

// A record extrapolates its irradiance by its gradients: under the same spherical emitter, a
// record at x = 0.75 answers for a point moved to x = 0.85 (away from the emitter) and for a
// normal tilted by 0.1 rad towards it what the exact irradiance there is. The sphere lies wholly
// above the tilted plane, so its irradiance is proportional to the cosine towards its centre.
TEST(IcRecordFactory, RecordsExtrapolateTheIrradianceAlongTheirGradients) {
    const float r = 0.5f, h = 1.5f, x = 0.75f, dx = 0.1f, tilt = 0.1f;
    FactoryScene f(33u);
    f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
    f.s.addSphere(r, Dir(0, 0, h), emitter(2.0f));
    f.s.prepare();
    IcParams params;
    params.hemisphereSubdiv = 24;
    params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
    params.minSpacingFactor = 0.01f;
    params.maxSpacingFactor = 0.1f; // R = 0.1: the gradient stays below its length limit
    IcRecordFactory factory(params);
    auto irradianceAt = [&](float px) { return h / std::pow(h * h + px * px, 1.5f); };
    const Dir toCentre = Dir(-x, 0.0f, h).normalized().xyz0();
    const Dir tilted(-std::sin(tilt), 0.0f, std::cos(tilt), 0.0f);
    const double moved = irradianceAt(x + dx) / irradianceAt(x);
    const double turned = dot(tilted, toCentre) / toCentre.z;
    double gMoved = 0.0, gTurned = 0.0;
    const int records = 12;
    for (int i = 0; i < records; ++i) {
        ShadeContext c = f.pointOnPlane(x, 0.0f);
        IcRecord rec;
        ASSERT_TRUE(factory.createRecord(c, IcSide::FRONT, rec));
        ASSERT_FLOAT_EQ(rec.radius, 0.1f);
        IcWeight w;
        ASSERT_TRUE(icRecordWeight(rec, Pos(x + dx, 0.0f, 0.0f, 0.0f), Dir(0, 0, 1), params.smoothedWeightScale, params, w));
        gMoved += w.g / records;
        ASSERT_TRUE(icRecordWeight(rec, rec.position, tilted, params.smoothedWeightScale, params, w));
        gTurned += w.g / records;
    }
    EXPECT_NEAR(gMoved, moved, 0.015) << "exact " << moved;
    EXPECT_NEAR(gTurned, turned, 0.01) << "exact " << turned;
}

// A wall within half the minimum spacing, seen within 80 degrees of the normal, makes the point
// a corner: no record while corners are path traced (counted as rejected), a record otherwise.
TEST(IcRecordFactory, CornersAreRejectedOnlyWhenPathTraced) {
    FactoryScene f(5u);
    auto* white = new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f);
    f.s.addSquare(30.0f, 0.0f, white);
    // A wall in the plane x = 0.3, facing -x.
    f.addQuad(Pos(0.3f, -5, 0, 1), Pos(0.3f, -5, 5, 1), Pos(0.3f, 5, 5, 1), Pos(0.3f, 5, 0, 1),
              new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
    f.s.environment = 1.0f;
    f.s.prepare();
    IcParams params;
    params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
    struct Case {
        float x;
        bool pathtraced;
        bool made;
    };
    // Minimum spacing 1 / 0.6 world units (footprint 1): corner distance 0.83.
    for (const Case& c : {Case{0.0f, true, false}, Case{0.0f, false, true}, Case{-3.0f, true, true}}) {
        params.pathtracingCorners = c.pathtraced;
        IcRecordFactory factory(params);
        const std::uint64_t before = f.stats.counter(STATS_IC_REJECTED);
        ShadeContext point = f.pointOnPlane(c.x, 0.0f);
        IcRecord rec;
        EXPECT_EQ(factory.createRecord(point, IcSide::FRONT, rec), c.made) << c.x << " " << c.pathtraced;
        EXPECT_EQ(f.stats.counter(STATS_IC_REJECTED) - before, c.made ? 0u : 1u);
    }
}

// With corners not path traced, a render lookup without enough records makes one on the spot,
// at the first bounce or deeper (a diffuse point seen in a mirror), and enters it in the cache:
// the next lookup nearby interpolates it instead of making another. With corners path traced
// the lookup fails and leaves the point to path tracing.
TEST(IrradianceCache, RenderLookupAddsTheRecordItMakes) {
    FactoryScene f(12u);
    f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
    f.s.environment = 0.7f;
    f.s.prepare();
    for (bool pathtraced : {false, true}) {
        SCOPED_TRACE(pathtraced ? "corners path traced" : "corners cached");
        IcParams params;
        params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
        params.pathtracingCorners = pathtraced;
        params.minInterpSamples = 1;
        params.maxSpacingFactor = 1.0f;
        IrradianceCache<IcMultirefOctree> cache(params, f.s.harness.core.sceneBoxMin, f.s.harness.core.sceneBoxMax,
                                                &f.stats.counters());
        const std::uint64_t before = f.stats.counter(STATS_IC_RECORDS);
        // Every hemisphere ray escapes: a record's radius is its largest spacing, one footprint
        // (1 without a camera).
        ASSERT_EQ(f.pointOnPlane(0.0f, 0.0f).services->camera, nullptr);
        const float r = 1.0f;
        struct Step {
            float x; // in radii
            int depth;
            std::size_t records; // in the cache after the lookup (corners cached)
        };
        for (const Step& step : {Step{0.0f, 0, 1}, Step{0.5f, 0, 1}, Step{-3.0f, 1, 2}, Step{-3.5f, 2, 2}}) {
            ShadeContext point = f.pointOnPlane(step.x * r, 0.0f);
            point.depth = step.depth;
            WideRGB out;
            const bool ok = cache.lookup(out, point, IcSide::FRONT);
            EXPECT_EQ(ok, !pathtraced) << "at x " << step.x;
            EXPECT_EQ(cache.records().size(), pathtraced ? 0u : step.records) << "at x " << step.x;
            if (ok) {
                EXPECT_NEAR(out.g, 0.7f * point.bsdfHit.diffuse.g, 1e-3f) << "at x " << step.x;
            }
        }
        EXPECT_EQ(f.stats.counter(STATS_IC_RECORDS) - before, pathtraced ? 0u : 2u);
    }
}

// Strata are refined only where a neighbour differs, once each with four more samples: under a
// uniform sky none is; under an emitter only those along its outline are.
TEST(IcRecordFactory, RefinementStopsAtTheContrastThreshold) {
    IcParams params;
    {
        FactoryScene f(8u);
        f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
        f.s.environment = 0.7f;
        f.s.prepare();
        params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
        IcRecordFactory factory(params);
        ShadeContext point = f.pointOnPlane(0.0f, 0.0f);
        f.s.sampler.dimensions.clear();
        IcRecord rec;
        ASSERT_TRUE(factory.createRecord(point, IcSide::FRONT, rec));
        EXPECT_EQ(factory.refinedCells(), 0);
        // One stratified sample per cell and nothing more.
        EXPECT_EQ(static_cast<int>(f.s.sampler.dimensions.size()), factory.rows() * factory.columns());
        EXPECT_NEAR(rec.irradiance.g, 0.7f, 1e-4f);
        // Every ray escapes: the radius is the largest spacing.
        EXPECT_FLOAT_EQ(rec.radius, rec.maxSpacing);
    }
    FactoryScene f(9u);
    f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
    f.s.addSphere(0.8f, Dir(0, 0, 2.0f), emitter(3.0f));
    f.s.prepare();
    params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
    IcRecordFactory factory(params);
    ShadeContext point = f.pointOnPlane(0.0f, 0.0f);
    IcRecord rec;
    ASSERT_TRUE(factory.createRecord(point, IcSide::FRONT, rec));
    const int cells = factory.rows() * factory.columns();
    EXPECT_GT(factory.refinedCells(), 0);
    EXPECT_LT(factory.refinedCells(), cells / 2);
}

// A record costs one ray per cell and four per refined cell: the ray that finds a sample's hit
// is the one that shades it. Nothing here spends rays of its own on shading: the sky is
// constant and the emitter reflects nothing.
TEST(IcRecordFactory, EachCellRayIsTracedOnce) {
    struct Case {
        const char* name;
        int subdiv;
        bool emitter;
    };
    for (const Case& c : {Case{"sky, 7 rows", 7, false}, Case{"sky, 1 row", 1, false}, Case{"emitter, 7 rows", 7, true},
                          Case{"emitter, 12 rows", 12, true}}) {
        SCOPED_TRACE(c.name);
        FactoryScene f(21u);
        f.s.addSquare(30.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
        if (c.emitter) f.s.addSphere(0.8f, Dir(0, 0, 2.0f), emitter(3.0f));
        else f.s.environment = 0.7f;
        f.s.prepare();
        IcParams params;
        params.hemisphereSubdiv = c.subdiv;
        params.sceneDiagonal = f.s.harness.core.sceneDiagonal;
        IcRecordFactory factory(params);
        ShadeContext point = f.pointOnPlane(0.0f, 0.0f);
        const std::uint64_t before = f.s.rays();
        IcRecord rec;
        ASSERT_TRUE(factory.createRecord(point, IcSide::FRONT, rec));
        const int cells = factory.rows() * factory.columns();
        EXPECT_EQ(c.emitter, factory.refinedCells() > 0);
        EXPECT_EQ(f.s.rays() - before, static_cast<std::uint64_t>(cells + 4 * factory.refinedCells()));
        EXPECT_GT(rec.irradiance.g, 0.0f);
    }
}

// The tables of the stratification: rows split the hemisphere into bands of equal projected
// solid angle; one row gives three columns.
TEST(IcRecordFactory, StratificationTables) {
    IcParams params;
    params.hemisphereSubdiv = 1;
    IcRecordFactory one(params);
    EXPECT_EQ(one.rows(), 1);
    EXPECT_EQ(one.columns(), 3);
    params.hemisphereSubdiv = 7;
    IcRecordFactory seven(params);
    EXPECT_EQ(seven.columns(), 21);
    for (int i = 0; i < 7; ++i) {
        const float cosC = std::cos(seven.row(i).thetaC);
        EXPECT_NEAR(cosC * cosC, 1.0f - (static_cast<float>(i) + 0.5f) / 7.0f, 1e-5f);
    }
}

} // namespace
} // namespace Nuvela::Testing
