#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "lights/EmissionTestSupport.h"
#include "scene/lights/GoniometricEmission.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

class TestDistribution : public Abstract::DirectionDistribution {
public:
    std::function<float(const Dir&)> f;
    Pixel resolution;

    TestDistribution(std::function<float(const Dir&)> fn, int azimuth, int polar) : f(std::move(fn)), resolution(azimuth, polar) {}
    float eval(const Dir& d) const override { return f(d); }
    Pixel getResolution() const override { return resolution; }
    float getAverage() const override { return 1.0f; }
};

AnimatedValue<AffineTm> identity() { return AnimatedValue<AffineTm>(AffineTm::scaling(1.0f)); }

} // namespace

TEST(GonioEmission, ConstantAndZeroDistributions) {
    const TestDistribution constant([](const Dir&) { return 3.0f; }, 12, 10);
    const GonioSampler g(constant, identity());
    ASSERT_EQ(g.valueRects.rects.size(), 1);
    const ValueRect& r = g.valueRects.rects[0];
    EXPECT_EQ(r.rowStart, 0.0f);
    EXPECT_EQ(r.colStart, 0.0f);
    EXPECT_EQ(r.rowExtent, 1.0f);
    EXPECT_EQ(r.colExtent, 1.0f);
    EXPECT_NEAR(g.normaliser, 3.0f, 1e-5f);
    const Dir n = normalize(Dir(0.2f, 0.1f, 1.0f));
    const WideRGB f = g.evalDirection(0.5f, normalize(Dir(0.3f, -0.4f, 0.5f)), n);
    EXPECT_NEAR(f.r, 1.0f, 1e-5f);
    EXPECT_NEAR(f.a, INV_FOUR_PI, 1e-6f);
    EXPECT_TRUE(g.evalDirection(0.5f, -n, n) == WideRGB::BLACK);

    // Zero everywhere: one unit rectangle, normaliser 0, and no emission.
    const TestDistribution zero([](const Dir&) { return 0.0f; }, 8, 8);
    const GonioSampler z(zero, identity());
    ASSERT_EQ(z.valueRects.rects.size(), 1);
    EXPECT_EQ(z.valueRects.rects[0].value, 1.0f);
    EXPECT_EQ(z.normaliser, 0.0f);
    Dir w;
    EXPECT_EQ(z.sampleDirection(0.5f, Vector2(0.3f, 0.2f), Dir::UNIT_Z, w).r, 0.0f);
    EXPECT_EQ(z.evalDirection(0.5f, Dir::UNIT_Z, Dir::UNIT_Z).r, 0.0f);
}

TEST(GonioEmission, BilinearLookupBetweenCellCentresWrapsAzimuthAndEndsAtThePoles) {
    // Value = 10 * row + column, constant over each cell: the table holds it at the cell centres.
    const int A = 8, P = 6;
    const TestDistribution ramp(
        [&](const Dir& d) {
            float phi = std::atan2(d.y, d.x);
            if (phi < 0.0f) phi += TWO_PI;
            return 10.0f * std::floor(phi / TWO_PI * A) + std::min(std::floor((1.0f - d.z) * 0.5f * P), float(P));
        },
        A, P);
    const GonioSampler g(ramp, identity());
    auto at = [&](float rowPosition, float columnPosition) {
        const float phi = TWO_PI * rowPosition / A, z = 1.0f - 2.0f * columnPosition / P;
        const float s = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
        return g.lookup(Dir(s * std::cos(phi), s * std::sin(phi), z));
    };
    // At a cell centre the cell's own value.
    EXPECT_NEAR(at(3.5f, 2.5f), 32.0f, 1e-3f);
    // Below the first row's centre: between the last row (70) and the first (0), a quarter of the way.
    EXPECT_NEAR(at(0.25f, 2.5f), 0.25f * 70.0f + 0.75f * 0.0f + 2.0f, 1e-3f);
    // Halfway between two column centres.
    EXPECT_NEAR(at(2.5f, 3.0f), 22.5f, 1e-3f);
    // Past the last column's centre the value runs to the distribution's own value at the pole.
    EXPECT_NEAR(at(2.5f, 5.75f), 25.0f + 0.5f * (g.poleBottom - 25.0f), 1e-3f);
    EXPECT_NEAR(g.lookup(Dir(1e-7f, 0.0f, -1.0f)), 6.0f, 1e-3f);
    EXPECT_NEAR(g.lookup(Dir(1e-7f, 0.0f, 1.0f)), 0.0f, 1e-3f);
}

TEST(GonioEmission, LookupFollowsASmoothProfileUpToTheNadir) {
    // A downlight falling as cos^2 from the nadir on a coarse table (24 polar cells, about 24
    // degrees wide at the pole): the fetch stays on the profile, the nadir included.
    const TestDistribution down([](const Dir& d) { return d.z < 0.0f ? 100.0f * d.z * d.z : 0.0f; }, 1, 24);
    const GonioSampler g(down, identity());
    for (float degrees : {0.0f, 5.0f, 15.0f, 30.0f, 45.0f, 60.0f, 75.0f}) {
        SCOPED_TRACE(degrees);
        const float a = degrees * DEG_TO_RAD, c = std::cos(a);
        EXPECT_NEAR(g.lookup(Dir(std::sin(a), 0.0f, -c)), 100.0f * c * c, 0.6f);
    }
}

