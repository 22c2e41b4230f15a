#include "ui/Rollouts.h"

#include <algorithm>

#include "DialogLayout.h"
#include "CustomControls.h"
#include "INode.h"
#include "Interface.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "SelectByName.h"
#include "misc/Exception.h"
#include "misc/PropertyDescriptor.h"
#include "misc/SettingIds.h"
#include "settings/MaxSettings.h"
#include "settings/PluginSettings.h"
#include "ui/NuvelaRendParamDlg.h"
#include "ui/RolloutServices.h"

namespace Nuvela {

using namespace SettingId;
using namespace PluginSettingId;

namespace {

bool gDevelopmentLists = false;

host::ControlKind templateKind(Ctl k) {
    switch (k) {
    case Ctl::Check: return host::ControlKind::CheckBox;
    case Ctl::Spin: return host::ControlKind::CustEdit;
    case Ctl::List: return host::ControlKind::ComboBox;
    case Ctl::Button: return host::ControlKind::CustButton;
    case Ctl::Radio: return host::ControlKind::RadioButton;
    case Ctl::Edit: return host::ControlKind::CustEdit;
    case Ctl::Swatch: return host::ControlKind::ColorSwatch;
    case Ctl::MapButton: return host::ControlKind::CustButton;
    case Ctl::ListBox: return host::ControlKind::ListBox;
    }
    return host::ControlKind::Custom;
}

int mapKind(int setting) {
    if (setting == MaxSettings::OVERRIDE_MTL || setting == MaxSettings::GLOBAL_MEDIUM) {
        return MapButton::KIND_MATERIAL;
    }
    return setting == MaxSettings::BOKEH_SHAPE_TEXMAP ? MapButton::KIND_TEXTURE : MapButton::KIND_ENVIRONMENT;
}

bool isMaterialSlot(int setting) {
    return mapKind(setting) == MapButton::KIND_MATERIAL;
}

// Lists of the main rollout: a release build shows only their first items.
int releaseItemCount(int setting, int count) {
    if (gDevelopmentLists) {
        return count;
    }
    switch (setting) {
    case RENDERER: return 3;
    case GI_PRIMARY_SOLVER: return 2;
    case GI_SECONDARY_SOLVER: return 3;
    case LIGHTS_SOLVER: return 2;
    default: return count;
    }
}

void collectSelected(INode* node, std::vector<INode*>& out) {
    if (!node) {
        return;
    }
    if (!node->IsRootNode() && node->Selected()) {
        out.push_back(node);
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        collectSelected(node->GetChildNode(i), out);
    }
}

std::wstring editText(HWND edit) {
    std::wstring t = edit ? edit->text : std::wstring();
    if (t.size() > 1023) {
        t.resize(1023);
    }
    return t;
}

} // namespace

void setDevelopmentLists(bool all) {
    gDevelopmentLists = all;
}

void registerRolloutTemplates(HINSTANCE module) {
    int count = 0;
    const RolloutLayout* layouts = rolloutLayouts(count);
    for (int i = 0; i < count; ++i) {
        const RolloutLayout& layout = layouts[i];
        std::vector<host::ControlTemplate> controls;
        for (int r = 0; r < layout.rowCount; ++r) {
            const ControlRow& row = layout.rows[r];
            // An edit opens empty: its label stands beside it.
            const bool captioned = row.kind == Ctl::Check || row.kind == Ctl::Radio || row.kind == Ctl::Button;
            controls.push_back({row.id, templateKind(row.kind), captioned ? row.label : L"", row.label ? row.label : L""});
            if (row.kind == Ctl::Spin) {
                controls.push_back({row.spinnerId, host::ControlKind::Spinner, L"", row.label ? row.label : L""});
            }
        }
        host::registerDialogTemplate(module, layout.dialogId, std::move(controls));

        host::DialogLayout placed;
        placed.width = layout.width;
        placed.height = layout.height;
        for (int t = 0; t < layout.textCount; ++t) {
            const DialogText& text = layout.texts[t];
            placed.items.push_back({text.group ? host::ItemRole::GroupBox : host::ItemRole::Label, -1, host::ControlKind::Static, text.text, text.rect});
        }
        for (int p = 0; p < layout.placedCount; ++p) {
            const Placement& at = layout.placed[p];
            const ControlRow* row = nullptr;
            for (int r = 0; r < layout.rowCount && !row; ++r) {
                if (layout.rows[r].id == at.id) row = &layout.rows[r];
            }
            if (!row) continue;
            if (at.label.w > 0) {
                placed.items.push_back({host::ItemRole::Label, -1, host::ControlKind::Static, at.text ? at.text : row->label, at.label, !at.dimmed});
            }
            if (row->kind == Ctl::Spin) {
                const host::DluRect edit{at.field.x, at.field.y, at.field.w - SPINNER_DLU, at.field.h};
                const host::DluRect spin{at.field.x + at.field.w - SPINNER_DLU, at.field.y, SPINNER_DLU, at.field.h};
                placed.items.push_back({host::ItemRole::Control, row->id, templateKind(row->kind), L"", edit});
                placed.items.push_back({host::ItemRole::Control, row->spinnerId, host::ControlKind::Spinner, L"", spin});
            } else {
                placed.items.push_back({host::ItemRole::Control, row->id, templateKind(row->kind), L"", at.field});
            }
        }
        host::registerDialogLayout(module, layout.dialogId, std::move(placed));
    }
}

// ---------------------------------------------------------------------------------------------

TableTab::TableTab(MaxSettings& s, NuvelaRendParamDlg* dlg, int k, const String& caption)
    : Tab(s, rolloutLayout(k)->dialogId, k, caption.empty() ? String(rolloutLayout(k)->caption) : caption), dialog(dlg),
      layout_(*rolloutLayout(k)) {}

void TableTab::init() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (int r = 0; r < layout_.rowCount; ++r) {
        const ControlRow& row = layout_.rows[r];
        switch (row.kind) {
        case Ctl::Check:
            if (row.setting) {
                addCheckbox(row.setting, row.id, row.tooltip);
                continue;
            }
            break;
        case Ctl::Spin:
            if (row.setting) {
                addSpinner(row.setting, row.id, row.spinnerId, row.tooltip, row.scale, row.worldUnits);
                continue;
            }
            break;
        case Ctl::List:
            if (row.setting) {
                std::vector<std::pair<int, const wchar_t*>> items;
                for (int i = 0; i < releaseItemCount(row.setting, row.itemCount); ++i) {
                    items.emplace_back(row.items[i].value, row.items[i].text);
                }
                addListbox(row.setting, row.id, items.data(), static_cast<int>(items.size()), row.tooltip);
                continue;
            }
            break;
        case Ctl::Swatch:
            if (row.setting) {
                Interval valid;
                const Rgb c = settings.getAtTime(row.setting, t, valid, 0).getRgb();
                GetIColorSwatch(control(row.id), RGB(0, 0, 0), row.label)->SetAColor(AColor(c.r, c.g, c.b, 1.f), FALSE);
                swatchBound_[row.id] = true;
            }
            break;
        case Ctl::MapButton:
            if (row.setting) {
                auto b = std::make_unique<MapButton>(window, row.id, mapKind(row.setting));
                b->set(isMaterialSlot(row.setting) ? static_cast<MtlBase*>(static_cast<Mtl*>(settings.getReference(row.setting)))
                                                   : static_cast<MtlBase*>(settings.getTexmap(row.setting)));
                mapButtons_[row.id] = std::move(b);
            }
            break;
        default: break;
        }
        if (row.tooltip) {
            addTooltip(row.tooltip, row.id);
            if (row.kind == Ctl::Spin) {
                addTooltip(row.tooltip, row.spinnerId);
            }
        }
    }
}

