/*
 * Implements the rollouts' behaviour beyond plain bound widgets: radio groups, text fields, file
 * and node pickers, presets, and controls enabled by other settings. Each tab builds on TableTab:
 * init fills the controls, the event handlers react, commitControls stores what the table does not
 * bind, and updateEnabledState reads the settings to grey controls out. Handlers therefore commit
 * first and only then refresh other rollouts or call a service, since those read settings and not
 * controls. createRollout picks the class for a key, and registerRolloutTemplates supplies the
 * dialogs.
 */
#include "ui/Rollouts.h"

#include <algorithm>

#include "DialogLayout.h"
#include "CustomControls.h"
#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "SelectByName.h"
#include "rollouts/RolloutTable.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SecondaryBounces.h"
#include "settings/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "ui/ControlIds.h"
#include "ui/NuvelaRendParamDlg.h"
#include "ui/RolloutServices.h"

namespace Nuvela {

using namespace SettingId;
using namespace PluginSettingId;
using namespace ControlId;

namespace {

// Appends to out without clearing it, so a caller who wants only the present selection passes an
// empty vector.
void collectSelected(INode* root, std::vector<INode*>& out) {
    host::forEachBelow(root, [&](INode* node) {
        if (!node->IsRootNode() && node->Selected()) out.push_back(node);
    });
}

// Gives an empty text for a missing control and cuts longer texts to 1023 characters, so what is
// stored from a field never exceeds that length.
std::wstring editText(HWND edit) {
    std::wstring t = edit ? edit->text : std::wstring();
    if (t.size() > 1023) {
        t.resize(1023);
    }
    return t;
}

} // namespace

void registerRolloutTemplates(HINSTANCE module) {
    for (const RolloutLayout& layout : rolloutLayouts()) {
        // The cells' controls in table order; their texts are the layout's.
        std::vector<host::ControlTemplate> controls;
        for (const RolloutCell& cell : layout.table.cells) {
            for (const host::ControlTemplate& c : cell.controls) {
                // Controls with a negative id stay out of the template's control list.
                if (c.id >= 0) controls.push_back(c);
            }
        }
        // The controls and the layout are registered under the same dialog id, so both have to
        // come from the same table.
        host::registerDialogTemplate(module, layout.dialogId, std::move(controls));
        host::registerDialogLayout(module, layout.dialogId, layoutRollout(layout.table, {}));
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Any list change here has the dialog rebuild its rollouts; without a dialog nothing happens.
class AboutTab : public TableTab {
public:
    using TableTab::TableTab;
    void onListChanged(int, LPARAM) override {
        if (dialog) {
            dialog->rebuildRollouts(true);
        }
    }
};

// The main rollout. It handles by hand what the table does not bind: the pair of size radio
// buttons, the GI file field and the override material's exclusion list. Its solver and engine
// lists decide which other rollouts are open, through refresh.
class MainTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        SetWindowText(control(Main::GI_FILE_EDIT), settings.get(GI_SECONDARY_FILE).getString().toWide().c_str());
        const bool projection = settingBool(DISPLACE_USE_PROJECTION_SIZE);
        CheckDlgButton(window, Main::SCREEN_SIZE, projection ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(window, Main::WORLD_SIZE, projection ? BST_UNCHECKED : BST_CHECKED);
        // Remembers the text as the field gives it back, so that a difference found later by
        // commitControls is an edit and not a side effect of filling the field.
        shownGiFile_ = editText(control(Main::GI_FILE_EDIT));
    }

    void onListChanged(int id, LPARAM) override {
        // The new choice has to be in the settings before refresh, which reads the solvers and the
        // engine from there to pick the rollouts.
        commitAll();
        if (id == Main::GI_PRIMARY_SOLVER) {
            refresh(PRIMARY_GI_CHANGED);
        } else if (id == Main::RENDERER) {
            refresh(ENGINE_CHANGED);
        } else if (id == Main::GI_SECONDARY_SOLVER) {
            refresh(SECONDARY_GI_CHANGED);
        }
    }

    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == Main::SCREEN_SIZE || id == Main::WORLD_SIZE) {
            // One radio group: the clicked button is the checked one.
            CheckDlgButton(window, Main::SCREEN_SIZE, id == Main::SCREEN_SIZE ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(window, Main::WORLD_SIZE, id == Main::WORLD_SIZE ? BST_CHECKED : BST_UNCHECKED);
        }
        // Comes after the radio buttons are set, because commitControls takes the size mode from
        // SCREEN_SIZE.
        commitAll();
        if ((id == Main::SCREEN_SIZE || id == Main::WORLD_SIZE) && HIWORD(wParam) == BN_CLICKED) {
            // Has updateEnabledState run again, so the size field of the chosen mode is enabled
            // and the other one greyed.
            refresh(MAIN_CHANGED);
        } else if (id == Main::OVERRIDE_MTL) {
            MapButton* b = mapButton(Main::OVERRIDE_MTL);
            const bool had = b->current() != nullptr;
            // The tick follows only a change between no material and some material. Swapping one
            // material for another leaves the user's tick alone, and so does a browse that answers
            // false.
            if (b->browse() && had != (b->current() != nullptr)) {
                CheckDlgButton(window, Main::MTL_OVERRIDE_ENABLED, b->current() ? BST_CHECKED : BST_UNCHECKED);
            }
        } else if (id == Main::GI_FILE_BUTTON) {
            chooseGiFile();
        } else if (id == Main::ADD_SELECTED) {
            addSelectedNodes();
        } else if (id == Main::EXCLUDE_LIST) {
            editExclusionList();
        } else if (id == Main::SHOW_VFB) {
            rolloutServices().showFrameWindow();
        }
    }

    void commitControls() override {
        TableTab::commitControls();
        const std::wstring file = editText(control(Main::GI_FILE_EDIT));
        // Written only when the field was edited, so an untouched field does not overwrite a path
        // that was set elsewhere in the meantime.
        if (file != shownGiFile_) {
            settings.set(GI_SECONDARY_FILE, PropertyValue(String(file)));
            shownGiFile_ = file;
        }
        settings.set(DISPLACE_USE_PROJECTION_SIZE, PropertyValue(IsDlgButtonChecked(window, Main::SCREEN_SIZE) == BST_CHECKED));
    }

    // Enables controls from stored settings. With Bucket or Progressive as engine the solver
    // controls are live; the secondary solver also needs a primary that hands on to it, and the
    // file controls need HdCache in that secondary role. With Vcm, for example, all of these are
    // greyed whatever the solvers are.
    void updateEnabledState() override {
        const bool projection = settingBool(DISPLACE_USE_PROJECTION_SIZE);
        enableWidget(DISPLACE_MAX_PROJECT_SIZE, projection);
        enableWidget(DISPLACE_MAX_WORLD_SIZE, !projection);
        const int engine = settingInt(RENDERER);
        const bool engineOk = engine == settingValue(RendererKind::Bucket) || engine == settingValue(RendererKind::Progressive);
        const bool usesSecondary = handsOnToSecondary(settings);
        const bool hdSecondary = usesSecondary && settingInt(GI_SECONDARY_SOLVER) == settingValue(GiSolverKind::HdCache);
        for (int id : {ALPHA_ALWAYS_SOLID, GI_PRIMARY_SOLVER, PATHTRACING_SAMPLES, MAX_PT_SAMPLE_INTENSITY, LIGHTS_AREA_SAMPLES_MULT}) {
            enableWidget(id, engineOk);
        }
        enableWidget(GI_SECONDARY_SOLVER, engineOk && usesSecondary);
        enableControl(Main::GI_FILE_BUTTON, engineOk && hdSecondary);
        enableControl(Main::GI_FILE_EDIT, engineOk && hdSecondary);
        enableWidget(GI_SAVE_SECONDARY, engineOk && hdSecondary);
        enableWidget(GI_LOAD_SECONDARY, engineOk && hdSecondary);
    }

private:
    void chooseGiFile() {
        std::wstring path;
        // A cancelled dialog or an empty path leaves the setting and the field as they were.
        if (!rolloutServices().chooseFile(true, L"Nuvela GI dump (*.ngd)", L"*.ngd", path) || path.empty()) {
            return;
        }
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        // "room" becomes "room.ngd", while "room.ngd" stays as it is.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, L".ngd") != 0) {
            path += L".ngd";
        }
        // Setting, field and remembered text change together, so the next commitControls sees no
        // edit.
        settings.set(GI_SECONDARY_FILE, PropertyValue(String(path)));
        SetWindowText(control(Main::GI_FILE_EDIT), path.c_str());
        shownGiFile_ = path;
    }

