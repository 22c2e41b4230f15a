// Translation of the host's standard and photometric lights into core lights: which lights are
// made, which are disabled by their shadow type (and say so), and their node lists.
#include <string>

#include "ClassIdTable.h"
#include "Interface.h"
#include "Light.h"
#include "SceneTranslationFixture.h"
#include "maxApi/MaxShadeContext.h"
#include "parsers/MaxLight.h"
#include "JsonScene.h"
#include "SceneFile.h"
#include "Shadows/ShadowBridge.h"
#include "Shadows/ShadowsPb.h"

namespace scenetest {
namespace {

// Runs the scene parser over host lights and checks the core lights it makes, found by node in
// lightsByNode(). The fixture loads the utility plug-in, and addLight puts each light on a new
// node at the end of the shared nodes list, so nodes.back() is the light added last. Tests that
// loop build a light, parse with a fresh SceneParser, then clear the core lights and delete the
// node, so that the next pass sees its own light alone. One test takes its scene from JSON
// instead, and the last needs no scene and queries shade contexts directly.
class LightTranslation : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        host::registerNativeClasses();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
    }
    // The plug-in is unloaded last, so objects made from its classes can go while their code is
    // still loaded. The global shadow generator is reset before that, so the host interface keeps
    // no pointer to such an object.
    void TearDown() override {
        SceneTranslation::TearDown();
        GetCOREInterface()->SetGlobalShadowGenerator(nullptr);
        host::PluginManager::instance().unloadAll();
    }
    GenLight* addLight(const Class_ID& cid, const wchar_t* name) {
        auto* l = host::create<GenLight>(LIGHT_CLASS_ID, cid);
        addNode(l, Point3(0.f, 0.f, 10.f), name);
        return l;
    }
    ShadowType* shadowType(const Class_ID& cid) { return host::create<ShadowType>(SHADOW_TYPE_CLASS_ID, cid); }
};

