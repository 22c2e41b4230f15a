// The rollouts' own behaviour: enable states, conversions, buttons, and their controls against
// golden dumps (scripts/update-golden rewrites them).
#include <sstream>

#include "RenderSetupFixture.h"
#include "support/GoldenFile.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;
using namespace Nuvela::PluginSettingId;

std::string narrow(const std::wstring& w) {
    return String(w).toNarrow();
}

// One line per control of the rollout: id, kind, label, enabled, value.
std::string dump(HWND dlg, const RolloutLayout& layout) {
    // The form of the value follows the kind the table gives the cell's first control, while the
    // kind printed on the line is read from the live window. A control created as something else
    // than its table entry therefore shows up in the dump.
    std::ostringstream out;
    for (const RolloutCell& cell : layout.table.cells) {
        // The code below calls front() on the controls, which is undefined for an empty vector.
        if (cell.controls.empty()) continue;
        const int id = cell.id();
        HWND c = GetDlgItem(dlg, id);
        std::wstring value;
        switch (cell.controls.front().kind) {
        case host::ControlKind::CheckBox:
        case host::ControlKind::RadioButton: value = IsDlgButtonChecked(dlg, id) ? L"checked" : L"unchecked"; break;
        case host::ControlKind::ComboBox: {
            const LRESULT sel = SendMessage(c, CB_GETCURSEL, 0, 0);
            // CB_GETCURSEL answers a negative number when nothing is selected, and cast to size_t
            // that would index far outside the items. With the second of four items selected,
            // named Box, the value reads "Box of 4".
            value = sel < 0 ? L"(none)" : c->items[static_cast<size_t>(sel)].first;
            value += L" of " + std::to_wstring(c->items.size());
            break;
        }
        case host::ControlKind::ColorSwatch: {
            // The alpha component is left out of the dump.
            const AColor a = GetIColorSwatch(c)->GetAColor();
            value = String(Str::fromVec3(a.r, a.g, a.b)).toWide();
            break;
        }
        // For a list box the number of lines is recorded, not their text.
        case host::ControlKind::ListBox: value = std::to_wstring(c->items.size()) + L" lines"; break;
        default: value = c->text;
        }
        out << id << " " << narrow(host::controlKindName(c->kind)) << " \"" << narrow(cell.controls.front().label) << "\" "
            << (IsWindowEnabled(c) ? "on" : "off") << " " << narrow(value) << "\n";
    }
    return out.str();
}

TEST_F(RenderSetupTest, ControlDumpsMatchGoldenFiles) {
    set(UI_MODE, 0);
    set(GI_PRIMARY_SOLVER, 5);
    set(GI_SECONDARY_SOLVER, 4);
    const int engines[] = {0, 3, 5, 6};
    std::map<int, std::string> dumps;
    // The settings are stored before each open, so the window is built for that engine. The map
    // keeps one dump per rollout key, and a later engine overwrites an earlier one: a rollout
    // shown for both 0 and 6 is compared as it looks for 6. Changing the order of the engines can
    // thus change the golden files.
    for (int engine : engines) {
        set(RENDERER, engine);
        set(IS_INTERACTIVE, engine == 5);
        set(GI_PRIMARY_SOLVER, engine == 6 ? 3 : engine == 5 ? 2 : 5);
        open();
        for (const auto& [key, tab] : dialog->rollouts()) {
            dumps[key] = dump(tab->window, static_cast<TableTab&>(*tab).layout());
        }
        close();
    }
    // This is the number of different rollouts the four engines show between them. Without it, a
    // rollout that no longer appears would just drop out of the map and its golden file would go
    // unread.
    ASSERT_EQ(dumps.size(), 19u);
    for (const auto& [key, text] : dumps) {
        const std::string path = std::string(RSETUP_GOLDEN_DIR) + "/rollout-" + std::to_string(key) + ".txt";
        EXPECT_EQ(text, golden::readOrUpdate(path, text)) << path << golden::STALE;
    }
}