    // Adds the scene's selected nodes to the override's exclusion parameter. Entries already there
    // are kept; without a parameter block nothing happens.
    void addSelectedNodes() {
        IParamBlock2* pb = settings.getParamBlock();
        if (!pb) {
            return;
        }
        std::vector<INode*> selected;
        collectSelected(GetCOREInterface()->GetRootNode(), selected);
        if (selected.empty()) {
            // Nothing selected: the host's node picker selects them (none when cancelled).
            if (!DoHitByNameDialog(nullptr)) {
                return;
            }
            // The picker changes the scene's selection and returns no nodes itself, so the
            // selection is collected again; the vector is still empty here.
            collectSelected(GetCOREInterface()->GetRootNode(), selected);
        }
        for (INode* n : selected) {
            pb->Append(static_cast<ParamID>(MaxSettings::OVERRIDE_MTL_EXCLUDE), 1, &n);
        }
    }

    void editExclusionList();

    std::wstring shownGiFile_;
};

class DevelTab : public TableTab {
public:
    using TableTab::TableTab;
    // The image is re-mapped while the gamma spinner moves. The commit goes first because the
    // service builds the colour mapping from the settings.
    void onSpinnerChanged(int id) override {
        if (id == spinnerOf(Devel::COLOR_MAPPING_GAMMA)) {
            commitAll();
            rolloutServices().remapShownImage(settings);
        }
    }
    void onListChanged(int id, LPARAM) override {
        commitAll();
        if (id == Devel::COLOR_MAPPING_WORKING_SPACE) {
            rolloutServices().remapShownImage(settings);
        }
    }
    // These three settings are open only with the Progressive engine. The engine list sits in
    // another rollout, so ENGINE_CHANGED has to reach this one too.
    void updateEnabledState() override {
        const bool progressive = settingInt(RENDERER) == settingValue(RendererKind::Progressive);
        for (int id : {BUCKETS_ADAPTIVE_THRESHOLD, PROGRESSIVE_RECALCULATE_EVERY, PROGRESSIVE_ADAPTIVITY}) {
            enableWidget(id, progressive);
        }
    }
};

