#pragma once
// The rollouts' dialog templates as tables of the rollouts' table form: one cell per control
// with its kind, label, bound setting, list items and tooltip, among the cells of its place
// (group, heading, line).
#include <span>

#include "MaxWin.h"
#include "rollouts/RolloutTable.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

// Rollout keys.
namespace RolloutKey {
inline constexpr int ABOUT = 0, CAMERA = 1, HD_CACHE = 2, IRRADIANCE_CACHE = 3, MAIN = 4, PHOTON_MAP = 5, POSTPROCESS = 6,
                     BUCKET = 8, ENVIRONMENT = 9, PPM = 10, VCM = 11, VFB = 12, DEVEL = 13, VPL = 14, PROGRESSIVE_VPL = 15,
                     DR = 16, PROGRESSIVE = 17, INTERACTIVE = 18, ACTIONS = 19, COUNT = 20;
}

// Render Setup's cells, each a control of the rollout with its id and the name the dialog shows
// for it (the caption of check boxes, radio buttons and buttons, else the label beside it),
// bound to setting when not 0. A spinner's edit brings its arrows. Cells stand in table order,
// which is the order the controls are created, bound and reached with the tab key.
RolloutCell checkCell(int id, const wchar_t* name, int setting = 0, const wchar_t* tooltip = nullptr);
RolloutCell spinCell(int id, const wchar_t* name, int setting = 0, const wchar_t* tooltip = nullptr);
RolloutCell listCell(int id, const wchar_t* name, int setting = 0, std::span<const ListItem> items = {}, const wchar_t* tooltip = nullptr);
RolloutCell buttonCell(int id, const wchar_t* name, const wchar_t* tooltip = nullptr);
RolloutCell radioCell(int id, const wchar_t* name, const wchar_t* tooltip = nullptr);
RolloutCell editCell(int id, const wchar_t* name, const wchar_t* tooltip = nullptr);
RolloutCell swatchCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip = nullptr);
RolloutCell mapCell(int id, const wchar_t* name, int setting, const wchar_t* tooltip = nullptr);
// A list box that selects one line at a time.
RolloutCell listBoxCell(int id, const wchar_t* name);
// The cell shows no label beside its control, or another text than its name.
RolloutCell unlabelled(RolloutCell cell);
RolloutCell shownAs(const wchar_t* label, RolloutCell cell);
// A text right of the field (a unit).
RolloutCell withUnit(RolloutCell cell, const wchar_t* unit);
RolloutCell scaled(RolloutCell cell, float scale);
RolloutCell inWorldUnits(RolloutCell cell);
// The label shown disabled.
RolloutCell dimmed(RolloutCell cell);

struct RolloutLayout {
    int key;
    int dialogId;
    int category;
    const wchar_t* caption;
    RolloutTable table; // template size in dialog units, the cells
};

// The table of a rollout key (null for an unknown key), and all of them.
const RolloutLayout* rolloutLayout(int key);
std::span<const RolloutLayout> rolloutLayouts();

// Registers every rollout's dialog template and its layout with the module.
void registerRolloutTemplates(HINSTANCE module);

} // namespace Nuvela
