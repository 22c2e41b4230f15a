/*
 * Opens the material in the host's material editor and checks that the rollouts and the material's
 * parameter block stay in step. The fixture builds a material held by a scene node; each test
 * calls open(), finds controls through the rollout they sit in, and reads their text or state.
 * Changes are made from both sides: through the block or the slots, and by clicks and drops on the
 * controls. The dialog has to be closed before the material goes, which TearDown ensures.
 */
#include "Mtl/MtlEditor.h"
#include "UtilsTestSupport.h"

namespace utilstest {
namespace {

using namespace Nuvela::MtlPb;
using Nuvela::Mtl;
using Nuvela::MTL_ROLLOUT_BASIC;
using Nuvela::MTL_ROLLOUT_SELF_ILLUM;
using Nuvela::MTL_ROLLOUT_ADVANCED;
using Nuvela::MTL_ROLLOUT_MAPS;

// The material open in the material editor.
class MtlEditor : public LinkedMtl {
protected:
    // Dialogs are registered before a test can call open(), which needs them to build the
    // rollouts. Assigning the material to a node gives it an owner in the scene, so the tests do
    // not delete it themselves.
    void SetUp() override {
        LinkedMtl::SetUp();
        Nuvela::registerMtlDialogs(Nuvela::moduleHandle());
        mtl = newMtl();
        holder = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID), L"Holder");
        holder->SetMtl(mtl);
    }
    // The dialog works on the material, so it is deleted before the base class clears up.
    void TearDown() override {
        close();
        LinkedMtl::TearDown();
    }
    // Expects four rollouts. A failed assertion returns from this helper only, so the calling test
    // continues.
    void open() {
        dlg = dynamic_cast<IAutoMParamDlg*>(mtl->CreateParamDlg(host::materialEditor(), nullptr));
        ASSERT_NE(dlg, nullptr);
        ASSERT_EQ(dlg->NumMaps(), 4);
    }
    // May be called twice: a test can close the editor itself and TearDown then finds a null
    // pointer.
    void close() {
        if (dlg) {
            dlg->DeleteThis();
            dlg = nullptr;
        }
    }
    // Searches by map id, so tests do not depend on the order of the rollouts. Answers null when
    // no rollout has the id. Call open() first, since `dlg` is used unchecked.
    HWND rollout(MapID id) {
        for (int i = 0; i < dlg->NumMaps(); ++i) {
            if (dlg->GetMap(i)->GetMapID() == id) {
                return dlg->GetMap(i)->GetHWnd();
            }
        }
        return nullptr;
    }
    std::wstring buttonText(MapID map, int id) {
        HWND b = GetDlgItem(rollout(map), id);
        return b ? b->text : L"<none>";
    }

    Mtl* mtl = nullptr;
    INode* holder = nullptr;
    IAutoMParamDlg* dlg = nullptr;
};

// Button text by slot state: "M" for a map in use, "m" for a map that is switched off, a space for
// an empty slot.
TEST_F(MtlEditor, ButtonsShowTheStateOfTheirSlots) {
    mtl->SetSubTexmap(0, newMap());                                  // in use
    mtl->paramBlock()->SetValue(texmapReflect, 0, newMap());         // switched off
    mtl->SetSubTexmap(17, newMap());                                 // self-illumination rollout
    open();
    EXPECT_EQ(buttonText(MTL_ROLLOUT_BASIC, 5770), L"M");
    EXPECT_EQ(buttonText(MTL_ROLLOUT_BASIC, 5780), L"m");
    EXPECT_EQ(buttonText(MTL_ROLLOUT_BASIC, 5766), L" ");
    EXPECT_EQ(buttonText(MTL_ROLLOUT_SELF_ILLUM, 5784), L"M");
    // Slots without a button (bump, environment overrides) and empty slots hold none.
    int held = 0;
    for (ICustButton* b : mtl->mapButtons) {
        held += b != nullptr;
    }
    // The material has 18 slot numbers. Without bump (12), the two environment overrides (15 and
    // 16) and the unused numbers 7 and 14, 13 buttons remain.
    EXPECT_EQ(held, 13);
    EXPECT_EQ(mtl->mapButtons[12], nullptr);
    EXPECT_EQ(mtl->mapButtons[15], nullptr);

    // Switching a slot from the "Maps" rollout updates its button.
    ASSERT_TRUE(host::clickButton(rollout(MTL_ROLLOUT_MAPS), 5834));
    // The click turned the switch from 1 to 0 but left the map in place, which is why the button
    // changes to "m" and not to a space.
    EXPECT_EQ(mtl->paramBlock()->GetInt(texmapOnDiffuse), 0);
    EXPECT_EQ(buttonText(MTL_ROLLOUT_BASIC, 5770), L"m");

    // Closing must reset the material's button pointers. A pointer left behind would be used by
    // the next map change, after its control is gone.
    close();
    for (ICustButton* b : mtl->mapButtons) {
        EXPECT_EQ(b, nullptr);
    }
    // With the rollouts gone, map changes touch no button.
    mtl->SetSubTexmap(1, newMap());
    EXPECT_EQ(mtl->mapSlotState(1), 2);
}