// Hours, minutes and seconds of the time limit. A limit the three spinners cannot show (parts
// of a second) is stored as they show it, as a bound widget stores what it shows, unless the
// limit was changed elsewhere meanwhile.
class ProgressiveTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int H = spinnerOf(Progressive::HOURS), M = spinnerOf(Progressive::MINUTES), S = spinnerOf(Progressive::SECONDS);
    void init() override {
        TableTab::init();
        Interval valid;
        const int limit = settings.getAtTime(PROGRESSIVE_TIME_LIMIT, GetCOREInterface()->GetTime(), valid, 0).getInt();
        // Splits milliseconds into parts with integer division. For 5025500 the hours are 1, the
        // minutes 83 - 60 = 23 and the seconds 5025 - 4980 = 45; the remaining 500 ms cannot be
        // shown.
        const int parts[3][4] = {{S, Progressive::SECONDS, 59, limit / 1000 - (limit / 60000) * 60},
                                 {M, Progressive::MINUTES, 59, limit / 60000 - (limit / 3600000) * 60},
                                 {H, Progressive::HOURS, 239, limit / 3600000}};
        for (const auto& p : parts) {
            ISpinnerControl* s = GetISpinner(control(p[0]));
            s->LinkToEdit(control(p[1]), EDITTYPE_INT);
            s->SetResetValue(0);
            s->SetLimits(0, p[2], TRUE);
            // Set without notification, so filling the spinners does not count as a user's change.
            s->SetValue(p[3], FALSE);
        }
        // Keeps both the stored limit and what the spinners make of it, 5025500 and 5025000 in the
        // example above. commitControls needs the two to tell rounding from an edit.
        given_ = limit;
        shown_ = shownLimit();
    }
    // Puts the three spinners back together as milliseconds. The largest limit, 239 h 59 min 59 s,
    // gives 863999000 and fits in an int.
    int shownLimit() const {
        return GetISpinner(control(H))->GetIVal() * 3600000 + GetISpinner(control(M))->GetIVal() * 60000 +
               GetISpinner(control(S))->GetIVal() * 1000;
    }
    void commitControls() override {
        const int limit = shownLimit();
        Interval valid;
        const int stored = settings.getAtTime(PROGRESSIVE_TIME_LIMIT, GetCOREInterface()->GetTime(), valid, 0).getInt();
        // Writes in two cases: the user moved a spinner, or the limit was rounded for display and
        // the setting still holds the value read in init. With 5025500 given and 5025000 shown,
        // 5025000 is stored; if the setting has become 60000 meanwhile, it is left alone.
        if (limit != shown_ || (shown_ != given_ && stored == given_)) {
            settings.setAtTime(PROGRESSIVE_TIME_LIMIT, PropertyValue(limit), GetCOREInterface()->GetTime());
            // Both values now agree, so the rounding is stored once and later commits write only
            // after an edit.
            given_ = shown_ = limit;
        }
    }

private:
    int given_ = 0;
    int shown_ = 0;
};

// One row of irradiance cache values. IcTab fills the rows by position, so a change in the order
// of the fields has to be made in its table too.
struct IcPreset {
    const wchar_t* name;
    int hemisphereSubdiv;
    float spacingMin, spacingMax, geomError, smoothing, precomp;
};

