/*
 * Turns material records into NativeMtl objects and checks what comes out: the BSDF picked, the
 * derived flags and medium coefficients, the sub-resource slots, and the behaviour of prepare,
 * shade and perturbNormal. Each test fills a NativeMtlData, builds the material through make and
 * looks inside it through native. The material is owned by its MaterialPtr, but a ThinGlassMap
 * created during construction is not freed with it, so the tests that get one delete it
 * themselves. Expected failures are compared by their full STOP message, so the source path and
 * number in the message are part of the tested behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

#include "components/ShadeResult.h"
#include "colors/ColorSpaces.h"
#include "scene/materials/bsdf/LambertBrdf.h"
#include "scene/materials/bsdf/ModularBsdf.h"
#include "scene/materials/maps/ThinGlassMap.h"
#include "materials/NativeTestSupport.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

const Rgb GREY(0.5f, 0.5f, 0.5f);

MaterialPtr make(const NativeMtlData& r) { return MaterialPtr(r.createMaterial()); }

// Expected attenuation coefficient for one wide-colour component: ln 2 times the logarithm of the
// scaled component, divided by the distance. The floor of 0.0001 keeps a black component away from
// log(0), which would be minus infinity. With k * wideComponent = 0.5 and dist = 2 the result is
// 0.6931 * -0.6931 / 2, about -0.240.
float lnAttenuation(float wideComponent, float k, float dist) {
    return 0.6931472f * std::log(std::max(k * wideComponent, 0.0001f)) / dist;
}

} // namespace

TEST(NativeMtl, DefaultRecordGivesOpaqueBlackLambert) {
    NativeMtlData r;
    MaterialPtr m = make(r);
    NativeMtl* n = native(m);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getName(), String("Material"));
    EXPECT_EQ(n->getId(), 0);
    EXPECT_EQ(n->data().glossyModel, 2);
    ASSERT_NE(n->bsdf, nullptr);
    // typeid of the dereferenced pointer yields the dynamic type, so a class derived from
    // LambertBrdf would not match. The null check above must come first, because typeid on a null
    // dereference throws.
    EXPECT_EQ(typeid(*n->bsdf), typeid(LambertBrdf));
    // The BSDF must point at the material's own channel block, not at a copy, so the addresses are
    // compared.
    EXPECT_EQ(static_cast<LambertBrdf*>(n->bsdf)->material, &n->channels());
    EXPECT_FALSE(n->hasMedium);
    EXPECT_FALSE(n->keepTransparentHits);
    EXPECT_TRUE(n->isShadowOpaque);
    EXPECT_TRUE(n->castsShadows);
    EXPECT_FALSE(n->isPortal);
    EXPECT_EQ(n->opacity.mean, 1.0f);
    for (float v : {n->mediumAttenuation.r, n->mediumAttenuation.g, n->mediumAttenuation.b, n->mediumEmission.r,
                    n->mediumEmission.g, n->mediumEmission.b})
        EXPECT_EQ(v, 0.0f);

    // Every sub-resource of a record without maps is null; outside 0..14 stops.
    ASSERT_EQ(n->getSubResourceCount(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(n->getSubResource(i), nullptr) << i;
    EXPECT_EQ(stopMessage([&] { n->getSubResource(15); }), "STOP@NuvelaCore\\scene\\materials\\AbstractMaterial(113)");
    EXPECT_EQ(stopMessage([&] { n->getSubResource(-1); }), "STOP@NuvelaCore\\scene\\materials\\AbstractMaterial(113)");
    // The base class range is narrower: 4 is already outside it, although getSubResource accepts
    // 4.
    EXPECT_EQ(stopMessage([&] { n->getBaseSubResource(4); }), "STOP@NuvelaCore\\scene\\materials\\AbstractMaterial(113)");
}

// A glossy BSDF is built as soon as reflection, refraction or translucency reaches the presence
// threshold; otherwise the result is a plain Lambert and the model number is not even checked. The
// anisotropic variant needs reflection as well as either an anisotropy map or a value far enough
// from the neutral 0.5.
TEST(NativeMtl, BsdfChoice) {
    enum Lobe { LAMBERT, PHONG, WARD, ASHIKHMIN, FAKE_WARD, ISO_WARD, ISO_ASHIKHMIN, FAKE_ISO_WARD, STOP };
    struct Case {
        const char* name;
        float reflect = 0, refract = 0, translucency = 0;
        float anisotropy;
        bool anisotropyMap = false;
        // 0 is Phong, 1 Ward, 2 Ashikhmin and 3 the fake Ward; the table expects other values to
        // stop once a glossy lobe is needed.
        int model;
        Lobe lobe;
        // 0: no STOP.
        int stopLine = 0;
        // Expected isAnisotropic(). It is a separate column because Phong uses one lobe type for
        // both variants, so the type alone cannot tell them apart. STOP rows never reach this
        // check.
        bool anisotropic;
    };
    // The rows 0.5001 and 0.50009 bracket the anisotropy threshold: a deviation of 0.0001 from 0.5
    // counts, one of 0.00009 does not. The rows with 9e-7 sit just under the presence limit of
    // 1e-6.
    const Case cases[] = {
        {.name = "nothing present", .anisotropy = 0.5f, .model = 2, .lobe = LAMBERT, .anisotropic = false},
        {.name = "below presence", .reflect = 9e-7f, .refract = 9e-7f, .translucency = 9e-7f, .anisotropy = 0.9f, .model = 2,
         .lobe = LAMBERT, .anisotropic = false},
        {.name = "unknown model unused", .anisotropy = 0.9f, .model = 4, .lobe = LAMBERT, .anisotropic = false},
        {.name = "iso ashikhmin", .reflect = 0.5f, .anisotropy = 0.5f, .model = 2, .lobe = ISO_ASHIKHMIN, .anisotropic = false},
        {.name = "aniso ashikhmin", .reflect = 0.5f, .anisotropy = 0.5001f, .model = 2, .lobe = ASHIKHMIN, .anisotropic = true},
        {.name = "just below threshold", .reflect = 0.5f, .anisotropy = 0.50009f, .model = 2, .lobe = ISO_ASHIKHMIN,
         .anisotropic = false},
        {.name = "phong iso", .reflect = 0.5f, .anisotropy = 0.5f, .model = 0, .lobe = PHONG, .anisotropic = false},
        {.name = "phong aniso", .reflect = 0.5f, .anisotropy = 0.5001f, .model = 0, .lobe = PHONG, .anisotropic = true},
        {.name = "iso ward", .reflect = 0.5f, .anisotropy = 0.5f, .model = 1, .lobe = ISO_WARD, .anisotropic = false},
        {.name = "ward", .reflect = 0.5f, .anisotropy = 0.2f, .model = 1, .lobe = WARD, .anisotropic = true},
        {.name = "fake iso ward", .reflect = 0.5f, .anisotropy = 0.5f, .model = 3, .lobe = FAKE_ISO_WARD, .anisotropic = false},
        {.name = "fake ward", .reflect = 0.5f, .anisotropy = 0.8f, .model = 3, .lobe = FAKE_WARD, .anisotropic = true},
        {.name = "anisotropy map", .reflect = 0.5f, .anisotropy = 0.5f, .anisotropyMap = true, .model = 2, .lobe = ASHIKHMIN,
         .anisotropic = true},
        {.name = "refraction only is isotropic", .refract = 0.5f, .anisotropy = 0.9f, .model = 2, .lobe = ISO_ASHIKHMIN,
         .anisotropic = false},
        {.name = "translucency only", .translucency = 0.5f, .anisotropy = 0.5f, .model = 1, .lobe = ISO_WARD,
         .anisotropic = false},
        {.name = "unknown model iso", .reflect = 0.5f, .anisotropy = 0.5f, .model = 4, .lobe = STOP, .stopLine = 205,
         .anisotropic = false},
        {.name = "unknown model aniso", .reflect = 0.5f, .anisotropy = 0.7f, .model = 4, .lobe = STOP, .stopLine = 188,
         .anisotropic = true},
        {.name = "unknown model refraction", .refract = 0.5f, .anisotropy = 0.5f, .model = 255, .lobe = STOP, .stopLine = 205,
         .anisotropic = false},
    };
    // Declared outside the loop so that it outlives every material that refers to it.
    CountedMap anisotropyMap;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeMtlData r;
        r.reflect = ColorOrMap(Rgb(c.reflect, c.reflect, c.reflect));
        r.refract = ColorOrMap(Rgb(c.refract, c.refract, c.refract));
        r.translucency = ColorOrMap(Rgb(c.translucency, c.translucency, c.translucency));
        // The map alone must switch to the anisotropic variant: its row keeps the neutral value
        // 0.5.
        r.anisotropy = ColorOrMap(Rgb(c.anisotropy, c.anisotropy, c.anisotropy), c.anisotropyMap ? &anisotropyMap : nullptr);
        r.glossyModel = static_cast<std::uint8_t>(c.model);
        // Thin glass as well, so that a failed construction also has a map to free.
        r.twosidedGlass = 1;
        if (c.lobe == STOP) {
            std::string expected = "STOP@NuvelaCore\\scene\\materials\\NativeMtl(" + std::to_string(c.stopLine) + ")";
            // Construction should throw before delete gets a pointer. If it does return, the
            // material is still freed, and the empty message fails the comparison.
            EXPECT_EQ(stopMessage([&] { delete r.createMaterial(); }), expected);
            continue;
        }
        MaterialPtr m = make(r);
        NativeMtl* n = native(m);
        // Null when the opacity map is not a ThinGlassMap; otherwise it is freed at the end of
        // this iteration.
        std::unique_ptr<Abstract::Map> thinGlass(dynamic_cast<ThinGlassMap*>(n->opacity.map)); // the scene's to delete
        // twosidedGlass is 1 in every row, so refraction alone decides here: 9e-7 gives no thin
        // glass, 0.5 gives one.
        EXPECT_EQ(thinGlass != nullptr, c.refract >= 1e-6f);
        const std::type_info& t = typeid(*n->bsdf);
        switch (c.lobe) {
        case LAMBERT: EXPECT_EQ(t, typeid(LambertBrdf)); break;
        case PHONG: EXPECT_EQ(t, typeid(ModularBsdf<PhongLobe>)); break;
        case WARD: EXPECT_EQ(t, typeid(ModularBsdf<WardLobe>)); break;
        case ASHIKHMIN: EXPECT_EQ(t, typeid(ModularBsdf<AshikhminLobe>)); break;
        case FAKE_WARD: EXPECT_EQ(t, typeid(ModularBsdf<FakeWardLobe>)); break;
        case ISO_WARD: EXPECT_EQ(t, typeid(ModularBsdf<IsoWardLobe>)); break;
        case ISO_ASHIKHMIN: EXPECT_EQ(t, typeid(ModularBsdf<IsoAshikhminLobe>)); break;
        case FAKE_ISO_WARD: EXPECT_EQ(t, typeid(ModularBsdf<FakeIsoWardLobe>)); break;
        // STOP rows have left the loop body by now, so arriving here means a Lobe value without
        // its own case.
        default: FAIL();
        }
        // The cast below holds only for modular BSDFs, and LambertBrdf is not treated as one here.
        if (c.lobe != LAMBERT) {
            EXPECT_EQ(static_cast<ModularBsdfBase*>(n->bsdf)->material, &n->channels());
            EXPECT_FALSE(n->bsdf->selfShading);
        }
        EXPECT_EQ(n->isAnisotropic(), c.anisotropic);
    }
}

// The rows spell out how the flags depend on the record. A medium or an emission or a portal makes
// the material keep transparent hits. Shadow opacity is lost through thin glass, an opacity map,
// an opacity even slightly below 1, or switched-off shadows; solid glass stays shadow-opaque.
TEST(NativeMtl, FlagsAndMediumCoefficients) {
    CountedMap map;
    struct Case {
        const char* name;
        // Applied to a default record, so each row shows the effect of just the fields it sets.
        // Setters that need the map capture it by reference, which a plain function pointer could
        // not do.
        std::function<void(NativeMtlData&)> set;
        bool thinGlass, shadowOpaque, hasMedium, keepTransparent;
    };
    // Near misses are included on purpose: a white attenuation colour or a distance of 1e-6 gives
    // no medium, and neither does a negative volume emission. In the other direction, 1e-5 in a
    // single emission component is enough to keep transparent hits.
    const Case cases[] = {
        {"default", [](NativeMtlData&) {}, false, true, false, false},
        {"thin glass without refraction", [](NativeMtlData& r) { r.twosidedGlass = 1; }, false, true, false, false},
        {"thin glass", [](NativeMtlData& r) { r.twosidedGlass = 1; r.refract = ColorOrMap(Rgb::WHITE); }, true, false, false, false},
        {"thin glass by refraction map", [&](NativeMtlData& r) { r.twosidedGlass = 2; r.refract = ColorOrMap(Rgb::BLACK, &map); }, true, false, true, true},
        {"thin glass with attenuation", [](NativeMtlData& r) {
             // With white refraction alone thin glass has no medium; adding an attenuation colour
             // with a usable distance brings it back.
             r.twosidedGlass = 1; r.refract = ColorOrMap(Rgb::WHITE); r.attenuationColor = GREY; r.attenuationDist = 2.0f;
         }, true, false, true, true},
        {"solid glass", [](NativeMtlData& r) { r.refract = ColorOrMap(GREY); }, false, true, true, true},
        {"white attenuation is none", [](NativeMtlData& r) { r.attenuationColor = Rgb::WHITE; r.attenuationDist = 1.0f; }, false, true, false, false},
        {"attenuation", [](NativeMtlData& r) { r.attenuationColor = GREY; r.attenuationDist = 1.0f; }, false, true, true, true},
        {"attenuation without distance", [](NativeMtlData& r) { r.attenuationColor = GREY; r.attenuationDist = 1e-6f; }, false, true, false, false},
        {"volume emission", [](NativeMtlData& r) { r.volumeEmissionColor = GREY; r.volumeEmissionDist = 3.0f; }, false, true, true, true},
        {"negative volume emission", [](NativeMtlData& r) { r.volumeEmissionColor = Rgb(-1, -1, -1); r.volumeEmissionDist = 3.0f; }, false, true, false, false},
        {"emission", [](NativeMtlData& r) { r.emission.emission = ColorOrMap(Rgb(0, 0, 1e-5f)); }, false, true, false, true},
        {"emission map", [&](NativeMtlData& r) { r.emission.emission = ColorOrMap(Rgb::BLACK, &map); }, false, true, false, true},
        {"portal", [](NativeMtlData& r) { r.portal = true; }, false, true, false, true},
        {"opacity map", [&](NativeMtlData& r) { r.opacity = ColorOrMap(Rgb::WHITE, &map); }, false, false, false, false},
        {"almost opaque", [](NativeMtlData& r) { r.opacity = ColorOrMap(Rgb(0.99999f, 0.99999f, 0.99999f)); }, false, false, false, false},
        {"no shadows", [](NativeMtlData& r) { r.castsShadows = false; }, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeMtlData r;
        c.set(r);
        MaterialPtr m = make(r);
        NativeMtl* n = native(m);
        // Thin glass is recognised by the map that construction puts in place of the record's
        // opacity map.
        auto* thin = dynamic_cast<ThinGlassMap*>(n->opacity.map);
        EXPECT_EQ(thin != nullptr, c.thinGlass);
        if (thin) {
            // The wrapper takes over the whole opacity: the material's own mean becomes 1, and the
            // record's map moves into the wrapper, which also points back to its material.
            EXPECT_EQ(n->opacity.mean, 1.0f);
            EXPECT_EQ(thin->material, n);
            EXPECT_EQ(thin->opacity.map, r.opacity.map);
            EXPECT_EQ(n->getSubResource(12), thin);
            delete thin; // a sub-resource: the scene would delete it
        } else {
            // Without thin glass the opacity passes through from the record unchanged.
            EXPECT_EQ(n->opacity.map, r.opacity.map);
            EXPECT_EQ(n->opacity.mean, r.opacity.mean);
        }
        EXPECT_EQ(n->isShadowOpaque, c.shadowOpaque);
        EXPECT_EQ(n->hasMedium, c.hasMedium);
        EXPECT_EQ(n->keepTransparentHits, c.keepTransparent);
    }
}

// Uses one record with many non-default values, so that a field that is dropped or swapped during
// construction shows up.
TEST(NativeMtl, MediumCoefficientsAndCopiedBlock) {
    NativeMtlData r;
    r.attenuationColor = GREY;
    r.attenuationDist = 2.0f;
    r.volumeEmissionColor = Rgb(2.0f, 1.0f, 0.0f);
    r.volumeEmissionDist = 4.0f;
    r.alphaMode = 2;
    r.id = 17;
    r.shadowCatcher = true;
    // Two components lie below the shadow catcher's floor of 0.001 and one above: 0 and 0.0005
    // must be raised, 0.5 must stay.
    r.diffuse = ColorOrMap(Rgb(0.0f, 0.5f, 0.0005f));
    r.ior = scalarChannel(0.5f);
    r.fresnelIor = scalarChannel(0.25f);
    r.anisoRotation = scalarChannel(0.25f);
    CountedMap env;
    r.environmentOverride = &env;
    MaterialPtr m = make(r);
    NativeMtl* n = native(m);

    // Attenuation is worked out in the wide colour space, so the expected values take the same
    // conversion and scale as the material.
    const WideRGB& k = ColorOrMap::ALBEDO_SCALE;
    WideRGB w = ColorOrMap::toWide(GREY);
    EXPECT_NEAR(n->mediumAttenuation.r, lnAttenuation(w.r, k.r, 2.0f), 1e-6f);
    EXPECT_NEAR(n->mediumAttenuation.g, lnAttenuation(w.g, k.g, 2.0f), 1e-6f);
    EXPECT_NEAR(n->mediumAttenuation.b, lnAttenuation(w.b, k.b, 2.0f), 1e-6f);
    // A scaled component below 1 has a negative logarithm, so absorption is stored with a negative
    // sign.
    EXPECT_LT(n->mediumAttenuation.r, 0.0f);
    WideRGB e = ColorOrMap::toWide(r.volumeEmissionColor);
    // Volume emission is simply the wide colour spread over its distance, here divided by 4.
    EXPECT_NEAR(n->mediumEmission.r, e.r / 4.0f, 1e-6f);
    EXPECT_NEAR(n->mediumEmission.g, e.g / 4.0f, 1e-6f);
    EXPECT_NEAR(n->mediumEmission.b, e.b / 4.0f, 1e-6f); // may be negative: no clamping

    EXPECT_EQ(n->alphaMode, 2);
    EXPECT_EQ(n->getId(), 17);
    EXPECT_TRUE(n->shadowCatcher);
    EXPECT_EQ(n->environmentOverride, &env);
    EXPECT_EQ(n->getSubResource(11), &env);
    EXPECT_EQ(n->ior.mean, 0.5f);
    EXPECT_EQ(n->fresnelIor.mean, 0.25f);
    // Shadow catcher: diffuse raised to 0.001 per component, in the BSDF's channels as well.
    EXPECT_EQ(n->data().diffuse.colour.r, 0.001f);
    EXPECT_EQ(n->data().diffuse.colour.g, 0.5f);
    EXPECT_EQ(n->data().diffuse.colour.b, 0.001f);
    EXPECT_EQ(n->channels().diffuse.colour.b, 0.001f);
    // A quarter turn: rows (0, 1, 0), (-1, 0, 0), (0, 0, 1).
    const Matrix33& tm = n->anisoRotationTm();
    // A rotation value of 0.25 is a quarter of a full turn, 90 degrees, with cosine 0 and sine 1.
    // The cosine of a rounded angle is not exactly 0, hence the tolerance.
    EXPECT_NEAR(tm(0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(tm(0, 1), 1.0f, 1e-6f);
    EXPECT_NEAR(tm(1, 0), -1.0f, 1e-6f);
    EXPECT_NEAR(tm(2, 2), 1.0f, 1e-6f);
}

// Gives each slot its own map and compares addresses, so two swapped slots cannot go unnoticed.
// twosidedGlass keeps its default, which leaves slot 12 with the record's opacity map and not a
// wrapper.
TEST(NativeMtl, SubResourceOrder) {
    std::vector<std::unique_ptr<CountedMap>> maps;
    // Fourteen maps cover fifteen slots because slot 10 stays null; the map with index 10 serves
    // slot 14 instead.
    for (int i = 0; i < 14; ++i) maps.push_back(std::make_unique<CountedMap>());
    NativeMtlData r;
    auto mp = [&](int i) { return maps[static_cast<std::size_t>(i)].get(); };
    r.diffuse.map = mp(0);
    r.reflect.map = mp(1);
    r.refract.map = mp(2);
    r.translucency.map = mp(3);
    r.reflectGlossiness.map = mp(4);
    r.anisoRotation.map = mp(5);
    r.anisotropy.map = mp(6);
    r.refractGlossiness.map = mp(7);
    r.emission.emission.map = mp(8);
    r.bump = mp(9);
    r.environmentOverride = mp(11);
    r.opacity.map = mp(12);
    r.ior.map = mp(13);
    r.fresnelIor.map = mp(10); // index 14; 10 is the distribution, null here
    MaterialPtr m = make(r);
    NativeMtl* n = native(m);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(n->getSubResource(i), mp(i)) << i;
    EXPECT_EQ(n->getSubResource(10), nullptr);
    EXPECT_EQ(n->getSubResource(11), mp(11));
    EXPECT_EQ(n->getSubResource(12), mp(12));
    EXPECT_EQ(n->getSubResource(13), mp(13));
    EXPECT_EQ(n->getSubResource(14), mp(10));
}

// The limit is three quarters of the depth, rounded down, but at least 7. A depth of 25 gives
// 18.75 and so 18, 11 gives 8.25 and so 8, while 8 would give 6 and is raised to 7.
TEST(NativeMtl, PrepareSetsGlossyDepthLimit) {
    MaterialPtr m = make(NativeMtlData{});
    NativeMtl* n = native(m);
    TestSettings s;
    const std::pair<int, int> cases[] = {{25, 18}, {8, 7}, {0, 7}, {10, 7}, {11, 8}, {100, 75}};
    for (auto [depth, limit] : cases) {
        s.values[117] = PropertyValue(depth);
        // The same material is prepared again for each depth, so a later call must replace the
        // earlier limit, also downwards from 18 to 7.
        n->prepare(s);
        EXPECT_EQ(n->glossyDepthLimit(), limit) << depth;
    }
    // The setting must hold an integer: a float stops, even one with a whole value.
    s.values[117] = PropertyValue(25.0f);
    EXPECT_NE(stopMessage([&] { n->prepare(s); }), "");
}

TEST(NativeMtl, ShadeAddsSelfIlluminationOnly) {
    // Green is negative to exercise the clamp to black, and the last argument is the alpha with
    // which the map covers the base colour.
    CountedMap map(nullptr, Rgb(2.0f, -1.0f, 0.5f), 1.0f, 0.25f);
    const Rgb base(0.2f, 0.4f, 0.6f);
    struct Case {
        bool selfIllum;
        Abstract::Map* map;
    };
    // The emission colour is set in all three cases; without selfIllumOnly, shade must still add
    // nothing.
    for (Case c : {Case{false, nullptr}, Case{true, nullptr}, Case{true, &map}}) {
        NativeMtlData r;
        r.emission.emission = ColorOrMap(base, c.map);
        r.emission.selfIllumOnly = c.selfIllum;
        MaterialPtr m = make(r);
        ShadeContext ctx = surfacePoint(Pos(0, 0, 0, 1), Dir::UNIT_Z, Dir(0, 0, -1));
        ShadeResult result;
        // The checks below expect exact zeros outside direct[0], so the result must start out
        // empty.
        result.clear();
        native(m)->shade(ctx, result);
        WideRGB expected = WideRGB::BLACK;
        if (c.selfIllum && !c.map) expected = ColorOrMap(base).wideColor;
        // Map and base colour are mixed by the map's alpha, 0.25 to 0.75. The map colour is
        // converted to wide colour first and clamped afterwards; the other order could give
        // different values.
        if (c.selfIllum && c.map)
            expected = max(ColorOrMap::toWide(map.colour), WideRGB::BLACK) * 0.25f + ColorOrMap(base).wideColor * 0.75f;
        EXPECT_NEAR(result.direct[0].r, expected.r, 1e-6f);
        EXPECT_NEAR(result.direct[0].g, expected.g, 1e-6f);
        EXPECT_NEAR(result.direct[0].b, expected.b, 1e-6f);
        // Red stands in for the whole colour here: nothing may land in the slots 1 to 3 or in the
        // emission.
        for (int i = 1; i < 4; ++i) EXPECT_EQ(result.direct[i].r + result.indirect[i].r + result.emission.r, 0.0f);
    }
}

// The opacity that thin glass shows: Fresnel-weighted transparency for the rays that see thin
// glass, the record's opacity for the others.
TEST(NativeMtl, ThinGlassOpacity) {
    struct Case {
        const char* name;
        int mode;
        RayType kind;
        float opacity;
        float expected; // per component, in linear RGB
    };
    // Normal incidence, eta 1.5: F = 0.04; reflect and refract white.
    const Case cases[] = {
        {"two-sided, reflection ray", 1, RAY_REFLECT, 1.0f, 0.04f},
        {"two-sided, other ray", 1, RAY_OTHER, 1.0f, 0.04f},
        {"shadows only, other ray", 2, RAY_OTHER, 1.0f, 0.04f},
        {"shadows only, camera ray", 2, RAY_DIRECT, 0.3f, 0.3f},
        {"half opacity", 1, RAY_OTHER, 0.5f, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NativeMtlData r;
        r.twosidedGlass = c.mode;
        r.reflect = ColorOrMap(Rgb::WHITE);
        r.refract = ColorOrMap(Rgb::WHITE);
        // The channel holds eta minus 1, so 0.5 means 1.5. At normal incidence F = ((1.5 - 1) /
        // (1.5 + 1))^2 = 0.04; with white refraction 0.96 passes through and 0.04 remains as
        // opacity. A record opacity of 0.5 scales that to 0.02.
        r.fresnelIor = scalarChannel(0.5f);
        r.opacity = ColorOrMap(Rgb(c.opacity, c.opacity, c.opacity));
        MaterialPtr m = make(r);
        auto* thin = dynamic_cast<ThinGlassMap*>(native(m)->opacity.map);
        ASSERT_NE(thin, nullptr);
        std::unique_ptr<ThinGlassMap> owned(thin);
        ShadeContext ctx = surfacePoint(Pos(0, 0, 0, 1), Dir::UNIT_Z, Dir(0, 0, -1), c.kind);
        // Starts at 0 so that the check below proves evalColor wrote it.
        float alpha = 0.0f;
        Rgb o = thin->evalColor(ctx, nullptr, alpha);
        EXPECT_EQ(alpha, 1.0f);
        EXPECT_NEAR(o.r, c.expected, 2e-4f);
        EXPECT_NEAR(o.g, c.expected, 2e-4f);
        EXPECT_NEAR(o.b, c.expected, 2e-4f);
    }

    // Grazing incidence with total reflection inside: F = 1, nothing transmitted, opaque.
    NativeMtlData r;
    r.twosidedGlass = 1;
    r.reflect = ColorOrMap(Rgb::WHITE);
    r.refract = ColorOrMap(Rgb::WHITE);
    r.fresnelIor = scalarChannel(-0.5f); // eta 0.5
    MaterialPtr m = make(r);
    std::unique_ptr<ThinGlassMap> thin(dynamic_cast<ThinGlassMap*>(native(m)->opacity.map));
    // The cosine to the normal is about 0.1 and the sine about 0.995. Divided by eta 0.5 that
    // gives 1.99, above 1, so no refracted direction exists.
    ShadeContext ctx = surfacePoint(Pos(0, 0, 0, 1), Dir::UNIT_Z, Dir(1, 0, -0.1f).normalized());
    float alpha;
    Rgb o = thin->evalColor(ctx, nullptr, alpha);
    EXPECT_NEAR(o.r, 1.0f, 1e-4f);
    EXPECT_NEAR(o.b, 1.0f, 1e-4f);

    // The owner's mode is read at every evaluation; an unknown one stops.
    native(m)->data().twosidedGlass = 3;
    EXPECT_EQ(stopMessage([&] { thin->evalColor(ctx, nullptr, alpha); }), "STOP@NuvelaCore\\scene\\materials\\NativeMtl(130)");
    EXPECT_EQ(stopMessage([&] { thin->evalMono(ctx, nullptr, alpha); }), "STOP@NuvelaCore\\scene\\materials\\maps\\ThinGlassMap(47)");
    EXPECT_EQ(stopMessage([&] { thin->evalBump(ctx, nullptr); }), "STOP@NuvelaCore\\scene\\materials\\maps\\ThinGlassMap(51)");
    // Starts with 16 pixels to show that renderTo resizes the bitmap to a single one.
    Bitmap<Rgb, 1> bitmap(4, 4);
    thin->renderTo(bitmap);
    EXPECT_EQ(bitmap.getWidth() * bitmap.getHeight(), 1);
    EXPECT_EQ(bitmap(0, 0).r, 0.0f);
    EXPECT_EQ(thin->getSubResourceCount(), 1);
    // The one slot is null because the record's opacity has no map.
    EXPECT_EQ(thin->getSubResource(0), nullptr);
    EXPECT_EQ(thin->getName(), String("Abstract::Map"));
}

TEST(NativeMtl, BumpIsLimitedAgainstTheEntryNormal) {
    // The largest allowed deviation is 0.55 of a right angle, 49.5 degrees, with a cosine of about
    // 0.649.
    const float limitCos = std::cos(0.55f * 1.5707964f);
    struct Case {
        const char* name;
        Dir bump;
        Dir expected; // null: at the deviation limit, leaning to +x
    };
    // The bump is added to the normal and the sum normalised. (0.25, 0, 1) leans about 14 degrees
    // and passes, (10, 0, 1) leans about 84 degrees and is pulled back to the limit. (0, 0, -1)
    // cancels the normal, leaving no direction to normalise, so the old one stays.
    const Case cases[] = {
        {"small bump", Dir(0.25f, 0, 0), Dir(0.25f, 0, 1).normalized()},
        {"no bump", Dir::ZERO, Dir::UNIT_Z},
        {"large bump", Dir(10, 0, 0), Dir::ZERO},
        {"cancelling bump keeps the normal", Dir(0, 0, -1), Dir::UNIT_Z},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BumpMap map(c.bump);
        NativeMtlData r;
        r.bump = &map;
        MaterialPtr m = make(r);
        ShadeContext ctx = surfacePoint(Pos(0, 0, 0, 1), Dir::UNIT_Z, Dir(0, 0, -1));
        // An arbitrary mark: perturbing the normal must leave the hit's other data alone.
        ctx.hit.baryU = 0.375f;
        native(m)->perturbNormal(ctx);
        Dir n = ctx.hit.getNormal();
        EXPECT_EQ(ctx.hit.baryU, 0.375f);
        // Only the shading normal may change; the geometric normal keeps describing the real
        // surface.
        EXPECT_EQ(ctx.hit.getGeometricNormal().xyz0(), Dir::UNIT_Z);
        EXPECT_NEAR(n.xyz0().length(), 1.0f, 1e-5f);
        // A zero vector in the table marks the row that must end exactly at the limit.
        if (c.expected.lengthSquared() == 0.0f) {
            EXPECT_NEAR(n.z, limitCos, 1e-5f);
            EXPECT_GT(n.x, 0.0f);
        } else {
            EXPECT_NEAR(n.x, c.expected.x, 1e-5f);
            EXPECT_NEAR(n.z, c.expected.z, 1e-5f);
        }
    }
}
