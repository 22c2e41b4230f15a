// Renders of small scenes through the shading integrator, checked against physics.
#include <gtest/gtest.h>

#include "gi/GiFixture.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela::Testing {
namespace {

// Mean radiance of an n x n grid of parallel camera rays along -z from z = 5 over
// [-extent, extent]^2, each traced passes times.
WideRGB renderMean(GiScene& s, int n, float extent, int passes, float* worstPixel, float expected) {
    WideRGB sum = WideRGB::BLACK;
    *worstPixel = 0.0f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            WideRGB pixel = WideRGB::BLACK;
            for (int p = 0; p < passes; ++p) {
                const float fx = ((static_cast<float>(x) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f) * extent;
                const float fy = ((static_cast<float>(y) + 0.5f) / static_cast<float>(n) * 2.0f - 1.0f) * extent;
                ShadeContext c = s.cameraRay(Pos(fx, fy, 5, 1), Dir(0, 0, -1));
                pixel += radianceOf(s.trace(c));
            }
            pixel = pixel * (1.0f / static_cast<float>(passes));
            *worstPixel = std::max(*worstPixel, std::fabs(pixel.average() - expected));
            sum += pixel;
        }
    return sum * (1.0f / static_cast<float>(n * n));
}

// A unit-albedo Lambert sphere in a constant environment reflects exactly the environment's
// radiance, whichever way direct light is gathered.
TEST(WhiteFurnace, LambertSphereMatchesEnvironment) {
    struct Case {
        int directMode;
        int samples;
    };
    for (const Case& k : {Case{2, 8}, Case{0, 8}, Case{1, 8}, Case{2, 1}}) {
        GiScene s(7u + static_cast<std::uint32_t>(k.directMode));
        auto* white = new ShadedMaterial(1.0f, WideRGB::BLACK, 1.0f);
        s.addSphere(1.0f, Dir(0, 0, 0), white);
        s.environment = 1.0f;
        s.settings.set(SettingId::GI_PATHTRACING_DIRECT_MODE, k.directMode);
        s.settings.set(SettingId::PATHTRACING_SAMPLES, k.samples);
        s.prepare();
        float worst = 0.0f;
        const WideRGB mean = renderMean(s, 16, 0.65f, 4, &worst, 1.0f);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean.m[c], 1.0f, 0.03f) << "mode " << k.directMode << " samples " << k.samples;
        EXPECT_LT(worst, 0.5f) << "mode " << k.directMode;
    }
}

// A Lambert plane under a spherical emitter of radiance L, radius r, centre at height d:
// irradiance L pi (r / d)^2, outgoing radiance albedo x L (r / d)^2.
TEST(SphereLight, DiffusePlaneMatchesAnalyticIrradiance) {
    struct Case {
        float r, d;
        int mode;
    };
    // A small far emitter, and a large near one where both sampling strategies carry weight.
    const Case cases[] = {{0.5f, 3.0f, 2}, {0.5f, 3.0f, 0}, {0.5f, 3.0f, 1},
                          {1.0f, 1.5f, 2}, {1.0f, 1.5f, 0}, {1.0f, 1.5f, 1}};
    const float albedo = 0.5f;
    for (const Case& k : cases) {
        const float r = k.r, d = k.d;
        const int mode = k.mode;
        GiScene s(99u + static_cast<std::uint32_t>(mode));
        auto* plane = new ShadedMaterial(1.0f, WideRGB::BLACK, albedo);
        s.addSquare(30.0f, 0.0f, plane);
        NativeMtlData emitter;
        emitter.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
        emitter.emission.emission = ColorOrMap(Rgb(2.0f, 2.0f, 2.0f));
        s.addSphere(r, Dir(0, 0, d), static_cast<NativeMtl*>(emitter.createMaterial()));
        s.settings.set(SettingId::GI_PATHTRACING_DIRECT_MODE, mode);
        s.settings.set(SettingId::PATHTRACING_SAMPLES, 16);
        s.prepare();

        // The emitter's radiance as a camera ray sees it.
        ShadeContext probe = s.cameraRay(Pos(0, 0, 10, 1), Dir(0, 0, -1));
        const WideRGB L = s.trace(probe).emission;
        ASSERT_GT(L.r, 0.1f);

        // The point below the centre, seen obliquely so that the emitter does not block the view.
        // BSDF sampling alone finds the small emitter with under 3 % of its rays: its estimate
        // needs far more camera rays for the same tolerance.
        WideRGB sum = WideRGB::BLACK;
        const int n = mode == 1 ? 16384 : 256;
        const Pos eye(3.0f, 0.0f, 0.6f, 1.0f);
        for (int i = 0; i < n; ++i) {
            ShadeContext c = s.cameraRay(eye, Dir(-3.0f, 0.0f, -0.6f));
            sum += radianceOf(s.trace(c));
        }
        sum = sum * (1.0f / static_cast<float>(n));
        const float ratio = r / d;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(sum.m[c], albedo * L.m[c] * ratio * ratio, 0.04f * albedo * L.m[c] * ratio * ratio)
                << "mode " << mode << " r " << r << " d " << d << " channel " << c;
    }
}

} // namespace
} // namespace Nuvela::Testing
