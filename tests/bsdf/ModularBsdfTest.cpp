// Set-up (Fresnel, energy limiting, thin glass, depth limit, lobe parameters), evaluation edge
// cases, specular sampling and the grazing correction of the modular BSDF.
#include <gtest/gtest.h>

#include "bsdf/BsdfTestSupport.h"
#include "base/Exception.h"
#include "scene/ShadeContext.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "support/SceneDoubles.h"

namespace Nuvela {
namespace {

using namespace BsdfTest;

struct Fixture : ::testing::Test {
    BsdfChannels ch;
    BsdfHitRecord rec{};

    void prepare(const Abstract::Bsdf& bsdf, const BsdfShadingPoint& p) { bsdf.prepare(p, rec); }
    static BsdfShadingPoint normalIncidence(float ior) { return pointAt(Dir::UNIT_Z, 0.0f, ior); }
};

using ModularSetup = Fixture;

TEST_F(ModularSetup, FresnelCases) {
    ch.reflect = albedo(1.0f);
    ch.reflectGlossiness = scalar(0.5f);
    ModularBsdf<IsoWardLobe> bsdf(&ch);
    struct {
        float theta, farIor, farFresnel, nearIor, nearFresnel;
        int depth;
        float expected;
    } cases[] = {
        // ((1.5 - 1) / (1.5 + 1))^2
        {.theta = 0.0f, .farIor = 1.5f, .farFresnel = 1.5f, .nearIor = 1.0f, .nearFresnel = 1.0f, .depth = 0,
         .expected = 0.04f},
        // no interface
        {.theta = 0.0f, .farIor = 1.0f, .farFresnel = 1.0f, .nearIor = 1.0f, .nearFresnel = 1.0f, .depth = 0, .expected = 0.0f},
        // at the glossy depth limit
        {.theta = 0.0f, .farIor = 1.5f, .farFresnel = 1.5f, .nearIor = 1.0f, .nearFresnel = 1.0f, .depth = 7, .expected = 0.0f},
        // leaving glass beyond the critical angle
        {.theta = 60.0f, .farIor = 1.0f, .farFresnel = 1.0f, .nearIor = 1.5f, .nearFresnel = 1.5f, .depth = 0,
         .expected = 1.0f},
        // Fresnel indices give eta 1.2 >= 1: used
        {.theta = 60.0f, .farIor = 1.0f, .farFresnel = 1.2f, .nearIor = 1.5f, .nearFresnel = 1.0f, .depth = 0,
         .expected = 0.0f},
        // Fresnel quotient below 1: first indices
        {.theta = 0.0f, .farIor = 1.5f, .farFresnel = 1.0f, .nearIor = 1.0f, .nearFresnel = 1.5f, .depth = 0,
         .expected = 0.04f},
    };
    for (const auto& c : cases) {
        BsdfShadingPoint p = pointAt(Dir::UNIT_Z, c.theta * DEG_TO_RAD);
        p.farIor = c.farIor;
        p.farFresnelIor = c.farFresnel;
        p.nearIor = c.nearIor;
        p.nearFresnelIor = c.nearFresnel;
        p.depth = c.depth;
        prepare(bsdf, p);
        float expected = c.expected;
        if (c.farFresnel == 1.2f) {
            // eta 1.2 at 60 degrees: the dielectric formula
            float cs = 0.5f, eta = 1.2f, t = std::sqrt(1.0f - (1.0f - cs * cs) / (eta * eta));
            float rp = (t - eta * cs) / (eta * cs + t), rs = (cs - eta * t) / (eta * t + cs);
            expected = 0.5f * (rp * rp + rs * rs);
        }
        EXPECT_NEAR(rec.reflect.r, expected, 1e-5f) << c.theta << " " << c.farIor << " " << c.depth;
        EXPECT_FLOAT_EQ(rec.relativeIor, c.depth >= 7 ? 1.0f : c.farIor / c.nearIor);
    }
}

TEST_F(ModularSetup, EnergyLimitingAndThinGlass) {
    ModularBsdf<PhongLobe> bsdf(&ch);
    BsdfShadingPoint tir = pointAt(Dir::UNIT_Z, 60.0f * DEG_TO_RAD, 0.5f); // F = 1
    struct {
        WideRGB diffuse, translucency, reflect, refract;
        int thinGlass;
        RayType ray;
        bool tirPoint;
        WideRGB eD, eT, eR, eF;
    } cases[] = {
        // never scales up
        {WideRGB(0.5f), WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK, 0, RAY_OTHER, false, WideRGB(0.5f),
         WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK},
        // reflection 0.3 (F = 1) beside white diffuse: diffuse 0.7
        {WideRGB(1.0f), WideRGB::BLACK, WideRGB(0.3f), WideRGB::BLACK, 0, RAY_OTHER, true, WideRGB(0.7f),
         WideRGB::BLACK, WideRGB(0.3f), WideRGB::BLACK},
        // priority reflect > refract > translucency > diffuse, one factor per component (min over rgb)
        {WideRGB(1.0f), WideRGB(0.5f), WideRGB(0.25f, 0.5f, 0.25f), WideRGB(1.0f, 0.25f, 0.5f), 0, RAY_OTHER, true,
         WideRGB::BLACK, WideRGB::BLACK, WideRGB(0.25f, 0.5f, 0.25f), WideRGB(0.75f, 0.1875f, 0.375f)},
        // a mapped reflection above 1 (the albedo reading is not clamped again) leaves no budget:
        // the others drop to zero, never below
        {WideRGB(0.5f), WideRGB(0.5f), WideRGB(1.2f, 0.5f, 0.5f), WideRGB(0.5f), 0, RAY_OTHER, true, WideRGB::BLACK,
         WideRGB::BLACK, WideRGB(1.2f, 0.5f, 0.5f), WideRGB::BLACK},
        // thin glass always: refract dropped, the rest (diffuse limited to 0.1) divided by (1 - refract)
        {WideRGB(0.2f), WideRGB(0.1f), WideRGB(0.3f), WideRGB(0.5f), 1, RAY_DIRECT, true, WideRGB(0.2f),
         WideRGB(0.2f), WideRGB(0.6f), WideRGB::BLACK},
        // thin glass mode 2 keeps the refraction for camera, reflection and refraction rays
        {WideRGB(0.2f), WideRGB::BLACK, WideRGB::BLACK, WideRGB(0.5f), 2, RAY_REFLECT, false, WideRGB(0.2f),
         WideRGB::BLACK, WideRGB::BLACK, WideRGB(0.5f)},
        // ... and drops it for all other rays, clamping at 1
        {WideRGB(0.8f), WideRGB::BLACK, WideRGB::BLACK, WideRGB(0.2f), 2, RAY_OTHER, false, WideRGB(1.0f),
         WideRGB::BLACK, WideRGB::BLACK, WideRGB::BLACK},
    };
    for (const auto& c : cases) {
        ch.diffuse = albedo(c.diffuse);
        ch.translucency = albedo(c.translucency);
        ch.reflect = albedo(c.reflect);
        ch.refract = albedo(c.refract);
        ch.twosidedGlass = c.thinGlass;
        BsdfShadingPoint p = c.tirPoint ? tir : normalIncidence(1.0f);
        p.rayType = c.ray;
        prepare(bsdf, p);
        const WideRGB* got[] = {&rec.diffuse, &rec.translucency, &rec.reflect, &rec.refract};
        const WideRGB* want[] = {&c.eD, &c.eT, &c.eR, &c.eF};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got[k])[i], (*want[k])[i], 1e-5f) << "component " << k;
        EXPECT_EQ(rec.thinGlassOnly, c.thinGlass == 2);
    }
}