TEST_F(RenderSetupTest, MainRolloutEnableStates) {
    setDevelopmentLists(true);
    struct Case {
        int engine, primary, secondary;
        bool engineOk, secondaryList, giFile;
    };
    // In these rows the engine is accepted for 0 and 2 but not for 3 and 6. The secondary list
    // also needs a primary solver of 1 or 5, and the file controls need secondary solver 3 on top
    // of that. So {2, 1, 1} enables the list but not the file controls, and {3, 1, 3} disables all
    // three groups.
    const Case cases[] = {
        {2, 1, 3, true, true, true},   {0, 4, 3, true, false, false}, {0, 5, 3, true, true, true},
        {2, 3, 3, true, false, false}, {2, 1, 1, true, true, false}, {3, 1, 3, false, false, false},
        {6, 1, 3, false, false, false}, {2, 0, 3, true, false, false},
    };
    for (const Case& c : cases) {
        set(RENDERER, c.engine);
        set(GI_PRIMARY_SOLVER, c.primary);
        set(GI_SECONDARY_SOLVER, c.secondary);
        open();
        const int k = RolloutKey::MAIN;
        for (int id : {2016, 2460, 2422, 2476, 2020}) {
            // IsWindowEnabled returns a BOOL, in which any non-zero value means true, so it is
            // compared with FALSE before it meets a bool.
            EXPECT_EQ(IsWindowEnabled(ctl(k, id)) != FALSE, c.engineOk) << c.engine << c.primary << c.secondary << " " << id;
        }
        EXPECT_EQ(IsWindowEnabled(ctl(k, 2610)) != FALSE, c.secondaryList) << c.engine << c.primary << c.secondary;
        for (int id : {2606, 2608, 2604, 2340}) {
            EXPECT_EQ(IsWindowEnabled(ctl(k, id)) != FALSE, c.giFile) << c.engine << c.primary << c.secondary << " " << id;
        }
        close();
    }
    // The displacement radios switch their spinners.
    open();
    // The click alone changes the stored setting; AcceptParams is not called here. It leaves
    // spinner 2112 enabled and 2116 disabled.
    click(RolloutKey::MAIN, 2120);
    EXPECT_FALSE(get(DISPLACE_USE_PROJECTION_SIZE).getBool());
    EXPECT_FALSE(IsWindowEnabled(ctl(RolloutKey::MAIN, 2116)));
    EXPECT_TRUE(IsWindowEnabled(ctl(RolloutKey::MAIN, 2112)));
}

