// The Mask, WireColor and Texmap render elements: the maps they hand the core's map pass,
// evaluated at scripted hits, and the records they fill.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BridgeFixtures.h"
#include "MaxHost.h"
#include "MaxWin.h"
#include "ModalDialog.h"
#include "ParamMap2.h"
#include "components/renderPasses/RenderPass.h"
#include "maxApi/MaxInstanceData.h"
#include "maxApi/MaxMap.h"
#include "renderElements/MapElements.h"
#include "renderElements/RenderElementMaps.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/materials/Material.h"

namespace Nuvela {
namespace {

using namespace MaskParam;

// A hit of a node with an object id and a material id, or a miss.
struct Hit : bridgetest::ScriptedPoint {
    Abstract::Material* material = nullptr;
    Abstract::Material* getMaterial() const override { return material; }
};

struct Owned {
    explicit Owned(int index) : e(dynamic_cast<GenericRenderElement*>(static_cast<Animatable*>(getRenderElementClassDesc(index)->Create(FALSE)))) {}
    ~Owned() { e->DeleteMe(); }
    IParamBlock2* pb() const { return e->paramBlock(); }
    GenericRenderElement* e;
};

class MapElements : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        NativeMtlData record;
        materials[0].reset(dynamic_cast<Abstract::Material*>(record.createMaterial()));
        materials[1].reset(dynamic_cast<Abstract::Material*>(record.createMaterial()));
        materials[0]->id = 4;
        materials[1]->id = 5;
        group = host::createNode(nullptr, L"Group");
        child = host::createNode(nullptr, L"Child");
        other = host::createNode(nullptr, L"Other");
        group->AttachChild(child);
    }
    void TearDown() override {
        for (INode* n : {child, group, other}) n->DeleteMe();
    }
    // The colour a map answers at a hit of node with object id and material id (4 or 5).
    Rgb at(const Abstract::Map& map, INode* node, int objectId, int materialId, bool hit = true) {
        MaxInstanceData instance;
        instance.gbufferId = objectId;
        instance.node = node;
        Hit h;
        h.flags = hit ? IShadeContext::SURFACE_CONTEXT : 0;
        h.instance = &instance;
        h.node = nodeHandle(node);
        h.material = materials[materialId == 5 ? 1 : 0].get();
        float alpha = 0.f;
        const Rgb c = map.evalColor(h, nullptr, alpha);
        EXPECT_FLOAT_EQ(alpha, 1.f);
        return c;
    }
    std::unique_ptr<Abstract::Material> materials[2];
    INode* group = nullptr;
    INode* child = nullptr;
    INode* other = nullptr;
};

std::string str(const Rgb& c) { return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b); }