TEST_F(LightTranslation, LightsAreMadeByClassStateAndShadowType) {
    // The GLOBAL_ values put the deciding type on the host interface rather than on the light.
    // SHADOW_MAP_BUT_OFF keeps a shadow map type attached while the light casts no shadows.
    enum Shadow { NONE, NUVELA, SHADOW_MAP, GLOBAL_SHADOW_MAP, GLOBAL_NUVELA, SHADOW_MAP_BUT_OFF };
    struct Case {
        const char* name;
        Class_ID cid;
        bool on;
        Shadow shadow;
        bool translated;
        bool disabled;
        // Compared for translated lights only, so the 0 in the rows of lights that are off is
        // never checked.
        float multiplier;
    };
    const Case cases[] = {
        {"omni without shadows", OMNI_LIGHT_CLASS_ID, true, NONE, true, false, 1.f},
        {"omni with the renderer's shadows", OMNI_LIGHT_CLASS_ID, true, NUVELA, true, false, 1.f},
        {"spot with shadow maps", SPOT_LIGHT_CLASS_ID, true, SHADOW_MAP, true, true, 1.f},
        {"spot with shadow maps but shadows off", FSPOT_LIGHT_CLASS_ID, true, SHADOW_MAP_BUT_OFF, true, false, 1.f},
        {"directional using global shadow maps", DIR_LIGHT_CLASS_ID, true, GLOBAL_SHADOW_MAP, true, true, 1.f},
        {"target directional using the global renderer's shadows", TDIR_LIGHT_CLASS_ID, true, GLOBAL_NUVELA, true, false, 1.f},
        {"photometric target light", PHOTOMETRIC_TARGET_LIGHT_CLASS_ID, true, NONE, true, false, 1.f / 33.f},
        {"photometric free light", PHOTOMETRIC_FREE_LIGHT_CLASS_ID, true, NUVELA, true, false, 1.f / 33.f},
        {"omni that is off", OMNI_LIGHT_CLASS_ID, false, NONE, false, false, 0.f},
        {"spot that is off with shadow maps", SPOT_LIGHT_CLASS_ID, false, SHADOW_MAP, false, false, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes from the case before would spoil the exact count expected below.
        host::clearMessageBoxes();
        const std::wstring name(c.name, c.name + std::char_traits<char>::length(c.name));
        GenLight* light = addLight(c.cid, name.c_str());
        light->SetUseLight(c.on);
        light->SetShadow(c.shadow != NONE);
        light->SetUseGlobal(c.shadow == GLOBAL_SHADOW_MAP || c.shadow == GLOBAL_NUVELA);
        // Chooses the class of the deciding type, not whether shadows are cast. NONE gives false,
        // so that light still carries a ClassIdTable::Shadows type with its shadows off.
        const bool map = c.shadow == SHADOW_MAP || c.shadow == GLOBAL_SHADOW_MAP || c.shadow == SHADOW_MAP_BUT_OFF;
        ShadowType* type = shadowType(map ? SHADOW_MAP_CLASS_ID : ClassIdTable::Shadows);
        ASSERT_NE(type, nullptr);
        // For GLOBAL_SHADOW_MAP the interface gets the shadow map type and the light gets the
        // ClassIdTable::Shadows one. A parser reading the light's own type would leave the light
        // enabled and show no box, failing the case.
        if (c.shadow == GLOBAL_SHADOW_MAP || c.shadow == GLOBAL_NUVELA) {
            GetCOREInterface()->SetGlobalShadowGenerator(type);
            // The light's own type would say otherwise: the global one holds.
            light->SetShadowGenerator(shadowType(map ? ClassIdTable::Shadows : SHADOW_MAP_CLASS_ID));
        } else {
            light->SetShadowGenerator(type);
        }
        // SetShadow above turned shadows on for this case, since it is not NONE. Turning them off
        // here leaves the map type in place and shows that the type alone does not disable a
        // light.
        if (c.shadow == SHADOW_MAP_BUT_OFF) light->SetShadow(FALSE);

        SceneParser parser(context, params);
        parser.parseScene(root);
        ASSERT_EQ(context.scene->getLightCount(), c.translated ? 1 : 0);
        ASSERT_EQ(parser.lightsByNode().size(), c.translated ? 1u : 0u);
        if (c.translated) {
            auto* made = dynamic_cast<MaxLight*>(parser.lightsByNode().begin()->second);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(parser.lightsByNode().begin()->first, nodes.back());
            EXPECT_EQ(made->disabled(), c.disabled);
            EXPECT_FLOAT_EQ(made->multiplier, c.multiplier);
        }
        const auto boxes = host::messageBoxes();
        // A light that is off must stay silent even with shadow maps: its row expects neither a
        // core light nor a box.
        ASSERT_EQ(boxes.size(), c.disabled ? 1u : 0u);
        if (c.disabled) {
            EXPECT_EQ(boxes[0].caption, L"Nuvela Warning");
            EXPECT_EQ(boxes[0].text,
                      L"You need to either set shadows to NuvelaShadows or disable them for all default/photometric 3dsmax lights");
        }
        // The scene, the host interface and the node list outlive this pass. A leftover light
        // would break the count of one, and a leftover global generator would carry over into
        // later cases.
        context.scene->clearLights();
        GetCOREInterface()->SetGlobalShadowGenerator(nullptr);
        nodes.back()->DeleteMe();
        nodes.pop_back();
    }
}

// A listed group head stands for itself and every node below it, parents first.
TEST_F(LightTranslation, NodeListsHoldGroupHeadsWithTheirMembers) {
    INode* head = addNode(nullptr, Point3(0.f, 0.f, 0.f), L"Group01");
    // The members go with their head.
    INode* a = host::createNode(nullptr, L"A");
    INode* b = host::createNode(nullptr, L"B");
    head->AttachChild(a);
    // B hangs below A, not below the head, so the list must be filled through more than one level.
    a->AttachChild(b);
    INode* other = addNode(nullptr, Point3(0.f, 0.f, 0.f), L"Other");
    for (bool include : {false, true}) {
        SCOPED_TRACE(include ? "include" : "exclude");
        GenLight* light = addLight(OMNI_LIGHT_CLASS_ID, L"Omni");
        IParamBlock2* pb = light->GetParamBlock(0);
        // The list gets its size before entries 0 and 1 are written; the last argument of SetValue
        // is the index in the list.
        pb->SetCount(host::kExclusionList, 2);
        pb->SetValue(host::kExclusionList, 0, head, 0);
        pb->SetValue(host::kExclusionList, 0, other, 1);
        pb->SetValue(host::kExclusionInclude, 0, include ? 1 : 0);
        SceneParser parser(context, params);
        parser.parseScene(root);
        ASSERT_EQ(parser.lightsByNode().size(), 1u);
        auto* made = dynamic_cast<MaxLight*>(parser.lightsByNode().begin()->second);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->excluded.include, include);
        ASSERT_EQ(made->excluded.nodes.size(), 4);
        // Two listed nodes become four: the head expands to head, a, b before the next entry,
        // other, follows. The include flag changes neither the nodes nor their order.
        const INode* expected[] = {head, a, b, other};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(made->excluded.nodes[i], nodeHandle(const_cast<INode*>(expected[i]))) << i;
        context.scene->clearLights();
        // The light was added after the head and Other, so this removes the light alone and both
        // nodes serve the second pass.
        nodes.back()->DeleteMe();
        nodes.pop_back();
    }
}

