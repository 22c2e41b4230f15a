#pragma once
// The rollouts' dialog templates as tables: each control with its kind, label, bound setting
// (0: none), spinner scale and tooltip, in binding order.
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

struct RolloutLayout {
    int key;
    int dialogId;
    int category;
    const wchar_t* caption;
    const ControlRow* rows;
    int rowCount;
};

// The table of a rollout key (null for an unknown key), and all of them.
const RolloutLayout* rolloutLayout(int key);
const RolloutLayout* rolloutLayouts(int& count);

// Registers every rollout's dialog template with the module.
void registerRolloutTemplates(HINSTANCE module);

} // namespace Nuvela