TEST_F(RenderSetupTest, CameraExposureAndVfbEnableStates) {
    struct Case {
        bool exposure, dof, mbCam, mbGeo;
        int bokeh;
    };
    // The rows cover motion blur switched on by the geometry alone, by the camera alone and by
    // neither, and each of the three bokeh types with depth of field on. The first row has bokeh
    // type 1 with depth of field off, which shows that the type by itself enables nothing.
    const Case cases[] = {{false, false, false, false, 1}, {true, true, false, true, 1}, {false, true, true, false, 2},
                          {true, true, false, false, 0}};
    for (const Case& c : cases) {
        set(CAMERA_EXPOSURE, c.exposure);
        set(DOF_USE, c.dof);
        set(MB_USE_CAMERA, c.mbCam);
        set(MB_USE_GEOMETRY, c.mbGeo);
        set(BOKEH_TYPE, c.bokeh);
        open();
        const int cam = RolloutKey::CAMERA;
        auto on = [&](int key, int id) { return IsWindowEnabled(ctl(key, id)) != FALSE; };
        // The two exposure controls are opposites: 2092 is usable while camera exposure is off,
        // 2326 while it is on.
        EXPECT_EQ(on(RolloutKey::POSTPROCESS, 2092), !c.exposure);
        EXPECT_EQ(on(cam, 2326), c.exposure);
        // Either motion blur switch is enough for these three.
        for (int id : {2388, 2384, 2380}) EXPECT_EQ(on(cam, id), c.mbCam || c.mbGeo);
        for (int id : {2134, 2044, 2038, 2046}) EXPECT_EQ(on(cam, id), c.dof);
        // The aperture details need both depth of field and their own bokeh type: 1 for 2042 and
        // 2050, 2 for 2054 and 2126. Type 0 leaves all four disabled.
        EXPECT_EQ(on(cam, 2042), c.dof && c.bokeh == 1);
        EXPECT_EQ(on(cam, 2050), c.dof && c.bokeh == 1);
        EXPECT_EQ(on(cam, 2054), c.dof && c.bokeh == 2);
        EXPECT_EQ(on(cam, 2126), c.dof && c.bokeh == 2);
        // These stay enabled in every row, whatever the switches say.
        for (int id : {2138, 2130, 2376, 2056}) EXPECT_TRUE(on(cam, id));
        close();
    }
    // The exposure switch reaches both rollouts at once.
    set(CAMERA_EXPOSURE, true);
    open();
    // Exposure was stored as on, so this click turns it off. The click is made in the post-process
    // rollout, yet the camera rollout's control has to change too, without the dialog being
    // reopened.
    click(RolloutKey::POSTPROCESS, 2424);
    EXPECT_TRUE(IsWindowEnabled(ctl(RolloutKey::POSTPROCESS, 2092)));
    EXPECT_FALSE(IsWindowEnabled(ctl(RolloutKey::CAMERA, 2326)));
    // Image filter: None, Box, Tent, Gaussian.
    const std::pair<int, std::pair<bool, bool>> filters[] = {{0, {false, false}}, {1, {true, false}}, {3, {true, false}}, {2, {true, true}}};
    // The dialog stays open through the loop, so each choice must update both controls from the
    // state the previous one left. 2318 is enabled for everything but None; 2314 is enabled for
    // value 2 only.
    for (const auto& [filter, expect] : filters) {
        choose(RolloutKey::VFB, 2308, filter);
        EXPECT_EQ(IsWindowEnabled(ctl(RolloutKey::VFB, 2318)) != FALSE, expect.first) << filter;
        EXPECT_EQ(IsWindowEnabled(ctl(RolloutKey::VFB, 2314)) != FALSE, expect.second) << filter;
    }
}

TEST_F(RenderSetupTest, TimeLimitInHoursMinutesSeconds) {
    set(PROGRESSIVE_TIME_LIMIT, 3723000);
    open();
    const int k = RolloutKey::PROGRESSIVE;
    // The setting is in milliseconds: 3723000 is 3723 seconds, which is 3600 + 2 * 60 + 3, or 1
    // hour, 2 minutes and 3 seconds.
    EXPECT_EQ(spinner(k, 2364)->GetIVal(), 1);
    EXPECT_EQ(spinner(k, 2368)->GetIVal(), 2);
    EXPECT_EQ(spinner(k, 2372)->GetIVal(), 3);
    // Committing untouched spinners must put the three parts together to the same number again.
    dialog->AcceptParams();
    EXPECT_EQ(get(PROGRESSIVE_TIME_LIMIT).getInt(), 3723000);
    spinner(k, 2364)->SetValue(240, FALSE);  // at most 239
    spinner(k, 2368)->SetValue(59, FALSE);
    spinner(k, 2372)->SetValue(59, FALSE);
    dialog->AcceptParams();
    // The hours were cut from 240 to 239, so the sum is 239 * 3600 + 59 * 60 + 59 = 863999
    // seconds. In milliseconds this still fits a 32-bit int.
    EXPECT_EQ(get(PROGRESSIVE_TIME_LIMIT).getInt(), 863999000);
}