TEST_F(ModularSetup, BadThinGlassModeStopsAndLeavesRecordUnready) {
    ch.twosidedGlass = 3;
    ModularBsdf<PhongLobe> bsdf(&ch);
    rec.bsdfReady = true;
    try {
        prepare(bsdf, normalIncidence(1.5f));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), Exception::CODE_STOP);
    }
    EXPECT_FALSE(rec.bsdfReady);
}

TEST_F(ModularSetup, PreparationRoughnessAndLobeParameters) {
    ch.reflect = albedo(1.0f);
    ch.refract = albedo(0.5f);
    ch.reflectGlossiness = scalar(0.0f);
    ch.refractGlossiness = scalar(1.5f); // clamped: a perfectly smooth refraction
    BsdfShadingPoint p = normalIncidence(1.5f);
    p.pathFlags = 1 << 29;
    p.geometricNormal = normalize(Dir(0.1f, 0.0f, 1.0f));

    struct {
        std::unique_ptr<Abstract::Bsdf> bsdf;
        float anisotropy;
        float u, v;
    } cases[] = {
        {std::make_unique<ModularBsdf<WardLobe>>(&ch), 0.5f, 1.0f, 1.0f},
        {std::make_unique<ModularBsdf<WardLobe>>(&ch), 0.0f, 0.001f, 1.0f},
        {std::make_unique<ModularBsdf<AshikhminLobe>>(&ch), 0.5f, 8.5f, 8.5f},
        {std::make_unique<ModularBsdf<AshikhminLobe>>(&ch), 1.0f, 8.5f, 10000008.5f},
        {std::make_unique<ModularBsdf<IsoWardLobe>>(&ch), 0.0f, 1.0f, -1.0f},
        {std::make_unique<ModularBsdf<PhongLobe>>(&ch), 0.0f, 1.0f, -1.0f},
        {std::make_unique<ModularBsdf<IsoAshikhminLobe>>(&ch), 0.0f, 8.5f, -1.0f},
    };
    for (auto& c : cases) {
        ch.anisotropy = scalar(c.anisotropy);
        rec.lobeParamV = -1.0f;
        c.bsdf->prepare(p, rec);
        EXPECT_TRUE(rec.bsdfReady);
        EXPECT_TRUE(rec.particlePath);
        EXPECT_EQ(rec.geometricNormal, p.geometricNormal);
        EXPECT_FLOAT_EQ(rec.reflectRoughness, 1.0f);
        EXPECT_FLOAT_EQ(rec.refractRoughness, 0.0f);
        EXPECT_NEAR(rec.refractExponent, 10000001.0f, 20000.0f);
        EXPECT_NEAR(rec.lobeParamU, c.u, c.u * 1e-3f);
        EXPECT_NEAR(rec.lobeParamV, c.v, std::fabs(c.v) * 2e-3f);
    }
    // Ward with r = 0.1 hits the lower clamp
    ch.reflectGlossiness = scalar(0.9f);
    ch.anisotropy = scalar(0.5f);
    ModularBsdf<WardLobe> ward(&ch);
    ward.prepare(p, rec);
    EXPECT_FLOAT_EQ(rec.lobeParamU, 0.001f);
    EXPECT_FLOAT_EQ(rec.lobeParamV, 0.001f);
}

