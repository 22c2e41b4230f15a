// The light, portal, volume and ray-switch materials inside the host: their blocks, the host's
// colour queries, sub-maps and sub-materials, the light material's rollout, and saving.
#include <gtest/gtest.h>

#include "LightMtl/LightMtl.h"
#include "LightMtl/LightMtlPb.h"
#include "ParamMap2.h"
#include "PortalMtl/PortalMtl.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "RaySwitchMtl/RaySwitchMtlPb.h"
#include "UtilsTestSupport.h"
#include "VolumeMtl/VolumeMtl.h"
#include "VolumeMtl/VolumeMtlPb.h"
#include "base/Exception.h"

namespace {

using namespace Nuvela;
using utilstest::narrow;

// Makes the four material classes known to the host for the length of one test. Tests create
// materials with make() and end them with DeleteThis(), or hand them to the scene as the save test
// does.
class SpecialMtls : public utilstest::LinkedMtl {
protected:
    // The base fixture comes first, then the class descriptors and the dialogs. A descriptor the
    // directory refuses ends SetUp with a fatal failure, and the test body is then not run.
    void SetUp() override {
        LinkedMtl::SetUp();
        for (ClassDesc* cd : descs()) ASSERT_TRUE(host::classDirectory().add(cd));
        registerLightMtlDialogs(moduleHandle());
        registerPortalMtlDialogs(moduleHandle());
        registerVolumeMtlDialogs(moduleHandle());
        registerRaySwitchMtlDialogs(moduleHandle());
    }
    // Reverse order of SetUp: the base fixture cleans up while the four classes are still
    // registered, and only then are their descriptors taken out.
    void TearDown() override {
        LinkedMtl::TearDown();
        for (ClassDesc* cd : descs()) host::classDirectory().remove(cd);
    }
    // SetUp and TearDown share this list, so a descriptor added here is both registered and
    // removed.
    static std::vector<ClassDesc*> descs() {
        return {&lightMtlClassDesc(), &portalMtlClassDesc(), &volumeMtlClassDesc(), &raySwitchMtlClassDesc()};
    }
    template <class T>
    T* make(ClassDescCommon& cd) {
        // The cast is unchecked: T has to be the class that cd creates. FALSE says that the object
        // is made new and not for a scene being loaded.
        return static_cast<T*>(cd.Create(FALSE));
    }
};

// The names and class IDs are spelled out as literals because scene files refer to a plug-in class
// by its ID: a changed ID would leave saved materials without their class. The second half pins
// the defaults a new block starts with.
TEST_F(SpecialMtls, DescriptorsAndNewBlocks) {
    struct Row {
        ClassDescCommon* cd;
        const wchar_t* name;
        Class_ID id;
    };
    const Row rows[] = {
        {&lightMtlClassDesc(), L"NuvelaLightMtl", Class_ID(0x53B7717A, 0x500D5093)},
        {&portalMtlClassDesc(), L"NuvelaPortalMtl", Class_ID(0x76666506, 0x448ADE9D)},
        {&volumeMtlClassDesc(), L"NuvelaVolumeMtl", Class_ID(0x39874782, 0x378CDE97)},
        {&raySwitchMtlClassDesc(), L"NuvelaRaySwitchMtl", Class_ID(0x6816116A, 0xABE651DE)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(std::wstring(r.cd->ClassName()), r.name);
        EXPECT_EQ(r.cd->ClassID(), r.id);
        EXPECT_EQ(r.cd->SuperClassID(), MATERIAL_CLASS_ID);
        EXPECT_EQ(std::wstring(r.cd->Category()), L"Nuvela");
    }

    using namespace LightMtlPb;
    LightMtl* light = make<LightMtl>(lightMtlClassDesc());
    IParamBlock2* pb = light->paramBlock();
    EXPECT_EQ(pb->GetColor(color), Color(1.f, 1.f, 1.f));
    EXPECT_FLOAT_EQ(pb->GetFloat(multiplier), 1.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(directionality), 0.f);
    // These eight switches start on, so a new light material emits, shows to every ray kind listed
    // and uses its maps once they are set.
    for (ParamID on : {texmapOn, opacityTexmapOn, affectAlpha, occludeOther, emitLight, onReflect, onDirect, onRefract})
        EXPECT_EQ(pb->GetInt(on), 1) << on;
    EXPECT_EQ(pb->GetInt(includeMod), 0);
    EXPECT_EQ(pb->Count(excludeList), 0);
    // Every parameter but the two maps and the node list is animatable.
    ParamBlockDesc2* desc = lightMtlClassDesc().GetParamBlockDesc(0);
    // The loop goes by position in the descriptor, while the exceptions are matched by parameter
    // ID, so the order of the parameters does not matter. A new parameter has to be animatable or
    // be added to the exceptions here.
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& pd = *desc->paramdefs[static_cast<size_t>(i)];
        const bool fixed = pd.ID == texmap || pd.ID == opacityTexmap || pd.ID == excludeList;
        EXPECT_EQ((pd.flags & P_ANIMATABLE) != 0, !fixed) << pd.ID;
    }
    light->DeleteThis();

    VolumeMtl* volume = make<VolumeMtl>(volumeMtlClassDesc());
    IParamBlock2* vb = volume->GetParamBlock(0);
    EXPECT_FLOAT_EQ(vb->GetFloat(VolumeMtlPb::attenuationDist), 0.f);
    EXPECT_FLOAT_EQ(vb->GetFloat(VolumeMtlPb::emissionDist), 0.f);
    EXPECT_EQ(vb->GetColor(VolumeMtlPb::attenuationColor), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(vb->GetColor(VolumeMtlPb::emissionColor), Color(1.f, 1.f, 1.f));
    // The spinners take no negative distance.
    for (ParamID id : {ParamID(VolumeMtlPb::attenuationDist), ParamID(VolumeMtlPb::emissionDist)}) {
        EXPECT_EQ(volumeMtlClassDesc().GetParamBlockDesc(0)->GetParamDef(id).range_low, 0.0) << id;
    }
    volume->DeleteThis();
}

// Shows which answers follow the parameter block and which are fixed, and that setters without a
// meaning for a material either do nothing or throw.
TEST_F(SpecialMtls, HostColourQueries) {
    LightMtl* light = make<LightMtl>(lightMtlClassDesc());
    light->paramBlock()->SetValue(LightMtlPb::color, 0, Color(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(light->GetSelfIllumColor(0, FALSE), Color(0.2f, 0.4f, 0.6f));
    // The second argument asks for the back face: with a new block the light shines from its front
    // only, so the back answers black and 0.
    EXPECT_EQ(light->GetSelfIllumColor(0, TRUE), Color(0.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(light->GetSelfIllum(0, FALSE), 1.f);
    EXPECT_FLOAT_EQ(light->GetSelfIllum(0, TRUE), 0.f);
    EXPECT_EQ(light->GetDiffuse(), Color(0.f, 0.f, 0.f));
    light->SetDiffuse(Color(1.f, 0.f, 0.f), 0); // accepted, changes nothing
    EXPECT_EQ(light->GetSelfIllumColor(), Color(0.2f, 0.4f, 0.6f));
    EXPECT_THROW(light->SetAmbient(Color(1.f, 1.f, 1.f), 0), Exception);
    // The light material has map slots 0 and 1, so 2 is the first index out of range.
    EXPECT_THROW(light->GetSubTexmap(2), Exception);

    PortalMtl* portal = make<PortalMtl>(portalMtlClassDesc());
    EXPECT_EQ(portal->GetAmbient(), Color(0.8f, 0.8f, 0.8f));
    EXPECT_EQ(portal->GetDiffuse(), Color(1.f, 1.f, 1.f));
    EXPECT_FLOAT_EQ(portal->GetShininess(), 1.f);
    EXPECT_EQ(portal->NumSubTexmaps(), 0);
    EXPECT_THROW(portal->GetSubTexmap(0), Exception);

    VolumeMtl* volume = make<VolumeMtl>(volumeMtlClassDesc());
    volume->GetParamBlock(0)->SetValue(VolumeMtlPb::attenuationColor, 0, Color(0.1f, 0.2f, 0.3f));
    // The volume shows its attenuation colour as diffuse. Its self-illumination comes from the
    // separate emission colour, still at its white default, and so does not change.
    EXPECT_EQ(volume->GetDiffuse(), Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(volume->GetSelfIllumColor(), Color(1.f, 1.f, 1.f));
    EXPECT_FLOAT_EQ(volume->GetXParency(), 0.7f);
    EXPECT_THROW(volume->SetShininess(1.f, 0), Exception);
    light->DeleteThis();
    portal->DeleteThis();
    volume->DeleteThis();
}

// Every answer of the four materials to the host's colour queries with new blocks (front
// faces), and the STOP error each unsupported call raises at its own unit and line.
TEST_F(SpecialMtls, HostAnswersAndStopsOfEachMaterial) {
    // One row for each material. The descriptor is held as a function pointer and called inside
    // the loop, where the material is created afresh.
    struct Answers {
        ClassDescCommon& (*descriptor)();
        Color ambient, diffuse, specular;
        float shininess, shinStr, xparency, selfIllum;
        Color selfIllumColor;
        int subMtls;
    };
    // The light's white self-illumination and the volume's grey diffuse are their block defaults,
    // so changing a default in a block also changes a row here.
    const Color black(0.f, 0.f, 0.f), white(1.f, 1.f, 1.f);
    const Answers answers[] = {
        {.descriptor = lightMtlClassDesc, .ambient = black, .diffuse = black, .specular = black, .shininess = 0.f,
         .shinStr = 0.f, .xparency = 0.f, .selfIllum = 1.f, .selfIllumColor = white, .subMtls = 0},
        {.descriptor = portalMtlClassDesc, .ambient = Color(0.8f, 0.8f, 0.8f), .diffuse = white, .specular = black,
         .shininess = 1.f, .shinStr = 1.f, .xparency = 0.f, .selfIllum = 0.f, .selfIllumColor = black, .subMtls = 0},
        {.descriptor = volumeMtlClassDesc, .ambient = black, .diffuse = Color(0.5f, 0.5f, 0.5f), .specular = black,
         .shininess = 0.f, .shinStr = 0.f, .xparency = 0.7f, .selfIllum = 1.f, .selfIllumColor = white, .subMtls = 0},
        // No base material: black.
        {.descriptor = raySwitchMtlClassDesc, .ambient = black, .diffuse = black, .specular = black, .shininess = 0.f,
         .shinStr = 0.f, .xparency = 0.f, .selfIllum = 0.f, .selfIllumColor = black, .subMtls = 4},
    };
    for (const Answers& c : answers) {
        auto* m = static_cast<::Mtl*>(c.descriptor().Create(FALSE));
        const std::string what = narrow(c.descriptor().ClassName());
        // No secondary dialog: the template's SetDlgThing stops.
        try {
            m->SetDlgThing(nullptr);
            // Reached only if the call returns; without this line a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << what << ": SetDlgThing did not stop";
        } catch (const Exception& e) {
            EXPECT_EQ(narrow(e.getMessage().toWide()), "STOP@PluginTemplate(96)") << what;
        }
        // Called before the queries on purpose: no row has this colour as its diffuse, so the
        // GetDiffuse check below also proves that the call had no effect.
        m->SetDiffuse(Color(0.3f, 0.2f, 0.1f), 0); // accepted, changes nothing
        EXPECT_EQ(m->GetAmbient(), c.ambient) << what;
        EXPECT_EQ(m->GetDiffuse(), c.diffuse) << what;
        EXPECT_EQ(m->GetSpecular(), c.specular) << what;
        EXPECT_FLOAT_EQ(m->GetShininess(), c.shininess) << what;
        EXPECT_FLOAT_EQ(m->GetShinStr(), c.shinStr) << what;
        EXPECT_FLOAT_EQ(m->GetXParency(), c.xparency) << what;
        EXPECT_FLOAT_EQ(m->GetSelfIllum(), c.selfIllum) << what;
        // TRUE for all four, even for the portal and the ray switch, whose self-illumination
        // colour is black here.
        EXPECT_EQ(m->GetSelfIllumColorOn(), TRUE) << what;
        EXPECT_EQ(m->GetSelfIllumColor(), c.selfIllumColor) << what;
        EXPECT_EQ(m->NumSubMtls(), c.subMtls) << what;
        m->DeleteThis();
    }

    using Call = void (*)(::Mtl&);
    // One unsupported call on one material with the exact text it must raise. A null message means
    // that the call has to return without an exception.
    struct Stop {
        ClassDescCommon& (*descriptor)();
        Call call;
        const char* message;
    };
    // The lambdas capture nothing, so they convert to the plain function pointer type Call and can
    // be shared by the rows of all materials.
    const Call setAmbient = [](::Mtl& m) { m.SetAmbient(Color(1.f, 1.f, 1.f), 0); };
    const Call setSpecular = [](::Mtl& m) { m.SetSpecular(Color(1.f, 1.f, 1.f), 0); };
    const Call setShininess = [](::Mtl& m) { m.SetShininess(1.f, 0); };
    // Index 2 lies past the light's two slots, and the other materials have no map slots at all,
    // so one index serves every row.
    const Call getSubTexmap = [](::Mtl& m) { m.GetSubTexmap(2); };
    const Call setSubTexmap = [](::Mtl& m) { m.SetSubTexmap(2, nullptr); };
    const Call subTexmapOn = [](::Mtl& m) { m.SubTexmapOn(2); };
    const Call slotName = [](::Mtl& m) { m.GetSubTexmapSlotName(2); };
    // The number in brackets is part of the compared text, so each row has to match the message
    // exactly. Two of the light's calls share the number 97, so the message alone does not tell
    // which call stopped.
    const Stop stops[] = {
        {lightMtlClassDesc, setAmbient, "STOP@LightMtl/LightMtl(88)"},
        {lightMtlClassDesc, setSpecular, "STOP@LightMtl/LightMtl(94)"},
        {lightMtlClassDesc, setShininess, "STOP@LightMtl/LightMtl(97)"},
        {lightMtlClassDesc, getSubTexmap, "STOP@LightMtl/LightMtl(97)"},
        {lightMtlClassDesc, setSubTexmap, "STOP@LightMtl/LightMtl(112)"},
        {lightMtlClassDesc, subTexmapOn, "STOP@LightMtl/LightMtl(106)"},
        {lightMtlClassDesc, slotName, "STOP@LightMtl/LightMtl(134)"},
        {portalMtlClassDesc, setAmbient, "STOP@PortalMtl/PortalMtl(52)"},
        {portalMtlClassDesc, setSpecular, "STOP@PortalMtl/PortalMtl(58)"},
        {portalMtlClassDesc, setShininess, "STOP@PortalMtl/PortalMtl(61)"},
        {portalMtlClassDesc, getSubTexmap, "STOP@PortalMtl/PortalMtl(18)"},
        {portalMtlClassDesc, setSubTexmap, "STOP@PortalMtl/PortalMtl(21)"},
        {portalMtlClassDesc, subTexmapOn, "STOP@PortalMtl/PortalMtl(64)"},
        {portalMtlClassDesc, slotName, "STOP@PortalMtl/PortalMtl(57)"},
        {volumeMtlClassDesc, setAmbient, "STOP@VolumeMtl/VolumeMtl(78)"},
        {volumeMtlClassDesc, setSpecular, "STOP@VolumeMtl/VolumeMtl(84)"},
        {volumeMtlClassDesc, setShininess, "STOP@VolumeMtl/VolumeMtl(87)"},
        {volumeMtlClassDesc, getSubTexmap, "STOP@VolumeMtl/VolumeMtl(39)"},
        {volumeMtlClassDesc, setSubTexmap, "STOP@VolumeMtl/VolumeMtl(42)"},
        {volumeMtlClassDesc, subTexmapOn, "STOP@VolumeMtl/VolumeMtl(90)"},
        {volumeMtlClassDesc, slotName, "STOP@VolumeMtl/VolumeMtl(48)"},
        {raySwitchMtlClassDesc, setAmbient, "STOP@RaySwitchMtl/RaySwitchMtl(131)"},
        {raySwitchMtlClassDesc, setSpecular, "STOP@RaySwitchMtl/RaySwitchMtl(135)"},
        {raySwitchMtlClassDesc, setShininess, "STOP@RaySwitchMtl/RaySwitchMtl(138)"},
        // No sub-maps, and asking for one is no error.
        {raySwitchMtlClassDesc, getSubTexmap, nullptr},
        {raySwitchMtlClassDesc, setSubTexmap, nullptr},
    };
    for (const Stop& c : stops) {
        // A fresh material for each row keeps one call from influencing the next.
        auto* m = static_cast<::Mtl*>(c.descriptor().Create(FALSE));
        // Stays empty when nothing is thrown. A stop that fails to happen then differs from its
        // expected text, and a row with a null message passes only on the empty string.
        std::string message;
        try {
            c.call(*m);
        } catch (const Exception& e) {
            message = e.getMessage().toNarrow();
        }
        EXPECT_EQ(message, c.message ? c.message : "") << narrow(c.descriptor().ClassName());
        m->DeleteThis();
    }
}

// Drives the light material through its real rollout window: the map slots first, then the link
// between two of its check boxes.
TEST_F(SpecialMtls, LightMaterialSubMapsAndRollout) {
    using namespace LightMtlPb;
    LightMtl* light = make<LightMtl>(lightMtlClassDesc());
    ::Mtl* holder = light;
    // CreateParamDlg returns the general dialog type. The cast gives null for any other kind of
    // dialog, which the next line catches before the map is asked for its window.
    auto* dlg = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    ASSERT_NE(dlg, nullptr);
    HWND rollout = dlg->GetMap(0)->GetHWnd();
    ASSERT_NE(rollout, nullptr);

    // Slot 1 is the opacity map.
    Texmap* map = newMap();
    // Setting through the slot has to reach the block's opacity parameter, and slot 0 has to stay
    // empty, which would show a swap of the two slots.
    light->SetSubTexmap(1, map);
    EXPECT_EQ(light->paramBlock()->GetTexmap(opacityTexmap), map);
    EXPECT_EQ(light->GetSubTexmap(1), map);
    EXPECT_EQ(light->GetSubTexmap(0), nullptr);
    EXPECT_EQ(narrow(light->GetSubTexmapSlotName(0).c_str()), "Texmap");
    EXPECT_EQ(narrow(light->GetSubTexmapSlotName(1).c_str()), "Opacity");
    EXPECT_EQ(light->SubTexmapOn(1), 1);

    // "Occlude other lights" follows "Emit light" at the next repaint and keeps its value.
    for (bool emit : {false, true, false}) {
        ASSERT_TRUE(host::clickButton(rollout, 5368));
        // The first pump delivers the click. The enabled state is refreshed while painting, so the
        // window is then invalidated and pumped again before the checks.
        host::pumpMessages();
        InvalidateRect(rollout, nullptr, TRUE);
        host::pumpMessages();
        EXPECT_EQ(light->paramBlock()->GetInt(emitLight) != 0, emit);
        EXPECT_EQ(IsWindowEnabled(GetDlgItem(rollout, OCCLUDE_CHECK)) != 0, emit);
        // Disabling the check box must not clear the parameter, or the user's choice would be lost
        // when the light is switched on again.
        EXPECT_EQ(light->paramBlock()->GetInt(occludeOther), 1);
    }
    // The dialog goes before the material whose parameters it shows.
    dlg->DeleteThis();
    light->DeleteThis();
}

// The slot order is base, reflect, refract, direct. Only slot 0 feeds the colours the host asks
// for; the others replace the base for their kind of ray.
TEST_F(SpecialMtls, RaySwitchSlotsAndBaseAnswers) {
    RaySwitchMtl* sw = make<RaySwitchMtl>(raySwitchMtlClassDesc());
    const char* names[] = {"Base/GI", "Reflect", "Refract", "Direct"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(narrow(sw->GetSubMtlSlotName(i).c_str()), names[i]);
        EXPECT_EQ(sw->GetSubMtl(i), nullptr);
    }
    Nuvela::Mtl* red = newMtl();
    red->SetDiffuse(Color(0.8f, 0.1f, 0.1f), 0);
    // Only an override: the answers stay black.
    sw->SetSubMtl(1, red);
    // Reads the parameter directly to show that slot 1 is stored as the reflect material and not
    // merely returned by the same index.
    EXPECT_EQ(sw->GetParamBlock(0)->GetMtl(RaySwitchMtlPb::reflectMtl), red);
    EXPECT_EQ(sw->GetDiffuse(), Color(0.f, 0.f, 0.f));
    sw->SetSubMtl(0, red);
    // Compared with what the sub-material itself answers, so the test holds only that the switch
    // passes the base's colour on.
    EXPECT_EQ(sw->GetDiffuse(), red->GetDiffuse());
    // The viewport is pointed at slot 0, the same sub-material that gives the colours.
    EXPECT_EQ(sw->VPDisplaySubMtl(), 0);
    sw->DeleteThis();
}

// A scene saved and loaded keeps each material's class, name and parameters.
TEST_F(SpecialMtls, SceneSaveAndLoadKeepsTheMaterials) {
    LightMtl* light = make<LightMtl>(lightMtlClassDesc());
    light->SetName(L"Panel");
    light->paramBlock()->SetValue(LightMtlPb::multiplier, 0, 7.5f);
    light->paramBlock()->SetValue(LightMtlPb::emitLight, 0, 0);
    VolumeMtl* volume = make<VolumeMtl>(volumeMtlClassDesc());
    volume->GetParamBlock(0)->SetValue(VolumeMtlPb::attenuationDist, 0, 12.f);
    PortalMtl* portal = make<PortalMtl>(portalMtlClassDesc());
    portal->SetName(L"Window");
    RaySwitchMtl* sw = make<RaySwitchMtl>(raySwitchMtlClassDesc());
    // The light and the volume hang only on the switch and not on a node, so finding them again
    // proves that nested materials are saved too.
    sw->SetSubMtl(0, light);
    sw->SetSubMtl(3, volume);
    ::Mtl* mtls[] = {sw, portal};
    // The materials reach the file through the nodes that carry them: A gets the switch and B the
    // portal. The checks after loading rely on the nodes coming back in this order.
    const wchar_t* nodeNames[] = {L"A", L"B"};
    for (int i = 0; i < 2; ++i)
        host::createNode(host::create<::Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), nodeNames[i])->SetMtl(mtls[i]);
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    // Empties the scene so that what is found later can only come from the bytes. Nothing below
    // uses the material pointers made before this point.
    host::clearScene();

    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 2u);
    ::Mtl* loadedSwitch = top[0]->GetMtl();
    ::Mtl* loadedPortal = top[1]->GetMtl();
    // Fatal, since the lines below call methods on both pointers.
    ASSERT_TRUE(loadedSwitch && loadedPortal);
    EXPECT_EQ(loadedSwitch->ClassID(), ClassIdTable::RaySwitchMtl);
    EXPECT_EQ(loadedPortal->ClassID(), ClassIdTable::PortalMtl);
    EXPECT_EQ(loadedPortal->GetName(), MSTR(L"Window"));
    ::Mtl* base = loadedSwitch->GetSubMtl(0);
    ::Mtl* direct = loadedSwitch->GetSubMtl(3);
    ASSERT_TRUE(base && direct);
    // A slot left empty has to come back empty, and the materials in slots 0 and 3 must not move
    // into it.
    EXPECT_EQ(loadedSwitch->GetSubMtl(1), nullptr);
    EXPECT_EQ(base->GetName(), MSTR(L"Panel"));
    // The values are read through the general material interface and the parameter IDs, so no cast
    // to the concrete class is needed.
    EXPECT_FLOAT_EQ(base->GetParamBlock(0)->GetFloat(LightMtlPb::multiplier), 7.5f);
    EXPECT_EQ(base->GetParamBlock(0)->GetInt(LightMtlPb::emitLight), 0);
    EXPECT_FLOAT_EQ(direct->GetParamBlock(0)->GetFloat(VolumeMtlPb::attenuationDist), 12.f);
}

} // namespace