// Adds a preset list to the bound irradiance cache widgets. The list works like a menu: a choice
// fills the widgets and the list goes back to its "---" line, so it never claims that a preset is
// still in force after the values were edited.
class IcTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        HWND list = control(IrradianceCache::PRESET_LIST);
        SendMessage(list, CB_RESETCONTENT, 0, 0);
        // The neutral line carries -1, which onListChanged turns away as out of range.
        SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"---"))), -1);
        for (size_t i = 0; i < presets_.size(); ++i) {
            // The item data goes to the position the list reports for the new line, and
            // onListChanged receives the preset's index, whatever line the preset stands on.
            const LRESULT at = SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(presets_[i].name));
            SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
        SendMessage(list, CB_SETCURSEL, 0, 0);
    }
    void onListChanged(int id, LPARAM data) override {
        if (id != IrradianceCache::PRESET_LIST) {
            return;
        }
        if (data < 0 || data >= static_cast<LPARAM>(presets_.size())) {
            return;
        }
        // Back to "---", so the same preset can be picked twice in a row. Selecting by message
        // sends no change notification, so this does not call the handler again.
        SendMessage(control(IrradianceCache::PRESET_LIST), CB_SETCURSEL, 0, 0);
        const IcPreset& p = presets_[static_cast<size_t>(data)];
        // Fills the widgets and not the settings; this handler commits nothing itself. "Key
        // Medium", index 2, gives 6 subdivisions, spacing 1 to 25, error 0.8, smoothing 2 and
        // precomputation 0.25.
        widget(GI_IC_HEMISPHERE_SUBDIV)->setValue(PropertyValue(p.hemisphereSubdiv));
        widget(GI_IC_RECORD_SPACING_MIN)->setValue(PropertyValue(p.spacingMin));
        widget(GI_IC_RECORD_SPACING_MAX)->setValue(PropertyValue(p.spacingMax));
        widget(GI_IC_MAX_GEOM_ERROR)->setValue(PropertyValue(p.geomError));
        widget(GI_IC_SMOOTHING)->setValue(PropertyValue(p.smoothing));
        widget(GI_IC_PRECOMP_AMOUNT)->setValue(PropertyValue(p.precomp));
    }

private:
    // The position in this table is the index kept as item data, so rows can be added or moved
    // without touching the handlers.
    std::vector<IcPreset> presets_ {{L"Key Draft", 3, 5.f, 50.f, 1.0f, 2.0f, 0.f},
                                    {L"Key Low", 4, 2.f, 35.f, 0.7f, 2.0f, 0.f},
                                    {L"Key Medium", 6, 1.f, 25.f, 0.8f, 2.0f, 0.25f},
                                    {L"Key High", 8, 1.f, 15.f, 0.5f, 2.0f, 1.0f},
                                    {L"Key Ultra", 10, 0.5f, 10.f, 0.3f, 2.0f, 1.0f}};
};

// Colour mapping controls that act on the shown image at once, and the switch to camera exposure,
// which also concerns the camera rollout.
class PostprocessTab : public TableTab {
public:
    using TableTab::TableTab;
    void onSpinnerChanged(int id) override {
        static constexpr int SPINNERS[] = {spinnerOf(Postprocess::COLOR_MAPPING_SCENE_TEMPERATURE), spinnerOf(Postprocess::COLOR_MAPPING_B_BALANCE),
                                           spinnerOf(Postprocess::COLOR_MAPPING_CONTRAST), spinnerOf(Postprocess::COLOR_MAPPING_G_BALANCE),
                                           spinnerOf(Postprocess::COLOR_MAPPING_EXPONENT), spinnerOf(Postprocess::COLOR_MAPPING_R_BALANCE),
                                           spinnerOf(Postprocess::COLOR_MAPPING_WHITE_MULTIPLIER)};
        // Only these seven spinners change the mapping of the shown image; other spinners do not
        // trigger a commit here.
        if (std::find(std::begin(SPINNERS), std::end(SPINNERS), id) != std::end(SPINNERS)) {
            commitAll();
            rolloutServices().remapShownImage(settings);
        }
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        commitAll();
        if (LOWORD(wParam) == Postprocess::CAMERA_EXPOSURE) {
            // Reaches both this rollout and the camera's: the exponent is open without camera
            // exposure and ISO with it, so the two have to be updated together.
            refresh(EXPOSURE_CHANGED);
        }
    }
    void updateEnabledState() override { enableWidget(COLOR_MAPPING_EXPONENT, !settingBool(CAMERA_EXPOSURE)); }
};