// A scene file sets a light's shadow type and node list by name; both survive the binary
// scene format.
TEST_F(LightTranslation, ShadowTypeAndNodeListComeFromJsonAndSurviveSaveAndLoad) {
    const std::string json = R"({"nodes": [
      {"name": "Wall", "object": {"class": "Box"}},
      {"name": "Key", "object": {"class": "Freespot", "params": {"castShadows": true, "exclusionList": ["Wall"],
        "shadowGenerator": {"class": "NuvelaShadows", "params": {"areaShadows": true, "sourceWidth": 4, "samples": 7}}}},
       "transform": {"position": [0, 0, 50]}}]})";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(json.data(), json.size(), L"l.json", L"", error, &top))
        << std::string(error.begin(), error.end());
    // Runs on whatever scene the host holds, and finds nodes by name because loading makes new
    // ones. A failed ASSERT leaves only this lambda, so the save and load below still run.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        // Looks at the root's direct children only; the first match wins, and null means none.
        auto named = [](const wchar_t* name) -> INode* {
            INode* r = host::rootNode();
            for (int i = 0; i < r->NumberOfChildren(); ++i)
                if (std::wstring(r->GetChildNode(i)->GetName()) == name) return r->GetChildNode(i);
            return nullptr;
        };
        INode* wall = named(L"Wall");
        INode* key = named(L"Key");
        ASSERT_TRUE(wall && key);
        auto* light = dynamic_cast<GenLight*>(key->GetObjectRef());
        ASSERT_NE(light, nullptr);
        ShadowType* type = light->GetShadowGenerator();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->ClassID(), ClassIdTable::Shadows);
        IParamBlock2* pb = type->GetParamBlock(0);
        EXPECT_EQ(pb->GetInt(shadowsAreaShadows), 1);
        EXPECT_FLOAT_EQ(pb->GetFloat(shadowsSourceWidth), 4.f);
        EXPECT_EQ(pb->GetInt(shadowsSamples), 7);
        SceneParser parser(context, params);
        parser.parseScene(root);
        ASSERT_EQ(parser.lightsByNode().count(key), 1u);
        auto* made = dynamic_cast<MaxLight*>(parser.lightsByNode().at(key));
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(made->disabled());
        ASSERT_EQ(made->excluded.nodes.size(), 1);
        EXPECT_EQ(made->excluded.nodes[0], nodeHandle(wall));
        // The JSON gives a list but no include setting, so the list is expected to exclude.
        EXPECT_FALSE(made->excluded.include);
        context.scene->clearLights();
    };
    check("from the scene file");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    // The scene is emptied before loading, so what the second check finds can only come from the
    // saved bytes.
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << std::string(error.begin(), error.end());
    check("saved and loaded");
    // The loaded nodes were not made by addNode and are not in the fixture's list, so they are
    // cleared here.
    host::clearScene();
}

// The light context hands the shadow generator its core point and the transmission slot;
// a plain host context answers nothing.
TEST(LightShadeContextBridge, AnswersTheShadowQueryOnlyForLightContexts) {
    RenderParams params;
    LightShadeContext light(nullptr, &params);
    LightShadowQuery query;
    // The query travels as an integer holding its address; a result of 1 means it was answered and
    // filled in.
    ASSERT_EQ(light.Execute(EXECUTE_LIGHT_SHADOW_QUERY, reinterpret_cast<ULONG_PTR>(&query)), 1);
    EXPECT_EQ(query.core, light.coreContext);
    EXPECT_EQ(query.transmission, &light.shadowTransmission);
    // Without a query to fill, even a light context answers 0.
    EXPECT_EQ(light.Execute(EXECUTE_LIGHT_SHADOW_QUERY, 0), 0);

    MaxShadeContext plain(nullptr, &params, nullptr);
    LightShadowQuery none;
    // The same request to a plain context returns 0, and the query's core pointer is still null
    // afterwards.
    EXPECT_EQ(plain.Execute(EXECUTE_LIGHT_SHADOW_QUERY, reinterpret_cast<ULONG_PTR>(&none)), 0);
    EXPECT_EQ(none.core, nullptr);
}

} // namespace
} // namespace scenetest