// Mono mode: the conditions that are on, as union or intersection, over object id 3,
// material id 5 and a node list.
TEST_F(MapElements, MaskTruthTable) {
    struct Setting {
        ParamID id;
        int value;
    };
    struct Probe {
        int node; // 0 group, 1 child, 2 other
        int objectId, materialId;
        Rgb expected;
    };
    const Rgb W(1.f, 1.f, 1.f), K(0.f, 0.f, 0.f), R(1.f, 0.f, 0.f);
    struct Row {
        const char* what;
        std::vector<Setting> settings;
        bool groupList; // nodesMono := {Group}, else {Other} when nodes are on
        std::vector<Probe> probes;
    };
    const Row rows[] = {
        {"every condition off", {}, false, {{2, 3, 5, K}, {1, 0, 4, K}}},
        {"intersection of object 3 and material 5",
         {{operation, 1}, {objectMonoOn, 1}, {objectMono, 3}, {materialMonoOn, 1}, {materialMono, 5}},
         false,
         {{2, 3, 5, W}, {2, 3, 4, K}, {2, 2, 5, K}}},
        {"union of object 3 and material 5",
         {{objectMonoOn, 1}, {objectMono, 3}, {materialMonoOn, 1}, {materialMono, 5}},
         false,
         {{2, 3, 4, W}, {2, 2, 5, W}, {2, 2, 4, K}}},
        {"include list of a group",
         {{nodesMonoOn, 1}, {nodesMonoIncludeMod, 1}},
         true,
         {{0, 0, 4, W}, {1, 0, 4, W}, {2, 0, 4, K}}},
        {"exclude list of a group",
         {{nodesMonoOn, 1}, {nodesMonoIncludeMod, 0}},
         true,
         {{0, 0, 4, K}, {1, 0, 4, K}, {2, 0, 4, W}}},
        {"intersection of a node list and material 5",
         {{operation, 1}, {nodesMonoOn, 1}, {materialMonoOn, 1}, {materialMono, 5}},
         true,
         {{1, 0, 5, W}, {1, 0, 4, K}, {2, 0, 5, K}}},
        {"RGB mode, only R's object id; mono settings ignored",
         {{mode, 1}, {objectROn, 1}, {objectR, 3}, {objectMonoOn, 1}, {objectMono, 2}},
         false,
         {{2, 3, 4, R}, {2, 2, 4, K}}},
        {"RGB mode, three channels",
         {{mode, 1}, {objectROn, 1}, {objectR, 3}, {materialROn + 1, 1}, {materialR + 1, 5}, {nodesROn + 2, 1}},
         true,
         {{1, 3, 5, W}, {2, 3, 4, R}, {2, 0, 5, Rgb(0.f, 1.f, 0.f)}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Owned mask(8);
        for (const Setting& s : r.settings) ASSERT_TRUE(mask.pb()->SetValue(s.id, 0, s.value)) << s.id;
        INode* listed = r.groupList ? group : other;
        for (ParamID list : {ParamID(nodesMono), ParamID(nodesR + 2)}) {
            mask.pb()->SetCount(list, 1);
            mask.pb()->SetValue(list, 0, listed, 0);
        }
        RenderPassData data;
        RenderGlobalContext params;
        dynamic_cast<MaskElement*>(mask.e)->fillPassData(params, data);
        ASSERT_NE(data.texmap, nullptr);
        std::unique_ptr<Abstract::Map> map(data.texmap);
        EXPECT_EQ(data.type, String("Texmap"));
        EXPECT_FALSE(data.texmapOnMiss);
        for (const Probe& p : r.probes) {
            INode* const byIndex[3] = {group, child, other};
            const Rgb c = at(*map, byIndex[p.node], p.objectId, p.materialId);
            EXPECT_EQ(str(c), str(p.expected)) << "object " << p.objectId << " material " << p.materialId;
        }
        // Where the camera ray hits nothing the mask is black.
        EXPECT_EQ(str(at(*map, other, 3, 5, false)), str(K));
    }
}

TEST_F(MapElements, WireColorShowsTheHitObjectsWireColour) {
    Owned wire(6);
    RenderPassData data;
    RenderGlobalContext params;
    wire.e->describePass(params, data);
    EXPECT_EQ(data.type, String("texmap"));
    EXPECT_FALSE(data.texmapOnMiss);
    ASSERT_NE(data.texmap, nullptr);
    std::unique_ptr<Abstract::Map> map(data.texmap);
    MaxInstanceData instance;
    instance.wireColor[0] = 200.f / 255.f;
    instance.wireColor[1] = 0.5f;
    instance.wireColor[2] = 0.f;
    Hit h;
    h.instance = &instance;
    float alpha = 0.f;
    EXPECT_EQ(str(map->evalColor(h, nullptr, alpha)), str(Rgb(200.f / 255.f, 0.5f, 0.f)));
    EXPECT_FLOAT_EQ(alpha, 1.f);
    h.flags = 0;
    EXPECT_EQ(str(map->evalColor(h, nullptr, alpha)), str(Rgb::BLACK));
    // Other queries are neutral, never an exception on a render thread.
    EXPECT_FLOAT_EQ(map->evalMono(h, nullptr, alpha), 0.f);
}

// With a map the element evaluates it through the map bridge with its node list, on the
// background unless "Ignore background" is on; an empty slot gives no pass.
TEST_F(MapElements, TexmapElementRecord) {
    using namespace TexmapElementParam;
    RenderParams params;
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        Owned el(12);
        Texmap* tex = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
        ASSERT_NE(tex, nullptr);
        if (row > 0) el.pb()->SetValue(texmap, 0, tex);
        if (row == 2) {
            el.pb()->SetValue(ignoreBackground, 0, 1);
            el.pb()->SetValue(includeMod, 0, 1);
            el.pb()->SetCount(excludedObjects, 1);
            el.pb()->SetValue(excludedObjects, 0, group, 0);
        }
        RenderPassData data;
        el.e->describePass(params, data);
        std::unique_ptr<Abstract::Map> map(data.texmap);
        if (row == 0) {
            EXPECT_TRUE(data.type.empty());
            EXPECT_EQ(data.texmap, nullptr);
            continue;
        }
        EXPECT_EQ(data.type, String("texmap"));
        ASSERT_NE(dynamic_cast<MaxMap*>(data.texmap), nullptr);
        EXPECT_EQ(data.texmapOnMiss, row == 1);
        EXPECT_EQ(data.texmapInclude, row == 2);
        EXPECT_EQ(data.texmapNodes.size(), row == 2 ? 2 : 0); // the group and its child
    }
}

} // namespace
} // namespace Nuvela