// The camera rollout. The bokeh type is a group of three radio buttons stored as one number: 0
// circular, 1 bladed, 2 custom. The table does not bind it, so init, onCommand and commitControls
// keep the buttons and the number in step.
class CameraTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        const int bokeh = settingInt(BOKEH_TYPE);
        // Checked before any control is filled. A number outside 0 to 2 has no radio button and
        // would otherwise be shown as custom.
        if (bokeh < 0 || bokeh > 2) {
            throw makeStopException("settings\\dialogTabs\\CameraTab", 60);
        }
        TableTab::init();
        CheckDlgButton(window, bokeh == 0 ? Camera::CIRCULAR : bokeh == 1 ? Camera::BLADED : Camera::CUSTOM, BST_CHECKED);
        shownBokeh_ = bokeh;
    }
    void onSpinnerChanged(int id) override {
        if (id != spinnerOf(Camera::MB_SHUTTER_SPEED)) {
            return;
        }
        // The tooltip is computed from the stored speed, so the spinner's new value has to be
        // committed first.
        commitAll();
        Interval valid;
        const float speed = settings.getAtTime(MB_SHUTTER_SPEED, GetCOREInterface()->GetTime(), valid, 0).getFloat();
        const std::wstring text = shutterTooltip(static_cast<float>(GetFrameRate()), speed);
        addTooltip(text.c_str(), Camera::MB_SHUTTER_SPEED);
        // The edit field and its arrows are separate controls, and each needs the new text.
        addTooltip(text.c_str(), spinnerOf(Camera::MB_SHUTTER_SPEED));
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == Camera::BLADED || id == Camera::CIRCULAR || id == Camera::CUSTOM) {
            // Sets all three buttons before commitAll, since commitControls works out the type
            // from which of them is checked.
            for (int radio : {Camera::BLADED, Camera::CIRCULAR, Camera::CUSTOM}) {
                CheckDlgButton(window, radio, radio == id ? BST_CHECKED : BST_UNCHECKED);
            }
        }
        commitAll();
        if (id == Camera::BLADED || id == Camera::CIRCULAR || id == Camera::CUSTOM || id == Camera::DOF_USE || id == Camera::MB_USE_CAMERA || id == Camera::MB_USE_GEOMETRY) {
            refresh(CAMERA_CHANGED);
        } else if (id == Camera::BOKEH_SHAPE_TEXMAP) {
            mapButton(Camera::BOKEH_SHAPE_TEXMAP)->browse();
        }
    }
    void commitControls() override {
        TableTab::commitControls();
        const int bokeh = IsDlgButtonChecked(window, Camera::CIRCULAR) ? 0 : IsDlgButtonChecked(window, Camera::BLADED) ? 1 : 2;
        // Stores the type only when the buttons differ from what was last shown or stored, so
        // untouched buttons do not write over a value changed elsewhere.
        if (bokeh != shownBokeh_) {
            settings.setAtTime(BOKEH_TYPE, PropertyValue(bokeh), GetCOREInterface()->GetTime());
            shownBokeh_ = bokeh;
        }
    }
    void updateEnabledState() override {
        enableWidget(ISO, settingBool(CAMERA_EXPOSURE));
        // Camera or geometry motion blur alone is enough to open the three shared controls.
        const bool mb = settingBool(MB_USE_CAMERA) || settingBool(MB_USE_GEOMETRY);
        for (int id : {MB_OFFSET, MB_TM_SEGMENTS, MB_GEOMETRY_SEGMENTS}) {
            enableWidget(id, mb);
        }
        const bool dof = settingBool(DOF_USE);
        const int bokeh = settingInt(BOKEH_TYPE);
        enableWidget(DOF_FOCAL_DISTANCE, dof);
        for (int id : {Camera::CIRCULAR, Camera::BLADED, Camera::CUSTOM}) {
            enableControl(id, dof);
        }
        // The bokeh details need depth of field and the matching type. With type 1 the blades and
        // rotation are open while resolution and shape map are greyed; with depth of field off,
        // all of them are.
        enableWidget(DOF_BOKEH_BLADES, dof && bokeh == 1);
        enableWidget(DOF_BOKEH_ROTATION, dof && bokeh == 1);
        enableWidget(DOF_BOKEH_RESOLUTION, dof && bokeh == 2);
        enableControl(Camera::BOKEH_SHAPE_TEXMAP, dof && bokeh == 2);
    }

private:
    int shownBokeh_ = 0;
};

