/*
 * Checks that sphere lights sample, evaluate and emit consistently, both with a sampler spread
 * uniformly over the surface and with one that aims a cone at the receiver. A sphere from
 * makeSphere is wrapped by sphereLight, then the points and radiances that sampleBatch leaves in a
 * BatchStore are compared with evalHit or with a closed formula. The fourth component of a
 * radiance carries the sampling density, so dividing a sample by it gives a Monte Carlo estimate.
 * The random numbers must be in the store before sampleBatch runs. Fixed seeds keep the
 * statistical checks repeatable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "scene/lights/PrimitiveLight.h"
#include "scene/lights/SphereSamplers.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Sets the still values of centre and radius; tests with motion call setKeys on the result before
// a light is built from it.
TransformedSphere makeSphere(const Pos& c, float r) {
    TransformedSphere s;
    s.centre.value = c;
    s.radius.value = r;
    return s;
}

// Three different channels, so that a swapped or averaged channel would show; the density slot
// starts at zero.
const WideRGB RED_ISH(2.0f, 1.0f, 0.5f, 0.0f);

// S decides how points on the sphere are chosen, while the emission stays cosine-shaped and no
// emission origin is used.
template <class S>
std::unique_ptr<Abstract::Light> sphereLight(const TransformedSphere& sphere, const WideRGB& colour = RED_ISH) {
    return std::make_unique<PrimitiveLight<S, CosineDirSampler>>(S(sphere, colour), CosineDirSampler(),
                                                                 AnimatedValue<Pos>(), false);
}

// One receiver setup for checkDensity; projection picks the cone sampler over the uniform one.
struct DensityCase {
    const char* name;
    bool projection;
    float distance; // receiver distance from the centre, in radii
    bool moving;
    float time;
};

// Samples drawn by sampleBatch, binned over the sphere in (height, azimuth), against the
// expected counts integrated from evalHit's density converted to area measure.
void checkDensity(const DensityCase& c) {
    SCOPED_TRACE(c.name);
    const float r = 0.7f;
    TransformedSphere sphere = makeSphere(Pos(0.3f, -0.2f, 0.5f), r);
    // Centre and radius both change over the shutter, so a sampler that read either one at the
    // wrong time would put points off the sphere expected at c.time.
    if (c.moving) {
        Pos keys[2] = {Pos(0.3f, -0.2f, 0.5f), Pos(1.3f, 0.4f, 0.1f)};
        float radii[2] = {0.5f, 0.9f};
        sphere.centre.setKeys(keys, 2);
        sphere.radius.setKeys(radii, 2);
    }
    auto light = c.projection ? sphereLight<ProjectionSphereSampler>(sphere) : sphereLight<UniformAreaSampler<TransformedSphere>>(sphere);
    const Pos centre = sphere.centre.evaluate(c.time);
    const float radius = sphere.radius.evaluate(c.time);
    // The direction is oblique to the axes, so the cone around it does not line up with the height
    // and azimuth bins. The distance scales with the radius at c.time, which keeps the ratio the
    // case asks for even when the sphere moves.
    const Pos q = centre + normalize(Dir(0.3f, 0.8f, -0.5f)) * (c.distance * radius);

    constexpr int ZB = 16, PB = 16;
    std::vector<double> observed(ZB * PB, 0.0), expected(ZB * PB, 0.0);
    std::mt19937 rng(1234);
    BatchStore store;
    const int batches = 1500;
    for (int b = 0; b < batches; ++b) {
        store.sample(*light, rng, c.time, q);
        for (int i = 0; i < 64; ++i) {
            const Dir d = (store.points[i] - centre) / radius;
            // A sample on the surface gives a unit vector here; the binning by height relies on
            // that.
            ASSERT_NEAR(d.length(), 1.0f, 2e-3f);
            WideRGB eval;
            light->evalHit(eval, c.time, store.points[i], &q);
            // The density written while sampling and the one evaluated for the same point must
            // agree, otherwise weights that combine the two would be wrong.
            ASSERT_NEAR(eval.a, store.values[i].a, 2e-3f * eval.a);
            observed[sphereBinOf(d, ZB, PB)] += 1.0;
        }
    }
    const double n = 64.0 * batches;
    // Solid angle of the cone that encloses the sphere. At 1.3 radii it is 2 pi (1 - 0.639), about
    // 2.27; at 3000 radii it drops to roughly 3.5e-7, below the 1e-5 limit on the next line, so
    // that case expects samples over the whole surface.
    const float coneOmega = c.distance > 1.0f ? TWO_PI * (1.0f - std::sqrt(1.0f - 1.0f / (c.distance * c.distance))) : 0.0f;
    const bool visibleOnly = c.projection && coneOmega >= 1e-5f;
    constexpr int SUB = 8;
    for (int zi = 0; zi < ZB; ++zi)
        for (int pi = 0; pi < PB; ++pi) {
            // Each bin is split into 8 x 8 parts, because the density can vary strongly inside one
            // bin when the receiver is near.
            const double sum = sumOverSphereCell(zi, pi, ZB, PB, SUB, [&](const Dir& nrm) {
                const Pos x = centre + nrm * radius;
                const Dir toQ = q - x;
                const float dist2 = toQ.lengthSquared();
                const float cosL = dot(toQ, nrm) / std::sqrt(dist2);
                // A cone sample lands on the side facing the receiver, so hidden points must add
                // nothing to the expected count.
                if (visibleOnly && cosL <= 0.0f) return 0.0;
                WideRGB eval;
                light->evalHit(eval, c.time, x, &q);
                // Solid angle density becomes area density through |cos| / distance squared. The
                // absolute value keeps the hidden half for uniform sampling, which draws points
                // there too.
                return double(eval.a) * std::fabs(cosL) / dist2;
            });
            // Bands of equal height on a sphere have equal area, so a bin covers r^2 * (2/16) * (2
            // pi/16) and the 256 bins add up to 4 pi r^2. The last division shares that among the
            // 64 parts.
            const double cellArea = double(radius) * radius * (2.0 / ZB) * (TWO_PI / PB) / (SUB * SUB);
            expected[zi * PB + pi] = n * sum * cellArea;
        }
    expectCountsFollow(observed, expected, n);
}

} // namespace

TEST(SphereLight, SampledDensityMatchesEvalHit) {
    const DensityCase cases[] = {
        {"uniform near", false, 1.6f, false, 0.5f},
        {"uniform far", false, 12.0f, false, 0.5f},
        {"cone near", true, 1.3f, false, 0.5f},
        {"cone far", true, 12.0f, false, 0.5f},
        {"cone tiny (area fallback)", true, 3000.0f, false, 0.5f},
        {"cone moving at t=0.8", true, 2.0f, true, 0.8f},
        {"uniform moving at t=0.2", false, 2.0f, true, 0.2f},
    };
    for (const DensityCase& c : cases) checkDensity(c);
}

// E = pi L (r/d)^2 cos b for a sphere wholly above the receiver's horizon.
TEST(SphereLight, IrradianceMatchesAnalyticFormula) {
    const float r = 1.0f, d = 4.0f;
    const WideRGB L(1.5f, 1.0f, 0.25f, 0.0f);
    const TransformedSphere sphere = makeSphere(Pos(0.0f, 0.0f, d), r);
    for (bool projection : {false, true}) {
        // The largest tilt still keeps the sphere above the horizon: it subtends asin(1/4) = 0.253
        // rad, and 1.1 + 0.253 = 1.353 is below pi/2. Beyond that the formula would no longer
        // hold.
        for (float b : {0.0f, 0.6f, 1.1f}) {
            auto light = projection ? sphereLight<ProjectionSphereSampler>(sphere, L) : sphereLight<UniformAreaSampler<TransformedSphere>>(sphere, L);
            const Pos q(0.0f, 0.0f, 0.0f);
            const Dir n(std::sin(b), 0.0f, std::cos(b));
            std::mt19937 rng(99);
            BatchStore store;
            double sum[3] = {0, 0, 0};
            const int batches = 2000;
            for (int k = 0; k < batches; ++k) {
                store.fill(rng, 64);
                LightSampleBatch batch = store.batch(0.5f, q, n);
                light->sampleBatch(batch, 64);
                for (int i = 0; i < 64; ++i) {
                    const WideRGB& v = store.values[i];
                    // Skipping avoids a division by zero, yet the sample still counts in the mean,
                    // which divides by the full 64 * batches.
                    if (!(v.a > 0.0f)) continue;
                    const float cosR = std::fmax(0.0f, dot(normalize(store.points[i] - q), n));
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += v[ch] * cosR / v.a;
                }
            }
            // From four radii away only (1 - 1/4) / 2 = 37.5 % of the surface is visible, so
            // uniform sampling spends most samples on black points and needs a wider tolerance.
            const double tol = projection ? 0.01 : 0.03;
            for (int ch = 0; ch < 3; ++ch) {
                const double e = sum[ch] / (64.0 * batches);
                // With b = 0 and the first channel this is pi * 1.5 / 16, about 0.295.
                const double analytic = PI * L[ch] * (r / d) * (r / d) * std::cos(b);
                EXPECT_NEAR(e / analytic, 1.0, tol) << "projection " << projection << " b " << b << " ch " << ch;
            }
        }
    }
}

// Takes the cone sampler through receivers inside, on and outside the sphere, where the tangent
// cone is undefined, a half space and narrow in turn.
TEST(SphereLight, ConeSamplerEdgeCases) {
    const TransformedSphere sphere = makeSphere(Pos(1.0f, 2.0f, 3.0f), 2.0f);
    auto light = sphereLight<ProjectionSphereSampler>(sphere);
    BatchStore store;
    // Receiver strictly inside: nothing, at the origin.
    store.random[0] = Vector2(0.3f, 0.6f);
    // Half a unit from the centre of a sphere of radius 2.
    const Pos inside(1.5f, 2.0f, 3.0f);
    LightSampleBatch batch = store.batch(0.5f, inside, Dir::UNIT_Z);
    light->sampleBatch(batch, 1);
    EXPECT_EQ(store.points[0], Pos::ZERO);
    EXPECT_EQ(store.values[0].a, 0.0f);
    EXPECT_TRUE(store.values[0].isBlack());
    WideRGB eval;
    light->evalHit(eval, 0.5f, Pos(3.0f, 2.0f, 3.0f), &inside);
    EXPECT_EQ(eval.a, 0.0f);
    EXPECT_TRUE(eval.isBlack());
    // Receiver at exactly the radius: a half-space cone.
    const Pos onSurface(1.0f, 2.0f, 5.0f);
    // The hit point coincides with the receiver, so the density has to come from the cone, 1 / (2
    // pi) = 0.159, and not from a division by their distance.
    light->evalHit(eval, 0.5f, Pos(1.0f, 2.0f, 5.0f), &onSurface);
    EXPECT_NEAR(eval.a, 1.0f / TWO_PI, 1e-5f);
    // u = 0: the nearest point of the sphere.
    const Pos far(1.0f, 2.0f, 13.0f);
    store.random[0] = Vector2(0.0f, 0.37f);
    // The batch is built anew because the receiver has changed.
    batch = store.batch(0.5f, far, Dir::UNIT_Z);
    light->sampleBatch(batch, 1);
    EXPECT_NEAR(store.points[0].z, 5.0f, 1e-4f);
    EXPECT_NEAR(store.points[0].x, 1.0f, 1e-4f);
    // Radiance reaches the receiver at full emission colour (cosine emitter factor 1).
    EXPECT_NEAR(store.values[0].r, RED_ISH.r, 1e-6f);
}

// The first random number runs from the +z pole at 0 to the -z pole at 1; at the poles the second
// has no effect on the position.
TEST(SphereLight, UniformSamplerPolesAndHiddenSide) {
    const TransformedSphere sphere = makeSphere(Pos(1.0f, 2.0f, 3.0f), 2.0f);
    auto light = sphereLight<UniformAreaSampler<TransformedSphere>>(sphere);
    BatchStore store;
    store.random[0] = Vector2(0.0f, 0.4f);
    store.random[1] = Vector2(1.0f, 0.4f);
    const Pos q(1.0f, 2.0f, 20.0f);
    LightSampleBatch batch = store.batch(0.5f, q, Dir::UNIT_Z);
    light->sampleBatch(batch, 2);
    EXPECT_NEAR(distance(store.points[0], Pos(1.0f, 2.0f, 5.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(distance(store.points[1], Pos(1.0f, 2.0f, 1.0f)), 0.0f, 1e-5f);
    EXPECT_GT(store.values[0].r, 0.0f);
    // The far pole faces away: black, yet a finite positive density.
    EXPECT_TRUE(store.values[1].isBlack());
    EXPECT_GT(store.values[1].a, 0.0f);
    EXPECT_TRUE(std::isfinite(store.values[1].a));
}

TEST(SphereLight, PowerCentreAndEstimate) {
    TransformedSphere sphere = makeSphere(Pos(0.0f, 0.0f, 0.0f), 1.0f);
    Pos centres[2] = {Pos(0.0f, 0.0f, 0.0f), Pos(2.0f, 0.0f, 0.0f)};
    float radii[2] = {1.0f, 3.0f};
    sphere.centre.setKeys(centres, 2);
    sphere.radius.setKeys(radii, 2);
    auto light = sphereLight<ProjectionSphereSampler>(sphere, WideRGB(3.0f, 3.0f, 3.0f, 0.0f));
    // The radius is interpolated before it is squared: 2^2 = 4, where averaging the areas at the
    // two keys would give (1 + 9) / 2 = 5.
    EXPECT_NEAR(light->getPower(), 3.0f * 4.0f * PI * 4.0f, 1e-3f); // radius 2 at mid-shutter
    Pos c;
    light->getCenter(c);
    EXPECT_EQ(c, Pos(1.0f, 0.0f, 0.0f));
    // Facing the light vs facing away (0.2), radius taken at the call's time.
    const Pos q(1.0f, 0.0f, 10.0f);
    const float facing = light->estimateAt(0.0f, q, Dir(0.0f, 0.0f, -1.0f));
    const float away = light->estimateAt(0.0f, q, Dir::UNIT_Z);
    EXPECT_NEAR(facing, 3.0f * 4.0f * PI * 1.0f / 100.0f, 0.01f * facing);
    EXPECT_NEAR(away / facing, 0.2f, 1e-4f);
    // The receiver is equally far from both centre keys, sqrt(101), so the ratio depends on the
    // radii alone: 3^2 / 1^2 = 9.
    EXPECT_NEAR(light->estimateAt(1.0f, q, Dir(0.0f, 0.0f, -1.0f)) / facing, 9.0f, 1e-3f);
    // A receiver at the light's centre has zero distance, and the inverse square must not turn
    // into infinity.
    EXPECT_TRUE(std::isfinite(light->estimateAt(0.5f, c, Dir::UNIT_Z)));
}

TEST(SphereLight, EmitAgreesWithEvalEmission) {
    const TransformedSphere sphere = makeSphere(Pos(1.0f, -1.0f, 2.0f), 0.5f);
    for (bool projection : {false, true}) {
        auto light = projection ? sphereLight<ProjectionSphereSampler>(sphere) : sphereLight<UniformAreaSampler<TransformedSphere>>(sphere);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uni(0.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            EmissionSample e;
            light->emit(0.5f, Vector2(uni(rng), uni(rng)), Vector2(uni(rng), uni(rng)), e);
            EXPECT_NEAR(distance(e.position, Pos(1.0f, -1.0f, 2.0f)), 0.5f, 1e-5f);
            // The position density is one over the area, 1 / (4 pi 0.25) = 0.318, for both
            // samplers, since emission has no receiver to aim at.
            EXPECT_NEAR(e.pdfDirect, 1.0f / (4.0f * PI * 0.25f), 1e-5f);
            EXPECT_NEAR(e.pdfEmit, dot(e.direction, e.normal) / PI, 1e-5f);
            WideRGB out;
            float pd, pe;
            // Feeding the emitted ray back must give the same two densities and radiance that emit
            // reported.
            light->evalEmission(out, 0.5f, Ray{e.position, e.direction}, pd, pe);
            EXPECT_NEAR(pd, e.pdfDirect, 1e-4f);
            EXPECT_NEAR(pe, e.pdfEmit, 1e-4f);
            EXPECT_NEAR(out.r, e.radiance.r, 1e-5f);
            EXPECT_NEAR(out.a, e.radiance.a, 1e-4f);
        }
    }
}
