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

namespace {

bool gDevelopmentLists = false;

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

} // namespace

void setDevelopmentLists(bool all) {
    gDevelopmentLists = all;
}

TableTab::TableTab(MaxSettings& s, NuvelaRendParamDlg* dlg, int k, const String& caption)
    : Tab(s, rolloutLayout(k)->dialogId, k, caption.empty() ? String(rolloutLayout(k)->caption) : caption), dialog(dlg),
      layout_(*rolloutLayout(k)) {}

void TableTab::init() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (const ControlRow& row : layout_.rows) {
        switch (row.kind) {
        case Ctl::Check:
            if (row.setting) {
                addCheckbox(row.setting, row.id, row.tooltip);
                continue;
            }
            break;
        case Ctl::Spin:
            if (row.setting) {
                addSpinner(row.setting, row.id, row.spinnerId(), row.tooltip, row.scale, row.worldUnits);
                continue;
            }
            break;
        case Ctl::List:
            if (row.setting) {
                std::vector<std::pair<int, const wchar_t*>> items;
                for (int i = 0; i < releaseItemCount(row.setting, static_cast<int>(row.items.size())); ++i) {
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
                addTooltip(row.tooltip, row.spinnerId());
            }
        }
    }
}

// A rollout of bound controls alone stores them when the dialog commits it (its accept, its
// removal); a map button opens the browser.
void TableTab::onCommand(UINT, WPARAM wParam, LPARAM) {
    if (MapButton* b = mapButton(LOWORD(wParam))) {
        b->browse();
    }
}

void TableTab::commitControls() {
    const TimeValue t = GetCOREInterface()->GetTime();
    for (const ControlRow& row : layout_.rows) {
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

} // namespace Nuvela