// Chooses between the host's background and the rollout's own, and opens the map buttons. The
// radio pair is kept by hand and stored by commitControls.
class EnvironmentTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        const bool useMax = settingBool(USE_MAX_BACKGROUND);
        CheckDlgButton(window, useMax ? Environment::USE_MAX : Environment::USE_OWN, BST_CHECKED);
        shownUseMax_ = useMax;
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == Environment::USE_MAX || id == Environment::USE_OWN) {
            CheckDlgButton(window, Environment::USE_MAX, id == Environment::USE_MAX ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(window, Environment::USE_OWN, id == Environment::USE_OWN ? BST_CHECKED : BST_UNCHECKED);
            // A click only moves the mark between the two buttons; USE_MAX_BACKGROUND changes at
            // the next commitControls.
            return;
        }
        MapButton* b = mapButton(id);
        // Commands from controls that are not map buttons end here.
        if (!b) {
            return;
        }
        const bool had = b->current() != nullptr;
        // browse has to run before the map is compared with its earlier state. Only the global
        // medium has a tick of its own to follow, and only when its map appears or goes away.
        if (b->browse() && id == Environment::GLOBAL_MEDIUM && had != (b->current() != nullptr)) {
            CheckDlgButton(window, Environment::USE_GLOBAL_MEDIUM, b->current() ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    void commitControls() override {
        TableTab::commitControls();
        const bool useMax = IsDlgButtonChecked(window, Environment::USE_MAX) == BST_CHECKED;
        // An untouched choice is not written, so a change made elsewhere survives the commit.
        if (useMax != shownUseMax_) {
            settings.setAtTime(USE_MAX_BACKGROUND, PropertyValue(useMax), GetCOREInterface()->GetTime());
            shownUseMax_ = useMax;
        }
    }

private:
    bool shownUseMax_ = false;
};

// The frame buffer rollout: stamp text, autosave file names and image filter. Its text fields are
// compared directly with the settings, without a remembered copy as in MainTab, so whatever the
// fields show wins at a commit.
class VfbTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int STAMP = Vfb::STAMP, STAMP_USE = Vfb::RENDERSTAMP_USE, HELP = Vfb::STAMP_HELP, RESET = Vfb::STAMP_RESET,
                         FILTER = Vfb::IMAGE_FILTER;
    // Pairs each text field with its setting. init and commitControls both walk this table, so a
    // new field needs only a line here.
    static constexpr std::pair<int, int> TEXTS[] = {
        {STAMP, RENDER_STAMP}, {Vfb::AUTOSAVE_FILE, VFB_AUTOSAVE_FILENAME}, {Vfb::FINISHED_FILE, VFB_AUTOSAVE_FINISHED_FILENAME}};
    void init() override {
        for (const auto& [ctrl, id] : TEXTS) {
            SetWindowText(GetDlgItem(window, ctrl), settings.get(id).getString().toWide().c_str());
        }
        TableTab::init();
    }
    void commitControls() override {
        for (const auto& [ctrl, id] : TEXTS) {
            const std::wstring text = editText(control(ctrl));
            // Compared in the settings' own string type, so a text that is equal after conversion
            // causes no write.
            if (String(text) != settings.get(id).getString()) {
                settings.set(id, PropertyValue(String(text)));
            }
        }
    }
    void onListChanged(int id, LPARAM) override {
        commitAll();
        if (id == FILTER) {
            refresh(VFB_CHANGED);
        }
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        commitAll();
        const int id = LOWORD(wParam);
        if (id == FILTER) {
            refresh(VFB_CHANGED);
        } else if (id == STAMP || id == STAMP_USE) {
            // The service takes the stamp from the settings, which commitAll has just filled.
            rolloutServices().applyRenderStamp(settings);
        } else if (id == HELP) {
            MessageBox(window, helpText().c_str(), L"Help", MB_OK);
        } else if (id == RESET) {
            if (MessageBox(window, L"Do you really want to reset render stamp?", L"Nuvela", MB_OKCANCEL) == IDOK) {
                const PropertyDescriptor* d = PropertyDescriptor::get(RENDER_STAMP);
                // The default goes into the field and not straight into the setting, because a
                // commit would otherwise put the old text of the field back. commitAll then stores
                // it and the shown image is updated.
                SetWindowText(control(STAMP), d->defaultValue.getString().toWide().c_str());
                commitAll();
                rolloutServices().applyRenderStamp(settings);
            }
        }
    }
    void updateEnabledState() override {
        const int filter = settingInt(IMAGE_FILTER);
        // Filter 0 greys both fields, 2 opens both, and other values open only the width.
        enableWidget(IMAGEFILTER_BLURRING, filter == 2);
        enableWidget(IMAGEFILTER_WIDTH, filter != 0);
    }
    static std::wstring helpText() {
        static const wchar_t* const TOKENS[][2] = {
            {L"%pr", L"Performance: Rays per second"}, {L"%pp", L"Performance: Passes"}, {L"%pt", L"Performance: Total elapsed time"},
            {L"%ps", L"Performance: Rays per sample"}, {L"%sl", L"Scene: Number of light primitives"},
            {L"%so", L"Scene: Number of objects"}, {L"%sp", L"Scene: Number of portals"},
            {L"%si", L"Scene: Number of instanced primitives"}, {L"%su", L"Scene: Number of unique primitives"},
            {L"%c", L"CPU name"}, {L"%i", L"This computer name"}, {L"%f", L"Currently rendered filename"},
            {L"%n", L"Actual frame number"}, {L"%d", L"Current date / time"}, {L"%b", L"Nuvela build datestamp"}};
        std::wstring text = L"Special sequences that are replaced with statistics/info:\n";
        // Builds one tab-separated line for each sequence, so a new one needs only a row in the
        // table above.
        for (const auto& t : TOKENS) {
            text += L"\n\t" + std::wstring(t[0]) + L"\t" + t[1];
        }
        return text;
    }
};

// The node list: entry i of drSlavesIp is a node's address, entry i of drSlavesHostnames its
// host name.
class DrTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        fillList();
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        commitAll();
        IParamBlock2* pb = settings.getParamBlock();
        if (!pb) {
            return;
        }
        const ParamID ips = static_cast<ParamID>(DR_SLAVES_IP), names = static_cast<ParamID>(DR_SLAVES_HOSTNAMES);
        switch (LOWORD(wParam)) {
        case Dr::SEARCH: {
            const auto found = rolloutServices().findNodes();
            // The found nodes replace the list, typed entries included.
            std::vector<std::pair<std::wstring, std::wstring>> list;
            for (const auto& [host, address] : found) {
                // The service answers host name first, and the list here keeps the address first,
                // so the pair is swapped.
                list.emplace_back(address, host);
            }
            // Both parameters are sized before they are filled by index. A search that finds
            // nothing empties them.
            pb->SetCount(ips, static_cast<int>(list.size()));
            pb->SetCount(names, static_cast<int>(list.size()));
            for (size_t i = 0; i < list.size(); ++i) {
                pb->SetValue(ips, 0, list[i].first.c_str(), static_cast<int>(i));
                pb->SetValue(names, 0, list[i].second.c_str(), static_cast<int>(i));
            }
            fillList();
            break;
        }
        case Dr::ADD: {
            String typed(editText(control(Dr::ADDRESS)));
            typed.trim();
            const std::wstring address = typed.toWide();
            if (address.empty()) {
                break;
            }
            const MCHAR* a = address.c_str();
            pb->Append(ips, 1, &a);
            // Brings the names to the length the addresses had before the append, so the new name
            // lands at the same index. With 3 addresses and 1 name, the addresses grow to 4, the
            // names are sized to 3, and the append makes them 4. The typed address stands in as
            // the host name.
            pb->SetCount(names, pb->Count(ips) - 1);
            pb->Append(names, 1, &a);
            SetWindowText(control(Dr::ADDRESS), L"");
            fillList();
            break;
        }
        case Dr::REMOVE: {
            const LRESULT line = SendMessage(control(Dr::NODE_LIST), LB_GETCURSEL, 0, 0);
            // Nothing selected, or a line beyond the stored addresses, removes nothing.
            if (line == LB_ERR || line >= pb->Count(ips)) {
                break;
            }
            const int at = static_cast<int>(line);
            pb->Delete(ips, at, 1);
            // The names can be fewer than the addresses, so the entry is removed only if there is
            // one.
            if (at < pb->Count(names)) {
                pb->Delete(names, at, 1);
            }
            fillList();
            break;
        }
        default: break;
        }
    }
    void fillList() {
        IParamBlock2* pb = settings.getParamBlock();
        HWND list = control(Dr::NODE_LIST);
        // The box is emptied before the parameter block is checked, so without a block it shows no
        // old lines.
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        if (!pb) {
            return;
        }
        const ParamID ips = static_cast<ParamID>(DR_SLAVES_IP), names = static_cast<ParamID>(DR_SLAVES_HOSTNAMES);
        for (int i = 0; i < pb->Count(ips); ++i) {
            // A missing or null host name gives empty brackets; the line still appears, so line
            // numbers and address indices stay equal.
            const std::wstring host = i < pb->Count(names) ? str(pb->GetStr(names, 0, i)) : std::wstring();
            const std::wstring line = str(pb->GetStr(ips, 0, i)) + L" (" + host + L")";
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
    }

private:
    static std::wstring str(const MCHAR* s) { return s ? s : L""; }
};