void TableTab::onCommand(UINT, WPARAM wParam, LPARAM) {
    commitAll();
    const int id = LOWORD(wParam);
    if (MapButton* b = mapButton(id)) {
        b->browse();
    }
}

void TableTab::onListChanged(int, LPARAM) {
    commitAll();
}

void TableTab::commitControls() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (int r = 0; r < layout_.rowCount; ++r) {
        const ControlRow& row = layout_.rows[r];
        if (row.kind == Ctl::Swatch && swatchBound_.count(row.id)) {
            const AColor c = GetIColorSwatch(control(row.id))->GetAColor();
            Interval valid;
            const Rgb stored = settings.getAtTime(row.setting, t, valid, 0).getRgb();
            const Rgb shown(c.r, c.g, c.b);
            if (!(stored == shown)) {
                settings.setAtTime(row.setting, PropertyValue(shown), t);
            }
        } else if (row.kind == Ctl::MapButton && row.setting) {
            MapButton* b = mapButton(row.id);
            if (isMaterialSlot(row.setting)) {
                settings.setReference(row.setting, b->material());
            } else {
                settings.setTexmap(row.setting, b->map());
            }
        }
    }
}

MapButton* TableTab::mapButton(int controlId) const {
    auto it = mapButtons_.find(controlId);
    return it == mapButtons_.end() ? nullptr : it->second.get();
}

void TableTab::refresh(int code) {
    if (dialog && dialog->manager()) {
        dialog->manager()->refresh(code);
    }
}

int TableTab::settingInt(int id) const {
    return settings.get(id).getInt();
}

