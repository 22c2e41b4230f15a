// The translation of the utility module's special materials as the module makes them: what
// each ray kind sees, and the light material's emission-times-opacity helper.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "BridgeFixtures.h"
#include "ClassIdTable.h"
#include "LightMtl/LightMtlPb.h"
#include "MaterialFixtures.h"
#include "RaySwitchMtl/RaySwitchMtlPb.h"
#include "api/ICore.h"
#include "maxApi/RenderParams.h"
#include "base/Exception.h"
#include "parsers/MaterialFactory.h"
#include "parsers/MultMap.h"
#include "parsers/SkipReport.h"
#include "scene/materials/Material.h"

namespace Nuvela {
namespace {

// Exercises the factory's translation of the utility module's light, volume, portal and ray-switch
// materials, and the map that multiplies emission by opacity. Fixture tests create a material
// through the loaded module, set its block or slots, translate it and compare the resulting set: a
// main material, three overrides and four visibility flags, one for each ray kind. The MultMap
// tests need no module and evaluate the map directly at a scripted shading point. Host materials
// must be deleted before the modules are unloaded, and translated sets are destroyed by the test
// that asked for them.
class SpecialMtl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ICore::initLib(false); }
    static void TearDownTestSuite() { ICore::shutdownLib(); }
    void SetUp() override {
        host::registerNativeClasses();
        host::clearMessageBoxes();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    void TearDown() override {
        for (Mtl* m : made) m->DeleteThis();
        host::PluginManager::instance().unloadAll();
    }
    Mtl* make(Class_ID id) {
        Mtl* m = host::create<Mtl>(MATERIAL_CLASS_ID, id);
        // An EXPECT is used because the fatal ASSERT macros cannot be used in a function that
        // returns a value. After a failure the caller receives null.
        EXPECT_NE(m, nullptr);
        if (m) made.push_back(m);
        return m;
    }
    static void destroy(const IMaterialSet& set) {
        // One material may fill several places of the set, as when the reflect and refract slots
        // share one, so the pointers are made distinct first; otherwise it would be destroyed
        // twice.
        std::set<IMaterial*> distinct {set.main, set.overrides[0], set.overrides[1], set.overrides[2]};
        for (IMaterial* m : distinct)
            if (m) mtltest::destroyMaterial(m);
    }
    // Materials to delete in TearDown. Those created directly with host::create are not listed
    // here, since their nodes hold them.
    std::vector<Mtl*> made;
    RenderParams params;
};

TEST_F(SpecialMtl, ClassesAreRecognisedByTheirIds) {
    using Kind = MaterialFactory::Kind;
    EXPECT_EQ(MaterialFactory::kindOf(make(ClassIdTable::LightMtl)), Kind::LIGHT);
    EXPECT_EQ(MaterialFactory::kindOf(make(ClassIdTable::VolumeMtl)), Kind::VOLUME);
    EXPECT_EQ(MaterialFactory::kindOf(make(ClassIdTable::PortalMtl)), Kind::PORTAL);
    EXPECT_EQ(MaterialFactory::kindOf(make(ClassIdTable::RaySwitchMtl)), Kind::RAY_SWITCH);
}

// A volume material keeps its host name: messages about its surface name it.
TEST_F(SpecialMtl, VolumeMaterialKeepsItsName) {
    Mtl* fog = make(ClassIdTable::VolumeMtl);
    fog->SetName(L"Fog");
    const IMaterialSet set = MaterialFactory::createFromMtl(fog, ObjState {}, params, nullptr);
    ASSERT_NE(set.main, nullptr);
    const auto* material = dynamic_cast<const Abstract::Material*>(set.main);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getName().toNarrow(), "Fog");
    destroy(set);
}

// Each ray kind sees the light material as its switches and the node's state say; without
// emission the reflection override is a separate copy.
TEST_F(SpecialMtl, LightMaterialVisibilityTable) {
    using namespace LightMtlPb;
    struct Row {
        bool emit, onReflect, onRefract, onDirect;
        ObjState state;
        std::uint8_t visible[4];
    };
    // A node state can only take visibility away. In the fourth row onDirect is on, yet the last
    // flag is 0 because the node is hidden from the camera; in the fifth row both switches are on,
    // but flags 1 and 2 are 0.
    ObjState hiddenFromCamera;
    hiddenFromCamera.visibleToCamera = 0;
    ObjState notReflected;
    notReflected.visibleInReflections = 0;
    notReflected.visibleInRefractions = 0;
    const Row rows[] = {
        {true, true, true, true, ObjState {}, {1, 1, 1, 1}},
        {false, true, true, true, ObjState {}, {0, 1, 1, 1}},
        {true, false, true, false, ObjState {}, {1, 0, 1, 0}},
        {true, true, false, true, hiddenFromCamera, {1, 1, 0, 0}},
        {true, true, true, true, notReflected, {1, 0, 0, 1}},
    };
    Mtl* light = make(ClassIdTable::LightMtl);
    IParamBlock2* pb = light->GetParamBlock(0);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "emit " << r.emit << " reflect " << r.onReflect << " refract " << r.onRefract
                                        << " direct " << r.onDirect);
        // The same material serves all rows, so each row writes all four switches and nothing
        // carries over from the row before.
        pb->SetValue(emitLight, 0, r.emit ? 1 : 0);
        pb->SetValue(onReflect, 0, r.onReflect ? 1 : 0);
        pb->SetValue(onRefract, 0, r.onRefract ? 1 : 0);
        pb->SetValue(onDirect, 0, r.onDirect ? 1 : 0);
        const IMaterialSet set = MaterialFactory::createFromMtl(light, r.state, params, nullptr);
        ASSERT_NE(set.main, nullptr);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(set.visible[k], r.visible[k]) << "ray kind " << k;
        // The override depends on emission alone, not on onReflect: only the second row, with emit
        // off, gets one.
        EXPECT_EQ(set.overrides[0] != nullptr, !r.emit);
        if (set.overrides[0]) {
            EXPECT_NE(set.overrides[0], set.main);
            // The copy must differ from the main material in shadow casting, which is why it
            // cannot be the same object.
            EXPECT_FALSE(dynamic_cast<const Abstract::Material*>(set.overrides[0])->castsShadows);
            EXPECT_TRUE(dynamic_cast<const Abstract::Material*>(set.main)->castsShadows);
        }
        EXPECT_EQ(set.overrides[1], nullptr);
        EXPECT_EQ(set.overrides[2], nullptr);
        destroy(set);
    }
}

