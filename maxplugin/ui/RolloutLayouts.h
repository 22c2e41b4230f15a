#pragma once
// The rollouts' dialog templates as tables: one row per control with its kind, label, bound
// setting, list items, tooltip and its place among the rows (group, line); laid out by the
// rollouts' table form.
#include <span>

#include "DialogLayout.h"
#include "MaxWin.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

// Rollout keys.
namespace RolloutKey {
inline constexpr int ABOUT = 0, CAMERA = 1, HD_CACHE = 2, IRRADIANCE_CACHE = 3, MAIN = 4, PHOTON_MAP = 5, POSTPROCESS = 6,
                     BUCKET = 8, ENVIRONMENT = 9, PPM = 10, VCM = 11, VFB = 12, DEVEL = 13, VPL = 14, PROGRESSIVE_VPL = 15,
                     DR = 16, PROGRESSIVE = 17, INTERACTIVE = 18, ACTIONS = 19, COUNT = 20;
}

struct ListItem {
    int value;
    const wchar_t* text;
};

enum class Ctl { Check, Spin, List, Button, Radio, Edit, Swatch, MapButton, ListBox };

// A control of a rollout's table and how it is laid out: rows in table order, which is the order
// the controls are created, bound and reached with the tab key. A row stands below the one
// before unless beside it; its label (labelText when given, else label) stands left of its
// field unless unlabelled (check boxes, radio buttons and buttons show the label as their
// caption), disabled when dimmed.
struct ControlRow {
    Ctl kind;
    int id;          // the control (the edit of a spinner: its spinner is ControlId::spinnerOf(id))
    int setting = 0; // bound setting or host object id; 0 when none
    const wchar_t* label = nullptr;
    const wchar_t* group = nullptr;   // opens a group box of this title (closing the one before)
    bool endGroup = false;            // the row follows the group box before, outside it
    const wchar_t* heading = nullptr; // a text on a line of its own above the row
    bool beside = false;              // on the line of the row before
    bool unlabelled = false;
    const wchar_t* labelText = nullptr;
    const wchar_t* after = nullptr; // a text right of the field (a unit)
    bool dimmed = false;
    std::span<const ListItem> items = {};
    float scale = 1.f;
    bool worldUnits = false;
    const wchar_t* tooltip = nullptr;

    int spinnerId() const; // 0 unless a spinner
};

struct RolloutLayout {
    int key;
    int dialogId;
    int category;
    const wchar_t* caption;
    int width; // template size in dialog units
    int height;
    std::span<const ControlRow> rows;
};

// The table of a rollout key (null for an unknown key), and all of them.
const RolloutLayout* rolloutLayout(int key);
std::span<const RolloutLayout> rolloutLayouts();

// Registers every rollout's dialog template and its layout with the module.
void registerRolloutTemplates(HINSTANCE module);

} // namespace Nuvela
