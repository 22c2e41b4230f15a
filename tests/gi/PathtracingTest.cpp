#include <gtest/gtest.h>

#include "gi/GiFixture.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/NativeMtl.h"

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

// A map whose bump leans every shading normal towards +x by the same vector.
class LeaningBump : public CountedMap {
public:
    Dir lean;
    explicit LeaningBump(const Dir& d) : lean(d) {}
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return lean; }
};

// A furnace: a sphere of reflectance at most 1 in an environment of radiance 1 reflects at most
// 1, whatever its shading normals do. A bump leans them up to the deviation limit (49.5 degrees
// from the geometric normal), so that many drawn directions graze the shading plane or fall
// below the geometric one and are bent up; rays hit the sphere from the centre to the rim, on
// the side where the normals lean towards the camera and on the side where they lean away.
TEST(Pathtracing, LeaningShadingNormalsKeepTheFurnace) {
    struct Case {
        const char* name;
        bool glossy;  // white glossy reflection with a strong Fresnel term, else white diffuse
        float lean;   // length of the bump vector along +x
        int directMode;
    };
    const Case cases[] = {
        {.name = "glossy, no bump", .glossy = true, .lean = 0.0f, .directMode = 2},
        {.name = "glossy, bump", .glossy = true, .lean = 2.0f, .directMode = 2},
        {.name = "glossy, bump, bsdf rays only", .glossy = true, .lean = 2.0f, .directMode = 1},
        {.name = "diffuse, bump", .glossy = false, .lean = 2.0f, .directMode = 2},
        {.name = "diffuse, bump, bsdf rays only", .glossy = false, .lean = 2.0f, .directMode = 1},
    };
    for (const Case& k : cases) {
        GiScene s(91u);
        NativeMtlData d;
        if (k.glossy) {
            d.diffuse = ColorOrMap(Rgb::BLACK);
            d.reflect = ColorOrMap(Rgb::WHITE);
            d.reflectGlossiness = scalarChannel(0.8f);
            d.fresnelIor = scalarChannel(20.0f);
        } else {
            d.diffuse = ColorOrMap(Rgb::WHITE);
        }
        // The scene deletes the material's maps with it.
        if (k.lean > 0.0f) d.bump = new LeaningBump(Dir(k.lean, 0.0f, 0.0f));
        auto* material = static_cast<NativeMtl*>(d.createMaterial());
        material->prepare(s.settings);
        s.addSphere(1.0f, Dir(0, 0, 0), material);
        s.environment = 1.0f;
        s.settings.set(SettingId::GI_PATHTRACING_DIRECT_MODE, k.directMode);
        s.settings.set(SettingId::PATHTRACING_SAMPLES, 16);
        s.prepare();
        float centre = 0.0f;
        for (float x : {-0.99f, -0.9f, -0.5f, 0.0f, 0.5f, 0.9f, 0.99f, 0.999f}) {
            double sum = 0.0;
            const int n = 48;
            for (int i = 0; i < n; ++i) {
                ShadeContext c = s.cameraRay(Pos(x, -5.0f, 0.01f, 1), Dir(0, 1, 0));
                const WideRGB L = radianceOf(s.trace(c));
                ASSERT_TRUE(std::isfinite(L.r) && std::isfinite(L.g) && std::isfinite(L.b)) << k.name << " x " << x;
                ASSERT_GE(std::min({L.r, L.g, L.b}), 0.0f) << k.name << " x " << x;
                sum += L.average();
            }
            const double mean = sum / n;
            EXPECT_LE(mean, 1.005) << k.name << " x " << x;
            if (x == 0.0f) centre = static_cast<float>(mean);
        }
        // The surface does reflect: the bound is not met by a black sphere.
        EXPECT_GT(centre, 0.5f) << k.name;
    }
}

} // namespace
} // namespace Nuvela::Testing
