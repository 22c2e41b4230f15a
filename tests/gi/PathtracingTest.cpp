#include <gtest/gtest.h>

#include "gi/GiFixture.h"

namespace Nuvela::Testing {
namespace {

// Lambert BSDF that counts what the estimator asks of it.
class CountingLambert : public LambertBsdf {
public:
    mutable int sampleCalls = 0, sampleCount = 0, evalCalls = 0, specularCalls = 0;
    mutable bool sampling = false;
    explicit CountingLambert(float a) : LambertBsdf(a) {}
    void sampleBatch(const BsdfHitRecord& r, const Dir& o, Abstract::PixelSampler* s, const Vector2* u, int count,
                     Dir* d, BsdfComponents* v, float* p) const override {
        ++sampleCalls;
        sampleCount += count;
        sampling = true;
        LambertBsdf::sampleBatch(r, o, s, u, count, d, v, p);
        sampling = false;
    }
    void evalBatch(const BsdfHitRecord& r, const Dir& o, const Dir* d, int count, BsdfComponents* v,
                   float* p) const override {
        if (!sampling) ++evalCalls;
        LambertBsdf::evalBatch(r, o, d, count, v, p);
    }
    int sampleSpecular(const BsdfHitRecord&, const Dir&, const float*, int, Dir*, WideRGB*) const override {
        ++specularCalls;
        return 0;
    }
};

// A perfect mirror of reflectance R (roughness 0).
class MirrorBsdf : public CountingLambert {
public:
    float reflectance;
    explicit MirrorBsdf(float R) : CountingLambert(0.0f), reflectance(R) {}
    void setup(const BsdfShadingPoint& p, BsdfHitRecord& r) const override {
        LambertBsdf::setup(p, r);
        r.diffuse = WideRGB::BLACK;
        r.reflect = WideRGB(reflectance, reflectance, reflectance, 0.0f);
        r.reflectRoughness = 0.0f;
    }
    int sampleSpecular(const BsdfHitRecord& r, const Dir& outgoing, const float*, int, Dir* d,
                       WideRGB* w) const override {
        ++specularCalls;
        const Dir n = r.shadingFrame.column(2);
        d[0] = (n * (2.0f * dot(n, outgoing)) - outgoing).xyz0();
        w[0] = r.reflect;
        return 1;
    }
};

ShadedMaterial* withBsdf(Abstract::Bsdf* bsdf) {
    auto* m = new ShadedMaterial(1.0f, WideRGB::BLACK);
    m->bsdf = bsdf;
    return m;
}

TEST(Pathtracing, PerfectMirrorUsesSpecularContinuationOnly) {
    for (float multiplier : {1.0f, 0.05f}) {  // 0.05: Russian roulette on the continuation
        GiScene s(31u);
        auto* mirror = new MirrorBsdf(0.6f);
        s.addSquare(4.0f, 0.0f, withBsdf(mirror));
        s.environment = 1.0f;
        s.settings.set(SettingId::GI_PATHTRACING_DIRECT_MODE, 2);
        s.prepare();
        for (int i = 0; i < 16; ++i) {
            ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0.2f, 0.1f, -1.0f));
            c.sampleMultiplier = multiplier;
            ShadeResult r = s.trace(c);
            // The environment seen in the mirror is direct reflect light, every time.
            EXPECT_NEAR(r.direct.reflect.r, 0.6f, 1e-5f) << multiplier;
            EXPECT_EQ(r.direct.diffuse.r, 0.0f);
            EXPECT_EQ(r.indirect.reflect.r, 0.0f);
        }
        EXPECT_EQ(mirror->sampleCalls, 0) << multiplier;
        EXPECT_EQ(mirror->evalCalls, 0) << multiplier;
        EXPECT_EQ(mirror->specularCalls, 16) << multiplier;
    }
}

TEST(Pathtracing, SampleCountsAndLightSampling) {
    struct Case {
        const char* name;
        float multiplier;
        int directMode;
        bool environment;
        int bsdfSamples;  // per hit
        bool lightSampled;
    };
    // samples 16, albedo 0.5: f = multiplier x 16 x (0.8 x 0.5 + 0.2) = 9.6 multiplier.
    const Case cases[] = {
        {.name = "full importance", .multiplier = 1.0f, .directMode = 2, .environment = true, .bsdfSamples = 10,
         .lightSampled = true},
        {.name = "roulette", .multiplier = 0.05f, .directMode = 2, .environment = true, .bsdfSamples = 1, .lightSampled = true},
        {.name = "bsdf rays only", .multiplier = 1.0f, .directMode = 1, .environment = true, .bsdfSamples = 10,
         .lightSampled = false},
        {.name = "no lights", .multiplier = 1.0f, .directMode = 2, .environment = false, .bsdfSamples = 10,
         .lightSampled = false},
        {.name = "lights only", .multiplier = 1.0f, .directMode = 0, .environment = true, .bsdfSamples = 10,
         .lightSampled = true},
    };
    for (const Case& k : cases) {
        GiScene s(5u);
        auto* bsdf = new CountingLambert(0.5f);
        s.addSquare(4.0f, 0.0f, withBsdf(bsdf));
        if (k.environment) s.environment = 1.0f;
        s.settings.set(SettingId::GI_PATHTRACING_DIRECT_MODE, k.directMode);
        s.settings.set(SettingId::PATHTRACING_SAMPLES, 16);
        s.prepare();
        ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 5, 1), Dir(0, 0, -1));
        // The hit is shaded with the caller's multiplier (one hit: weight white, p = 1).
        c.sampleMultiplier = k.multiplier;
        ShadeResult r = s.trace(c);
        EXPECT_EQ(bsdf->sampleCount, k.bsdfSamples) << k.name;
        EXPECT_EQ(bsdf->evalCalls > 0, k.lightSampled) << k.name;
        EXPECT_EQ(bsdf->specularCalls, 0) << k.name;
        if (!k.environment) {
            EXPECT_EQ(radianceOf(r).r, 0.0f) << k.name;
        }
    }
}

// A floor of albedo 0.5 under a large ceiling that returns radiance 10: the floor's indirect
// light is 0.5 x 10, or 0.5 x the clamp when maxPtSampleIntensity limits each sample's mean.
TEST(Pathtracing, SampleIntensityClamp) {
    struct Case {
        float limit;
        float expected;
    };
    for (const Case& k : {Case{0.0f, 5.0f}, Case{1.0f, 0.5f}, Case{20.0f, 5.0f}}) {
        GiScene s(77u);
        s.addSquare(100.0f, 0.0f, new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f));
        s.addSquare(100.0f, 1.0f, new ShadedMaterial(1.0f, WideRGB(10, 10, 10, 0)));
        s.settings.set(SettingId::MAX_PT_SAMPLE_INTENSITY, k.limit);
        s.prepare();
        float sum = 0.0f;
        const int n = 64;
        for (int i = 0; i < n; ++i) {
            ShadeContext c = s.cameraRay(Pos(0.3f, 0.1f, 0.5f, 1), Dir(0, 0, -1));
            ShadeResult r = s.trace(c);
            sum += r.indirect.diffuse.r;
        }
        EXPECT_NEAR(sum / static_cast<float>(n), k.expected, 0.03f * k.expected) << k.limit;
    }
}

} // namespace
} // namespace Nuvela::Testing