// The engine, GI solver and development rollouts bind their controls and nothing more: a click
// or a list choice reaches the store when the dialog commits them, not before.
TEST_F(RenderSetupTest, BoundRolloutsStoreTheirControlsWhenTheDialogCommits) {
    setDevelopmentLists(true);
    struct Case {
        const char* what;
        int engine, primary, key, control, setting;
        int item;  // list item to choose, -1 for a check box
    };
    // Engine and primary solver are picked per row so that the rollout under test is among those
    // shown. A list item has to differ from the one already stored, since the test ends by
    // expecting a changed value.
    const Case cases[] = {
        {"bucket order", 0, 1, RolloutKey::BUCKET, 2616, 138, -1},
        {"VCM's MIS", 3, 1, RolloutKey::VCM, 2036, 722, -1},
        {"VCM's mode", 3, 1, RolloutKey::VCM, 2668, 725, 5},
        {"HD cache previz", 2, 3, RolloutKey::HD_CACHE, 2210, 312, -1},
        {"photons store direct light", 2, 2, RolloutKey::PHOTON_MAP, 2438, 251, -1},
        {"IC rotation gradient", 2, 5, RolloutKey::IRRADIANCE_CACHE, 2290, 509, -1},
        {"IC schema", 2, 5, RolloutKey::IRRADIANCE_CACHE, 2260, 511, 0},
        {"low thread priority", 2, 1, RolloutKey::DEVEL, 2346, 137, -1},
    };
    // Some of the settings are booleans and others integers; both are turned into an int so that
    // one comparison serves every row.
    const auto number = [](const PropertyValue& v) { return v.getType() == PropertyValue::TYPE_BOOL ? int(v.getBool()) : v.getInt(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(RENDERER, c.engine);
        set(GI_PRIMARY_SOLVER, c.primary);
        set(PluginSettingId::UI_MODE, 0);
        open();
        // An assertion that ends the test, because the click or choice below needs the rollout's
        // window.
        ASSERT_NE(win(c.key), nullptr);
        // Read after the dialog has opened, so that only the click or choice can account for a
        // difference.
        const int before = number(get(c.setting));
        if (c.item < 0) {
            click(c.key, c.control);
        } else {
            host::selectComboItem(win(c.key), c.control, c.item);
        }
        EXPECT_EQ(number(get(c.setting)), before) << "stored before the dialog commits";
        dialog->AcceptParams();
        EXPECT_NE(number(get(c.setting)), before) << "not stored when the dialog commits";
        close();
    }
}

TEST_F(RenderSetupTest, IrradianceCachePresetsShowWithoutStoring) {
    set(GI_PRIMARY_SOLVER, 5);
    open();
    const int k = RolloutKey::IRRADIANCE_CACHE;
    const int before = get(GI_IC_HEMISPHERE_SUBDIV).getInt();
    HWND presets = ctl(k, 2278);
    ASSERT_EQ(presets->items.size(), 6u);
    EXPECT_EQ(presets->items[0].first, L"---");
    host::selectComboItem(win(k), 2278, 3);  // Key Medium
    // The list jumps back to "---" once a preset has been applied: the preset fills the spinners
    // and isn't kept as a choice of its own.
    EXPECT_EQ(presets->selection, 0);
    EXPECT_EQ(spinner(k, 2256)->GetIVal(), 6);
    EXPECT_FLOAT_EQ(spinner(k, 2286)->GetFVal(), 1.f);
    EXPECT_FLOAT_EQ(spinner(k, 2282)->GetFVal(), 25.f);
    EXPECT_FLOAT_EQ(spinner(k, 2268)->GetFVal(), 0.8f);
    EXPECT_FLOAT_EQ(spinner(k, 2264)->GetFVal(), 2.f);
    EXPECT_FLOAT_EQ(spinner(k, 2276)->GetFVal(), 0.25f);
    // Up to here the preset has changed the spinners only; the store follows when AcceptParams
    // reads them.
    EXPECT_EQ(get(GI_IC_HEMISPHERE_SUBDIV).getInt(), before);
    dialog->AcceptParams();
    EXPECT_EQ(get(GI_IC_HEMISPHERE_SUBDIV).getInt(), 6);
    EXPECT_FLOAT_EQ(get(GI_IC_PRECOMP_AMOUNT).getFloat(), 0.25f);
}

TEST_F(RenderSetupTest, ShutterTooltipAndLiveRemap) {
    // 25 / 50 gives 0.5 frames, and half of a full 360 degree turn is 180 degrees.
    const std::wstring tip = shutterTooltip(25.f, 50.f);
    EXPECT_NE(tip.find(L"Current motion blur duration: 0.5 frames (180\u00B0)"), std::wstring::npos) << narrow(tip);
    open();
    // A drag stores its value without AcceptParams, and the tooltip is rewritten along with it.
    host::dragSpinner(win(RolloutKey::CAMERA), 2376, 100.f);
    EXPECT_FLOAT_EQ(get(MB_SHUTTER_SPEED).getFloat(), 100.f);
    EXPECT_NE(ctl(RolloutKey::CAMERA, 2376)->tooltip.find(L"frames ("), std::wstring::npos);
    // White balance drags re-map the shown image at every step.
    const int before = remaps;
    host::dragSpinner(win(RolloutKey::POSTPROCESS), 2072, 5000.f);
    // A lower bound, since the number of steps in one drag is not what is being tested.
    EXPECT_GE(remaps, before + 1);
    EXPECT_FLOAT_EQ(get(COLOR_MAPPING_SCENE_TEMPERATURE).getFloat(), 5000.f);
}

TEST_F(RenderSetupTest, FileNameExtensions) {
    setDevelopmentLists(true);
    set(GI_SECONDARY_SOLVER, 3);
    open();
    struct Case {
        const wchar_t* chosen;
        const wchar_t* stored;
    };
    // The extension is added unless the name already ends in it, and the comparison is
    // case-sensitive: "/tmp/GI.NGD" does not count as ending in ".ngd" and gets a second
    // extension. The store and the edit field must show the same result.
    for (const Case& c : {Case {L"/tmp/gi", L"/tmp/gi.ngd"}, Case {L"/tmp/gi.ngd", L"/tmp/gi.ngd"}, Case {L"/tmp/GI.NGD", L"/tmp/GI.NGD.ngd"}}) {
        chosenFile = c.chosen;
        command(RolloutKey::MAIN, 2606);
        EXPECT_EQ(get(GI_SECONDARY_FILE).getString().toWide(), c.stored);
        EXPECT_EQ(ctl(RolloutKey::MAIN, 2608)->text, c.stored);
    }
    EXPECT_EQ(fileDialogs.back(), L"save *.ngd");
    // The dump follows the same rule with ".exr". The name is checked in the recorded call, after
    // the extension has been added.
    for (const Case& c : {Case {L"/tmp/d", L"dump /tmp/d.exr"}, Case {L"/tmp/d.exr", L"dump /tmp/d.exr"}, Case {L"/tmp/D.EXR", L"dump /tmp/D.EXR.exr"}}) {
        chosenFile = c.chosen;
        command(RolloutKey::ACTIONS, 2164);
        EXPECT_EQ(calls.back(), c.stored);
    }
    // A failed dump is shown.
    host::clearMessageBoxes();
    // A non-zero answer stands for failure. chosenFile still holds the last name of the loop,
    // "/tmp/D.EXR", so the message has to name "D.EXR.exr", the file as it was passed on.
    dumpAnswer = 1;
    command(RolloutKey::ACTIONS, 2164);
    ASSERT_EQ(host::messageBoxes().size(), 1u);
    EXPECT_NE(host::messageBoxes()[0].text.find(L"D.EXR.exr"), std::wstring::npos);
}

TEST_F(RenderSetupTest, ActionsWaitForTheRunningRender) {
    open();
    chosenFile = L"/tmp/x.exr";
    rendering = true;
    // With a render running, none of the five buttons may reach a service, so no call is recorded.
    for (int id : {2164, 2342, 2338, 2492, 2494}) command(RolloutKey::ACTIONS, id);
    EXPECT_TRUE(calls.empty());
    rendering = false;
    for (int id : {2164, 2342, 2338, 2492, 2494}) command(RolloutKey::ACTIONS, id);
    // The same buttons now go through, one call each and in the order they were pressed. Dump and
    // load both take chosenFile, which already has its extension.
    EXPECT_EQ(calls, (std::vector<std::wstring> {L"dump /tmp/x.exr", L"load /tmp/x.exr", L"resume", L"elements aa", L"elements"}));
}

TEST_F(RenderSetupTest, ResetSettingsDiscardsWhatTheRolloutsShow) {
    set(RAYCASTER_MAX_DEPTH, 7);
    open();
    // Three values are in play: 7 in the store, 9 in the spinner but not committed, and the
    // default. After the reset both store and spinner must hold the default, so the pending 9 may
    // not be written back over it.
    spinner(RolloutKey::MAIN, 2352)->SetValue(9, FALSE);
    rendering = true;  // reset works during a render too
    command(RolloutKey::ACTIONS, 2602);
    const int def = PropertyDescriptor::get(RAYCASTER_MAX_DEPTH)->defaultValue.getInt();
    EXPECT_EQ(get(RAYCASTER_MAX_DEPTH).getInt(), def);
    EXPECT_EQ(spinner(RolloutKey::MAIN, 2352)->GetIVal(), def);
}

TEST_F(RenderSetupTest, NodeListAddRemoveAndSearch) {
    open();
    const int k = RolloutKey::DR;
    HWND list = ctl(k, 2158);
    // The address field opens empty: "+" alone adds nothing.
    EXPECT_EQ(ctl(k, 2156)->text, L"");
    command(k, 2152);
    EXPECT_TRUE(list->items.empty());
    // White space on both sides is trimmed. A typed node has no separate host name, so its address
    // fills both places of the "address (name)" line.
    host::setEditText(win(k), 2156, L"  10.0.0.7\t\n");
    command(k, 2152);
    ASSERT_EQ(list->items.size(), 1u);
    EXPECT_EQ(list->items[0].first, L"10.0.0.7 (10.0.0.7)");
    EXPECT_EQ(ctl(k, 2156)->text, L"");
    // Blanks alone trim to nothing and count as an empty field.
    host::setEditText(win(k), 2156, L"   ");
    command(k, 2152);
    EXPECT_EQ(list->items.size(), 1u);
    command(k, 2154);  // no selection
    EXPECT_EQ(list->items.size(), 1u);
    // Nobody answers: the list becomes empty, the typed node too.
    command(k, 2150);
    EXPECT_TRUE(list->items.empty());
    // Addresses and host names are stored in two parallel lists that share an index, so both have
    // to shrink and grow together.
    EXPECT_EQ(block->Count(static_cast<ParamID>(DR_SLAVES_IP)), 0);
    EXPECT_EQ(block->Count(static_cast<ParamID>(DR_SLAVES_HOSTNAMES)), 0);
    // Two nodes answer: they replace the list; a node typed after the search follows them.
    host::setEditText(win(k), 2156, L"10.0.0.8");
    command(k, 2152);
    // Each pair is name first, then address, the reverse of the order in the list's lines.
    foundNodes = {{L"render1", L"127.0.0.2"}, {L"render2", L"127.0.0.3"}};
    command(k, 2150);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0].first, L"127.0.0.2 (render1)");
    EXPECT_EQ(list->items[1].first, L"127.0.0.3 (render2)");
    host::setEditText(win(k), 2156, L"10.0.0.7");
    command(k, 2152);
    ASSERT_EQ(list->items.size(), 3u);
    EXPECT_EQ(list->items[2].first, L"10.0.0.7 (10.0.0.7)");
    SendMessage(list, LB_SETCURSEL, 1, 0);
    command(k, 2154);
    ASSERT_EQ(list->items.size(), 2u);
    // Removing index 1 took render2 out, so the typed node moved up from index 2 to 1 in the
    // stored names as well.
    EXPECT_EQ(std::wstring(block->GetStr(static_cast<ParamID>(DR_SLAVES_HOSTNAMES), 0, 1)), L"10.0.0.7");
    close();
    // The new window fills its list from the stored nodes. The list's handle has to be fetched
    // again afterwards, as the old one belonged to the closed window.
    open();
    EXPECT_EQ(ctl(k, 2158)->items.size(), 2u);
    // The list selects one line: a line selected after another takes its place, and "-"
    // removes that one; the list filled again has none.
    list = ctl(k, 2158);
    host::setEditText(win(k), 2156, L"10.0.0.9");
    command(k, 2152);
    ASSERT_EQ(list->items.size(), 3u);
    ASSERT_TRUE(host::selectListItem(win(k), 2158, L"127.0.0.2 (render1)"));
    ASSERT_TRUE(host::selectListItem(win(k), 2158, L"10.0.0.9 (10.0.0.9)"));
    EXPECT_EQ(SendMessage(list, LB_GETSEL, 0, 0), 0);
    EXPECT_GT(SendMessage(list, LB_GETSEL, 2, 0), 0);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
    command(k, 2154);
    ASSERT_EQ(list->items.size(), 2u);
    EXPECT_EQ(list->items[0].first, L"127.0.0.2 (render1)");
    EXPECT_EQ(list->items[1].first, L"10.0.0.7 (10.0.0.7)");
    EXPECT_EQ(block->Count(static_cast<ParamID>(DR_SLAVES_IP)), 2);
    EXPECT_EQ(block->Count(static_cast<ParamID>(DR_SLAVES_HOSTNAMES)), 2);
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // With nothing selected after the refill, a second press removes no line.
    command(k, 2154);
    EXPECT_EQ(list->items.size(), 2u);
}