// Buttons that act at once: reset, saving and resuming the frame buffer, render elements and scene
// export. The dialog's values are accepted first, so the actions work with what is on screen.
class ActionsTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        exportTip_ = L"Exports the scene data for rendering in a standalone application. The data is written into the \"" +
                     MaxSettings::dataFolder().toWide() + L"\" directory.";
        addTooltip(exportTip_.c_str(), Actions::EXPORT_SCENE);
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        if (dialog) {
            dialog->acceptParams();
        }
        RolloutServices& s = rolloutServices();
        const int id = LOWORD(wParam);
        // Handled before the check for a running render, so a reset also works during one. The
        // rollouts are rebuilt afterwards because their controls still show the old values.
        if (id == Actions::RESET_SETTINGS) {
            settings.resetToDefaults();
            if (dialog) {
                dialog->rebuildRollouts(false);
            }
            return;
        }
        if (s.renderRunning()) {
            return;
        }
        std::wstring path;
        switch (id) {
        case Actions::DUMP_VFB:
            if (s.chooseFile(true, L"Nuvela EXR (*.exr)", L"*.exr", path) && !path.empty()) {
                // The length is checked first so that the subtraction cannot wrap; "out" becomes
                // "out.exr".
                if (path.size() < 4 || path.compare(path.size() - 4, 4, L".exr") != 0) {
                    path += L".exr";
                }
                if (s.dumpVfb(path) != 0) {
                    MessageBox(window, (L"The frame buffer could not be saved to " + path).c_str(), L"Nuvela Error", MB_OK | MB_ICONERROR);
                }
            }
            break;
        case Actions::RESUME_FROM_DUMP:
            if (s.chooseFile(false, L"Nuvela EXR (*.exr)", L"*.exr", path) && !path.empty()) {
                s.loadAndResume(path);
            }
            break;
        case Actions::RESUME_LAST: s.resumeRender(); break;
        case Actions::RENDER_ELEMENTS: s.renderElements(true); break;
        case Actions::RENDER_ELEMENTS_NO_AA: s.renderElements(false); break;
        case Actions::EXPORT_SCENE:
            // The flag is set only for the length of this one render call. Left on, it would also
            // be in force for later renders.
            settings.set(EXPORT_ONLY, PropertyValue(true));
            GetCOREInterface()->QuickRender();
            settings.set(EXPORT_ONLY, PropertyValue(false));
            break;
        default: break;
        }
    }