bool TableTab::settingBool(int id) const {
    return settings.get(id).getBool();
}

// ---------------------------------------------------------------------------------------------

namespace {

class AboutTab : public TableTab {
public:
    using TableTab::TableTab;
    void onListChanged(int, LPARAM) override {
        if (dialog) {
            dialog->rebuildRollouts(true);
        }
    }
};

class MainTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int GI_FILE_EDIT = 2608, GI_FILE_BUTTON = 2606, SCREEN_SIZE = 2118, WORLD_SIZE = 2120, OVERRIDE_CHECK = 2406,
                         OVERRIDE_BUTTON = 2414, ADD_SELECTED = 2412, EXCLUDE_LIST = 2416, ENGINE_LIST = 2502,
                         PRIMARY_LIST = 2460, SECONDARY_LIST = 2610;

    void init() override {
        TableTab::init();
        SetWindowText(control(GI_FILE_EDIT), settings.get(GI_SECONDARY_FILE).getString().toWide().c_str());
        const bool projection = settingBool(DISPLACE_USE_PROJECTION_SIZE);
        CheckDlgButton(window, SCREEN_SIZE, projection ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(window, WORLD_SIZE, projection ? BST_UNCHECKED : BST_CHECKED);
        shownGiFile_ = editText(control(GI_FILE_EDIT));
    }

    void onListChanged(int id, LPARAM) override {
        commitAll();
        if (id == PRIMARY_LIST) {
            refresh(PRIMARY_GI_CHANGED);
        } else if (id == ENGINE_LIST) {
            refresh(ENGINE_CHANGED);
        } else if (id == SECONDARY_LIST) {
            refresh(SECONDARY_GI_CHANGED);
        }
    }

    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == SCREEN_SIZE || id == WORLD_SIZE) {
            // One radio group: the clicked button is the checked one.
            CheckDlgButton(window, SCREEN_SIZE, id == SCREEN_SIZE ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(window, WORLD_SIZE, id == WORLD_SIZE ? BST_CHECKED : BST_UNCHECKED);
        }
        commitAll();
        if ((id == SCREEN_SIZE || id == WORLD_SIZE) && HIWORD(wParam) == BN_CLICKED) {
            refresh(MAIN_CHANGED);
        } else if (id == OVERRIDE_BUTTON) {
            MapButton* b = mapButton(OVERRIDE_BUTTON);
            const bool had = b->current() != nullptr;
            if (b->browse() && had != (b->current() != nullptr)) {
                CheckDlgButton(window, OVERRIDE_CHECK, b->current() ? BST_CHECKED : BST_UNCHECKED);
            }
        } else if (id == GI_FILE_BUTTON) {
            chooseGiFile();
        } else if (id == ADD_SELECTED) {
            addSelectedNodes();
        } else if (id == EXCLUDE_LIST) {
            editExclusionList();
        } else if (id == 2618) {
            rolloutServices().showFrameWindow();
        }
    }

    void commitControls() override {
        TableTab::commitControls();
        const std::wstring file = editText(control(GI_FILE_EDIT));
        if (file != shownGiFile_) {
            settings.set(GI_SECONDARY_FILE, PropertyValue(String(file)));
            shownGiFile_ = file;
        }
        settings.set(DISPLACE_USE_PROJECTION_SIZE, PropertyValue(IsDlgButtonChecked(window, SCREEN_SIZE) == BST_CHECKED));
    }

    void updateEnabledState() override {
        const bool projection = settingBool(DISPLACE_USE_PROJECTION_SIZE);
        enableWidget(DISPLACE_MAX_PROJECT_SIZE, projection);
        enableWidget(DISPLACE_MAX_WORLD_SIZE, !projection);
        const int engine = settingInt(RENDERER);
        const bool engineOk = engine == 0 || engine == 2;
        const int primary = settingInt(GI_PRIMARY_SOLVER);
        const bool usesSecondary = primary == 1 || primary > 3;
        const bool hdSecondary = usesSecondary && settingInt(GI_SECONDARY_SOLVER) == 3;
        for (int id : {ALPHA_ALWAYS_SOLID, GI_PRIMARY_SOLVER, PATHTRACING_SAMPLES, MAX_PT_SAMPLE_INTENSITY, LIGHTS_AREA_SAMPLES_MULT}) {
            enableWidget(id, engineOk);
        }
        enableWidget(GI_SECONDARY_SOLVER, engineOk && usesSecondary);
        enableControl(GI_FILE_BUTTON, engineOk && hdSecondary);
        enableControl(GI_FILE_EDIT, engineOk && hdSecondary);
        enableWidget(GI_SAVE_SECONDARY, engineOk && hdSecondary);
        enableWidget(GI_LOAD_SECONDARY, engineOk && hdSecondary);
    }

private:
    void chooseGiFile() {
        std::wstring path;
        if (!rolloutServices().chooseFile(true, L"Nuvela GI dump (*.ngd)", L"*.ngd", path) || path.empty()) {
            return;
        }
        if (path.size() < 4 || path.compare(path.size() - 4, 4, L".ngd") != 0) {
            path += L".ngd";
        }
        settings.set(GI_SECONDARY_FILE, PropertyValue(String(path)));
        SetWindowText(control(GI_FILE_EDIT), path.c_str());
        shownGiFile_ = path;
    }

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
    void onSpinnerChanged(int id) override {
        if (id == 2088) {
            commitAll();
            rolloutServices().remapShownImage(settings);
        }
    }
    void onListChanged(int id, LPARAM) override {
        commitAll();
        if (id == 2058) {
            rolloutServices().remapShownImage(settings);
        }
    }
    void updateEnabledState() override {
        const bool progressive = settingInt(RENDERER) == 2;
        for (int id : {BUCKETS_ADAPTIVE_THRESHOLD, PROGRESSIVE_RECALCULATE_EVERY, PROGRESSIVE_ADAPTIVITY}) {
            enableWidget(id, progressive);
        }
    }
};

