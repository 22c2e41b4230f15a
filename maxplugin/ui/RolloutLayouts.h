#pragma once
// The rollouts' dialog templates as tables: each control with its kind, label, bound setting
// (0: none), spinner scale and tooltip, in binding order; and where each control sits in the
// template, in dialog units.
#include "DialogLayout.h"
#include "MaxWin.h"

namespace Nuvela {

struct ListItem {
    int value;
    const wchar_t* text;
};

enum class Ctl { Check, Spin, List, Button, Radio, Edit, Swatch, MapButton, ListBox };

struct ControlRow {
    Ctl kind;
    int id;        // the control (the edit of a spinner)
    int spinnerId; // spinners only
    int setting;   // bound setting or host object id; 0 when none
    const wchar_t* label;
    float scale;
    bool worldUnits;
    const ListItem* items;
    int itemCount;
    const wchar_t* tooltip;
};

// A control's place: its field (edit and spinner together for a spinner, the spinner taking
// the right-most 10 units) and its label beside it (width 0: none); the label is the row's
// unless text is given, and shown disabled when dimmed.
struct Placement {
    int id;
    host::DluRect field;
    host::DluRect label;
    const wchar_t* text;
    bool dimmed = false;
};

// A caption of its own, or a group box around controls.
struct DialogText {
    const wchar_t* text;
    host::DluRect rect;
    bool group;
};

struct RolloutLayout {
    int key;
    int dialogId;
    int category;
    const wchar_t* caption;
    const ControlRow* rows;
    int rowCount;
    int width; // template size in dialog units
    int height;
    const Placement* placed; // tab order
    int placedCount;
    const DialogText* texts;
    int textCount;
};

// Width of the spinner part of a spinner's field, in dialog units.
constexpr int SPINNER_DLU = 10;

// The table of a rollout key (null for an unknown key), and all of them.
const RolloutLayout* rolloutLayout(int key);
const RolloutLayout* rolloutLayouts(int& count);

// Registers every rollout's dialog template and its layout with the module.
void registerRolloutTemplates(HINSTANCE module);

} // namespace Nuvela