// Plays the host's part in a drag: asks the button's drag-and-drop manager whether the drop is
// allowed, then performs it.
TEST_F(MtlEditor, DroppingAMapOnAButtonFillsAndSwitchesTheSlot) {
    open();
    HWND button = GetDlgItem(rollout(MTL_ROLLOUT_BASIC), 5770);
    ASSERT_NE(button, nullptr);
    DADMgr* dad = GetICustButton(button)->GetDADMgr();
    ASSERT_NE(dad, nullptr);
    EXPECT_EQ(dad->GetDragType(button, POINT()), TEXMAP_CLASS_ID);
    EXPECT_EQ(dad->SlotOwner(), OWNER_MTL_TEX);
    Texmap* map = newMap();
    EXPECT_TRUE(dad->OkToDrop(map, nullptr, button, POINT(), TEXMAP_CLASS_ID));
    EXPECT_FALSE(dad->OkToDrop(map, nullptr, button, POINT(), MATERIAL_CLASS_ID));

    dad->Drop(map, button, POINT(), TEXMAP_CLASS_ID);
    EXPECT_EQ(mtl->paramBlock()->GetTexmap(texmapDiffuse), map);
    // A drop acts like filling the slot: the map is stored and its switch goes on with it.
    EXPECT_EQ(mtl->paramBlock()->GetInt(texmapOnDiffuse), 1);
    EXPECT_EQ(button->text, L"M");
    EXPECT_EQ(dad->GetInstance(button, POINT(), TEXMAP_CLASS_ID), map);

    // Something that is no map clears the slot.
    Nuvela::Mtl* other = newMtl();
    // Drop is called here although OkToDrop refuses materials, so Drop has to cope with a wrong
    // type by itself.
    dad->Drop(other, button, POINT(), MATERIAL_CLASS_ID);
    EXPECT_EQ(mtl->paramBlock()->GetTexmap(texmapDiffuse), nullptr);
    EXPECT_EQ(mtl->paramBlock()->GetInt(texmapOnDiffuse), 0);
    EXPECT_EQ(button->text, L" ");
    // The slot did not take this material, so the test still has to delete it.
    other->DeleteMe();
}

TEST_F(MtlEditor, ThinGlassAndCausticsExcludeEachOther) {
    open();
    HWND basic = rollout(MTL_ROLLOUT_BASIC);
    HWND caustics = GetDlgItem(basic, 5472);
    HWND thin = GetDlgItem(basic, 5476);
    ASSERT_TRUE(caustics && thin);
    EXPECT_EQ(caustics->text, L"Caustics (slow)");
    struct Row {
        int thin, caustics;
        bool causticsEnabled, thinEnabled;
    };
    // The last row switches both off again and expects both controls to be enabled, so a control
    // must not stay greyed out after its opposite is cleared.
    for (const Row& r : {Row {1, 0, false, true}, Row {0, 1, true, false}, Row {0, 0, true, true}}) {
        mtl->paramBlock()->SetValue(twosidedGlass, 0, r.thin);
        mtl->paramBlock()->SetValue(useCaustics, 0, r.caustics);
        // The enabled states are read after a paint message, the point by which the rollout must
        // have caught up with the block.
        SendMessage(basic, WM_PAINT, 0, 0);
        EXPECT_EQ(IsWindowEnabled(caustics) != 0, r.causticsEnabled) << r.thin << r.caustics;
        EXPECT_EQ(IsWindowEnabled(thin) != 0, r.thinEnabled) << r.thin << r.caustics;
    }
}

TEST_F(MtlEditor, DeveloperControlsAreHiddenAndWaterLevelIsFixed) {
    open();
    HWND advanced = rollout(MTL_ROLLOUT_ADVANCED);
    for (int id : {5088, 5734, 5580}) {
        HWND c = GetDlgItem(advanced, id);
        // The controls must exist and be hidden; this check keeps a missing control from passing
        // as an invisible one.
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(IsWindowVisible(c)) << id;
    }
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(advanced, 5474))); // portal switch stays
    HWND water = GetDlgItem(rollout(MTL_ROLLOUT_BASIC), 5488);
    ASSERT_NE(water, nullptr);
    EXPECT_FALSE(IsWindowEnabled(water));
}

TEST_F(MtlEditor, ClickingAButtonAsksTheEditorToOpenTheSlot) {
    open();
    HWND editor = host::materialEditor();
    // Counted beforehand because opening the editor may already have left messages in its queue.
    const size_t before = editor->messages().size();
    ASSERT_TRUE(host::clickButton(rollout(MTL_ROLLOUT_SELF_ILLUM), 5784));
    ASSERT_EQ(editor->messages().size(), before + 1);
    const host::Message& m = editor->messages().back();
    EXPECT_EQ(m.msg, 0x4402u);
    // The message carries the slot number, 17 for self-illumination, and the material's address as
    // its second parameter.
    EXPECT_EQ(m.wParam, 17u);
    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(mtl));
    EXPECT_TRUE(m.posted);
    // After the click the material must hold no button pointer for this slot.
    EXPECT_EQ(mtl->mapButtons[17], nullptr);
}

} // namespace
} // namespace utilstest
