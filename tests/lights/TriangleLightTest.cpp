/*
 * Tests triangle lights, still or moving, with uniform area sampling and with sampling reprojected
 * towards the receiver. makeLight builds the combination a test asks for from the same three
 * corners, while triangleAt gives the geometry at a time as the independent yardstick. Samples
 * drawn into a BatchStore are compared with evalHit, with Lambert's formula or with known corners,
 * and emitted rays are fed back through evalEmission. The light shines from one side; behind it
 * the radiance is black but the density stays positive. Moving triangles must be evaluated at the
 * same time they were sampled.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "lights/TriangleTestSupport.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/ReprojectedTriangle.h"
#include "scene/lights/TriangleSamplers.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Pairs a sampling method with still or keyed geometry; each value selects a different template
// instantiation in makeLight.
enum class Kind { UniformStill, UniformMoving, ReprojectStill, ReprojectMoving };

// Reads three corners from c, which is a plain pointer despite the array notation. The null return
// after the switch is reached just for a value outside the enumeration.
std::unique_ptr<Abstract::Light> makeLight(Kind kind, const Pos c[3], const WideRGB& colour) {
    const AnimatedValue<Pos> noOrigin;
    switch (kind) {
    case Kind::UniformStill:
        return std::make_unique<PrimitiveLight<UniformAreaSampler<TransformedTriangle>, CosineDirSampler>>(
            UniformAreaSampler<TransformedTriangle>(stillTriangle(c), colour), CosineDirSampler(), noOrigin, false);
    case Kind::ReprojectStill:
        return std::make_unique<PrimitiveLight<ReprojectTriangleSampler<TransformedTriangle>, CosineDirSampler>>(
            ReprojectTriangleSampler<TransformedTriangle>(stillTriangle(c), colour), CosineDirSampler(), noOrigin, false);
    case Kind::UniformMoving:
        return std::make_unique<PrimitiveLight<UniformAreaSampler<TransformedAnimatedTriangle>, CosineDirSampler>>(
            UniformAreaSampler<TransformedAnimatedTriangle>(movingTriangle(c), colour), CosineDirSampler(), noOrigin, false);
    case Kind::ReprojectMoving:
        return std::make_unique<PrimitiveLight<ReprojectTriangleSampler<TransformedAnimatedTriangle>, CosineDirSampler>>(
            ReprojectTriangleSampler<TransformedAnimatedTriangle>(movingTriangle(c), colour), CosineDirSampler(), noOrigin, false);
    }
    return nullptr;
}

bool isMoving(Kind k) { return k == Kind::UniformMoving || k == Kind::ReprojectMoving; }

// The corner order sets the emitting side: the cross product of the edges from the first corner is
// (0.63, -0.86, -4.39), so the front faces -z. Half its length gives an area of about 2.26.
const Pos CORNERS[3] = {Pos(-1.0f, -0.5f, 2.0f), Pos(0.2f, 1.4f, 1.8f), Pos(1.5f, -0.2f, 2.3f)};

// One light kind with a receiver and a shutter time for checkDensity.
struct DensityCase {
    const char* name;
    Kind kind;
    Pos receiver;
    float time;
};

// Samples binned over the triangle's unit-square parametrisation (equal-area bins) against
// expected counts integrated from evalHit's density converted to area measure.
void checkDensity(const DensityCase& c) {
    SCOPED_TRACE(c.name);
    auto light = makeLight(c.kind, CORNERS, WideRGB(1.0f, 1.0f, 1.0f, 0.0f));
    const TransformedAnimatedTriangle moving = movingTriangle(CORNERS);
    // The geometry must be taken at the time used for sampling, or points of a moving triangle
    // would be judged off its surface.
    const TriangleAt tri = isMoving(c.kind) ? triangleAt(moving, c.time) : triangleAt(stillTriangle(CORNERS), c.time);
    const Pos q = c.receiver;

    constexpr int B = 12;
    std::vector<double> observed(B * B, 0.0), expected(B * B, 0.0);
    std::mt19937 rng(777);
    BatchStore store;
    const int batches = 1500;
    for (int b = 0; b < batches; ++b) {
        store.sample(*light, rng, c.time, q);
        for (int i = 0; i < 64; ++i) {
            float u, v;
            // Recovers the square coordinates that lead to the point and fails for points outside,
            // so no wrong index reaches the table below.
            ASSERT_TRUE(unitSquareOf(tri, store.points[i], u, v)) << "sample off the triangle";
            WideRGB eval;
            light->evalHit(eval, c.time, store.points[i], &q);
            // Sampling and evaluation must report the same density for the same point.
            ASSERT_NEAR(eval.a, store.values[i].a, 2e-3f * eval.a);
            observed[squareBinOf(u, v, B)] += 1.0;
        }
    }
    // 96000 samples over 144 bins make about 667 for each bin if the density over area is even.
    const double n = 64.0 * batches;
    constexpr int SUB = 8;
    for (int a = 0; a < B; ++a)
        for (int b = 0; b < B; ++b) {
            double sum = 0.0;
            for (int i = 0; i < SUB; ++i)
                for (int k = 0; k < SUB; ++k) {
                    // Midpoint of a sub-cell: for the first one (0 + 0.5 / 8) / 12 = 0.0052 in
                    // each coordinate, which keeps the evaluation off the edges.
                    const Pos x = tri.point((a + (i + 0.5f) / SUB) / B, (b + (k + 0.5f) / SUB) / B);
                    const Dir toQ = q - x;
                    const float dist2 = toQ.lengthSquared();
                    WideRGB eval;
                    light->evalHit(eval, c.time, x, &q);
                    // The density per solid angle times |cos| / distance squared gives the density
                    // per area; one factor of 1 / distance normalises the dot product.
                    sum += double(eval.a) * std::fabs(dot(toQ, tri.normal)) / std::sqrt(dist2) / dist2;
                }
            // The mapping from the square preserves area ratios, so all 9216 sub-cells have the
            // same size and one common factor is enough.
            expected[a * B + b] = n * sum * tri.area / (B * B * SUB * SUB);
        }
    expectCountsFollow(observed, expected, n);
}

} // namespace

TEST(TriangleLight, SampledDensityMatchesEvalHit) {
    // The triangle faces -z: the receivers lie below it.
    const DensityCase cases[] = {
        {"uniform near", Kind::UniformStill, Pos(0.1f, 0.2f, 1.2f), 0.5f},
        {"uniform far", Kind::UniformStill, Pos(3.0f, -2.0f, -8.0f), 0.5f},
        {"uniform moving t=0.3", Kind::UniformMoving, Pos(0.1f, 0.2f, 0.5f), 0.3f},
        {"reprojected near", Kind::ReprojectStill, Pos(0.1f, 0.2f, 1.2f), 0.5f},
        {"reprojected oblique", Kind::ReprojectStill, Pos(-3.0f, 0.3f, 1.0f), 0.5f},
        {"reprojected far (area fallback)", Kind::ReprojectStill, Pos(30.0f, -20.0f, -80.0f), 0.5f},
        {"reprojected moving t=0.9", Kind::ReprojectMoving, Pos(0.4f, 0.0f, 0.6f), 0.9f},
    };
    for (const DensityCase& c : cases) checkDensity(c);
}

// Lambert's formula E = L/2 sum_i theta_i (n . gamma_i) for a polygon above the horizon.
TEST(TriangleLight, IrradianceMatchesLambertFormula) {
    const WideRGB L(1.0f, 2.0f, 0.5f, 0.0f);
    struct Receiver {
        Pos q;
        Dir n;
    };
    const Receiver receivers[] = {
        {Pos(0.0f, 0.0f, 0.0f), Dir(0.0f, 0.0f, 1.0f)},
        {Pos(0.3f, -0.4f, 1.0f), normalize(Dir(0.4f, 0.2f, 1.0f))},
        {Pos(-2.0f, 1.0f, 0.5f), normalize(Dir(0.6f, -0.1f, 0.8f))},
    };
    // Both samplers must reach the same irradiance, since they differ in where samples go and not
    // in what the light emits.
    for (Kind kind : {Kind::UniformStill, Kind::ReprojectStill}) {
        auto light = makeLight(kind, CORNERS, L);
        for (const Receiver& r : receivers) {
            double lambert = 0.0;
            for (int i = 0; i < 3; ++i) {
                const Dir a = normalize(CORNERS[i] - r.q), b = normalize(CORNERS[(i + 1) % 3] - r.q);
                // Rounding can lift the dot product of two unit vectors slightly above 1, where
                // acos would return NaN.
                const double theta = std::acos(std::fmin(1.0f, dot(a, b)));
                // The cross product is the normal of the plane through the receiver and this edge,
                // weighted by the angle the edge subtends.
                lambert += 0.5 * theta * dot(r.n, normalize(cross(a, b)));
            }
            // The sum's sign depends on the winding of the corners as seen by the receiver; the
            // size is what counts.
            lambert = std::fabs(lambert);
            std::mt19937 rng(31);
            BatchStore store;
            double sum[3] = {0, 0, 0};
            const int batches = 2000;
            for (int k = 0; k < batches; ++k) {
                store.fill(rng, 64);
                LightSampleBatch batch = store.batch(0.5f, r.q, r.n);
                light->sampleBatch(batch, 64);
                for (int i = 0; i < 64; ++i) {
                    const WideRGB& v = store.values[i];
                    const float cosR = std::fmax(0.0f, dot(normalize(store.points[i] - r.q), r.n));
                    // The cosine at the receiver is applied here, as the sampled radiance does not
                    // include it.
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += v[ch] * cosR / v.a;
                }
            }
            // With the same 128000 samples the reprojected sampler is held to 1 % and the uniform
            // one to 3 %, because its weights vary more with distance and angle.
            const double tol = kind == Kind::ReprojectStill ? 0.01 : 0.03;
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(sum[ch] / (64.0 * batches) / (L[ch] * lambert), 1.0, tol) << "kind " << int(kind) << " ch " << ch;
        }
    }
}

// Corner inputs fix how random numbers map to the triangle: (0, 0) gives the third corner, (0, 1)
// the first and (1, 1) the second. A value just below 1 is used in place of 1 itself.
TEST(TriangleLight, OneSidedEmissionAndParametrisation) {
    auto light = makeLight(Kind::UniformStill, CORNERS, WideRGB(1.0f, 1.0f, 1.0f, 0.0f));
    BatchStore store;
    store.random[0] = Vector2(0.0f, 0.0f);
    store.random[1] = Vector2(0.0f, 0.9999999f);
    store.random[2] = Vector2(0.9999999f, 0.9999999f);
    const Pos behind(0.0f, 0.0f, 5.0f);
    LightSampleBatch batch = store.batch(0.5f, behind, Dir::UNIT_Z);
    light->sampleBatch(batch, 3);
    EXPECT_NEAR(distance(store.points[0], CORNERS[2]), 0.0f, 1e-5f);
    EXPECT_NEAR(distance(store.points[1], CORNERS[0]), 0.0f, 1e-5f);
    EXPECT_NEAR(distance(store.points[2], CORNERS[1]), 0.0f, 1e-5f);
    // A point seen from behind gives no light, but its positive density keeps a later division by
    // it valid.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(store.values[i].isBlack());
        EXPECT_GT(store.values[i].a, 0.0f);
    }
    WideRGB eval;
    light->evalHit(eval, 0.5f, Pos(0.2f, 0.2f, 2.0f), &behind);
    EXPECT_TRUE(eval.isBlack());
    EXPECT_TRUE(std::isfinite(eval.a) && eval.a > 0.0f);
    // A receiver in the plane: large but finite density, black.
    const TriangleAt tri = triangleAt(stillTriangle(CORNERS), 0.5f);
    // Three edge lengths from p0 in the triangle's own plane the cosine at the light is zero, and
    // converting the area density to solid angle would divide by it.
    const Pos inPlane = tri.p0 + tri.e1 * 3.0f;
    const Pos x = tri.point(0.3f, 0.5f);
    light->evalHit(eval, 0.5f, x, &inPlane);
    EXPECT_TRUE(eval.isBlack());
    EXPECT_TRUE(std::isfinite(eval.a));
}

// Compares a keyed triangle, one without keys and a still one, all given the same random pair, so
// a difference in the points can come from the geometry alone.
TEST(TriangleLight, MovingTriangleFollowsKeys) {
    const TransformedAnimatedTriangle moving = movingTriangle(CORNERS);
    const TransformedAnimatedTriangle constant = movingTriangle(CORNERS, false);
    UniformAreaSampler<TransformedAnimatedTriangle> keyed(moving, WideRGB::WHITE), unkeyed(constant, WideRGB::WHITE);
    UniformAreaSampler<TransformedTriangle> still(stillTriangle(CORNERS), WideRGB::WHITE);
    const Vector2 random[1] = {Vector2(0.25f, 0.5f)};
    Pos p[3];
    WideRGB v[3];
    Dir n[3];
    const Pos q(0.0f, 0.0f, 0.0f);
    // No keys: the same as the still triangle at any time.
    still.sample(0.1f, q, random, 1, &p[0], &v[0], &n[0]);
    // Sampled at 0.9 against 0.1 for the still triangle, to show that time has no effect without
    // keys.
    unkeyed.sample(0.9f, q, random, 1, &p[1], &v[1], &n[1]);
    EXPECT_NEAR(distance(p[0], p[1]), 0.0f, 1e-6f);
    EXPECT_NEAR(v[0].a, v[1].a, 1e-6f * v[0].a);
    // Keys: t = 0 the first, t = 1 the last.
    for (float t : {0.0f, 1.0f}) {
        keyed.sample(t, q, random, 1, &p[2], &v[2], &n[2]);
        // Picks the stored key at each end of the shutter, so the expected point involves no
        // interpolation.
        const TriangleFrame f = moving.frame.keys[t == 0.0f ? 0 : moving.frame.keyCount() - 1];
        EXPECT_NEAR(distance(p[2], LightMath::trianglePoint(f.corner0, f.edge1, f.edge2, 0.25f, 0.5f)), 0.0f, 1e-5f);
    }
    // Power and centre at mid-shutter, whatever the call's time.
    const TriangleAt mid = triangleAt(moving, 0.5f);
    // With white emission the power reduces to the area of the triangle at t = 0.5.
    EXPECT_NEAR(keyed.getPower(), mid.area, 1e-5f);
    EXPECT_NEAR(distance(keyed.getCenter(), mid.centroid()), 0.0f, 1e-6f);
}

TEST(TriangleLight, EstimateAndEmissionOrigin) {
    auto light = makeLight(Kind::UniformStill, CORNERS, WideRGB(2.0f, 2.0f, 2.0f, 0.0f));
    Pos c;
    light->getCenter(c);
    const TriangleAt tri = triangleAt(stillTriangle(CORNERS), 0.5f);
    const Pos below = c + tri.normal * 4.0f; // in front of the light, 4 units away
    // The receiver's normal points back at the light, giving the full estimate: 2 * 2.26 / 4^2,
    // about 0.28. Turned away, it keeps a factor of 0.2.
    const float facing = light->estimateAt(0.5f, below, tri.normal * -1.0f);
    EXPECT_NEAR(facing, 2.0f * tri.area / 16.0f, 0.01f * facing);
    EXPECT_NEAR(light->estimateAt(0.5f, below, tri.normal) / facing, 0.2f, 1e-4f);
    // Behind the one-sided light the estimate is exactly zero, not merely reduced.
    EXPECT_EQ(light->estimateAt(0.5f, c - tri.normal * 4.0f, tri.normal), 0.0f);
    // At the centroid the distance is zero, and the estimate must stay finite.
    EXPECT_TRUE(std::isfinite(light->estimateAt(0.5f, c, tri.normal)));

    // With an emission origin every sample takes the direction from the origin.
    AnimatedValue<Pos> origin(c + tri.normal * 1.0f);
    PrimitiveLight<UniformAreaSampler<TransformedTriangle>, PowerCosSampler> shaped(
        UniformAreaSampler<TransformedTriangle>(stillTriangle(CORNERS), WideRGB::WHITE), PowerCosSampler(3.0f), origin, true);
    const Pos q = c + normalize(tri.normal * 2.0f + tri.e1 * 0.3f) * 3.0f;
    const Dir w = normalize(q - origin.value);
    // A cosine power lobe of exponent 3 scaled by 3 + 1 = 4. As w does not depend on the sampled
    // point, all 16 samples must carry the same radiance.
    const float expectedFactor = 4.0f * std::pow(dot(w, tri.normal), 3.0f);
    BatchStore store;
    std::mt19937 rng(3);
    store.fill(rng, 16);
    LightSampleBatch batch = store.batch(0.5f, q, Dir::UNIT_Z);
    shaped.sampleBatch(batch, 16);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(store.values[i].r, expectedFactor, 1e-4f * expectedFactor);
}

// Emission and its evaluation must agree for still and moving triangles and for the reprojected
// sampler.
TEST(TriangleLight, EmitAgreesWithEvalEmission) {
    for (Kind kind : {Kind::UniformStill, Kind::UniformMoving, Kind::ReprojectStill}) {
        auto light = makeLight(kind, CORNERS, WideRGB(1.0f, 0.5f, 0.25f, 0.0f));
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < 100; ++i) {
            EmissionSample e;
            light->emit(0.4f, Vector2(uni(rng), uni(rng)), Vector2(uni(rng), uni(rng)), e);
            WideRGB out;
            float pd, pe;
            // Uses the same time, 0.4, as emit; at another time the ray would start off the moving
            // triangle.
            light->evalEmission(out, 0.4f, Ray{e.position, e.direction}, pd, pe);
            // The tolerance is relative here, since the position density scales with one over the
            // triangle's area.
            EXPECT_NEAR(pd, e.pdfDirect, 1e-5f * pd);
            EXPECT_NEAR(pe, e.pdfEmit, 1e-4f);
            EXPECT_NEAR(out.a, e.radiance.a, 1e-4f * out.a + 1e-6f);
            EXPECT_NEAR(out.g, e.radiance.g, 1e-6f);
        }
    }
}
