/*
 * Builds the material's rollouts and keeps their "M" buttons in step with its map slots.
 * registerMtlDialogs describes each rollout's controls and layout from the parameter block's
 * definitions. createMtlParamDlg then opens the dialog with one MtlMainDlgProc for each of three
 * rollouts. Those procedures share the material's mapButtons array: WM_INITDIALOG fills it, and a
 * click or WM_DESTROY empties it again. MapsPBAccessor::Set reads the same array to update a
 * button's text when a slot's parameter changes, so a null entry has to mean that there is no
 * button to touch.
 */
#include "Mtl/MtlEditor.h"

#include <map>
#include <vector>

#include "rollouts/RolloutTable.h"
#include "base/WinApi.h"

namespace Nuvela {

using namespace MtlPb;

namespace {

constexpr int CAUSTICS_CHECK = 5472;
constexpr int THIN_CHECK = 5476;
constexpr int WATER_LEVEL_SPINNER = 5488;
// Developer-only controls of "Advanced options": glossy model with its label, shadow catcher.
constexpr int DEVELOPER_CONTROLS[] = {5088, 5734, 5580};

// Changes the control only when its state differs. EnableWindow makes a control redraw, and the
// caller runs on each WM_PAINT, so an unconditional call would cause needless repainting. A null
// control is ignored, and the comparison with 0 turns the BOOL into a bool before the two are
// compared.
void enableIfDifferent(HWND control, bool enable) {
    if (control && (IsWindowEnabled(control) != 0) != enable) {
        EnableWindow(control, enable ? TRUE : FALSE);
    }
}

// Does nothing while the slot has no live button, which is the case before its rollout opens,
// after it closes and after a click has released it.
void refreshButton(Mtl& mtl, int slot) {
    if (ICustButton* b = mtl.mapButtons[static_cast<size_t>(slot)]) {
        b->SetText(mapButtonText(mtl.mapSlotState(slot)));
    }
}

} // namespace

// Handles one rollout, the one in rollout_, and returns 0 for every message. Without a material it
// ignores everything, because each case below reads or writes through mtl_.
INT_PTR MtlMainDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    if (!mtl_) {
        return 0;
    }
    switch (msg) {
    case WM_INITDIALOG:
        for (int i = 0; i < MTL_MAP_SLOT_COUNT; ++i) {
            const MapSlot& s = *mtlMapSlot(i);
            // The rollout test comes first because this dialog holds only its own buttons. Slots
            // of other rollouts, slots with button 0 and ids missing from the dialog all give null
            // and are skipped.
            HWND item = s.rollout == rollout_ && s.button ? GetDlgItem(hWnd, s.button) : nullptr;
            if (!item) {
                continue;
            }
            ICustButton* button = GetICustButton(item);
            mtl_->mapButtons[static_cast<size_t>(i)] = button;
            // The drag manager lives inside the material, not in this procedure, and the button
            // keeps its address. Owner and slot are filled in before it is attached, so that a
            // drop finds its target.
            SmallTexmapDrag& drag = mtl_->mapDrags[static_cast<size_t>(i)];
            drag.owner = mtl_;
            drag.slot = i;
            button->SetDADMgr(&drag);
            button->SetText(mapButtonText(mtl_->mapSlotState(i)));
        }
        // The controls stay in the template and are only hidden, so their ids still exist in the
        // dialog.
        if (rollout_ == MTL_ROLLOUT_ADVANCED && !WinApi::isDevelopmentEnviro()) {
            for (int id : DEVELOPER_CONTROLS) {
                if (HWND c = GetDlgItem(hWnd, id)) {
                    ShowWindow(c, SW_HIDE);
                }
            }
        }
        // The water level spinner is shown but cannot be edited. The pointer is kept so that
        // WM_DESTROY can release it.
        if (rollout_ == MTL_ROLLOUT_BASIC) {
            if (HWND spinner = GetDlgItem(hWnd, WATER_LEVEL_SPINNER)) {
                waterLevel_ = GetISpinner(spinner);
                waterLevel_->Disable();
            }
        }
        break;
    case WM_PAINT:
        // Thin glass and caustics exclude each other; both boxes sit on "Basic options".
        if (rollout_ == MTL_ROLLOUT_BASIC && map && map->GetParamBlock()) {
            IParamBlock2* pb = map->GetParamBlock();
            // Each box is enabled only while the other one's parameter is 0: with twosidedGlass at
            // 1 the caustics box is greyed, and with both at 0 both can be ticked. Checking at
            // paint time also catches changes made outside the dialog.
            enableIfDifferent(GetDlgItem(hWnd, CAUSTICS_CHECK), pb->GetInt(twosidedGlass, t) == 0);
            enableIfDifferent(GetDlgItem(hWnd, THIN_CHECK), pb->GetInt(useCaustics, t) == 0);
        }
        break;
    case WM_COMMAND:
        for (int i = 0; i < MTL_MAP_SLOT_COUNT; ++i) {
            const MapSlot& s = *mtlMapSlot(i);
            // The test for 0 keeps slots without a button from matching a command whose control id
            // is 0.
            if (!s.button || s.button != LOWORD(wParam)) {
                continue;
            }
            // The message is posted, not sent, so the editor handles it after this procedure has
            // returned. Clicking the button of slot 3 posts wParam 3 and the material's address.
            PostMessage(hwMtlEdit_, MTL_TEXMAP_BUTTON_MSG, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(mtl_));
            // A reference into the shared array, so setting it to null is seen by refreshButton
            // and releaseButtons, and the button is not released a second time when the rollout
            // closes.
            ICustButton*& button = mtl_->mapButtons[static_cast<size_t>(i)];
            if (button) {
                ReleaseICustButton(button);
                button = nullptr;
            }
        }
        break;
    case WM_DESTROY:
        releaseButtons();
        if (waterLevel_) {
            ReleaseISpinner(waterLevel_);
            waterLevel_ = nullptr;
        }
        break;
    default:
        break;
    }
    return 0;
}