namespace Nuvela {
namespace {

// The Mask rollout enables the mono or the RGB group as the mode says, at the next repaint.
TEST_F(MapElements, MaskRolloutFollowsTheMode) {
    Owned mask(8);
    IParamMap2* map = CreateCPParamMap2(0, mask.pb(), GetCOREInterface(), nullptr, 2712, L"Nuvela Mask element", 0, &maskDlgProc());
    ASSERT_NE(map, nullptr);
    HWND rollout = map->GetHWnd();
    ASSERT_NE(rollout, nullptr);
    host::pumpMessages();
    // Mono object check and spinner; R and B object checks and the G material spinner.
    const int mono[] = {2556, 2554, 2544};
    const int rgb[] = {2576, 2520, 2524};
    for (int mode : {0, 1, 0}) {
        ASSERT_TRUE(mask.pb()->SetValue(MaskParam::mode, 0, mode));
        InvalidateRect(rollout, nullptr, TRUE);
        host::pumpMessages();
        for (int id : mono) EXPECT_EQ(IsWindowEnabled(GetDlgItem(rollout, id)) != 0, mode == 0) << "mode " << mode << " control " << id;
        for (int id : rgb) EXPECT_EQ(IsWindowEnabled(GetDlgItem(rollout, id)) != 0, mode == 1) << "mode " << mode << " control " << id;
    }
    DestroyCPParamMap2(map);
    EXPECT_EQ(maskDlgProc().lastMode, -1);
    EXPECT_TRUE(maskDlgProc().monoSpinners.empty());
}

} // namespace
} // namespace Nuvela

namespace Nuvela {
namespace {

// The Mask and Texmap rollouts carry their labels and list buttons: each button opens the
// include/exclude list of its own node list and writes the include choice back.
TEST_F(MapElements, MaskAndTexmapRolloutsAreLabelledAndTheirListButtonsOpenTheirLists) {
    struct Case {
        int element;
        int dialog;
        std::vector<std::pair<int, const wchar_t*>> texts;
        int listButton;
        ParamID includeMod;
        int modeRadio; // the mode whose group holds the button (0: none)
    };
    const Case cases[] = {
        {8, 2712,
         {{2578, L"Monochromatic mode:"}, {2580, L"RGB mode:"}, {2556, L"Object GBuf ID:"}, {2544, L"Material GBuf ID:"},
          {2550, L"Manual selection:"}, {2548, L"List..."}, {2576, L"Object GBuf ID:"}, {2530, L"List..."}, {2512, L"List..."}},
         2568, MaskParam::nodesRIncludeMod, 2580},
        {8, 2712, {}, 2548, MaskParam::nodesMonoIncludeMod, 2578},
        {8, 2712, {}, 2512, MaskParam::nodesRIncludeMod + 2, 2580},
        {12, 2718, {{2592, L"Include/Exclude..."}, {2652, L"Ignore background"}}, 2592, TexmapElementParam::includeMod, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.listButton));
        RenderElementClassDescBase* cd = getRenderElementClassDesc(c.element);
        registerRenderElementDialogs(cd->HInstance());
        Owned element(c.element);
        ParamBlockDesc2* pbd = cd->GetParamBlockDesc(0);
        IParamMap2* map = CreateCPParamMap2(0, element.pb(), GetCOREInterface(), cd->HInstance(), c.dialog,
                                            pbd->rollouts[0].title_text.c_str(), 0, pbd->GetUserDlgProc(0));
        ASSERT_NE(map, nullptr);
        HWND dlg = map->GetHWnd();
        for (const auto& [id, text] : c.texts) {
            ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
            EXPECT_EQ(GetDlgItem(dlg, id)->text, text) << id;
        }
        if (c.modeRadio) {
            // Opened in mono mode: only the mono group is enabled; a mode chosen switches the
            // groups at once.
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 2548)));
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 2568)));
            const bool rgb = c.modeRadio == 2580;
            if (rgb) EXPECT_TRUE(host::clickButton(dlg, c.modeRadio));
            EXPECT_EQ(element.pb()->GetInt(MaskParam::mode, 0), rgb ? 1 : 0);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, 2548)) != 0, !rgb);
            EXPECT_EQ(IsWindowEnabled(GetDlgItem(dlg, 2512)) != 0, rgb);
        }
        // The list's current mode is the opposite of its default; OK keeps it.
        const int start = element.pb()->GetInt(c.includeMod, 0) ? 0 : 1;
        element.pb()->SetValue(c.includeMod, 0, start);
        int opened = 0;
        host::queueModalScript([&](HWND list) {
            ++opened;
            EndDialog(list, IDOK);
        });
        ASSERT_NE(GetDlgItem(dlg, c.listButton), nullptr);
        EXPECT_TRUE(host::clickButton(dlg, c.listButton));
        host::pumpMessages();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(element.pb()->GetInt(c.includeMod, 0), start);
        host::clearModalScripts();
        DestroyCPParamMap2(map);
    }
}

} // namespace
} // namespace Nuvela