TEST_F(RenderSetupTest, StampHelpAndReset) {
    open();
    const int k = RolloutKey::VFB;
    command(k, 2630);
    ASSERT_FALSE(host::messageBoxes().empty());
    EXPECT_EQ(host::messageBoxes().back().caption, L"Help");
    EXPECT_NE(host::messageBoxes().back().text.find(L"\n\t%pr\tPerformance: Rays per second"), std::wstring::npos);
    host::setEditText(win(k), 2498, L"mine");
    // Commits the typed text first, so that the reset has something other than the default to
    // replace.
    dialog->AcceptParams();
    EXPECT_EQ(get(RENDER_STAMP).getString(), String("mine"));
    command(k, 2632);  // headless message boxes answer their default: OK
    EXPECT_EQ(host::messageBoxes().back().text, L"Do you really want to reset render stamp?");
    EXPECT_EQ(get(RENDER_STAMP).getString(), PropertyDescriptor::get(RENDER_STAMP)->defaultValue.getString());
    // The reset also passes the default text on to be applied, beyond storing it; back() needs at
    // least one entry.
    ASSERT_FALSE(stamps.empty());
    EXPECT_EQ(String(stamps.back()), PropertyDescriptor::get(RENDER_STAMP)->defaultValue.getString());
    // Editing the stamp text applies it at once.
    host::setEditText(win(k), 2498, L"frame %n");
    // The command carries the edit field's own id, as the field's notification would. No
    // AcceptParams follows, so the text must be applied from here.
    command(k, 2498);
    EXPECT_EQ(stamps.back(), L"frame %n");
}

