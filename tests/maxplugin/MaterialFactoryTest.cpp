/*
 * Checks how host materials become the renderer's material data and material objects. Some tests
 * read the plain records that MaterialFactory fills from a material's parameters; others go
 * through createFromMtl, which picks a translation by the material's kind and answers a set of a
 * main material, overrides and visibility entries. The render parameters and object state are
 * fixture members, changed by a test before its call and fresh for the next test, while message
 * boxes and the memory of a given warning are global and are reset in SetUp. What a call creates
 * has to be given back by the test: materials through destroyMaterial, the maps of a record
 * through releaseMaps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BridgeFixtures.h"
#include "MaterialFixtures.h"
#include "api/ICore.h"
#include "scene/IScene.h"
#include "maxApi/MaxMap.h"
#include "parsers/MaterialFactory.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace Nuvela {
namespace {

using mtltest::ConstantMap;
using mtltest::MainMtlStandIn;
using Kind = MaterialFactory::Kind;
using namespace MtlPb;

// The class id decides how a ConstantMap is treated: under this one its colour is folded into the
// channel's constant, under kPlainMap it stays a map. ColourChannelsAndSolidMaps compares the two
// with the same colour.
constexpr Class_ID kSolidTex(0x68426DCA, 0x372362D4);
constexpr Class_ID kPlainMap(0x7E57, 0x77);

// Looks at the constant part of a channel only. A channel that also has a map passes on its
// constant, so tests that care about the map check it separately.
void expectGrey(const ColorOrMap& c, float v, const char* what) {
    EXPECT_NEAR(c.colour.r, v, 1e-5f) << what;
    EXPECT_NEAR(c.colour.g, v, 1e-5f) << what;
    EXPECT_NEAR(c.colour.b, v, 1e-5f) << what;
}

// Registers the host's classes and starts the core once for the whole suite, because host::create
// and the created materials depend on them; SetUp then puts back what a single test may have
// changed globally.
class Factory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host::registerNativeClasses();
        ICore::initLib(false);
    }
    static void TearDownTestSuite() { ICore::shutdownLib(); }
    void SetUp() override {
        host::clearMessageBoxes();
        // The factory remembers having given this warning beyond a single test. Forgetting it here
        // makes the normal bump test independent of which tests ran before it.
        MaterialFactory::forgetNormalBumpWarning();
        // A fixed starting value for the filter setting; MainMaterialMaps raises it to 1 to see
        // which maps stay unfiltered.
        params.textureFilter = 0;
    }
    // Counts the warning boxes whose text begins with the given words. Searching backwards from
    // position 0 can match at position 0 only, which makes rfind a prefix test, so a test needs
    // just the opening of a long message.
    int warnings(const wchar_t* start) {
        int n = 0;
        for (const auto& box : host::messageBoxes())
            if (box.caption == L"Nuvela warning" && box.text.rfind(start, 0) == 0) ++n;
        return n;
    }
    RenderParams params;
    // The node's side of a translation: visibility, shadow casting and which rays see it. Tests
    // set its fields before they call the factory.
    ObjState state;
};

TEST_F(Factory, DispatchByMaterialClass) {
    MainMtlStandIn main;
    mtltest::BlocklessMainMtl blockless;
    Mtl* standard = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    Mtl* multi = host::create<Mtl>(MATERIAL_CLASS_ID, MULTI_CLASS_ID);
    Mtl* blend = host::create<Mtl>(MATERIAL_CLASS_ID, BLEND_CLASS_ID);
    Mtl* xref = host::create<Mtl>(MATERIAL_CLASS_ID, XREF_MTL_CLASS_ID);
    Mtl* scripted = host::create<Mtl>(MATERIAL_CLASS_ID, SCRIPTED_MTL_CLASS_ID);
    ASSERT_TRUE(standard && multi && blend && xref && scripted);
    struct Case {
        Mtl* mtl;
        Kind kind;
        const char* what;
    };
    // The class alone does not make a main material: one without a parameter block has nothing to
    // read and counts as unsupported. A null material is a kind of its own, which leads to a
    // material made from the node.
    for (const Case& c : {Case {nullptr, Kind::NODE_MATERIAL, "no material"}, Case {&main, Kind::MAIN, "main"},
                          Case {standard, Kind::STANDARD, "standard"}, Case {multi, Kind::UNSUPPORTED, "multi/sub-object"},
                          Case {blend, Kind::BLEND, "blend"}, Case {xref, Kind::XREF, "XRef"},
                          Case {scripted, Kind::SCRIPTED_EXTENSION, "scripted extension"},
                          Case {&blockless, Kind::UNSUPPORTED, "main class, no block"}})
        EXPECT_EQ(MaterialFactory::kindOf(c.mtl), c.kind) << c.what;

    multi->SetName(L"Walls");
    multi->SetGBufID(4);
    const UnsupportedMtlData placeholder = MaterialFactory::unsupportedRecord(multi);
    // The text shown names the material's class, while the name given by the user goes into its
    // own field and the effects channel becomes the id.
    EXPECT_EQ(placeholder.text, String("Unsupported mtl: Multimaterial"));
    EXPECT_EQ(placeholder.name, String("Walls"));
    EXPECT_EQ(placeholder.id, 4);

    // The created materials: placeholders are seen by every ray whatever the node's state.
    state.visibleToCamera = 0;
    state.visibleInReflections = 0;
    const IMaterialSet unsupported = MaterialFactory::createFromMtl(multi, state, params, nullptr);
    ASSERT_NE(unsupported.main, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unsupported.visible[i], 1) << i;
    main.SetName(L"Glass");
    const IMaterialSet translated = MaterialFactory::createFromMtl(&main, state, params, nullptr);
    EXPECT_EQ(dynamic_cast<Resource*>(translated.main)->getName(), String("Glass"));
    // The two flags switched off above clear entries 1 and 3. Entry 3 is the camera's: tests
    // further down switch off visibleToCamera alone and find that entry 0.
    const std::uint8_t expected[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(translated.visible[i], expected[i]) << i;
    for (IMaterial* m : translated.overrides) EXPECT_EQ(m, nullptr);
    // The record for an instance takes over the pointer and the visibility entries; it refers to
    // the same material, so only one destroyMaterial call follows.
    const InstanceMaterial record = translated.toInstanceMaterial();
    EXPECT_EQ(record.main, translated.main);
    EXPECT_EQ(record.visible[3], 0);

    mtltest::destroyMaterial(unsupported.main);
    mtltest::destroyMaterial(translated.main);
    for (Mtl* m : {standard, multi, blend, xref, scripted}) m->DeleteThis();
}

// The name belongs to Resource, not to IMaterial, hence the cast. A null pointer or a material
// that is no Resource gives a readable text, so a comparison fails with a message and does not
// crash.
String nameOf(IMaterial* m) {
    auto* r = dynamic_cast<Resource*>(m);
    return r ? r->getName() : String("(none)");
}

// Wrapped in an XRef material or a scripted extension, at any depth, a material translates as
// itself; a wrapper of nothing as a node without material.
TEST_F(Factory, WrappersTranslateAsWhatTheyWrap) {
    // Owned by the wrappers: deleting the outermost one deletes what it alone refers to.
    auto* main = new MainMtlStandIn;
    main->SetName(L"Glass");
    Mtl* multi = host::create<Mtl>(MATERIAL_CLASS_ID, MULTI_CLASS_ID);
    ASSERT_NE(multi, nullptr);
    multi->SetName(L"Walls");
    // Builds one wrapper around a material. The two wrapper classes keep the wrapped material
    // under different parameter ids, so the slot is chosen by class id; a null inner material
    // leaves the slot unset, which is the wrapper of nothing.
    auto wrap = [&](Class_ID cid, Mtl* inner) {
        Mtl* w = host::create<Mtl>(MATERIAL_CLASS_ID, cid);
        EXPECT_NE(w, nullptr);
        const ParamID slot = cid == XREF_MTL_CLASS_ID ? ParamID(host::kXRefSource) : ParamID(host::kDelegate);
        if (inner) {
            EXPECT_TRUE(w->GetParamBlock(0)->SetValue(slot, 0, inner));
        }
        return w;
    };
    auto xref = [&](Mtl* inner) { return wrap(XREF_MTL_CLASS_ID, inner); };
    auto scripted = [&](Mtl* inner) { return wrap(SCRIPTED_MTL_CLASS_ID, inner); };
    INode* node = host::createNode(nullptr, L"Box01");
    // With the camera flag off, the table can tell a real translation, which follows the node and
    // gives 0, from the placeholder, which gives 1.
    state.visibleToCamera = 0;

    struct Case {
        const char* what;
        Mtl* mtl;
        String name;
        std::uint8_t visibleToCamera;
    };
    // The same main material sits in the first three chains. In the third, three wrappers have to
    // be peeled off before the name Glass is found. The two empty wrappers take their name from
    // the node, wire_ followed by Box01.
    const Case cases[] = {
        {"scripted main material", scripted(main), String("Glass"), 0},
        {"XRef of an XRef", xref(xref(main)), String("Glass"), 0},
        {"scripted XRef of a scripted material", scripted(xref(scripted(main))), String("Glass"), 0},
        {"scripted wrapper of nothing", scripted(nullptr), String("wire_Box01"), 0},
        {"unresolved XRef", xref(nullptr), String("wire_Box01"), 0},
        {"XRef of a multi-material: the placeholder", xref(multi), String("Walls"), 1},
    };
    for (const Case& c : cases) {
        const IMaterialSet set = MaterialFactory::createFromMtl(c.mtl, state, params, node);
        ASSERT_NE(set.main, nullptr) << c.what;
        EXPECT_EQ(set.visible[3], c.visibleToCamera) << c.what;
        EXPECT_EQ(nameOf(set.main), c.name) << c.what;
        mtltest::destroyMaterial(set.main);
    }
    const UnsupportedMtlData placeholder = MaterialFactory::unsupportedRecord(multi);
    EXPECT_EQ(placeholder.text, String("Unsupported mtl: Multimaterial"));

    // The wrapped main material carries the main material's own settings.
    main->pblock->SetValue(gBufferOverride, 0, 9);
    // Index 2 is the chain of three wrappers; a row inserted before it in the table would silently
    // change what is tested here.
    const IMaterialSet wrapped = MaterialFactory::createFromMtl(cases[2].mtl, state, params, node);
    auto* material = dynamic_cast<Abstract::Material*>(wrapped.main);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getId(), 9);
    EXPECT_NEAR(material->ior.mean, MaterialFactory::mainMaterialRecord(main, state, params).ior.mean, 1e-6f);
    mtltest::destroyMaterial(wrapped.main);

    // Neither main nor multi is deleted directly: main is shared by three chains and goes with the
    // last of them.
    for (const Case& c : cases) c.mtl->DeleteThis();
    node->DeleteThis();
}

// The blend keeps the materials that contribute: both as a layered material (the mask, when
// on, is the layer's amount), one alone as itself, none as a black material named like it.
TEST_F(Factory, BlendMixCases) {
    // Lets the visibility entry for the camera show whether the result is one of the two
    // materials, with the node's 0, or something the blend made itself, with 1.
    state.visibleToCamera = 0;
    enum Result { FIRST, SECOND, LAYERED, NEITHER };
    // withMask puts a map into the mask slot and maskOn is the blend's switch for it; the mask
    // counts only when both are true. firstSet false leaves the first slot empty, which is
    // different from switching it off with firstOn.
    struct Case {
        const char* what;
        float mixPercent;
        bool withMask, maskOn, firstOn, secondOn, firstSet;
        Result result;
    };
    // Without an active mask, the first material has weight 1 - mix and the second has weight mix,
    // and one with weight 0, an empty slot or its switch off drops out. At mix 0 with the first
    // switched off, the second is on but weighs 0, so nothing is left. With an active mask both
    // stay, even at 0 or 100.
    const Case cases[] = {
        {.what = "mix 0: first alone", .mixPercent = 0.f, .withMask = false, .maskOn = true, .firstOn = true, .secondOn = true,
         .firstSet = true, .result = FIRST},
        {.what = "mix 100: second alone", .mixPercent = 100.f, .withMask = false, .maskOn = true, .firstOn = true,
         .secondOn = true, .firstSet = true, .result = SECOND},
        {.what = "mix 25: layered", .mixPercent = 25.f, .withMask = false, .maskOn = true, .firstOn = true, .secondOn = true,
         .firstSet = true, .result = LAYERED},
        {.what = "mix 1 percent is not the whole second", .mixPercent = 1.f, .withMask = false, .maskOn = true, .firstOn = true,
         .secondOn = true, .firstSet = true, .result = LAYERED},
        {.what = "mix 99.5: layered", .mixPercent = 99.5f, .withMask = false, .maskOn = true, .firstOn = true, .secondOn = true,
         .firstSet = true, .result = LAYERED},
        {.what = "mask at mix 0: layered", .mixPercent = 0.f, .withMask = true, .maskOn = true, .firstOn = true,
         .secondOn = true, .firstSet = true, .result = LAYERED},
        {.what = "mask at mix 100: layered", .mixPercent = 100.f, .withMask = true, .maskOn = true, .firstOn = true,
         .secondOn = true, .firstSet = true, .result = LAYERED},
        {.what = "mask switched off: the mix decides", .mixPercent = 100.f, .withMask = true, .maskOn = false, .firstOn = true,
         .secondOn = true, .firstSet = true, .result = SECOND},
        {.what = "first switched off", .mixPercent = 25.f, .withMask = false, .maskOn = true, .firstOn = false, .secondOn = true,
         .firstSet = true, .result = SECOND},
        {.what = "second switched off", .mixPercent = 25.f, .withMask = true, .maskOn = true, .firstOn = true, .secondOn = false,
         .firstSet = true, .result = FIRST},
        {.what = "empty first slot", .mixPercent = 50.f, .withMask = false, .maskOn = true, .firstOn = true, .secondOn = true,
         .firstSet = false, .result = SECOND},
        {.what = "second alone at mix 0 contributes nothing", .mixPercent = 0.f, .withMask = false, .maskOn = true,
         .firstOn = false, .secondOn = true, .firstSet = true, .result = NEITHER},
        {.what = "both switched off", .mixPercent = 50.f, .withMask = true, .maskOn = true, .firstOn = false, .secondOn = false,
         .firstSet = true, .result = NEITHER},
    };
    for (const Case& c : cases) {
        // The blend owns what it refers to; the rest is deleted here.
        auto* mask = new ConstantMap(kPlainMap, AColor(0.3f, 0.3f, 0.3f, 1.f));
        Mtl* a = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
        Mtl* b = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
        Mtl* blend = host::create<Mtl>(MATERIAL_CLASS_ID, BLEND_CLASS_ID);
        ASSERT_TRUE(a && b && blend);
        // The names are how the checks below recognise which of the two materials came out.
        a->SetName(L"A");
        b->SetName(L"B");
        blend->SetName(L"Mix");
        blend->SetGBufID(7);
        IParamBlock2* pb = blend->GetParamBlock(0);
        // The parameter is in percent and blendMix answers a fraction: 1 becomes 0.01, which keeps
        // both materials. Read as a fraction, 1 would mean the whole second material and the first
        // would be lost.
        pb->SetValue(host::kMixAmount, 0, c.mixPercent);
        if (c.firstSet) pb->SetValue(host::kMap1, 0, a);
        pb->SetValue(host::kMap2, 0, b);
        if (c.withMask) pb->SetValue(host::kMask, 0, static_cast<Texmap*>(mask));
        pb->SetValue(host::kMaskOn, 0, c.maskOn);
        pb->SetValue(host::kMap1On, 0, c.firstOn);
        pb->SetValue(host::kMap2On, 0, c.secondOn);

        const IMaterialSet set = MaterialFactory::createFromMtl(blend, state, params, nullptr);
        ASSERT_NE(set.main, nullptr) << c.what;
        // A lone material keeps its own (node) visibility; the blend's own results are always seen.
        EXPECT_EQ(set.visible[3], c.result == FIRST || c.result == SECOND ? 0 : 1) << c.what;
        auto* material = dynamic_cast<Abstract::Material*>(set.main);
        ASSERT_NE(material, nullptr) << c.what;
        const MaterialFactory::BlendMix mix = MaterialFactory::blendMix(blend, params.time);
        // The amount is the plain setting in every row, even where the mask decides or one
        // material is left. Which materials contribute is told by the first and second pointers,
        // not by the amount.
        EXPECT_FLOAT_EQ(mix.amount, c.mixPercent / 100.f) << c.what;
        EXPECT_EQ(mix.first, c.result == FIRST || c.result == LAYERED ? a : nullptr) << c.what;
        EXPECT_EQ(mix.second, c.result == SECOND || c.result == LAYERED ? b : nullptr) << c.what;
        // The mask is reported whenever it is present and on, also in rows where a single material
        // or none remains and it has nothing left to mix.
        EXPECT_EQ(mix.mask, c.withMask && c.maskOn ? mask : nullptr) << c.what;
        switch (c.result) {
        case FIRST: EXPECT_EQ(nameOf(set.main), String("A")) << c.what; break;
        case SECOND: EXPECT_EQ(nameOf(set.main), String("B")) << c.what; break;
        case LAYERED:
            // Base, four maps of its own, then the layer's mask map and material.
            EXPECT_EQ(material->getName(), String("LayeredMtl")) << c.what;
            // 1 base + 4 maps + 1 mask + 1 layer material = 7, so the mask is at index 5 and the
            // layer at 6. The count stays 7 without a mask; index 5 is then null.
            ASSERT_EQ(material->getSubResourceCount(), 7) << c.what;
            EXPECT_EQ(material->getSubResource(0)->getName(), String("A")) << c.what;
            EXPECT_EQ(material->getSubResource(5) != nullptr, c.withMask && c.maskOn) << c.what;
            EXPECT_EQ(material->getSubResource(6)->getName(), String("B")) << c.what;
            break;
        case NEITHER:
            EXPECT_EQ(material->getName(), String("Mix")) << c.what;
            // The black material made for an empty blend keeps the blend's effects channel along
            // with its name.
            EXPECT_EQ(material->getId(), 7) << c.what;
            for (int i = 0; i < material->getSubResourceCount(); ++i) EXPECT_EQ(material->getSubResource(i), nullptr) << c.what;
            break;
        }
        for (IMaterial* m : set.overrides) EXPECT_EQ(m, nullptr) << c.what;
        mtltest::destroyMaterial(set.main);
        blend->DeleteThis();
        // A first material or mask that was never put into a slot has no owner, so it is deleted
        // here. Doing the same for one that was would delete it a second time after the blend.
        if (!c.firstSet) a->DeleteThis();
        if (!c.withMask) mask->DeleteThis();
    }
}

TEST_F(Factory, NodeMaterialFromTheWireColour) {
    INode* node = host::createNode(nullptr, L"Box01");
    node->SetWireColor(RGB(255, 128, 0));
    state.castsShadows = 0;
    state.visibility = 0.25f;
    NativeMtlData data = MaterialFactory::nodeMaterialRecord(state, node);
    EXPECT_EQ(data.name, String("wire_Box01"));
    EXPECT_FLOAT_EQ(data.diffuse.colour.r, 1.f);
    // The wire colour's bytes are only divided by 255: 128 / 255 = 0.50196, with no gamma
    // conversion.
    EXPECT_NEAR(data.diffuse.colour.g, 0.50196f, 1e-5f);
    EXPECT_FLOAT_EQ(data.diffuse.colour.b, 0.f);
    EXPECT_FALSE(data.castsShadows);
    // The node's visibility of 0.25 becomes the opacity, as a wire colour brings none of its own.
    expectGrey(data.opacity, 0.25f, "opacity");

    // A null material without a node (a caller that has none) gets a plain material, no crash.
    const IMaterialSet set = MaterialFactory::createFromMtl(static_cast<Mtl*>(nullptr), state, params, nullptr);
    ASSERT_NE(set.main, nullptr);
    // With no node to ask, the name is the bare prefix.
    EXPECT_EQ(dynamic_cast<Resource*>(set.main)->getName(), String("wire_"));
    mtltest::destroyMaterial(set.main);
    node->DeleteThis();
}

// Pins the record of a material whose parameters were never touched, so a changed default or
// conversion shows up here. The visibility is set to 0.5 to show that it multiplies the opacity: 1
// x 0.5 = 0.5.
TEST_F(Factory, NewMainMaterialDefaults) {
    MainMtlStandIn mtl;
    state.visibility = 0.5f;
    NativeMtlData d = MaterialFactory::mainMaterialRecord(&mtl, state, params);
    expectGrey(d.diffuse, 0.5f, "diffuse");
    expectGrey(d.reflect, 0.f, "reflect");
    expectGrey(d.refract, 0.f, "refract");
    expectGrey(d.translucency, 0.f, "translucency");
    expectGrey(d.opacity, 0.5f, "opacity x visibility");
    expectGrey(d.reflectGlossiness, 1.f, "reflect glossiness");
    expectGrey(d.refractGlossiness, 1.f, "refract glossiness");
    // The host's range of -1 to 1 is moved to 0 to 1, so 0.5 is the middle, with no stretch in
    // either direction.
    expectGrey(d.anisotropy, 0.5f, "anisotropy");
    expectGrey(d.anisoRotation, 0.f, "rotation");
    // Both indices of refraction are stored less 1: 0.52 stands for 1.52.
    expectGrey(d.ior, 0.52f, "ior - 1");
    expectGrey(d.fresnelIor, 0.52f, "fresnel ior - 1");
    expectGrey(d.emission.emission, 0.f, "emission");
    EXPECT_FALSE(d.emission.selfIllumOnly);
    EXPECT_EQ(d.glossyModel, 2);
    // This value combines the thin glass and caustics settings: 2 here, 0 once caustics are on and
    // 1 for thin glass, as the conversion rows show.
    EXPECT_EQ(d.twosidedGlass, 2);
    EXPECT_EQ(d.alphaMode, 0);
    EXPECT_EQ(d.bump, nullptr);
    EXPECT_EQ(d.environmentOverride, nullptr);
    EXPECT_EQ(d.attenuationDist, 0.f);
    EXPECT_EQ(d.roundedCornersSamples, 10);
    EXPECT_EQ(warnings(L""), 0);
}

// Each row changes a new material through set and inspects the record through check, so no row
// sees another's settings.
TEST_F(Factory, MainMaterialConversions) {
    struct Case {
        const char* what;
        std::function<void(IParamBlock2*)> set;
        std::function<void(const NativeMtlData&)> check;
    };
    // The numbers follow from the conversions: anisotropy is (a + 1) / 2, so -1 gives 0 and 1
    // gives 1; a rotation is in turns, 90 / 360 = 0.25; an index of refraction loses 1, so 2.4
    // gives 1.4 and 999 gives 998.
    const Case cases[] = {
        {"anisotropy -1", [](IParamBlock2* pb) { pb->SetValue(anisotropy, 0, -1.f); },
         [](const NativeMtlData& d) { expectGrey(d.anisotropy, 0.f, "aniso"); }},
        {"anisotropy 1", [](IParamBlock2* pb) { pb->SetValue(anisotropy, 0, 1.f); },
         [](const NativeMtlData& d) { expectGrey(d.anisotropy, 1.f, "aniso"); }},
        {"rotation 90 degrees", [](IParamBlock2* pb) { pb->SetValue(anisotropyRotation, 0, 90.f); },
         [](const NativeMtlData& d) { expectGrey(d.anisoRotation, 0.25f, "turns"); }},
        {"ior 2.4", [](IParamBlock2* pb) { pb->SetValue(ior, 0, 2.4f); },
         [](const NativeMtlData& d) { expectGrey(d.ior, 1.4f, "ior"); }},
        {"mirror fresnel", [](IParamBlock2* pb) { pb->SetValue(fresnelIor, 0, 999.f); },
         [](const NativeMtlData& d) { expectGrey(d.fresnelIor, 998.f, "fresnel"); }},
        {"translucency fraction",
         [](IParamBlock2* pb) {
             // The level splits the diffuse colour into two shares. With white, 1 - 0.3 = 0.7
             // stays diffuse and 0.3 passes through, so together they never exceed the colour that
             // was set.
             pb->SetValue(levelTranslucency, 0, 0.3f);
             pb->SetValue(colorDiffuse, 0, Color(1.f, 1.f, 1.f));
         },
         [](const NativeMtlData& d) {
             expectGrey(d.diffuse, 0.7f, "diffuse");
             expectGrey(d.translucency, 0.3f, "translucency");
         }},
        {"thin glass drops absorption",
         [](IParamBlock2* pb) {
             pb->SetValue(twosidedGlass, 0, 1);
             // A distance is set on purpose, so the 0 in the record shows that thin glass
             // discarded it and not that it was missing.
             pb->SetValue(attenuation, 0, 5.f);
         },
         [](const NativeMtlData& d) {
             EXPECT_EQ(d.twosidedGlass, 1);
             EXPECT_EQ(d.attenuationDist, 0.f);
         }},
        {"solid glass with caustics keeps absorption",
         [](IParamBlock2* pb) {
             pb->SetValue(useCaustics, 0, 1);
             pb->SetValue(attenuation, 0, 5.f);
             pb->SetValue(attenuationTint, 0, Color(0.1f, 0.2f, 0.3f));
         },
         [](const NativeMtlData& d) {
             EXPECT_EQ(d.twosidedGlass, 0);
             EXPECT_EQ(d.attenuationDist, 5.f);
             EXPECT_FLOAT_EQ(d.attenuationColor.b, 0.3f);
         }},
        {"self-illumination is never a light",
         [](IParamBlock2* pb) { pb->SetValue(levelSelfIllum, 0, 2.f); },
         [](const NativeMtlData& d) {
             // The level is not clamped to 1. The flag below is false for a new material, which
             // emits nothing, and true as soon as there is emission.
             expectGrey(d.emission.emission, 2.f, "emission");
             EXPECT_TRUE(d.emission.selfIllumOnly);
         }},
        {"G-buffer override", [](IParamBlock2* pb) { pb->SetValue(gBufferOverride, 0, 5); },
         [](const NativeMtlData& d) { EXPECT_EQ(d.id, 5); }},
        {"own effects channel", [](IParamBlock2*) {}, [](const NativeMtlData& d) { EXPECT_EQ(d.id, 3); }},
        {"Ward, shadow catcher, alpha mode",
         [](IParamBlock2* pb) {
             pb->SetValue(brdf, 0, 1);
             pb->SetValue(shadowCatcher, 0, 1);
             pb->SetValue(alphaMode, 0, 2);
             pb->SetValue(roundedCornersRadius, 0, 0.5f);
         },
         [](const NativeMtlData& d) {
             EXPECT_EQ(d.glossyModel, 1);
             EXPECT_TRUE(d.shadowCatcher);
             EXPECT_EQ(d.alphaMode, 2);
             EXPECT_EQ(d.roundedCornersRadius, 0.5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainMtlStandIn mtl;
        // Gives every row an effects channel to fall back on: the row without an override reads 3,
        // while the override of 5 wins over it.
        mtl.SetGBufID(3);
        c.set(mtl.pblock);
        NativeMtlData d = MaterialFactory::mainMaterialRecord(&mtl, state, params);
        c.check(d);
    }

    MainMtlStandIn mtl;
    mtl.pblock->SetValue(alphaMode, 0, 2);
    // The render setting beats the material's own mode, 2 in this case, and gives 1. It is
    // switched on only after the loop because params is shared by all the rows.
    params.alphaAlwaysSolid = true;
    EXPECT_EQ(MaterialFactory::mainMaterialRecord(&mtl, state, params).alphaMode, 1);
}

TEST_F(Factory, MainMaterialMaps) {
    // Maps held by a block belong to it (deleted with their last reference).
    auto* bumpMap = new ConstantMap(kPlainMap, AColor(0.f, 0.f, 0.f, 1.f));
    auto* anisoMap = new ConstantMap(kPlainMap, AColor(0.3f, 0.3f, 0.3f, 1.f));
    auto* envMap = new ConstantMap(kPlainMap, AColor(0.f, 0.f, 1.f, 1.f));
    MainMtlStandIn mtl;
    IParamBlock2* pb = mtl.pblock;
    pb->SetValue(texmapBump, 0, bumpMap);
    pb->SetValue(texmapOnBump, 0, 1);
    // The map is present and switched on, so the amount of 0 alone has to suppress the bump.
    pb->SetValue(texmapAmountBump, 0, 0.f);
    pb->SetValue(texmapAnisotropy, 0, anisoMap);
    pb->SetValue(texmapOnAnisotropy, 0, 1);
    pb->SetValue(texmapAmountAnisotropy, 0, 0.5f);
    pb->SetValue(anisotropy, 0, 1.f);
    pb->SetValue(texmapBgOverrideRefract, 0, envMap);
    pb->SetValue(texmapOnBgOverrideRefract, 0, 1);
    // The filter is on for the render, yet the opacity map is expected to be marked UNFILTERED
    // below.
    params.textureFilter = 1;
    // The same host map serves two channels; each channel is checked through its own MaxMap.
    pb->SetValue(texmapOpacity, 0, anisoMap);
    pb->SetValue(texmapOnOpacity, 0, 1);

    NativeMtlData zeroBump = MaterialFactory::mainMaterialRecord(&mtl, state, params);
    EXPECT_EQ(zeroBump.bump, nullptr) << "an enabled bump map with amount 0 gives no bump";
    // This record has no bump but still holds the other channels' maps, so it is released before
    // the next one is made.
    mtltest::releaseMaps(zeroBump);

    pb->SetValue(texmapAmountBump, 0, -2.f);
    NativeMtlData d = MaterialFactory::mainMaterialRecord(&mtl, state, params);
    auto* bump = dynamic_cast<MaxMap*>(d.bump);
    ASSERT_NE(bump, nullptr);
    // For bump the amount becomes the multiplier, sign included, so a negative amount inverts the
    // bump and is not treated as off.
    EXPECT_EQ(bump->multiplier, -2.f);
    EXPECT_TRUE(bump->ignoreAlpha);
    // The constant is converted, the map's output enters unchanged.
    expectGrey(d.anisotropy, 1.f, "anisotropy constant");
    auto* aniso = dynamic_cast<MaxMap*>(d.anisotropy.map);
    ASSERT_NE(aniso, nullptr);
    // Unlike bump, this channel keeps its multiplier at 1 and carries the setting in amount, the
    // share of the map mixed with the constant.
    EXPECT_EQ(aniso->multiplier, 1.f);
    EXPECT_EQ(aniso->amount, 0.5f);
    auto* opacity = dynamic_cast<MaxMap*>(d.opacity.map);
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->flags, MaxMap::UNFILTERED);
    // Environment override: refraction rays see the map, the others keep red.
    auto* sw = dynamic_cast<RaySwitcherMap*>(d.environmentOverride);
    ASSERT_NE(sw, nullptr);
    // Only the refraction slot was filled, so reflection rays are not marked as overridden.
    EXPECT_FALSE(sw->overridden[RAY_REFLECT]);
    EXPECT_TRUE(sw->overridden[RAY_REFRACT]);
    EXPECT_EQ(sw->entries[RAY_OTHER].colour.r, 1.f);
    auto* env = dynamic_cast<MaxMap*>(sw->entries[RAY_REFRACT].map);
    ASSERT_NE(env, nullptr);
    EXPECT_TRUE(env->ignoreAlpha);
    mtltest::releaseMaps(d);
}

TEST_F(Factory, PortalWarningOnlyForOpaqueShadowCastingPortals) {
    struct Case {
        const char* what;
        bool caustics, castsShadows, mtlEdit, thin;
        int expected;
    };
    // The first row meets every condition for the warning; each later row changes one of them, and
    // that alone has to silence it.
    for (const Case& c : {Case {"production", true, true, false, false, 1}, Case {"material editor", true, true, true, false, 0},
                          Case {"caustics off", false, true, false, false, 0},
                          Case {"casts no shadows", true, false, false, false, 0},
                          Case {"thin glass", true, true, false, true, 0}}) {
        // SetUp clears the boxes once per test, not per row; without this the count of the first
        // row would carry on into the others.
        host::clearMessageBoxes();
        MainMtlStandIn mtl;
        mtl.pblock->SetValue(isPortal, 0, 1);
        mtl.pblock->SetValue(useCaustics, 0, c.caustics ? 1 : 0);
        mtl.pblock->SetValue(twosidedGlass, 0, c.thin ? 1 : 0);
        state.castsShadows = c.castsShadows ? 1 : 0;
        params.inMtlEdit = c.mtlEdit;
        const NativeMtlData d = MaterialFactory::mainMaterialRecord(&mtl, state, params);
        // The warning is advice only: the material is a portal in every row, warned about or not.
        EXPECT_TRUE(d.portal);
        EXPECT_EQ(warnings(L"Warning: setting opaque objects as portals"), c.expected) << c.what;
    }
}

TEST_F(Factory, ColourChannelsAndSolidMaps) {
    ConstantMap plain(kPlainMap, AColor(0.2f, 0.4f, 0.6f, 1.f));
    const Rgb base(1.f, 0.f, 0.f);
    struct Case {
        float multiplier, amount;
        bool map;
    };
    // A map that cannot contribute is dropped: amount 0, multiplier 0 or one as small as 1e-7. The
    // test is on the size and not the sign, since a multiplier of -1 keeps its map.
    for (const Case& c : {Case {1.f, 0.f, false}, Case {0.f, 1.f, false}, Case {1e-7f, 1.f, false}, Case {-1.f, 1.f, true},
                          Case {1.f, 0.5f, true}}) {
        const ColorOrMap v = MaterialFactory::createColorOrMap(params, &plain, base, 0, c.multiplier, c.amount);
        EXPECT_EQ(v.hasMap(), c.map) << c.multiplier << " " << c.amount;
        EXPECT_EQ(v.colour.r, 1.f);
        // The created map belongs to the caller, while the host map it reads lives on and is used
        // again by the next row. Where there is no map, the pointer is null and delete does
        // nothing.
        delete v.map;
    }
    EXPECT_FALSE(MaterialFactory::createColorOrMap(params, nullptr, base, 0, 1.f, 1.f).hasMap());

    // Solid colours are folded into the constant.
    ConstantMap solid(kSolidTex, AColor(0.2f, 0.4f, 0.6f, 1.f));
    // Folding applies the multiplier first: 0.2 x 2 = 0.4 and 0.4 x 2 = 0.8. At amount 1 nothing
    // of the red base remains.
    const ColorOrMap full = MaterialFactory::createColorOrMap(params, &solid, base, 0, 2.f, 1.f);
    EXPECT_FALSE(full.hasMap());
    EXPECT_NEAR(full.colour.r, 0.4f, 1e-6f);
    EXPECT_NEAR(full.colour.g, 0.8f, 1e-6f);
    // At amount 0.5 the result is half base and half map: red 0.5 x 1 + 0.5 x 0.2 = 0.6, green 0.5
    // x 0.4 = 0.2, blue 0.5 x 0.6 = 0.3.
    const ColorOrMap half = MaterialFactory::createColorOrMap(params, &solid, base, 0, 1.f, 0.5f);
    EXPECT_NEAR(half.colour.r, 0.6f, 1e-6f);
    EXPECT_NEAR(half.colour.g, 0.2f, 1e-6f);
    EXPECT_NEAR(half.colour.b, 0.3f, 1e-6f);
}

TEST_F(Factory, NormalBumpWarnsOncePerMinute) {
    auto* normalBump = new ConstantMap(GNORMAL_CLASS_ID, AColor(0.f, 0.f, 0.f, 1.f));
    MainMtlStandIn mtl;
    // One map in two channels gives two occasions to warn within a single translation, and the
    // second has to find the warning already given.
    for (short id : {texmapDiffuse, texmapReflect}) mtl.pblock->SetValue(id, 0, normalBump);
    mtl.pblock->SetValue(texmapOnDiffuse, 0, 1);
    mtl.pblock->SetValue(texmapOnReflect, 0, 1);
    mtl.pblock->SetValue(levelReflect, 0, 1.f);
    NativeMtlData d = MaterialFactory::mainMaterialRecord(&mtl, state, params);
    EXPECT_EQ(warnings(L"Warning: 3dsmax Normal Bump is not working correctly"), 1);
    EXPECT_TRUE(d.diffuse.hasMap()) << "the map is still used";
    EXPECT_TRUE(d.reflect.hasMap());
    mtltest::releaseMaps(d);
}

TEST_F(Factory, DisplacementKey) {
    auto* height = new ConstantMap(kPlainMap, AColor(1.f, 1.f, 1.f, 1.f));
    MainMtlStandIn mtl;
    // Filling the slot does not switch displacement on; that takes the separate parameter set two
    // lines below.
    mtl.SetSubTexmap(MaterialFactory::DISPLACEMENT_SLOT, height);
    EXPECT_EQ(MaterialFactory::readDisplacement(&mtl, 0).map, nullptr) << "switched off";
    mtl.pblock->SetValue(texmapOnDisplace, 0, 1);
    mtl.pblock->SetValue(displacementWaterLevel, 0, 0.25f);
    const DisplacementKey key = MaterialFactory::readDisplacement(&mtl, 0);
    // The key holds the host's map itself and not a MaxMap around it, so there is nothing to
    // release afterwards.
    EXPECT_EQ(key.map, height);
    EXPECT_EQ(key.maxHeight, 100.f);
    EXPECT_EQ(key.waterLevel, 0.25f);
    // With a maximum of 0 the whole height range is 0 and nothing could be displaced, so the key
    // comes back without a map although the switch is still on.
    mtl.pblock->SetValue(displacementMaximum, 0, 0.f);
    EXPECT_EQ(MaterialFactory::readDisplacement(&mtl, 0).map, nullptr) << "both heights 0";

    Mtl* standard = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    // A material of another class and a null pointer both give an empty key, so callers need not
    // check the kind first.
    const DisplacementKey none = MaterialFactory::readDisplacement(standard, 0);
    EXPECT_EQ(none.map, nullptr);
    EXPECT_EQ(none.maxHeight, 0.f);
    EXPECT_EQ(MaterialFactory::readDisplacement(nullptr, 0).map, nullptr);
    standard->DeleteThis();
}

TEST_F(Factory, StandardMaterialApproximation) {
    struct Case {
        float shininess;
        float glossiness;
    };
    for (const Case& c : {Case {0.f, 0.1625f}, Case {1.f, 0.3785f}}) {
        auto* mtl = host::create<StdMat2>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
        // The host's parameter runs to 100, the table's shininess to 1.
        mtl->GetParamBlock(0)->SetValue(host::kStdGlossiness, 0, c.shininess * 100.f);
        const NativeMtlData d = MaterialFactory::standardMaterialRecord(mtl, state, params);
        EXPECT_NEAR(d.reflectGlossiness.colour.r, c.glossiness, 1e-4f) << c.shininess;
        expectGrey(d.reflect, 0.f, "specular level 0");
        expectGrey(d.fresnelIor, 999.f, "no Fresnel falloff");
        mtl->DeleteThis();
    }
    // The exponent the core makes of the glossiness is the standard material's.
    for (float shininess : {0.f, 0.3f, 0.8f}) {
        const double k = 1e7 / std::pow(std::fabs(std::log(1e-7)), 3.2);
        const float g = MaterialFactory::standardGlossiness(shininess);
        EXPECT_NEAR(1.0 + k * std::pow(std::fabs(std::log(1.0 - g)), 3.2), 121.6 * shininess + 6.4, 1e-2);
    }

    auto* texture = new ConstantMap(kPlainMap, AColor(0.f, 1.f, 0.f, 1.f));
    auto* mtl = host::create<StdMat2>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    IParamBlock2* pb = mtl->GetParamBlock(0);
    pb->SetValue(host::kStdDiffuse, 0, Color(0.2f, 0.3f, 0.4f));
    pb->SetValue(host::kStdSpecular, 0, Color(1.f, 0.5f, 0.25f));
    // 150 percent scales the specular colour by 1.5: red 1 x 1.5 is capped at 1, green 0.5 x 1.5 =
    // 0.75.
    pb->SetValue(host::kStdSpecularLevel, 0, 150.f);
    mtl->SetSubTexmap(ID_DI, texture);
    state.visibility = 0.5f;
    NativeMtlData d = MaterialFactory::standardMaterialRecord(mtl, state, params);
    EXPECT_TRUE(d.diffuse.hasMap());
    // The constant stays in the record beside the map.
    EXPECT_FLOAT_EQ(d.diffuse.colour.b, 0.4f);
    EXPECT_FLOAT_EQ(d.reflect.colour.r, 1.f);
    EXPECT_FLOAT_EQ(d.reflect.colour.g, 0.75f);
    expectGrey(d.opacity, 0.5f, "opacity");
    mtltest::releaseMaps(d);
    // The texture remains in its slot and only its switch is turned off, which is enough for the
    // record to leave it out.
    mtl->EnableMap(ID_DI, FALSE);
    EXPECT_FALSE(MaterialFactory::standardMaterialRecord(mtl, state, params).diffuse.hasMap());
    mtl->DeleteThis();
}

} // namespace
} // namespace Nuvela