// Hours, minutes and seconds of the time limit. A limit the three spinners cannot show (parts
// of a second, more than 239:59:59) stays stored until the user changes one of them.
class ProgressiveTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int H = 2364, M = 2368, S = 2372;
    void init() override {
        TableTab::init();
        Interval valid;
        const int limit = settings.getAtTime(PROGRESSIVE_TIME_LIMIT, GetCOREInterface()->GetTime(), valid, 0).getInt();
        const int parts[3][4] = {{S, 2370, 59, limit / 1000 - (limit / 60000) * 60},
                                 {M, 2366, 59, limit / 60000 - (limit / 3600000) * 60},
                                 {H, 2362, 239, limit / 3600000}};
        for (const auto& p : parts) {
            ISpinnerControl* s = GetISpinner(control(p[0]));
            s->LinkToEdit(control(p[1]), EDITTYPE_INT);
            s->SetResetValue(0);
            s->SetLimits(0, p[2], TRUE);
            s->SetValue(p[3], FALSE);
        }
        shown_ = shownLimit();
    }
    int shownLimit() const {
        return GetISpinner(control(H))->GetIVal() * 3600000 + GetISpinner(control(M))->GetIVal() * 60000 +
               GetISpinner(control(S))->GetIVal() * 1000;
    }
    void commitControls() override {
        const int limit = shownLimit();
        if (limit != shown_) {
            settings.setAtTime(PROGRESSIVE_TIME_LIMIT, PropertyValue(limit), GetCOREInterface()->GetTime());
            shown_ = limit;
        }
    }

private:
    int shown_ = 0;
};

struct IcPreset {
    const wchar_t* name;
    int hemisphereSubdiv;
    float spacingMin, spacingMax, geomError, smoothing, precomp;
};

class IcTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int PRESET_LIST = 2278;
    void init() override {
        TableTab::init();
        HWND list = control(PRESET_LIST);
        SendMessage(list, CB_RESETCONTENT, 0, 0);
        SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"---"))), -1);
        for (size_t i = 0; i < presets_.size(); ++i) {
            const LRESULT at = SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(presets_[i].name));
            SendMessage(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
        SendMessage(list, CB_SETCURSEL, 0, 0);
    }
    void onListChanged(int id, LPARAM data) override {
        if (id != PRESET_LIST) {
            return;
        }
        if (data < 0 || data >= static_cast<LPARAM>(presets_.size())) {
            return;
        }
        SendMessage(control(PRESET_LIST), CB_SETCURSEL, 0, 0);
        const IcPreset& p = presets_[static_cast<size_t>(data)];
        widget(GI_IC_HEMISPHERE_SUBDIV)->setValue(PropertyValue(p.hemisphereSubdiv));
        widget(GI_IC_RECORD_SPACING_MIN)->setValue(PropertyValue(p.spacingMin));
        widget(GI_IC_RECORD_SPACING_MAX)->setValue(PropertyValue(p.spacingMax));
        widget(GI_IC_MAX_GEOM_ERROR)->setValue(PropertyValue(p.geomError));
        widget(GI_IC_SMOOTHING)->setValue(PropertyValue(p.smoothing));
        widget(GI_IC_PRECOMP_AMOUNT)->setValue(PropertyValue(p.precomp));
    }