TEST(GonioEmission, SampledDirectionsFollowTheRectangles) {
    // Plateaus aligned with a 8 x 8 table; the normal +z keeps exactly the first four columns.
    const int A = 8, P = 8;
    const TestDistribution plateaus([](const Dir& d) { return 1.0f + (d.z > 0.5f ? 4.0f : 0.0f) + (d.x > 0.0f ? 2.0f : 0.0f); }, A, P);
    const GonioSampler g(plateaus, identity());
    std::vector<double> observed(A * P + 1, 0.0), expected(A * P + 1, 0.0);
    double total = 0.0;
    for (int i = 0; i < A * P; ++i) total += g.table[i];
    for (int i = 0; i < A; ++i)
        for (int j = 0; j < P; ++j) {
            const double p = g.table[i * P + j] / total;
            (j < P / 2 ? expected[i * P + j] : expected[A * P]) += p;
        }
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    const int n = 80000;
    for (int k = 0; k < n; ++k) {
        Dir w;
        const WideRGB f = g.sampleDirection(0.5f, Vector2(uni(rng), uni(rng)), Dir::UNIT_Z, w);
        if (f.a == 0.0f) {
            EXPECT_EQ(w, Dir::UNIT_Z);
            observed[A * P] += 1.0;
            continue;
        }
        float phi = std::atan2(w.y, w.x);
        if (phi < 0.0f) phi += TWO_PI;
        const int i = std::min(int(phi / TWO_PI * A), A - 1), j = std::min(int((1.0f - w.z) * 0.5f * P), P - 1);
        ASSERT_LT(j, P / 2);
        EXPECT_NEAR(f.r, g.table[i * P + j] / g.normaliser, 1e-4f);
        EXPECT_NEAR(f.a, f.r * INV_FOUR_PI, 1e-6f);
        observed[i * P + j] += 1.0;
    }
    for (double& e : expected) e *= n;
    const ChiSquare chi = chiSquareTest(observed, expected);
    EXPECT_LT(chi.statistic, chi.limit) << chi;
}

TEST(GonioEmission, OrientationTurnsTheDistribution) {
    // Bright towards local +z; the orientation turns local +z onto world +y.
    const TestDistribution peak([](const Dir& d) { return d.z > 0.8f ? 10.0f : 1.0f; }, 16, 16);
    const AnimatedValue<AffineTm> turn(AffineTm::rotation(Dir::UNIT_X, -HALF_PI));
    const GonioSampler g(peak, turn);
    const Dir n = Dir::UNIT_Y;
    const float bright = g.evalDirection(0.5f, Dir::UNIT_Y, n).r;
    const float dim = g.evalDirection(0.5f, normalize(Dir(1.0f, 0.2f, 0.0f)), n).r;
    EXPECT_NEAR(bright / dim, 10.0f, 0.5f);
    // Sampled directions turn the same way.
    Dir w;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    int nearAxis = 0;
    for (int k = 0; k < 2000; ++k)
        if (g.sampleDirection(0.5f, Vector2(uni(rng), uni(rng)), n, w).a > 0.0f && w.y > 0.8f) ++nearAxis;
    EXPECT_GT(nearAxis, 800); // about 1 in 10 without the turn
}

// Every shape sampler joins every direction sampler.
#include "scene/lights/PrimitiveLights.h"

#define NUVELA_LIGHTS_OF(S)                                                                         \
    template class Nuvela::PrimitiveLight<S, Nuvela::GonioSampler>;                                \
    template class Nuvela::PrimitiveLight<S, Nuvela::CosineDirSampler>;                            \
    template class Nuvela::PrimitiveLight<S, Nuvela::PowerCosSampler>;
NUVELA_LIGHTS_OF(Nuvela::TriangleTexSampler)
NUVELA_LIGHTS_OF(Nuvela::UniformAreaSampler<Nuvela::TransformedSphere>)
NUVELA_LIGHTS_OF(Nuvela::ProjectionSphereSampler)
NUVELA_LIGHTS_OF(Nuvela::UniformAreaSampler<Nuvela::TransformedTriangle>)
NUVELA_LIGHTS_OF(Nuvela::UniformAreaSampler<Nuvela::TransformedAnimatedTriangle>)
NUVELA_LIGHTS_OF(Nuvela::ReprojectTriangleSampler<Nuvela::TransformedTriangle>)
NUVELA_LIGHTS_OF(Nuvela::ReprojectTriangleSampler<Nuvela::TransformedAnimatedTriangle>)
#undef NUVELA_LIGHTS_OF

TEST(GonioEmission, GoniometricLightEmitsOnlyInFront) {
    // Light only towards local -z from a sphere: about half the drawn directions are behind.
    const TestDistribution down([](const Dir& d) { return d.z < 0.0f ? 1.0f : 0.0f; }, 8, 8);
    const GonioSampler g(down, identity());
    TransformedSphere sphere;
    sphere.centre.value = Pos::ZERO;
    sphere.radius.value = 1.0f;
    PrimitiveLight<UniformAreaSampler<TransformedSphere>, GonioSampler> ball(
        UniformAreaSampler<TransformedSphere>(sphere, WideRGB::WHITE), g, AnimatedValue<Pos>(), false);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    int rejected = 0;
    for (int i = 0; i < 200; ++i) {
        EmissionSample e;
        ball.emit(0.5f, Vector2(uni(rng), uni(rng)), Vector2(uni(rng), uni(rng)), e);
        if (e.pdfEmit == 0.0f) {
            ++rejected;
            EXPECT_EQ(e.direction, e.normal);
            EXPECT_TRUE(e.radiance.isBlack());
        } else {
            EXPECT_LT(e.direction.z, 0.0f);
            EXPECT_GT(dot(e.direction, e.normal), 0.0f);
        }
    }
    EXPECT_GT(rejected, 70);
    EXPECT_LT(rejected, 130);
}
