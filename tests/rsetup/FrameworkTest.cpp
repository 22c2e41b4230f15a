// The dialog, the rollout manager and the widgets of Render Setup's renderer tab.
#include <climits>

#include "RenderSetupFixture.h"
#include "base/Exception.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;
using namespace Nuvela::PluginSettingId;

const std::wstring ABOUT = L"About Nuvela Renderer", MAIN = L"Main settings", DEVEL = L"Development/experimental stuff",
                   ENV = L"Environment", EXPO = L"Exposure and color mapping", CAM = L"Global camera settings",
                   VFB = L"VFB Settings", ACTIONS = L"Actions", DR = L"Distributed rendering", PROG = L"Progressive rendering",
                   INTER = L"Interactive rendering (ActiveShade)";

TEST_F(RenderSetupTest, RolloutsFollowEngineSolversModeAndActiveShade) {
    struct Case {
        int engine, primary, secondary, mode;
        bool interactive;
        std::vector<std::wstring> titles;
    };
    const std::vector<std::wstring> head = {ABOUT, MAIN, ENV, EXPO, CAM, VFB, ACTIONS, DR};
    auto with = [&](std::vector<std::wstring> tail, bool devel = false) {
        std::vector<std::wstring> t = head;
        if (devel) t.insert(t.begin() + 2, DEVEL);
        t.insert(t.end(), tail.begin(), tail.end());
        return t;
    };
    const Case cases[] = {
        {2, 1, 3, 0, false, with({PROG, L"Secondary GI: HD cache"}, true)},
        {2, 1, 3, 1, false, with({PROG, L"Secondary GI: HD cache"})},
        {2, 1, 3, 2, false, with({PROG, L"Secondary GI: HD cache"})},
        {0, 0, 0, 1, false, with({L"Engine: Bucket"})},
        {1, 1, 1, 1, false, with({PROG})},
        {4, 1, 0, 1, false, with({PROG})},
        {3, 1, 0, 1, false, with({L"[EXPERIMENTAL] Engine: Bidir PT / VCM", PROG})},
        {5, 1, 0, 1, false, with({L"Engine: VPLs", PROG})},
        {6, 1, 0, 1, false, with({L"Engine: Progressive Photon Mapping", PROG})},
        {2, 5, 4, 1, false, with({PROG, L"Primary GI: Irradiance Caching", L"Secondary GI: VPLs"})},
        {2, 3, 3, 1, false, with({PROG, L"Primary GI: HD cache"})},
        {2, 2, 4, 1, false, with({PROG, L"Primary GI: PhotonMapping"})},
        {2, 0, 1, 1, false, with({PROG})},
        // The VPL solver answers every bounce itself: no secondary rollout behind it.
        {2, 4, 2, 1, false, with({PROG, L"Primary GI: VPLs"})},
        {2, 1, 1, 1, true, {ABOUT, MAIN, ENV, INTER, EXPO, CAM, VFB, ACTIONS, PROG}},
        {0, 3, 0, 0, true, {ABOUT, MAIN, DEVEL, ENV, INTER, EXPO, CAM, VFB, ACTIONS, L"Engine: Bucket", L"Primary GI: HD cache"}},
    };
    for (const Case& c : cases) {
        set(RENDERER, c.engine);
        set(GI_PRIMARY_SOLVER, c.primary);
        set(GI_SECONDARY_SOLVER, c.secondary);
        set(UI_MODE, c.mode);
        set(IS_INTERACTIVE, c.interactive);
        open();
        EXPECT_EQ(titles(), c.titles) << c.engine << " " << c.primary << " " << c.secondary << " " << c.mode << " " << c.interactive;
        close();
    }
}