private:
    std::vector<IcPreset> presets_ {{L"Key Draft", 3, 5.f, 50.f, 1.0f, 2.0f, 0.f},
                                    {L"Key Low", 4, 2.f, 35.f, 0.7f, 2.0f, 0.f},
                                    {L"Key Medium", 6, 1.f, 25.f, 0.8f, 2.0f, 0.25f},
                                    {L"Key High", 8, 1.f, 15.f, 0.5f, 2.0f, 1.0f},
                                    {L"Key Ultra", 10, 0.5f, 10.f, 0.3f, 2.0f, 1.0f}};
};

class PostprocessTab : public TableTab {
public:
    using TableTab::TableTab;
    void onSpinnerChanged(int id) override {
        static constexpr int SPINNERS[] = {2072, 2076, 2080, 2084, 2092, 2096, 2100};
        if (std::find(std::begin(SPINNERS), std::end(SPINNERS), id) != std::end(SPINNERS)) {
            commitAll();
            rolloutServices().remapShownImage(settings);
        }
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        commitAll();
        if (LOWORD(wParam) == 2424) {
            refresh(EXPOSURE_CHANGED);
        }
    }
    void updateEnabledState() override { enableWidget(COLOR_MAPPING_EXPONENT, !settingBool(CAMERA_EXPOSURE)); }
};

class CameraTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int CIRCULAR = 2044, BLADED = 2038, CUSTOM = 2046, APERTURE_MAP = 2126;
    void init() override {
        const int bokeh = settingInt(BOKEH_TYPE);
        if (bokeh < 0 || bokeh > 2) {
            throw makeStopException("settings\\dialogTabs\\CameraTab", 60);
        }
        TableTab::init();
        CheckDlgButton(window, bokeh == 0 ? CIRCULAR : bokeh == 1 ? BLADED : CUSTOM, BST_CHECKED);
        shownBokeh_ = bokeh;
    }
    void onSpinnerChanged(int id) override {
        if (id != 2376) {
            return;
        }
        commitAll();
        Interval valid;
        const float speed = settings.getAtTime(MB_SHUTTER_SPEED, GetCOREInterface()->GetTime(), valid, 0).getFloat();
        const std::wstring text = shutterTooltip(static_cast<float>(GetFrameRate()), speed);
        addTooltip(text.c_str(), 2374);
        addTooltip(text.c_str(), 2376);
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == BLADED || id == CIRCULAR || id == CUSTOM) {
            for (int radio : {BLADED, CIRCULAR, CUSTOM}) {
                CheckDlgButton(window, radio, radio == id ? BST_CHECKED : BST_UNCHECKED);
            }
        }
        commitAll();
        if (id == BLADED || id == CIRCULAR || id == CUSTOM || id == 2140 || id == 2390 || id == 2392) {
            refresh(CAMERA_CHANGED);
        } else if (id == APERTURE_MAP) {
            mapButton(APERTURE_MAP)->browse();
        }
    }
    void commitControls() override {
        TableTab::commitControls();
        const int bokeh = IsDlgButtonChecked(window, CIRCULAR) ? 0 : IsDlgButtonChecked(window, BLADED) ? 1 : 2;
        if (bokeh != shownBokeh_) {
            settings.setAtTime(BOKEH_TYPE, PropertyValue(bokeh), GetCOREInterface()->GetTime());
            shownBokeh_ = bokeh;
        }
    }
    void updateEnabledState() override {
        enableWidget(ISO, settingBool(CAMERA_EXPOSURE));
        const bool mb = settingBool(MB_USE_CAMERA) || settingBool(MB_USE_GEOMETRY);
        for (int id : {MB_OFFSET, MB_TM_SEGMENTS, MB_GEOMETRY_SEGMENTS}) {
            enableWidget(id, mb);
        }
        const bool dof = settingBool(DOF_USE);
        const int bokeh = settingInt(BOKEH_TYPE);
        enableWidget(DOF_FOCAL_DISTANCE, dof);
        for (int id : {CIRCULAR, BLADED, CUSTOM}) {
            enableControl(id, dof);
        }
        enableWidget(DOF_BOKEH_BLADES, dof && bokeh == 1);
        enableWidget(DOF_BOKEH_ROTATION, dof && bokeh == 1);
        enableWidget(DOF_BOKEH_RESOLUTION, dof && bokeh == 2);
        enableControl(APERTURE_MAP, dof && bokeh == 2);
    }

private:
    int shownBokeh_ = 0;
};

class EnvironmentTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int USE_MAX = 2348, USE_OWN = 2664, MEDIUM_BUTTON = 2204, MEDIUM_CHECK = 2666;
    void init() override {
        TableTab::init();
        const bool useMax = settingBool(USE_MAX_BACKGROUND);
        CheckDlgButton(window, useMax ? USE_MAX : USE_OWN, BST_CHECKED);
        shownUseMax_ = useMax;
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        const int id = LOWORD(wParam);
        if (id == USE_MAX || id == USE_OWN) {
            CheckDlgButton(window, USE_MAX, id == USE_MAX ? BST_CHECKED : BST_UNCHECKED);
            CheckDlgButton(window, USE_OWN, id == USE_OWN ? BST_CHECKED : BST_UNCHECKED);
            return;
        }
        MapButton* b = mapButton(id);
        if (!b) {
            return;
        }
        const bool had = b->current() != nullptr;
        if (b->browse() && id == MEDIUM_BUTTON && had != (b->current() != nullptr)) {
            CheckDlgButton(window, MEDIUM_CHECK, b->current() ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    void commitControls() override {
        TableTab::commitControls();
        const bool useMax = IsDlgButtonChecked(window, USE_MAX) == BST_CHECKED;
        if (useMax != shownUseMax_) {
            settings.setAtTime(USE_MAX_BACKGROUND, PropertyValue(useMax), GetCOREInterface()->GetTime());
            shownUseMax_ = useMax;
        }
    }

private:
    bool shownUseMax_ = false;
};

class VfbTab : public TableTab {
public:
    using TableTab::TableTab;
    static constexpr int STAMP = 2498, STAMP_USE = 2500, HELP = 2630, RESET = 2632, FILTER = 2308;
    static constexpr std::pair<int, int> TEXTS[] = {{STAMP, RENDER_STAMP}, {2678, VFB_AUTOSAVE_FILENAME}, {2190, VFB_AUTOSAVE_FINISHED_FILENAME}};
    void init() override {
        for (const auto& [ctrl, id] : TEXTS) {
            SetWindowText(GetDlgItem(window, ctrl), settings.get(id).getString().toWide().c_str());
        }
        TableTab::init();
    }
    void commitControls() override {
        for (const auto& [ctrl, id] : TEXTS) {
            const std::wstring text = editText(control(ctrl));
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
            rolloutServices().applyRenderStamp(settings);
        } else if (id == HELP) {
            MessageBox(window, helpText().c_str(), L"Help", MB_OK);
        } else if (id == RESET) {
            if (MessageBox(window, L"Do you really want to reset render stamp?", L"Nuvela", MB_OKCANCEL) == IDOK) {
                const PropertyDescriptor* d = PropertyDescriptor::get(RENDER_STAMP);
                SetWindowText(control(STAMP), d->defaultValue.getString().toWide().c_str());
                commitAll();
                rolloutServices().applyRenderStamp(settings);
            }
        }
    }
    void updateEnabledState() override {
        const int filter = settingInt(IMAGE_FILTER);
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
    static constexpr int SEARCH = 2150, LIST = 2158, ADDRESS = 2156, ADD = 2152, REMOVE = 2154;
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
        case SEARCH: {
            const auto found = rolloutServices().findNodes();
            // Nodes typed by hand that did not answer stay listed after the found ones.
            std::vector<std::pair<std::wstring, std::wstring>> list;
            for (const auto& [host, address] : found) {
                list.emplace_back(address, host);
            }
            for (int i = 0; i < pb->Count(ips); ++i) {
                const std::wstring address = str(pb->GetStr(ips, 0, i));
                const std::wstring host = i < pb->Count(names) ? str(pb->GetStr(names, 0, i)) : std::wstring();
                if (host == address && std::none_of(list.begin(), list.end(), [&](const auto& e) { return e.first == address; })) {
                    list.emplace_back(address, host);
                }
            }
            pb->SetCount(ips, static_cast<int>(list.size()));
            pb->SetCount(names, static_cast<int>(list.size()));
            for (size_t i = 0; i < list.size(); ++i) {
                pb->SetValue(ips, 0, list[i].first.c_str(), static_cast<int>(i));
                pb->SetValue(names, 0, list[i].second.c_str(), static_cast<int>(i));
            }
            fillList();
            break;
        }
        case ADD: {
            String typed(editText(control(ADDRESS)));
            typed.trim();
            const std::wstring address = typed.toWide();
            if (address.empty()) {
                break;
            }
            const MCHAR* a = address.c_str();
            pb->Append(ips, 1, &a);
            pb->SetCount(names, pb->Count(ips) - 1);
            pb->Append(names, 1, &a);
            SetWindowText(control(ADDRESS), L"");
            fillList();
            break;
        }
        case REMOVE: {
            // The list takes several selected lines; each goes, from the last up.
            HWND list = control(LIST);
            std::vector<int> chosen;
            const int lines = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
            for (int i = 0; i < lines; ++i) {
                if (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) chosen.push_back(i);
            }
            const LRESULT current = SendMessage(list, LB_GETCURSEL, 0, 0);
            if (chosen.empty() && current != LB_ERR) chosen.push_back(static_cast<int>(current));
            if (chosen.empty()) {
                break;
            }
            for (auto at = chosen.rbegin(); at != chosen.rend(); ++at) {
                if (*at >= pb->Count(ips)) continue;
                pb->Delete(ips, *at, 1);
                if (*at < pb->Count(names)) {
                    pb->Delete(names, *at, 1);
                }
            }
            fillList();
            break;
        }
        default: break;
        }
    }
    void fillList() {
        IParamBlock2* pb = settings.getParamBlock();
        HWND list = control(LIST);
        SendMessage(list, LB_RESETCONTENT, 0, 0);
        if (!pb) {
            return;
        }
        const ParamID ips = static_cast<ParamID>(DR_SLAVES_IP), names = static_cast<ParamID>(DR_SLAVES_HOSTNAMES);
        for (int i = 0; i < pb->Count(ips); ++i) {
            const std::wstring host = i < pb->Count(names) ? str(pb->GetStr(names, 0, i)) : std::wstring();
            const std::wstring line = str(pb->GetStr(ips, 0, i)) + L" (" + host + L")";
            SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        }
    }

private:
    static std::wstring str(const MCHAR* s) { return s ? s : L""; }
};

class ActionsTab : public TableTab {
public:
    using TableTab::TableTab;
    void init() override {
        TableTab::init();
        exportTip_ = L"Exports the scene data for rendering in a standalone application. The data is written into the \"" +
                     MaxSettings::dataFolder().toWide() + L"\" directory.";
        addTooltip(exportTip_.c_str(), 2198);
    }
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        if (dialog) {
            dialog->acceptParams();
        }
        RolloutServices& s = rolloutServices();
        const int id = LOWORD(wParam);
        if (id == 2602) {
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
        case 2164:
            if (s.chooseFile(true, L"Nuvela EXR (*.exr)", L"*.exr", path) && !path.empty()) {
                if (path.size() < 4 || path.compare(path.size() - 4, 4, L".exr") != 0) {
                    path += L".exr";
                }
                if (s.dumpVfb(path) != 0) {
                    MessageBox(window, (L"The frame buffer could not be saved to " + path).c_str(), L"Nuvela Error", MB_OK | MB_ICONERROR);
                }
            }
            break;
        case 2342:
            if (s.chooseFile(false, L"Nuvela EXR (*.exr)", L"*.exr", path) && !path.empty()) {
                s.loadAndResume(path);
            }
            break;
        case 2338: s.resumeRender(); break;
        case 2492: s.renderElements(true); break;
        case 2494: s.renderElements(false); break;
        case 2198:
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

class InteractiveTab : public TableTab {
public:
    using TableTab::TableTab;
    void onCommand(UINT, WPARAM wParam, LPARAM) override {
        if (LOWORD(wParam) == 2600 && dialog) {
            dialog->acceptParams();
        }
    }
};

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
        if (n && excl.FindNode(n) < 0) {
            excl.AddNode(n);
        }
    }
    if (!GetCOREInterface()->DoExclusionListDialog(&excl, FALSE)) {
        return;
    }
    pb->SetCount(list, excl.Count());
    for (int i = 0; i < excl.Count(); ++i) {
        pb->SetValue(list, 0, excl[i], i);
    }
    pb->SetValue(static_cast<ParamID>(MTL_OVERRIDE_INCLUDE_MODE), GetCOREInterface()->GetTime(), excl.TestFlag(NT_INCLUDE) ? 1 : 0);
}

} // namespace