// Slot k of the ray-switch material is seen by ray kind k only when it holds a material; a
// material named by two slots is translated once.
TEST_F(SpecialMtl, RaySwitchSlotsTable) {
    using namespace RaySwitchMtlPb;
    // The host deletes a material when its last reference goes: each is also held by a node.
    Mtl* base = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    Mtl* mirror = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    Mtl* direct = host::create<Mtl>(MATERIAL_CLASS_ID, DMTL_CLASS_ID);
    // Without these nodes, emptying slot 0 for the third row would drop the last reference to the
    // base material, and the fourth row would then use a deleted object.
    for (Mtl* m : {base, mirror, direct}) host::createNode(nullptr, L"Holder")->SetMtl(m);
    struct Row {
        Mtl* slots[4];
        std::uint8_t visible[4];
        bool sameReflectRefract;
    };
    const Row rows[] = {
        {{base, nullptr, nullptr, nullptr}, {1, 0, 0, 0}, false},
        {{base, mirror, mirror, direct}, {1, 1, 1, 1}, true},
        {{nullptr, mirror, nullptr, nullptr}, {0, 1, 0, 0}, false},
        {{base, nullptr, direct, direct}, {1, 0, 1, 1}, false},
    };
    Mtl* sw = make(ClassIdTable::RaySwitchMtl);
    ASSERT_EQ(sw->NumSubMtls(), 4);
    const wchar_t* names[4] = {L"Base/GI", L"Reflect", L"Refract", L"Direct"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::wstring(sw->GetSubMtlSlotName(i).c_str()), names[i]);
    for (const Row& r : rows) {
        for (int i = 0; i < 4; ++i) sw->SetSubMtl(i, r.slots[i]);
        // Slot i must be stored under the id baseMtl + i, so the four parameter ids have to stay
        // consecutive and in slot order.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sw->GetParamBlock(0)->GetMtl(static_cast<ParamID>(baseMtl + i), 0), r.slots[i]);
        const IMaterialSet set = MaterialFactory::createFromMtl(sw, ObjState {}, params, nullptr);
        // A main material is expected even in the third row, where the base slot is empty;
        // visible[0] is then 0.
        ASSERT_NE(set.main, nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(set.visible[k], r.visible[k]) << "ray kind " << k;
            // Ray kind 0 uses the main material, so kind k finds its override at index k - 1.
            if (k > 0) EXPECT_EQ(set.overrides[k - 1] != nullptr, r.slots[k] != nullptr) << "ray kind " << k;
        }
        if (r.sameReflectRefract) EXPECT_EQ(set.overrides[0], set.overrides[1]);
        // The null check skips rows where both slots are empty. In the fourth row both hold the
        // same material, so one translation must serve both.
        if (r.slots[2] && r.slots[2] == r.slots[3]) EXPECT_EQ(set.overrides[1], set.overrides[2]);
        destroy(set);
    }
    // The host's colour queries follow the base material; without one they are black.
    sw->SetSubMtl(0, nullptr);
    // Slot 1 is filled while the base is empty, so a black answer shows that the colour query does
    // not fall back to another slot.
    sw->SetSubMtl(1, mirror);
    EXPECT_EQ(sw->GetDiffuse(), Color(0.f, 0.f, 0.f));
    base->SetDiffuse(Color(0.25f, 0.5f, 0.75f), 0);
    sw->SetSubMtl(0, base);
    EXPECT_EQ(sw->GetDiffuse(), base->GetDiffuse());
}