TEST_F(RenderSetupTest, EngineSwapCommitsTheLeavingRolloutAndKeepsTheOthers) {
    setDevelopmentLists(true);
    set(RENDERER, 6);
    open();
    HWND progressive = win(RolloutKey::PROGRESSIVE);
    spinner(RolloutKey::PPM, 2458)->SetValue(7, FALSE);           // PT samples/iteration
    spinner(RolloutKey::PROGRESSIVE, 2360)->SetValue(33, FALSE);  // pass limit, not committed yet
    choose(RolloutKey::MAIN, 2502, 5);
    EXPECT_EQ(get(PPM_SAMPLES_PER_ITER).getInt(), 7);
    EXPECT_EQ(get(RENDERER).getInt(), 5);
    EXPECT_EQ(dialog->rollout(RolloutKey::PPM), nullptr);
    EXPECT_EQ(win(RolloutKey::PROGRESSIVE), progressive);
    EXPECT_EQ(spinner(RolloutKey::PROGRESSIVE, 2360)->GetIVal(), 33);
    const auto t = titles();
    const auto prog = std::find(t.begin(), t.end(), PROG);
    ASSERT_NE(prog, t.end());
    EXPECT_EQ(*(prog + 1), L"Engine: VPLs");  // added after the sampling rollout that stayed
    // Back to Progressive: the engine rollout goes, the sampling rollout stays.
    choose(RolloutKey::MAIN, 2502, 2);
    EXPECT_EQ(dialog->rollout(RolloutKey::PROGRESSIVE_VPL), nullptr);
    EXPECT_EQ(win(RolloutKey::PROGRESSIVE), progressive);
}

TEST_F(RenderSetupTest, AcceptStoresRejectAndRebuildDiscard) {
    open();
    spinner(RolloutKey::MAIN, 2352)->SetValue(9, FALSE);  // max ray depth
    dialog->RejectParams();
    EXPECT_NE(get(RAYCASTER_MAX_DEPTH).getInt(), 9);
    EXPECT_EQ(spinner(RolloutKey::MAIN, 2352)->GetIVal(), get(RAYCASTER_MAX_DEPTH).getInt());
    spinner(RolloutKey::MAIN, 2352)->SetValue(9, FALSE);
    dialog->AcceptParams();
    EXPECT_EQ(get(RAYCASTER_MAX_DEPTH).getInt(), 9);
    // Closing commits what the rollouts show.
    spinner(RolloutKey::MAIN, 2352)->SetValue(11, FALSE);
    close();
    EXPECT_EQ(get(RAYCASTER_MAX_DEPTH).getInt(), 11);
}

TEST_F(RenderSetupTest, ACommitStoresWhatTheControlsShow) {
    // Values a control cannot show: a list value the release list lacks (item 0 shows), a time
    // limit with milliseconds, an int above the spinner's limit; and one it shows (EV under
    // photographic exposure, its spinner disabled).
    set(CAMERA_EXPOSURE, true);
    block->SetValue(static_cast<ParamID>(COLOR_MAPPING_EXPONENT), 0, 2.5f);
    set(GI_PRIMARY_SOLVER, 3);
    set(PROGRESSIVE_TIME_LIMIT, 3723456);
    set(DR_MAX_DUMP_PIXELS, 1073741824);
    open();
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_EQ(host::messageBoxes()[0].text, L"Error in listbox");
    EXPECT_EQ(host::messageBoxes()[0].caption, L"WTF");
    // Until the next commit the store keeps them.
    EXPECT_EQ(get(GI_PRIMARY_SOLVER).getInt(), 3);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_PRIMARY_SOLVER).getInt(), 0);  // "None", item 0
    EXPECT_EQ(get(PROGRESSIVE_TIME_LIMIT).getInt(), 3723000);
    EXPECT_EQ(get(DR_MAX_DUMP_PIXELS).getInt(), (1 << 30) - 1);
    EXPECT_EQ(block->GetFloat(static_cast<ParamID>(COLOR_MAPPING_EXPONENT), 0), 2.5f);
    // A value given elsewhere meanwhile (a script, another rollout) is not overwritten by what
    // a control could not show.
    close();
    set(GI_PRIMARY_SOLVER, 3);
    host::clearMessageBoxes();
    open();
    set(GI_PRIMARY_SOLVER, 1);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_PRIMARY_SOLVER).getInt(), 1);
    close();
    // A user's change goes through.
    open();
    choose(RolloutKey::MAIN, 2460, 0);
    EXPECT_EQ(get(GI_PRIMARY_SOLVER).getInt(), 0);
}