std::wstring shutterTooltip(float fps, float shutterSpeed) {
    const float frames = fps / shutterSpeed;
    return L"Photographic parameter - This parameter affects the image exposure (when using photographic exposure) and length of "
           L"the Motion Blur effect. The input value is reciprocal of the result, so to set shutter speed to 1/125 s, input 125."
           L"\n\nCurrent motion blur duration: " +
           Str::fromFloat(frames).toWide() + L" frames (" + Str::fromFloat(frames * 360.f).toWide() + L"\u00B0)";
}

// ---------------------------------------------------------------------------------------------

int giRolloutKey(int solver) {
    static constexpr int KEYS[] = {-1, -1, RolloutKey::PHOTON_MAP, RolloutKey::HD_CACHE, RolloutKey::VPL, RolloutKey::IRRADIANCE_CACHE};
    if (solver < 0 || solver > 5) {
        throw makeStopException("settings\\DebugTabManager", 30);
    }
    return KEYS[solver];
}

int engineRolloutKey(int renderer) {
    static constexpr int KEYS[] = {-1, -1, -1, RolloutKey::VCM, -1, RolloutKey::PROGRESSIVE_VPL, RolloutKey::PPM};
    if (renderer < 0 || renderer > 6) {
        throw makeStopException("settings\\DebugTabManager", 44);
    }
    return KEYS[renderer];
}