TEST(GlossyExponent, KnownValues) {
    EXPECT_NEAR(glossyExponent(1.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(glossyExponent(0.5f), 425.0f, 3.0f);
    EXPECT_NEAR(glossyExponent(0.1f), 19756.0f, 60.0f);
    EXPECT_NEAR(glossyExponent(0.0f), 10000001.0f, 20000.0f);
}

TEST_F(ModularSetup, AnisotropyRotationTurnsTheTangents) {
    ch.reflect = albedo(1.0f);
    ch.anisotropic = true;
    float t = 30.0f * DEG_TO_RAD, c = std::cos(t), s = std::sin(t);
    ch.anisoRotationTm = Matrix33(c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
    ModularBsdf<WardLobe> bsdf(&ch);
    BsdfShadingPoint p = normalIncidence(1.5f);
    prepare(bsdf, p);
    Matrix33 plain = shadingFrame(p.normal);
    Dir u = plain.column(0), v = plain.column(1);
    Dir u2 = rec.shadingFrame.column(0), v2 = rec.shadingFrame.column(1);
    EXPECT_NEAR(length(u2 - (u * c - v * s)), 0.0f, 1e-6f);
    EXPECT_NEAR(length(v2 - (u * s + v * c)), 0.0f, 1e-6f);
    EXPECT_EQ(rec.shadingFrame.column(2), plain.column(2));
    EXPECT_NEAR(length(cross(u2, v2) - p.normal), 0.0f, 1e-6f);
}

// A mapped rotation turns the tangents by 2 pi x the channel's reading at the point (the map's
// value blended with the channel's mean by the map's alpha), not by the precomputed rotation of
// the mean; without anisotropy the frame is not turned at all.
TEST_F(ModularSetup, MappedAnisotropyRotationTurnsTheTangentsByTheReadValue) {
    struct Case {
        float mean, mono, alpha;
        bool anisotropic;
        float turns; // the expected rotation, in turns
    } cases[] = {
        {0.0f, 0.25f, 1.0f, true, 0.25f},
        {0.0f, 0.125f, 1.0f, true, 0.125f},
        {0.5f, 0.1f, 1.0f, true, 0.1f},    // the map's value, not the mean
        {0.5f, 0.0f, 0.5f, true, 0.25f},   // half the mean, half the map
        {0.0f, -0.2f, 1.0f, true, -0.2f},
        {0.0f, 0.3f, 1.0f, false, 0.0f},   // isotropic: no rotation
    };
    ShadeContext context;
    for (const Case& c : cases) {
        Testing::CountedMap map(nullptr, Rgb::WHITE, c.mono, c.alpha);
        ch = BsdfChannels();
        ch.reflect = albedo(1.0f);
        ch.anisotropic = c.anisotropic;
        ch.anisoRotation = ColorOrMap(Rgb(c.mean, c.mean, c.mean), &map);
        // The rotation of the mean, which a mapped channel must not use.
        const float meanAngle = TWO_PI * c.mean;
        ch.anisoRotationTm = Matrix33(std::cos(meanAngle), std::sin(meanAngle), 0.0f, -std::sin(meanAngle),
                                      std::cos(meanAngle), 0.0f, 0.0f, 0.0f, 1.0f);
        ModularBsdf<WardLobe> bsdf(&ch);
        BsdfShadingPoint p = normalIncidence(1.5f);
        p.normal = normalize(Dir(0.3f, -0.2f, 0.9f));
        p.geometricNormal = p.normal;
        p.context = &context;
        rec = BsdfHitRecord{};
        prepare(bsdf, p);
        const Matrix33 plain = shadingFrame(p.normal);
        const Dir u = plain.column(0), v = plain.column(1);
        const float theta = TWO_PI * c.turns, ct = std::cos(theta), st = std::sin(theta);
        const Dir u2 = rec.shadingFrame.column(0), v2 = rec.shadingFrame.column(1);
        EXPECT_NEAR(length(u2 - (u * ct - v * st)), 0.0f, 2e-5f) << "turns " << c.turns;
        EXPECT_NEAR(length(v2 - (u * st + v * ct)), 0.0f, 2e-5f) << "turns " << c.turns;
        EXPECT_NEAR(length(rec.shadingFrame.column(2) - p.normal), 0.0f, 1e-6f) << "turns " << c.turns;
    }
}

using ModularEval = Fixture;

TEST_F(ModularEval, DiffuseTranslucencySidesAndGeometricPlane) {
    ch.diffuse = albedo(0.5f);
    ch.translucency = albedo(0.3f);
    ModularBsdf<PhongLobe> bsdf(&ch);
    BsdfShadingPoint p = normalIncidence(1.0f);
    p.geometricNormal = normalize(Dir(0.5f, 0.0f, 1.0f));
    prepare(bsdf, p);
    float W = (0.5f + 0.3f) / 1.0f;
    Dir dirs[] = {
        Dir::UNIT_Z,                          // diffuse
        normalize(Dir(-1.0f, 0.0f, 0.2f)),    // above n, below the geometric plane: no diffuse
        -Dir::UNIT_Z,                         // translucency
        Dir::UNIT_X,                          // in the shading plane: nothing
    };
    BsdfComponents v[4];
    float pdf[4];
    bsdf.evalBatch(rec, Dir::UNIT_Z, dirs, 4, v, pdf);
    EXPECT_NEAR(v[0].diffuse.r, 0.5f * INV_PI, 1e-6f);
    EXPECT_NEAR(pdf[0], 0.5f / (PI * W), 1e-6f);
    EXPECT_TRUE(v[1].total().isBlack());
    EXPECT_EQ(pdf[1], 0.0f);
    EXPECT_NEAR(v[2].translucency.r, 0.3f * INV_PI, 1e-6f);
    EXPECT_NEAR(pdf[2], 0.3f / (PI * W), 1e-6f);
    EXPECT_TRUE(v[3].total().isBlack());
    EXPECT_EQ(pdf[3], 0.0f);

    // translucency samples carry mark -1 and lie below the shading plane
    Vector2 xi[16];
    for (int i = 0; i < 16; ++i) xi[i] = Vector2((i + 0.5f) / 16.0f, (i * 7 % 16) / 16.0f);
    Dir out[16];
    BsdfComponents sv[16];
    float sp[16];
    bsdf.sampleBatch(rec, Dir::UNIT_Z, nullptr, xi, 16, out, sv, sp);
    for (int i = 0; i < 16; ++i) {
        if (out[i].w < 0.0f) {
            EXPECT_LT(out[i].z, 0.0f);
            EXPECT_FALSE(sv[i].translucency.isBlack());
        } else {
            EXPECT_GT(out[i].z, 0.0f);
        }
    }
}

TEST_F(ModularEval, NoWeightGivesZeroEverywhere) {
    ch.reflect = albedo(1.0f);
    ch.reflectGlossiness = scalar(1.0f); // perfectly smooth: not part of the batches
    ModularBsdf<WardLobe> bsdf(&ch);
    prepare(bsdf, normalIncidence(1.5f));
    Vector2 xi[5] = {{0, 0}, {0.5f, 0.5f}, {0.99f, 0.1f}, {0.3f, 0.9f}, {0.7f, 0.2f}};
    Dir out[5];
    BsdfComponents v[5];
    float pdf[5];
    bsdf.sampleBatch(rec, Dir::UNIT_Z, nullptr, xi, 5, out, v, pdf);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(out[i].isFinite());
        EXPECT_EQ(pdf[i], 0.0f);
        EXPECT_TRUE(v[i].total().isBlack());
    }
}

TEST(GlossyLobes, OutgoingBelowTheShadingPlane) {
    // Ward lobes give nothing; Ashikhmin lobes and the fake isotropic Ward lobe (which never reads
    // the outgoing cosine) still contribute; every value stays finite, also for the mirror image of
    // the outgoing direction in the shading plane, whose half vector lies in that plane.
    BsdfChannels ch;
    ch.reflect = albedo(1.0f);
    ch.reflectGlossiness = scalar(0.3f);
    BsdfShadingPoint p = pointAt(Dir::UNIT_Z, 0.0f, 0.5f); // ior < 1 at normal incidence: F small but > 0
    Dir wo = normalize(Dir(1.0f, 0.0f, -0.2f));
    Dir dirs[4] = {normalize(Dir(-1.0f, 0.0f, 0.3f)), Dir::UNIT_Z, normalize(Dir(0.2f, 0.3f, 1.0f)),
                   normalize(Dir(1.0f, 0.0f, 0.2f))};
    auto run = [&](const Abstract::Bsdf& b, bool expectValue) {
        BsdfHitRecord rec;
        b.prepare(p, rec);
        BsdfComponents v[4];
        float pdf[4];
        b.evalBatch(rec, wo, dirs, 4, v, pdf);
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(v[i].reflect.isFinite());
            EXPECT_TRUE(std::isfinite(pdf[i]));
            sum += pdf[i];
        }
        EXPECT_EQ(sum > 0.0f, expectValue);
    };
    run(ModularBsdf<WardLobe>(&ch), false);
    run(ModularBsdf<IsoWardLobe>(&ch), false);
    run(ModularBsdf<FakeWardLobe>(&ch), false);
    run(ModularBsdf<FakeIsoWardLobe>(&ch), true);
    run(ModularBsdf<AshikhminLobe>(&ch), true);
    run(ModularBsdf<IsoAshikhminLobe>(&ch), true);
}

TEST(GlossyLobes, PhongServesBothSidesWithin90DegreesOfTheMirror) {
    BsdfChannels ch;
    ch.reflect = albedo(1.0f);
    ch.reflectGlossiness = scalar(0.0f);
    ModularBsdf<PhongLobe> bsdf(&ch);
    BsdfShadingPoint p = pointAt(Dir::UNIT_Z, 0.0f, 0.5f);
    BsdfHitRecord rec;
    bsdf.prepare(p, rec);
    Dir wo = normalize(Dir(1.0f, 0.0f, 0.2f)); // mirror m = (-1, 0, 0.2)
    Dir dirs[3] = {normalize(Dir(-1.0f, 0.0f, -0.3f)), normalize(Dir(1.0f, 0.0f, 0.5f)), Dir(-1.0f, 0.0f, 0.0f)};
    BsdfComponents v[3];
    float pdf[3];
    bsdf.evalBatch(rec, wo, dirs, 3, v, pdf);
    EXPECT_GT(pdf[0], 0.0f);  // below the shading plane, near the mirror
    EXPECT_EQ(pdf[1], 0.0f);  // more than 90 degrees from the mirror
    EXPECT_EQ(pdf[2], 0.0f);  // in the shading plane
}

using ModularSpecular = Fixture;

TEST_F(ModularSpecular, ModesProbabilitiesAndWeights) {
    ch.reflect = albedo(1.0f);
    ch.refract = albedo(0.9f);
    ch.reflectGlossiness = scalar(1.0f);
    ch.refractGlossiness = scalar(1.0f);
    ModularBsdf<PhongLobe> bsdf(&ch);
    BsdfShadingPoint p = pointAt(Dir::UNIT_Z, 30.0f * DEG_TO_RAD, 1.5f);
    prepare(bsdf, p);
    Dir wo = outgoingOf(p);
    float R = rec.reflect.r, F = rec.refract.r;
    ASSERT_GT(R, 0.0f);
    ASSERT_GT(F, 0.0f);
    Dir d[2];
    WideRGB w[2];
    float random = 0.0f;
    ASSERT_EQ(bsdf.sampleSpecular(rec, wo, &random, 2, d, w), 2);
    Dir mirror = Dir::UNIT_Z * (2.0f * wo.z) - wo;
    EXPECT_NEAR(length(d[0] - mirror), 0.0f, 1e-5f);
    EXPECT_EQ(d[0].w, 1.0f);
    EXPECT_NEAR(w[0].r, R, 1e-6f);
    EXPECT_EQ(d[1].w, -1.0f);
    EXPECT_LT(d[1].z, 0.0f);
    EXPECT_NEAR(w[1].r, F / (1.5f * 1.5f), 1e-6f); // radiance scaling below the plane
    // Snell: sin 30 = 1.5 sin t
    EXPECT_NEAR(std::sqrt(d[1].x * d[1].x + d[1].y * d[1].y), 0.5f / 1.5f, 1e-5f);

    float pR = R / (R + F);
    random = pR * 0.5f;
    ASSERT_EQ(bsdf.sampleSpecular(rec, wo, &random, 1, d, w), 1);
    EXPECT_EQ(d[0].w, 1.0f);
    EXPECT_NEAR(w[0].r, R / pR, 1e-4f);
    random = pR + (1.0f - pR) * 0.5f;
    ASSERT_EQ(bsdf.sampleSpecular(rec, wo, &random, 1, d, w), 1);
    EXPECT_EQ(d[0].w, -1.0f);
    EXPECT_NEAR(w[0].r, F / (1.0f - pR) / 2.25f, 1e-4f);

    // on a particle path the radiance scaling is omitted
    rec.particlePath = true;
    bsdf.sampleSpecular(rec, wo, &random, 2, d, w);
    EXPECT_NEAR(w[1].r, F, 1e-6f);

    // rough components are not specular
    ch.reflectGlossiness = scalar(0.5f);
    ch.refractGlossiness = scalar(0.5f);
    prepare(bsdf, p);
    EXPECT_EQ(bsdf.sampleSpecular(rec, wo, &random, 2, d, w), 0);
}

TEST(GrazingCorrection, KeepsMirrorsAndLifts) {
    BsdfChannels ch;
    ModularBsdf<PhongLobe> bsdf(&ch);
    EXPECT_NEAR(bsdf.grazingCos, 0.0078539f, 1e-6f);
    EXPECT_NEAR(bsdf.grazingSin, 0.9999692f, 1e-6f);
    Dir n = Dir::UNIT_Z;
    float t10 = 10.0f * DEG_TO_RAD;
    Dir above(std::cos(t10), 0.0f, std::sin(t10), 1.0f);
    EXPECT_EQ(bsdf.correctGrazing(above, 1.0f, n, n), above);
    Dir below(std::cos(t10), 0.0f, -std::sin(t10), 1.0f);
    Dir mirrored = bsdf.correctGrazing(below, 1.0f, n, n);
    EXPECT_NEAR(length(mirrored - above), 0.0f, 1e-6f);
    EXPECT_EQ(mirrored.w, 1.0f);
    float t01 = 0.1f * DEG_TO_RAD;
    Dir grazing(std::cos(t01), 0.0f, std::sin(t01));
    Dir lifted = bsdf.correctGrazing(grazing, 1.0f, n, n);
    EXPECT_NEAR(std::acos(lifted.z), Abstract::Bsdf::GRAZING_LIMIT_ANGLE, 1e-4f);
    EXPECT_GT(lifted.x, 0.0f);
    // transmission side: mirrored about the flipped normal
    Dir t = bsdf.correctGrazing(above, -1.0f, n, n);
    EXPECT_NEAR(t.z, -std::sin(t10), 1e-6f);
    // straight along the wrong side of the geometric normal: becomes the normal
    Dir g = normalize(Dir(0.3f, 0.0f, 1.0f));
    Dir along = bsdf.correctGrazing(-g, 1.0f, g, -g);
    EXPECT_NEAR(length(along - g), 0.0f, 1e-6f);
}

} // namespace
} // namespace Nuvela