TEST_F(RenderSetupTest, ASettingShownTwiceKeepsTheEditedValue) {
    setDevelopmentLists(true);
    set(RENDERER, 3);  // VCM engine rollout (key 11) with photons.emitted
    set(GI_PRIMARY_SOLVER, 2);  // photon map rollout (key 5) with the same setting
    open();
    ASSERT_TRUE(win(RolloutKey::VCM) && win(RolloutKey::PHOTON_MAP));
    spinner(RolloutKey::PHOTON_MAP, 2428)->SetValue(250.f, FALSE);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_PHOTONS_EMITTED).getInt(), 250000);
    spinner(RolloutKey::VCM, 2672)->SetValue(300.f, FALSE);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_PHOTONS_EMITTED).getInt(), 300000);
}

TEST_F(RenderSetupTest, OpenStateSurvivesReopening) {
    open();
    auto panel = [&](const std::wstring& title) {
        for (int i = 0; i < rollups->GetNumPanels(); ++i)
            if (rollups->pages()[static_cast<size_t>(i)].title == title) return i;
        return -1;
    };
    EXPECT_TRUE(rollups->IsPanelOpen(panel(MAIN)));
    EXPECT_FALSE(rollups->IsPanelOpen(panel(CAM)));
    EXPECT_TRUE(rollups->IsPanelOpen(panel(EXPO)));
    rollups->SetPanelOpen(panel(MAIN), FALSE);
    rollups->SetPanelOpen(panel(CAM), TRUE);
    close();
    open();
    EXPECT_FALSE(rollups->IsPanelOpen(panel(MAIN)));
    EXPECT_TRUE(rollups->IsPanelOpen(panel(CAM)));
    EXPECT_TRUE(rollups->IsPanelOpen(panel(EXPO)));
}

TEST_F(RenderSetupTest, UiModeChoiceRebuildsAndBadModeStops) {
    set(UI_MODE, 1);
    open();
    EXPECT_EQ(dialog->rollout(RolloutKey::DEVEL), nullptr);
    choose(RolloutKey::ABOUT, 2662, 0);
    EXPECT_EQ(get(UI_MODE).getInt(), 0);
    EXPECT_NE(dialog->rollout(RolloutKey::DEVEL), nullptr);
    close();
    set(UI_MODE, 2);
    host::clearMessageBoxes();
    open();
    EXPECT_EQ(dialog->rollout(RolloutKey::DEVEL), nullptr);
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_EQ(host::messageBoxes()[0].text, L"Error in listbox");
    // Cancelling rebuilds the rollouts from the store before they close: the same error is
    // not shown again by that dialog; a dialog opened later shows it again.
    dialog->RejectParams();
    ASSERT_NE(win(RolloutKey::ABOUT), nullptr);
    EXPECT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_EQ(get(UI_MODE).getInt(), 2);
    // Closing commits what the list shows: "Production", and the next dialog shows no error.
    close();
    EXPECT_EQ(get(UI_MODE).getInt(), 1);
    open();
    EXPECT_EQ(host::messageBoxes().size(), 1u);
    close();
    block->SetValue(static_cast<ParamID>(UI_MODE), 0, 3);  // past the range, set by a script: read clamped
    EXPECT_NO_THROW(open());
}

TEST_F(RenderSetupTest, SpinnerLimitsAndScale) {
    open();
    // dr.maxDumpPixels allows 2^30: an integer spinner stops at 2^30 - 1.
    ISpinnerControl* s = spinner(RolloutKey::DR, 2148);
    s->SetValue(INT_MAX, FALSE);
    EXPECT_EQ(s->GetIVal(), (1 << 30) - 1);
    dialog->AcceptParams();
    EXPECT_EQ(get(DR_MAX_DUMP_PIXELS).getInt(), (1 << 30) - 1);
    // Thousands: 5,000,000 photons show as 5000; 250 typed stores 250,000.
    close();
    set(GI_PRIMARY_SOLVER, 2);
    set(GI_PHOTONS_EMITTED, 5000000);
    set(GI_HD_CACHE_MAX_RECORDS, 100000);
    open();
    EXPECT_EQ(ctl(RolloutKey::PHOTON_MAP, 2426)->text, L"5000");
    spinner(RolloutKey::PHOTON_MAP, 2428)->SetValue(250, FALSE);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_PHOTONS_EMITTED).getInt(), 250000);
}

