/*
 * Builds a rollout's controls from its layout table, loads them from the settings and writes the
 * user's changes back. init walks the table's cells, handing check boxes, spinners and lists to
 * the add helpers and loading colour swatches and map buttons itself. commitControls walks the
 * same cells and stores those two self-loaded kinds, so it depends on init having run. Both passes
 * share mapButtons_ and swatchBound_, keyed by control id.
 */
#include "ui/Rollouts.h"

#include "CustomControls.h"
#include "Interface.h"
#include "Mtl.h"
#include "ParamBlock2.h"
#include "settings/PropertyDescriptor.h"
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
using host::ControlKind;

namespace {

// Read while init fills a list, so a change affects rollouts initialised afterwards and leaves
// lists already filled as they are.
bool gDevelopmentLists = false;

// A setting not named here falls through to the environment kind, so a new material or texture
// slot needs its own case.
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
    // init indexes the table's items up to the returned number, so the table must hold at least
    // that many for these settings. With five RENDERER items, a release list shows the first
    // three.
    switch (setting) {
    case RENDERER: return 3;
    case GI_PRIMARY_SOLVER: return 2;
    case GI_SECONDARY_SOLVER: return 3;
    case LIGHTS_SOLVER: return 2;
    default: return count;
    }
}

} // namespace

void setDevelopmentLists(bool all) {
    gDevelopmentLists = all;
}

// The key must have a layout, since the lookup result is dereferenced here, and layout_ keeps a
// reference to it, so the layout must outlive the tab.
TableTab::TableTab(MaxSettings& s, NuvelaRendParamDlg* dlg, int k, const String& caption)
    : Tab(s, rolloutLayout(k)->dialogId, k, caption.empty() ? String(rolloutLayout(k)->caption) : caption), dialog(dlg),
      layout_(*rolloutLayout(k)) {}

void TableTab::init() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (const RolloutCell& cell : layout_.table.cells) {
        if (cell.controls.empty()) continue;
        const int id = cell.id();
        const int spinner = cell.spinnerId();
        if (cell.setting) {
            switch (cell.controls.front().kind) {
            case ControlKind::CheckBox: addCheckbox(cell.setting, id, cell.tooltip); continue;
            case ControlKind::CustEdit:
                // An edit without a spinner is not bound; it leaves the switch and still gets its
                // tooltip below.
                if (!spinner) break;
                addSpinner(cell.setting, id, spinner, cell.tooltip, cell.scale, cell.worldUnits);
                continue;
            case ControlKind::ComboBox: {
                std::vector<std::pair<int, const wchar_t*>> items;
                for (int i = 0; i < releaseItemCount(cell.setting, static_cast<int>(cell.items.size())); ++i) {
                    items.emplace_back(cell.items[i].value, cell.items[i].text);
                }
                addListbox(cell.setting, id, items.data(), static_cast<int>(items.size()), cell.tooltip);
                continue;
            }
            case ControlKind::ColorSwatch: {
                Interval valid;
                const Rgb c = settings.getAtTime(cell.setting, t, valid, 0).getRgb();
                // FALSE stops the swatch from notifying its parent, as this load is no user edit.
                GetIColorSwatch(control(id), RGB(0, 0, 0), cell.controls.front().label.c_str())->SetAColor(AColor(c.r, c.g, c.b, 1.f), FALSE);
                swatchBound_[id] = true;
                break;
            }
            case ControlKind::CustButton: {
                auto b = std::make_unique<MapButton>(window, id, mapKind(cell.setting));
                // commitControls must split material slots from texture maps by the same test. The
                // static_cast to Mtl makes no run-time check, so the reference has to be a
                // material or null.
                b->set(isMaterialSlot(cell.setting) ? static_cast<MtlBase*>(static_cast<Mtl*>(settings.getReference(cell.setting)))
                                                    : static_cast<MtlBase*>(settings.getTexmap(cell.setting)));
                mapButtons_[id] = std::move(b);
                break;
            }
            default: break;
            }
        }
        if (cell.tooltip) {
            addTooltip(cell.tooltip, id);
            if (spinner) {
                addTooltip(cell.tooltip, spinner);
            }
        }
    }
}

// A rollout of bound controls alone stores them when the dialog commits it (its accept, its
// removal); a map button opens the browser.
void TableTab::onCommand(UINT, WPARAM wParam, LPARAM) {
    // The low word of wParam is the control id; ids without a map button give null and are
    // ignored.
    if (MapButton* b = mapButton(LOWORD(wParam))) {
        b->browse();
    }
}

void TableTab::commitControls() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (const RolloutCell& cell : layout_.table.cells) {
        if (cell.controls.empty() || !cell.setting) continue;
        const int id = cell.id();
        const ControlKind kind = cell.controls.front().kind;
        if (kind == ControlKind::ColorSwatch && swatchBound_.count(id)) {
            const AColor c = GetIColorSwatch(control(id))->GetAColor();
            Interval valid;
            const Rgb stored = settings.getAtTime(cell.setting, t, valid, 0).getRgb();
            const Rgb shown(c.r, c.g, c.b);
            // An unchanged colour is not written, so committing an untouched rollout sets no new
            // value at t.
            if (!(stored == shown)) {
                settings.setAtTime(cell.setting, PropertyValue(shown), t);
            }
        } else if (kind == ControlKind::CustButton) {
            MapButton* b = mapButton(id);
            if (isMaterialSlot(cell.setting)) {
                settings.setReference(cell.setting, b->material());
            } else {
                settings.setTexmap(cell.setting, b->map());
            }
        }
    }
}

// The map keeps ownership, so callers must not delete the result.
MapButton* TableTab::mapButton(int controlId) const {
    auto it = mapButtons_.find(controlId);
    return it == mapButtons_.end() ? nullptr : it->second.get();
}

void TableTab::refresh(int code) {
    // Without a dialog or a manager the code is dropped.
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

} // namespace Nuvela
