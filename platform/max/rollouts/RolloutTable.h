#pragma once
// The rollouts' table form shared by both plug-ins: dialog templates and layouts of rollouts,
// made from the controls their parameters name and a table of the rollout's rows.
#include <map>
#include <span>
#include <vector>

#include "DialogLayout.h"
#include "MaxWin.h"
#include "ParamBlock2.h"

namespace Nuvela {

// A rollout's own text (a label, a group's title): a static control without an id.
inline host::ControlTemplate rolloutLabel(const wchar_t* text) { return {-1, host::ControlKind::Static, text}; }

// An item of a drop-down list: the value it stands for and its text.
struct ListItem {
    int value;
    const wchar_t* text;
};

// One cell of a rollout's row: a label with the controls beside it, a control alone (a check
// box with its caption, a button), a text, or an empty place. A group title opens a group box
// that holds the rows up to the next title or its end; its columns share its width evenly.
// A rollout whose code binds its controls itself (no parameter block) names in the cell what
// its first control shows.
struct RolloutCell {
    enum class Is { Field, Text, Blank, Group, EndGroup, Column, Framed };
    Is is = Is::Field;
    std::wstring label;                         // a field's label, a text, a group's title
    int labelId = -1;                           // a label or text the dialog's code names
    std::vector<host::ControlTemplate> controls; // kind Window: the parameter's control of that id
    int lines = 1;                              // a text's lines
    bool beside = false;                        // on the row of the cell before
    bool labelAbove = false;                    // the label over its controls, not left of them
    bool dimmed = false;                        // the label shown disabled
    int setting = 0;                            // the bound setting or host object id; 0 when none
    std::span<const ListItem> items = {};       // a drop-down list's items
    const wchar_t* tooltip = nullptr;
    float scale = 1.f;                          // a spinner shows the setting divided by it
    bool worldUnits = false;                    // a spinner in world units

    // The first control's id (-1 when none), and the id of a spinner's arrows beside it (0
    // when none).
    int id() const;
    int spinnerId() const;
};

// A label and the parameter's control of id (a spinner: its edit and its arrows).
RolloutCell field(const wchar_t* label, int id);
// A label and the given controls (those of kind Window: the parameters' controls of their ids;
// a Static without an id: a text among them, a unit after a field).
RolloutCell field(const wchar_t* label, std::vector<host::ControlTemplate> controls, int labelId = -1);
// A parameter's check box or radio button with its caption, or a control alone.
RolloutCell caption(int id, const wchar_t* text);
RolloutCell control(int id, host::ControlKind kind, const wchar_t* text = L"");
RolloutCell text(const wchar_t* text, int id = -1, int lines = 1);
RolloutCell blank();
RolloutCell group(const wchar_t* title, int id = -1);
RolloutCell endGroup();
// Starts another column of the group (or of the rows since the last group) beside the ones before.
RolloutCell column();
// Ends the group before, if any; the rows up to the next group or its end stand in columns that
// are framed each on their own (column() starts the next).
RolloutCell framedColumns();
// The cell on the row of the one before it; a row's cells share its width evenly.
RolloutCell beside(RolloutCell cell);
// A field with its label over its controls.
RolloutCell labelAbove(RolloutCell cell);

struct RolloutTable {
    int width = 0;  // dialog units
    int height = 0; // at least; the rows may need more
    std::vector<RolloutCell> cells;
    int rowHeight = 14; // a row of controls
};

// Gives the block its local name: a string of the module that the descriptor names.
void nameBlock(HINSTANCE module, ParamBlockDesc2& pbd, const wchar_t* name);
// Names the block and registers the template (each parameter's controls, then the table's
// texts and controls in its order) and the layout of every rollout of the block that the
// tables name. Parameter controls a table leaves out get a row each below it.
void registerRollouts(HINSTANCE module, ParamBlockDesc2& pbd, const wchar_t* name, const std::map<MapID, RolloutTable>& tables);
// The layout of a table (the template's controls give the kinds of the parameters' controls).
host::DialogLayout layoutRollout(const RolloutTable& table, const std::vector<host::ControlTemplate>& own);

} // namespace Nuvela