int samplingRolloutKey(int renderer) {
    if (renderer < 0 || renderer > 6) {
        throw makeStopException("settings\\DebugTabManager", 58);
    }
    return renderer == 0 ? RolloutKey::BUCKET : RolloutKey::PROGRESSIVE;
}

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
    default: throw makeStopException("settings\\DebugTabManager", 90);
    }
}

// ---------------------------------------------------------------------------------------------

DebugTabManager::DebugTabManager(NuvelaRendParamDlg& dialog, bool hide, bool interactive) : hideDevelopment(hide), dialog_(dialog) {
    using namespace RolloutKey;
    MaxSettings& s = dialog.settings();
    if (interactive) {
        dialog.addRollout(createRollout(INTERACTIVE, s, &dialog), 2001);
    }
    dialog.addRollout(createRollout(ABOUT, s, &dialog), 2000);
    dialog.addRollout(createRollout(MAIN, s, &dialog), 2000);
    if (!hideDevelopment) {
        dialog.addRollout(createRollout(DEVEL, s, &dialog), 2000);
    }
    dialog.addRollout(createRollout(ENVIRONMENT, s, &dialog), 2000);
    for (int key : {POSTPROCESS, CAMERA, VFB, ACTIONS}) {
        dialog.addRollout(createRollout(key, s, &dialog), 2001);
    }
    if (!interactive) {
        dialog.addRollout(createRollout(DR, s, &dialog), 2001);
    }
    for (int code : {PRIMARY_GI_CHANGED, ENGINE_CHANGED, MAIN_CHANGED, VFB_CHANGED, EXPOSURE_CHANGED}) {
        refresh(code);
    }
}

void DebugTabManager::updateEnabled(int key) {
    if (Abstract::Tab* t = dialog_.rollout(key)) {
        t->updateEnabledState();
    }
}

void DebugTabManager::refresh(int code) {
    using namespace RolloutKey;
    MaxSettings& s = dialog_.settings();
    switch (code) {
    case PRIMARY_GI_CHANGED:
    case SECONDARY_GI_CHANGED:
        rebuildGiRollouts();
        updateEnabled(MAIN);
        break;
    case ENGINE_CHANGED: {
        const int engine = s.get(RENDERER).getInt();
        const int newEngine = engineRolloutKey(engine);
        if (newEngine != engineKey) {
            if (engineKey != -1) {
                dialog_.removeRollout(engineKey, true);
            }
            if (newEngine != -1) {
                dialog_.addRollout(createRollout(newEngine, s, &dialog_), 2001);
            }
            engineKey = newEngine;
        }
        const int newSampling = samplingRolloutKey(engine);
        if (newSampling != samplingKey) {
            if (samplingKey != -1) {
                dialog_.removeRollout(samplingKey, true);
            }
            if (newSampling != -1) {
                dialog_.addRollout(createRollout(newSampling, s, &dialog_), 2001);
            }
            samplingKey = newSampling;
        }
        updateEnabled(MAIN);
        updateEnabled(DEVEL);
        break;
    }
    case CAMERA_CHANGED: updateEnabled(CAMERA); break;
    case MAIN_CHANGED: updateEnabled(MAIN); break;
    case VFB_CHANGED: updateEnabled(VFB); break;
    case EXPOSURE_CHANGED:
        updateEnabled(POSTPROCESS);
        updateEnabled(CAMERA);
        break;
    default: break;
    }
}

void DebugTabManager::rebuildGiRollouts() {
    if (primaryGiKey != -1) {
        dialog_.removeRollout(primaryGiKey, true);
    }
    if (secondaryGiKey != -1 && secondaryGiKey != primaryGiKey) {
        dialog_.removeRollout(secondaryGiKey, true);
    }
    MaxSettings& s = dialog_.settings();
    const int primary = s.get(GI_PRIMARY_SOLVER).getInt();
    const int secondary = s.get(GI_SECONDARY_SOLVER).getInt();
    primaryGiKey = giRolloutKey(primary);
    secondaryGiKey = giRolloutKey(secondary);
    const bool usesSecondary = primary == 1 || primary >= 4;
    if (primaryGiKey != -1) {
        dialog_.addRollout(createRollout(primaryGiKey, s, &dialog_, true), 6000);
    }
    if (secondaryGiKey != -1) {
        if (secondaryGiKey != primaryGiKey && usesSecondary) {
            dialog_.addRollout(createRollout(secondaryGiKey, s, &dialog_, false), 6000);
        } else {
            secondaryGiKey = -1;
        }
    }
}

} // namespace Nuvela