// Releases only the buttons of this rollout. The array also holds those of other rollouts, which
// may still be open and are released by their own procedures.
void MtlMainDlgProc::releaseButtons() {
    for (int i = 0; i < MTL_MAP_SLOT_COUNT; ++i) {
        const MapSlot& s = *mtlMapSlot(i);
        ICustButton*& button = mtl_->mapButtons[static_cast<size_t>(i)];
        if (s.rollout == rollout_ && s.button && button) {
            ReleaseICustButton(button);
            button = nullptr;
        }
    }
}

// Runs when a parameter of the block is set and finds the slot that the id belongs to. An owner
// that is not this material, or one that has no block yet, is ignored.
void MapsPBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) {
    Mtl* mtl = dynamic_cast<Mtl*>(owner);
    if (!mtl || !mtl->paramBlock()) {
        return;
    }
    for (int i = 0; i < MTL_MAP_SLOT_COUNT; ++i) {
        const MapSlot& s = *mtlMapSlot(i);
        // Empty slots have texmap -1 and must not be compared with a real parameter id.
        if (!s.used()) {
            continue;
        }
        if (id == s.texmap) {
            // The switch follows the map only during SetSubTexmap: a texture map writes 1, while
            // null or any other object writes 0. A map set by another route leaves the switch as
            // it was. Slots without a button get this too; only the text refresh is skipped for
            // them.
            if (mtl->settingSubTexmap) {
                mtl->paramBlock()->SetValue(s.enable, 0, dynamic_cast<Texmap*>(v.r) ? 1 : 0);
            }
            if (s.button) {
                refreshButton(*mtl, i);
            }
            return;
        }
        if (id == s.enable && s.button) {
            refreshButton(*mtl, i);
            return;
        }
    }
}

// One accessor serves all materials, since Set takes the material from its owner argument. Being a
// local static, it is created on first use and does not depend on the initialization order of
// other source files.
MapsPBAccessor& mapsPBAccessor() {
    static MapsPBAccessor accessor;
    return accessor;
}

// Puts the procedures on the shared block descriptor just long enough for CreateParamDlgs to pick
// them up. They are bound to this material and editor window, so they must not remain there for
// the next material's dialog. The Maps rollout gets no procedure.
ParamDlg* createMtlParamDlg(Mtl& mtl, ParamBlockDesc2& pbd, HWND hwMtlEdit, IMtlParams* imp) {
    ClassDesc2& cd = mtlClassDesc();
    // The rollouts take their procedures when they are made, so that each sees WM_INITDIALOG.
    constexpr MapID withProc[] = {MTL_ROLLOUT_BASIC, MTL_ROLLOUT_SELF_ILLUM, MTL_ROLLOUT_ADVANCED};
    for (MapID r : withProc) {
        pbd.SetUserDlgProc(r, new MtlMainDlgProc(&mtl, hwMtlEdit, r));
    }
    IAutoMParamDlg* dlg = nullptr;
    try {
        dlg = cd.CreateParamDlgs(hwMtlEdit, imp, &mtl);
    } catch (...) {
        // On failure the procedures still on the descriptor are deleted and taken off it before
        // the exception goes on, so that no pointer to this material's procedures stays behind.
        for (MapID r : withProc) {
            if (ParamMap2UserDlgProc* proc = pbd.GetUserDlgProc(r)) {
                proc->DeleteThis();
            }
            pbd.SetUserDlgProc(r, nullptr);
        }
        throw;
    }
    // Only the descriptor's pointers are cleared here; the procedures themselves are not deleted,
    // because the open rollouts now use them.
    for (MapID r : withProc) {
        pbd.SetUserDlgProc(r, nullptr);
    }
    cd.RestoreRolloutState();
    cd.RestoreRolloutState();
    return dlg;
}

