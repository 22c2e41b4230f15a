/*
 * Keeps a table of dialog layouts keyed by module and dialog id, and offers rectangle tests for
 * checking the items of a layout. Registering moves a layout into an immutable shared object and
 * stores it under the mutex. Lookups hand out shared pointers, so a caller keeps the layout it got
 * even when the same key is registered again. registerDialog derives the control template and the
 * layout from one entry table.
 */
#include "DialogLayout.h"

#include <map>
#include <mutex>

namespace host {

namespace {
std::mutex gMutex;
std::map<std::pair<HINSTANCE, int>, std::shared_ptr<const DialogLayout>> gLayouts;
} // namespace

// The comparisons are strict, so rectangles that only share an edge do not overlap: x 4 with w 50
// ends at 54, and 54 < 54 is false.
bool overlaps(const DluRect& a, const DluRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const DluRect& a, int width, int height) {
    return a.x >= 0 && a.y >= 0 && a.w > 0 && a.h > 0 && a.x + a.w <= width && a.y + a.h <= height;
}

const DialogItem* DialogLayout::control(int id) const {
    for (const DialogItem& item : items) {
        if (item.role == ItemRole::Control && item.id == id) return &item;
    }
    return nullptr;
}

void registerDialogLayout(HINSTANCE hInst, int dialogId, DialogLayout layout) {
    auto shared = std::make_shared<const DialogLayout>(std::move(layout));
    std::lock_guard<std::mutex> lock(gMutex);
    gLayouts[{hInst, dialogId}] = std::move(shared);
}

void registerDialog(HINSTANCE hInst, int dialogId, int width, int height, const std::vector<DialogEntry>& entries) {
    std::vector<ControlTemplate> controls;
    DialogLayout layout;
    layout.width = width;
    layout.height = height;
    for (const DialogEntry& e : entries) {
        controls.push_back({e.id, e.kind, e.text});
        if (e.rect.w <= 0) continue;
        const bool label = e.kind == ControlKind::Static;
        layout.items.push_back({label ? ItemRole::Label : ItemRole::Control, label ? -1 : e.id, e.kind, label ? e.text : L"", e.rect});
    }
    registerDialogTemplate(hInst, dialogId, std::move(controls));
    registerDialogLayout(hInst, dialogId, std::move(layout));
}

std::shared_ptr<const DialogLayout> dialogLayout(HINSTANCE hInst, int dialogId) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gLayouts.find({hInst, dialogId});
    // A module with no layout of its own gets the one registered under the null module, if there
    // is one.
    if (it == gLayouts.end() && hInst) it = gLayouts.find({nullptr, dialogId});
    return it == gLayouts.end() ? nullptr : it->second;
}

std::shared_ptr<const DialogLayout> dialogLayout(HWND dialog) {
    return dialog ? dialogLayout(dialog->hInst, dialog->dialogId) : nullptr;
}

} // namespace host