private:
    std::wstring exportTip_;
};

// The re-render button only has the dialog accept its parameters; without a dialog it does
// nothing.
class InteractiveTab : public TableTab {
public:
    using TableTab::TableTab;
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        if (LOWORD(wParam) == Interactive::RE_RENDER && dialog) {
            dialog->acceptParams();
        }
    }
};

// Copies the stored nodes into the host's exclusion list, lets the user edit that copy, and writes
// it back on confirmation. Cancelling leaves the parameters untouched.
void MainTab::editExclusionList() {
    IParamBlock2* pb = settings.getParamBlock();
    if (!pb) {
        return;
    }
    const ParamID list = static_cast<ParamID>(MaxSettings::OVERRIDE_MTL_EXCLUDE);
    ExclList excl;
    excl.SetFlag(NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST, TRUE);
    if (pb->GetInt(static_cast<ParamID>(MTL_OVERRIDE_INCLUDE_MODE), 0) != 0) {
        excl.SetFlag(NT_INCLUDE, TRUE);
    }
    for (int i = 0; i < pb->Count(list); ++i) {
        INode* n = pb->GetINode(list, 0, i);
        // Skips null entries and nodes already in the list; addSelectedNodes appends without
        // looking for duplicates, so a node can be stored twice.
        if (n && excl.FindNode(n) < 0) {
            excl.AddNode(n);
        }
    }
    if (!GetCOREInterface()->DoExclusionListDialog(&excl, FALSE)) {
        return;
    }
    // The parameter is resized before it is filled by index, which also drops the surplus entries
    // when the list got shorter.
    pb->SetCount(list, excl.Count());
    for (int i = 0; i < excl.Count(); ++i) {
        pb->SetValue(list, 0, excl[i], i);
    }
    // The dialog can switch between including and excluding, so the mode is stored along with the
    // nodes.
    pb->SetValue(static_cast<ParamID>(MTL_OVERRIDE_INCLUDE_MODE), GetCOREInterface()->GetTime(), excl.TestFlag(NT_INCLUDE) ? 1 : 0);
}

} // namespace

std::wstring shutterTooltip(float fps, float shutterSpeed) {
    // Frames per second over the reciprocal shutter speed gives the blur length in frames, and one
    // frame counts as 360 degrees. At 30 fps a speed of 60 gives 0.5 frames, or 180 degrees.
    const float frames = fps / shutterSpeed;
    return L"Photographic parameter - This parameter affects the image exposure (when using photographic exposure) and length of "
           L"the Motion Blur effect. The input value is reciprocal of the result, so to set shutter speed to 1/125 s, input 125."
           L"\n\nCurrent motion blur duration: " +
           Str::fromFloat(frames).toWide() + L" frames (" + Str::fromFloat(frames * 360.f).toWide() + L"\u00B0)";
}

// Makes the tab object for a rollout key. Rollouts that need no handling beyond their bound
// widgets use TableTab itself. The primary flag only chooses the title prefix of HD_CACHE,
// PHOTON_MAP and VPL, so those have to be created anew when their role changes.
std::unique_ptr<Abstract::Tab> createRollout(int key, MaxSettings& s, NuvelaRendParamDlg* d, bool primary) {
    using namespace RolloutKey;
    const wchar_t* role = primary ? L"Primary GI: " : L"Secondary GI: ";
    switch (key) {
    case ABOUT: return std::make_unique<AboutTab>(s, d, key);
    case CAMERA: return std::make_unique<CameraTab>(s, d, key);
    case HD_CACHE: return std::make_unique<TableTab>(s, d, key, String(std::wstring(role) + L"HD cache"));
    case IRRADIANCE_CACHE: return std::make_unique<IcTab>(s, d, key);
    case MAIN: return std::make_unique<MainTab>(s, d, key);
    case PHOTON_MAP: return std::make_unique<TableTab>(s, d, key, String(std::wstring(role) + L"PhotonMapping"));
    case POSTPROCESS: return std::make_unique<PostprocessTab>(s, d, key);
    case BUCKET: case PPM: case VCM: case PROGRESSIVE_VPL: return std::make_unique<TableTab>(s, d, key);
    case ENVIRONMENT: return std::make_unique<EnvironmentTab>(s, d, key);
    case VFB: return std::make_unique<VfbTab>(s, d, key);
    case DEVEL: return std::make_unique<DevelTab>(s, d, key);
    case VPL: return std::make_unique<TableTab>(s, d, key, String(std::wstring(role) + L"VPLs"));
    case DR: return std::make_unique<DrTab>(s, d, key);
    case PROGRESSIVE: return std::make_unique<ProgressiveTab>(s, d, key);
    case INTERACTIVE: return std::make_unique<InteractiveTab>(s, d, key);
    case ACTIONS: return std::make_unique<ActionsTab>(s, d, key);
    // A key without a case throws instead of giving a null tab, so callers can use the result
    // unchecked.
    default: throw makeStopException("settings\\DebugTabManager", 90);
    }
}

} // namespace Nuvela