// Gathers labels, static texts and row tables first, then makes one pass over the descriptor's
// rollouts to register a layout and a template for each. Without the parameter block nothing is
// registered.
void registerMtlDialogs(HINSTANCE module) {
    ParamBlockDesc2* pbd = mtlClassDesc().GetParamBlockDescByID(MTL_PB_ID);
    if (!pbd) {
        return;
    }
    nameBlock(module, *pbd, L"Mtl paramblock");
    const std::map<int, const wchar_t*> labels = {
        {CAUSTICS_CHECK, L"Caustics (slow)"}, {THIN_CHECK, L"Thin (no refraction)"}, {5474, L"Enviro portal"},
        {5580, L"Shadow catcher"}, {5734, L"BRDF:"},
        // The Maps rollout's enable check boxes.
        {5834, L"Diffuse................"}, {5844, L"Reflection......................."}, {5828, L"Refl.glossiness..........."},
        {5822, L"Anisotropy....................."}, {5820, L"Aniso rotation..."}, {5838, L"Fresnel IOR....."},
        {5846, L"Refraction.............."}, {5830, L"Refr.glossiness......"}, {5840, L"IOR......................."},
        {5850, L"Translucency....................."}, {5842, L"Opacity..............."}, {5848, L"Self Illumination."},
        {5832, L"Bump....................."}, {5836, L"Displacement....................."},
        {5824, L"Reflect BG override........"}, {5826, L"Refract BG override........"},
    };
    // The rollouts' own texts: group titles and labels, top to bottom.
    const std::map<MapID, std::vector<const wchar_t*>> statics = {
        {MTL_ROLLOUT_BASIC,
         {L"Diffuse", L"Level:", L"Color:", L"Translucency", L"Fraction:", L"Color:", L"Reflection", L"Level:", L"Color:",
          L"Fresnel IOR:", L"Anisotropy:", L"Glossiness:", L"Rotation:", L"Refraction", L"Level:", L"Color:", L"IOR:", L"Glossiness:",
          L"Opacity", L"Level:", L"Color:", L"Absorption", L"Distance:", L"Color:", L"Displacement", L"Min level:", L"Water level:",
          L"Max level:"}},
        {MTL_ROLLOUT_SELF_ILLUM,
         {L"Self illumination", L"Multiplier:", L"Color:",
          L"NOTE: Do NOT use this feature as the main light source in your scene - use NuvelaLightMtl instead."}},
        {MTL_ROLLOUT_ADVANCED, {L"Rounded corners", L"Radius:", L"Samples:", L"G-Buffer ID override (-1 = disabled):", L"Alpha channel:"}},
        {MTL_ROLLOUT_MAPS, {L"Amount", L"Map Type"}},
    };
    // Where the rows put the controls: a label, then the controls of its row.
    const auto row = [](const wchar_t* label, std::initializer_list<int> ids) {
        std::vector<host::ControlTemplate> controls;
        for (int id : ids) controls.push_back({id, host::ControlKind::Window, L""});
        return field(label, std::move(controls));
    };
    // Three heading cells, the first one blank above the check boxes. Each channel below adds
    // three more, so 16 channels make 51 cells in all.
    std::vector<RolloutCell> maps {blank(), beside(text(L"Amount")), beside(text(L"Map Type"))};
    // The Maps rollout: a row per channel, its check box, amount spinner (0: none) and map button.
    const int mapRows[][3] = {{5834, 5238, 5802}, {5844, 5256, 5812}, {5828, 5260, 5796}, {5822, 5228, 5790}, {5820, 5224, 5788},
                              {5838, 5242, 5806}, {5846, 5264, 5814}, {5830, 5268, 5798}, {5840, 5246, 5808}, {5850, 5278, 5818},
                              {5842, 5252, 5810}, {5848, 5272, 5816}, {5832, 5232, 5800}, {5836, 0, 5804}, {5824, 0, 5792},
                              {5826, 0, 5794}};
    for (const auto& m : mapRows) {
        maps.push_back(row(L"", {m[0]}));
        // A channel without an amount still needs its middle cell. For {5836, 0, 5804} a blank
        // goes between the check box and the map button, which keeps the button under "Map Type".
        maps.push_back(beside(m[1] ? row(L"", {m[1]}) : blank()));
        maps.push_back(beside(row(L"", {m[2]})));
    }
    const std::map<MapID, RolloutTable> tables = {
        {MTL_ROLLOUT_BASIC,
         {215,
          0,
          {group(L"Diffuse"), row(L"Level:", {5292}), row(L"Color:", {5124, 5770}), group(L"Translucency"), row(L"Fraction:", {5312}),
           row(L"Color:", {5140, 5786}), group(L"Reflection"), row(L"Level:", {5300}), row(L"Color:", {5134, 5780}),
           row(L"Fresnel IOR:", {5194, 5774}), row(L"Anisotropy:", {5010, 5764}), row(L"Glossiness:", {5080, 5766}),
           row(L"Rotation:", {5006, 5762}), group(L"Refraction"), row(L"Level:", {5304}), row(L"Color:", {5136, 5782}),
           row(L"IOR:", {5212, 5776}), beside(row(L"", {CAUSTICS_CHECK})), row(L"Glossiness:", {5084, 5768}),
           beside(row(L"", {THIN_CHECK})), group(L"Opacity"), row(L"Level:", {5296}), row(L"Color:", {5132, 5778}),
           group(L"Absorption"), row(L"Distance:", {5288}), beside(row(L"Color:", {5052})), group(L"Displacement"),
           row(L"Min level:", {5478}), beside(row(L"", {5772})), row(L"Water level:", {5486}), row(L"Max level:", {5482})}}},
        {MTL_ROLLOUT_SELF_ILLUM,
         {215,
          0,
          {group(L"Self illumination"), row(L"Multiplier:", {5308}), row(L"Color:", {5138, 5784}), endGroup(),
           text(L"NOTE: Do NOT use this feature as the main light source in your scene - use NuvelaLightMtl instead.", -1, 2)}}},
        {MTL_ROLLOUT_ADVANCED,
         {215,
          0,
          {group(L"Rounded corners"), row(L"Radius:", {5494}), row(L"Samples:", {5498}), endGroup(),
           row(L"G-Buffer ID override (-1 = disabled):", {5490}), row(L"Alpha channel:", {5004}), row(L"", {5474}),
           field(L"BRDF:", {{5088, host::ControlKind::Window, L""}}, 5734), row(L"", {5580})}}},
        {MTL_ROLLOUT_MAPS, {215, 0, maps}},
    };
    // From here on text(id) means this lookup and hides the layout helper text(label) used in the
    // tables above. An id without an entry gives an empty string.
    auto text = [&](int id) {
        const auto it = labels.find(id);
        return std::wstring(it == labels.end() ? L"" : it->second);
    };
    for (const auto& rollout : pbd->rollouts) {
        std::vector<host::ControlTemplate> controls;
        for (const auto& pd : pbd->paramdefs) {
            // Skips parameters shown on another rollout, those without any control and obsolete
            // ones.
            if (pd->maps != rollout.map_id || pd->ctrl_IDs.empty() || (pd->flags & P_OBSOLETE)) {
                continue;
            }
            const int id = pd->ctrl_IDs[0];
            switch (pd->ctrl_type) {
            case TYPE_SPINNER:
                // A spinner parameter makes two controls, the edit field from its first id and the
                // arrows from its second, so its definition must list both.
                controls.push_back({id, host::ControlKind::CustEdit, L""});
                controls.push_back({pd->ctrl_IDs[1], host::ControlKind::Spinner, L""});
                break;
            case TYPE_COLORSWATCH: controls.push_back({id, host::ControlKind::ColorSwatch, L""}); break;
            case TYPE_SINGLECHEKBOX: controls.push_back({id, host::ControlKind::CheckBox, text(id)}); break;
            case TYPE_INT_COMBOBOX: controls.push_back({id, host::ControlKind::ComboBox, L""}); break;
            case TYPE_TEXMAPBUTTON: controls.push_back({id, host::ControlKind::CustButton, L"None"}); break;
            default: break;
            }
        }
        // The "M" buttons come from the slot table, since they open a slot and are not the control
        // of a parameter. They start with a blank text until WM_INITDIALOG sets the real one.
        for (int i = 0; i < MTL_MAP_SLOT_COUNT; ++i) {
            const MapSlot& s = *mtlMapSlot(i);
            if (s.rollout == rollout.map_id && s.button) {
                controls.push_back({s.button, host::ControlKind::CustButton, L" "});
            }
        }
        if (rollout.map_id == MTL_ROLLOUT_ADVANCED) {
            // This label is added with its own id, unlike the texts from statics, because the
            // dialog procedure looks it up by that id to hide it.
            controls.push_back({5734, host::ControlKind::Static, text(5734)});
        }
        if (const auto own = statics.find(rollout.map_id); own != statics.end()) {
            for (const wchar_t* t : own->second) controls.push_back(rolloutLabel(t));
        }
        // The layout has to be computed before the next call, which moves the controls list away.
        // A rollout without a table gets its template only.
        if (const auto table = tables.find(rollout.map_id); table != tables.end())
            host::registerDialogLayout(module, rollout.dlg_template, layoutRollout(table->second, controls));
        host::registerDialogTemplate(module, rollout.dlg_template, std::move(controls));
    }
}

} // namespace Nuvela