// A map answering a fixed colour and coverage.
class FixedMap : public Abstract::Map {
public:
    FixedMap(Rgb c, float a) : colour(c), alpha(a) {}
    Rgb evalColor(const IShadeContext&, EvalCache*, float& a) const override {
        a = alpha;
        return colour;
    }
    float evalMono(const IShadeContext&, EvalCache*, float& a) const override {
        a = alpha;
        return colour.r;
    }
    Dir evalBump(const IShadeContext&, EvalCache*) const override { return Dir::ZERO; }
    void renderTo(Bitmap<Rgb, 1>&) const override {}
    Rgb colour;
    float alpha;
};

// Emission times opacity, each channel its map blended over its constant by the map's alpha;
// negative map colours count as 0.
TEST(MultMapTest, MultipliesTheTwoChannels) {
    // Each channel is map * alpha + constant * (1 - alpha), and the expected colour is the product
    // of the two channels.
    struct Row {
        Rgb emission;
        Rgb emissionMap;
        float emissionAlpha; // < 0: no map
        Rgb opacity;
        Rgb opacityMap;
        float opacityAlpha;
        Rgb expected;
    };
    const Rgb none(0.f, 0.f, 0.f);
    // In the second row a black opacity map at alpha 0.5 over a constant of 1 leaves 0.5, and 2 *
    // 0.5 gives 1. In the last row the opacity of -1 counts as 0, so the product is 0 and not -3.
    const Row rows[] = {
        {Rgb(2.f, 2.f, 2.f), none, -1.f, Rgb(1.f, 1.f, 1.f), Rgb(0.5f, 0.25f, 1.f), 1.f, Rgb(1.f, 0.5f, 2.f)},
        {Rgb(2.f, 2.f, 2.f), none, -1.f, Rgb(1.f, 1.f, 1.f), Rgb(0.f, 0.f, 0.f), 0.5f, Rgb(1.f, 1.f, 1.f)},
        {Rgb(1.f, 1.f, 1.f), Rgb(0.2f, 0.4f, 0.6f), 1.f, Rgb(0.f, 0.f, 0.f), Rgb(1.f, 1.f, 1.f), 1.f, Rgb(0.2f, 0.4f, 0.6f)},
        {Rgb(3.f, 3.f, 3.f), none, -1.f, Rgb(1.f, 1.f, 1.f), Rgb(-1.f, -1.f, -1.f), 1.f, none},
    };
    bridgetest::ScriptedPoint point;
    for (const Row& r : rows) {
        // The helper refers to these maps by pointer, so they are declared before it and outlive
        // it. A negative emission alpha only means that the emission map is not passed on.
        FixedMap em(r.emissionMap, r.emissionAlpha), op(r.opacityMap, r.opacityAlpha);
        const MultMap mult(ColorOrMap(r.emission, r.emissionAlpha < 0.f ? nullptr : &em), ColorOrMap(r.opacity, &op));
        float alpha = 0.f;
        const Rgb c = mult.evalColor(point, nullptr, alpha);
        // The result has full coverage even when the opacity map's own alpha is 0.5, as in the
        // second row. Starting from 0 shows that evalColor sets the value.
        EXPECT_FLOAT_EQ(alpha, 1.f);
        EXPECT_NEAR(c.r, r.expected.r, 1e-4f);
        EXPECT_NEAR(c.g, r.expected.g, 1e-4f);
        EXPECT_NEAR(c.b, r.expected.b, 1e-4f);
    }
}

// Queries the helper cannot answer get a neutral value and one report, not an exception on a
// render thread.
TEST(MultMapTest, OtherQueriesAreNeutralAndReportedOnce) {
    // The report count is shared between tests, so it is cleared here for the check at the end and
    // again afterwards for whatever runs next.
    resetSkipReports(true);
    FixedMap op(Rgb(0.5f, 0.5f, 0.5f), 1.f);
    const MultMap mult(ColorOrMap(Rgb(2.f, 4.f, 6.f)), ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), &op));
    EXPECT_EQ(mult.getSubResourceCount(), 2);
    // Index 0 is the emission map, absent here, and index 1 the opacity map.
    EXPECT_EQ(mult.getSubResource(0), nullptr);
    EXPECT_EQ(mult.getSubResource(1), &op);
    EXPECT_EQ(mult.getName(), String("LightMtl opacity helper"));
    bridgetest::ScriptedPoint point;
    float alpha = 0.f;
    EXPECT_FLOAT_EQ(mult.evalMono(point, nullptr, alpha), 1.f);
    EXPECT_FLOAT_EQ(alpha, 1.f);
    const Dir bump = mult.evalBump(point, nullptr);
    EXPECT_EQ(bump.x, 0.f);
    EXPECT_EQ(bump.y, 0.f);
    EXPECT_EQ(bump.z, 0.f);
    Bitmap<Rgb, 1> raster;
    mult.renderTo(raster);
    ASSERT_EQ(raster.getPixelCount(), 1);
    // Green is emission 4 times opacity 0.5, so the single pixel holds the product and not a
    // neutral value.
    EXPECT_FLOAT_EQ(raster(0, 0).g, 2.f);
    // evalMono and evalBump have both been asked by now, yet they share one report.
    EXPECT_EQ(skipReportCount(), 1);
    resetSkipReports(true);
}

} // namespace
} // namespace Nuvela