// A rollout of one float spinner with scale 0.01.
class ScaledTab : public Abstract::Tab {
public:
    using Tab::Tab;
    void init() override { addSpinner(PluginSettingId::MB_OFFSET, 10, 11, L"", 0.01f); }
};

TEST_F(RenderSetupTest, ScaledFloatSpinnerRoundTrips) {
    host::registerDialogTemplate(nullptr, 9901, {{10, host::ControlKind::CustEdit, L""}, {11, host::ControlKind::Spinner, L""}});
    set(MB_OFFSET, 0.5f);
    host::RenderSetupRollups r;
    ScaledTab tab(store, 9901, 7, String("scaled"));
    r.AddTabRollupPage(Class_ID(ROLLOUT_PAGE_ID, 7), nullptr, 9901, &Abstract::Tab::dialogProc, L"scaled", reinterpret_cast<LPARAM>(&tab), 0, 1);
    ISpinnerControl* s = GetISpinner(GetDlgItem(tab.window, 11));
    EXPECT_FLOAT_EQ(s->GetFVal(), 50.f);
    EXPECT_FLOAT_EQ(s->GetFMax(), 100.f);
    s->SetValue(49.f, FALSE);
    s->SetValue(50.f, FALSE);
    tab.commitAll();
    EXPECT_FLOAT_EQ(get(MB_OFFSET).getFloat(), 0.5f);
    r.DeleteTabRollupPage(Class_ID(ROLLOUT_PAGE_ID, 7), tab.window);
}

TEST_F(RenderSetupTest, MapButtonsBrowseDropAndTrackDeletion) {
    auto* envMap = new TestMap(L"Sky");
    auto* mtl = new TestMtl(L"Clay");
    keeper->keep(envMap);
    keeper->keep(mtl);
    open();
    MapButton* direct = static_cast<TableTab*>(dialog->rollout(RolloutKey::ENVIRONMENT))->mapButton(2650);
    EXPECT_EQ(ctl(RolloutKey::ENVIRONMENT, 2650)->text, L"[---]");
    host::queueBrowserChoice(envMap);
    command(RolloutKey::ENVIRONMENT, 2650);
    EXPECT_EQ(ctl(RolloutKey::ENVIRONMENT, 2650)->text, L"Sky");
    EXPECT_EQ(envMap->GetSlotType(), MAPSLOT_ENVIRON);
    EXPECT_EQ(host::browserCalls().back(), 14u);
    // Cancel changes nothing; the none entry clears.
    host::queueBrowserChoice(std::nullopt);
    command(RolloutKey::ENVIRONMENT, 2650);
    EXPECT_EQ(direct->map(), envMap);
    host::queueBrowserChoice(nullptr);
    command(RolloutKey::ENVIRONMENT, 2650);
    EXPECT_EQ(ctl(RolloutKey::ENVIRONMENT, 2650)->text, L"[---]");
    // A material dropped on a map button is refused; a map is taken.
    MapButton* medium = static_cast<TableTab*>(dialog->rollout(RolloutKey::ENVIRONMENT))->mapButton(2204);
    medium->set(mtl);
    EXPECT_FALSE(host::dragAndDrop(ctl(RolloutKey::ENVIRONMENT, 2204), ctl(RolloutKey::ENVIRONMENT, 2650)));
    EXPECT_EQ(direct->map(), nullptr);
    envMap->InitSlotType(MAPSLOT_TEXTURE);
    direct->set(envMap);
    EXPECT_TRUE(host::dragAndDrop(ctl(RolloutKey::ENVIRONMENT, 2650), ctl(RolloutKey::ENVIRONMENT, 2654)));
    EXPECT_EQ(envMap->GetSlotType(), MAPSLOT_TEXTURE);
    dialog->AcceptParams();
    EXPECT_EQ(store.getTexmap(MaxSettings::BG_OVERRIDE_REFLECT_TEXMAP), envMap);
    // A deleted map leaves the slot empty instead of dangling.
    envMap->DeleteMe();
    EXPECT_EQ(direct->map(), nullptr);
    EXPECT_EQ(store.getTexmap(MaxSettings::BG_OVERRIDE_REFLECT_TEXMAP), nullptr);
    close();
}