TEST_F(RenderSetupTest, AddSelectedNodesToTheOverrideList) {
    host::clearScene();
    INode* a = host::createNode(nullptr, L"A");
    INode* b = host::createNode(nullptr, L"B");
    host::createNode(nullptr, L"C");
    a->SetSelected(true);
    b->SetSelected(true);
    open();
    const ParamID list = static_cast<ParamID>(MaxSettings::OVERRIDE_MTL_EXCLUDE);
    command(RolloutKey::MAIN, 2412);
    command(RolloutKey::MAIN, 2412);  // twice: listed twice
    // Each press appends the selected nodes A and B, giving A, B, A, B. Node C is not selected and
    // must not appear.
    ASSERT_EQ(block->Count(list), 4);
    EXPECT_EQ(block->GetINode(list, 0, 0), a);
    EXPECT_EQ(block->GetINode(list, 0, 1), b);
    EXPECT_EQ(block->GetINode(list, 0, 3), b);
    // The exclusion dialog shows each node once and writes the de-duplicated list back.
    host::queueModalScript([](HWND dlg) { EndDialog(dlg, IDOK); });
    // The modal dialog runs inside this command, so the script that closes it with OK has to be
    // queued beforehand.
    command(RolloutKey::MAIN, 2416);
    EXPECT_EQ(block->Count(list), 2);
    command(RolloutKey::MAIN, 2618);
    EXPECT_EQ(calls.back(), L"show vfb");
    // The dialog is closed while the nodes still exist, and only then is the scene emptied for the
    // tests that follow.
    close();
    host::clearScene();
}

} // namespace
} // namespace rsetup

