#pragma once
// Dialog templates as a window shows them: a table of items (controls, labels, group boxes),
// each with its rectangle in dialog units inside the template size, registered per module and
// dialog id next to the template the control model is made from.
#include <memory>
#include <string>
#include <vector>

#include "MaxWin.h"

namespace host {

struct DluRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

bool overlaps(const DluRect& a, const DluRect& b);
// a lies wholly inside a width x height template.
bool inside(const DluRect& a, int width, int height);

enum class ItemRole { Control, Label, GroupBox };

struct DialogItem {
    ItemRole role;
    int id; // the control's id; -1 for labels and group boxes
    ControlKind kind;
    std::wstring text; // labels and group captions
    DluRect rect;
    bool enabled = true; // labels: shown enabled
};

struct DialogLayout {
    int width = 0; // template size in dialog units
    int height = 0;
    std::vector<DialogItem> items; // creation order: group boxes, then labels and controls in tab order

    // The control item of id; null when the layout does not place it.
    const DialogItem* control(int id) const;
};

void registerDialogLayout(HINSTANCE hInst, int dialogId, DialogLayout layout);

// One item of a dialog described by a single table: a control, or a label (a static control).
// An item without a rectangle (width 0) is in the template only.
struct DialogEntry {
    int id;
    ControlKind kind;
    std::wstring text;
    DluRect rect;
};
// Registers both the template (every entry, in order) and the layout (the placed entries:
// statics as labels, the others as controls) of a width x height dialog.
void registerDialog(HINSTANCE hInst, int dialogId, int width, int height, const std::vector<DialogEntry>& entries);
// The layout of a dialog id, or of a dialog made from a template; null when none is registered.
std::shared_ptr<const DialogLayout> dialogLayout(HINSTANCE hInst, int dialogId);
std::shared_ptr<const DialogLayout> dialogLayout(HWND dialog);

} // namespace host