// A material slot's check box follows the slot from none to some and back: the main rollout's
// override material and the environment's global medium.
TEST_F(RenderSetupTest, MaterialSlotsSetTheirCheckBoxes) {
    struct Case {
        int key, button, check, slot, flag;
    };
    const Case cases[] = {
        {RolloutKey::MAIN, 2414, 2406, MaxSettings::OVERRIDE_MTL, MTL_OVERRIDE_ENABLED},
        {RolloutKey::ENVIRONMENT, 2204, 2666, MaxSettings::GLOBAL_MEDIUM, USE_GLOBAL_MEDIUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* a = new TestMtl(L"A");
        auto* b = new TestMtl(L"B");
        keeper->keep(a);
        keeper->keep(b);
        open();
        HWND rollout = win(c.key);
        host::queueBrowserChoice(a);
        command(c.key, c.button);
        EXPECT_EQ(IsDlgButtonChecked(rollout, c.check), BST_CHECKED);
        EXPECT_EQ(host::browserCalls().back(), 13u);
        CheckDlgButton(rollout, c.check, BST_UNCHECKED);
        host::queueBrowserChoice(b);
        command(c.key, c.button);
        EXPECT_EQ(IsDlgButtonChecked(rollout, c.check), BST_UNCHECKED);  // replacing leaves it alone
        CheckDlgButton(rollout, c.check, BST_CHECKED);
        host::queueBrowserChoice(nullptr);
        command(c.key, c.button);
        EXPECT_EQ(IsDlgButtonChecked(rollout, c.check), BST_UNCHECKED);
        EXPECT_EQ(ctl(c.key, c.button)->text, L"[---]");
        host::queueBrowserChoice(b);
        command(c.key, c.button);
        close();
        EXPECT_EQ(store.getReference(c.slot), b);
        EXPECT_TRUE(get(c.flag).getBool());
    }
}

// The environment's source radio is stored at the next commit; the colour and map of the
// rollout's own environment stay as they were.
TEST_F(RenderSetupTest, EnvironmentSourceRadioKeepsTheOwnColourAndMap) {
    auto* sky = new TestMap(L"Sky");
    keeper->keep(sky);
    set(USE_MAX_BACKGROUND, PropertyValue(false));
    set(COLOR_BACKGROUND, PropertyValue(Rgb(0.1f, 0.2f, 0.3f)));
    store.setTexmap(MaxSettings::BG_TEXMAP, sky);
    open();
    const int k = RolloutKey::ENVIRONMENT;
    EXPECT_EQ(IsDlgButtonChecked(win(k), 2664), BST_CHECKED);
    for (const bool useMax : {true, false}) {
        command(k, useMax ? 2348 : 2664);
        EXPECT_EQ(IsDlgButtonChecked(win(k), 2348), useMax ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(win(k), 2664), useMax ? BST_UNCHECKED : BST_CHECKED);
        EXPECT_EQ(get(USE_MAX_BACKGROUND).getBool(), !useMax);  // not before the commit
        dialog->AcceptParams();
        EXPECT_EQ(get(USE_MAX_BACKGROUND).getBool(), useMax);
        EXPECT_EQ(get(COLOR_BACKGROUND).getRgb(), Rgb(0.1f, 0.2f, 0.3f));
        EXPECT_EQ(store.getTexmap(MaxSettings::BG_TEXMAP), sky);
    }
    close();
}

} // namespace
} // namespace rsetup