namespace rsetup {
namespace {

TEST_F(RenderSetupTest, DevelopmentRolloutFollowsTheEngineAndRemapsOnGamma) {
    setDevelopmentLists(true);
    set(Nuvela::PluginSettingId::UI_MODE, 0);
    set(Nuvela::SettingId::RENDERER, 0);
    open();
    const int k = RolloutKey::DEVEL;
    for (int id : {2464, 2472, 2468}) EXPECT_FALSE(IsWindowEnabled(ctl(k, id))) << id;
    // The engine is chosen in the main rollout while the development rollout is already open, so
    // its controls must react without being rebuilt by a new open.
    choose(RolloutKey::MAIN, 2502, 2);
    for (int id : {2464, 2472, 2468}) EXPECT_TRUE(IsWindowEnabled(ctl(k, id))) << id;
    const int before = remaps;
    host::dragSpinner(win(k), 2088, 1.8f);
    EXPECT_GT(remaps, before);
    EXPECT_FLOAT_EQ(get(Nuvela::SettingId::COLOR_MAPPING_GAMMA).getFloat(), 1.8f);
    choose(k, 2058, 1);
    // The gamma drag and this choice are stored at once, unlike the swatch below, which is read
    // back only after AcceptParams.
    EXPECT_EQ(get(Nuvela::SettingId::COLOR_MAPPING_WORKING_SPACE).getInt(), 1);
    // The exit colour swatch is stored with the rollout.
    host::pickColor(win(k), 2064, AColor(0.25f, 0.5f, 0.75f, 1.f));
    dialog->AcceptParams();
    EXPECT_EQ(get(Nuvela::SettingId::COLOR_EXIT).getRgb(), Rgb(0.25f, 0.5f, 0.75f));
}

TEST_F(RenderSetupTest, OnlyADevelopmentBuildOffersThePhotonLightSolver) {
    set(Nuvela::PluginSettingId::UI_MODE, 0);
    for (bool development : {true, false}) {
        SCOPED_TRACE(development);
        setDevelopmentLists(development);
        open();
        HWND solver = ctl(RolloutKey::DEVEL, 2108);
        // Each item is its text with the value it stands for. The whole list is compared, so an
        // extra item or another order fails too.
        std::vector<std::pair<std::wstring, LPARAM>> expected {{L"Combined", 0}, {L"Object-based", 1}};
        if (development) expected.emplace_back(L"Photons-based", 2);
        EXPECT_EQ(solver->items, expected);
        // The third solver can be chosen only in the development pass, which comes first. The
        // setting is put back to 1 afterwards, so the second pass opens with a value that its
        // shorter list still offers.
        if (development) {
            choose(RolloutKey::DEVEL, 2108, 2);
            dialog->AcceptParams();
            EXPECT_EQ(get(Nuvela::SettingId::LIGHTS_SOLVER).getInt(), 2);
            set(Nuvela::SettingId::LIGHTS_SOLVER, 1);
        }
        close();
    }
}

} // namespace
} // namespace rsetup
