/*
 * Lets the user edit an exclusion list through two list boxes and two groups of radio buttons. run
 * registers the dialog and passes its messages to handle, which copies the list's nodes into
 * State::chosen on WM_INITDIALOG. Adding, removing and clearing change only that copy, and refresh
 * then rebuilds both boxes from it. The ExclList itself is written in confirm, on OK, which is why
 * Cancel has nothing to undo.
 */
#include "ExclusionDialog.h"

#include <algorithm>
#include <vector>

#include "DialogLayout.h"
#include "INode.h"
#include "Interface.h"
#include "ModalDialog.h"
#include "Render.h"

namespace host::exclusion {
namespace {

// What one run of the dialog works on. The list is borrowed from the caller of run; chosen holds
// the nodes in the order the right-hand box shows them.
struct State {
    ExclList* list;
    bool doShadows;
    std::vector<INode*> chosen;
};

void collectSceneNodes(INode* node, std::vector<INode*>& out) {
    host::forEachBelow(node, [&out](INode* n) {
        if (!n->IsRootNode()) {
            out.push_back(n);
        }
    });
}

void fillList(HWND dlg, int id, const std::vector<INode*>& nodes) {
    SendDlgItemMessage(dlg, id, LB_RESETCONTENT, 0, 0);
    for (INode* n : nodes) {
        // The node is attached at the index the list box answers, not at a loop counter, so text
        // and node stay paired even if the box places the string elsewhere than at the end.
        const auto at = static_cast<WPARAM>(SendDlgItemMessage(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->GetName())));
        SendDlgItemMessage(dlg, id, LB_SETITEMDATA, at, reinterpret_cast<LPARAM>(n));
    }
}

void refresh(HWND dlg, const State& s) {
    std::vector<INode*> scene;
    collectSceneNodes(GetCOREInterface()->GetRootNode(), scene);
    // Nodes already chosen are taken out of the left-hand box. This is also what keeps chosen free
    // of duplicates, because kAdd can only pick nodes listed there.
    std::erase_if(scene, [&s](INode* n) { return std::find(s.chosen.begin(), s.chosen.end(), n) != s.chosen.end(); });
    fillList(dlg, kSceneList, scene);
    fillList(dlg, kChosenList, s.chosen);
}

std::vector<INode*> selectedNodes(HWND dlg, int id) {
    std::vector<INode*> out;
    const auto count = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // LB_GETSEL answers a positive number for a selected item, 0 for an unselected one and
        // LB_ERR (-1) on failure, so an error counts as not selected.
        if (SendDlgItemMessage(dlg, id, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
            out.push_back(reinterpret_cast<INode*>(SendDlgItemMessage(dlg, id, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
        }
    }
    return out;
}

void confirm(HWND dlg, State& s) {
    // Emptying the list first drops the nodes the user removed and makes the new order follow
    // chosen.
    s.list->RemoveAllNodes();
    for (INode* n : s.chosen) {
        s.list->AddNode(n);
    }
    s.list->SetFlag(NT_INCLUDE, IsDlgButtonChecked(dlg, kInclude) == BST_CHECKED);
    if (s.doShadows) {
        // Both stands for the two flags together: with it checked each flag is set, while
        // Illumination alone sets NT_AFFECT_ILLUM and clears NT_AFFECT_SHADOWCAST. Without
        // doShadows the buttons are hidden, so their state must not reach the list.
        const bool both = IsDlgButtonChecked(dlg, kBoth) == BST_CHECKED;
        s.list->SetFlag(NT_AFFECT_ILLUM, both || IsDlgButtonChecked(dlg, kIllumination) == BST_CHECKED);
        s.list->SetFlag(NT_AFFECT_SHADOWCAST, both || IsDlgButtonChecked(dlg, kShadowCasting) == BST_CHECKED);
    }
}

INT_PTR handle(State& s, HWND dlg, UINT msg, WPARAM w) {
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowText(dlg, L"Include/Exclude");
        for (int i = 0; i < s.list->Count(); ++i) {
            s.chosen.push_back((*s.list)[i]); // the list holds each node once
        }
        refresh(dlg, s);
        CheckRadioButton(dlg, kInclude, kExclude, s.list->TestFlag(NT_INCLUDE) ? kInclude : kExclude);
        const bool illum = s.list->TestFlag(NT_AFFECT_ILLUM), shadow = s.list->TestFlag(NT_AFFECT_SHADOWCAST);
        // One flag alone selects its own button. Both flags set, and also neither set, select
        // kBoth.
        CheckRadioButton(dlg, kIllumination, kBoth, illum && !shadow ? kIllumination : shadow && !illum ? kShadowCasting : kBoth);
        for (int id : {kIllumination, kShadowCasting, kBoth}) {
            ShowWindow(GetDlgItem(dlg, id), s.doShadows ? SW_SHOW : SW_HIDE);
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case kAdd:
            // selectedNodes returns its own vector of pointers, so the selection is read
            // completely before refresh resets the boxes and loses it.
            for (INode* n : selectedNodes(dlg, kSceneList)) {
                s.chosen.push_back(n);
            }
            refresh(dlg, s);
            return TRUE;
        case kRemove:
            for (INode* n : selectedNodes(dlg, kChosenList)) {
                std::erase(s.chosen, n);
            }
            refresh(dlg, s);
            return TRUE;
        case kClear:
            s.chosen.clear();
            refresh(dlg, s);
            return TRUE;
        case kInclude:
        case kExclude:
            // CheckRadioButton checks one button and clears the others in the id range, so the ids
            // of a group must stay consecutive and ordered, here kInclude to kExclude and below
            // kIllumination to kBoth.
            CheckRadioButton(dlg, kInclude, kExclude, LOWORD(w));
            return TRUE;
        case kIllumination:
        case kShadowCasting:
        case kBoth:
            CheckRadioButton(dlg, kIllumination, kBoth, LOWORD(w));
            return TRUE;
        case IDOK:
            confirm(dlg, s);
            EndDialog(dlg, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

BOOL run(ExclList& list, BOOL doShadows, HWND parent) {
    // Registered under the null module on every run; the layout below replaces the one an earlier
    // run stored under the same key.
    registerDialogTemplate(nullptr, kDialog,
                           {{kSceneList, ControlKind::ListBox, L""},
                            {kChosenList, ControlKind::ListBox, L""},
                            {kAdd, ControlKind::Button, L">"},
                            {kRemove, ControlKind::Button, L"<"},
                            {kClear, ControlKind::Button, L"Clear"},
                            {kInclude, ControlKind::RadioButton, L"Include"},
                            {kExclude, ControlKind::RadioButton, L"Exclude"},
                            {kIllumination, ControlKind::RadioButton, L"Illumination"},
                            {kShadowCasting, ControlKind::RadioButton, L"Shadow Casting"},
                            {kBoth, ControlKind::RadioButton, L"Both"},
                            {IDOK, ControlKind::Button, L"OK"},
                            {IDCANCEL, ControlKind::Button, L"Cancel"}});
    {
        // Where a window shows it (dialog units); each row of radio buttons is one group.
        using C = ControlKind;
        DialogLayout layout;
        layout.width = 300;
        layout.height = 188;
        // Controls have no text here since their captions are in the template above; only labels
        // carry text. The right-hand column ends at 176 + 120 = 296, as does Cancel at 244 + 52,
        // leaving the same 4 units as on the left of the 300 wide template.
        layout.items = {{ItemRole::Label, -1, C::Static, L"Scene objects:", {4, 4, 120, 8}},
                        {ItemRole::Control, kSceneList, C::ListBox, L"", {4, 14, 120, 124}},
                        {ItemRole::Control, kAdd, C::Button, L"", {130, 40, 40, 14}},
                        {ItemRole::Control, kRemove, C::Button, L"", {130, 58, 40, 14}},
                        {ItemRole::Control, kClear, C::Button, L"", {130, 76, 40, 14}},
                        {ItemRole::Label, -1, C::Static, L"In the list:", {176, 4, 120, 8}},
                        {ItemRole::Control, kChosenList, C::ListBox, L"", {176, 14, 120, 124}},
                        {ItemRole::Control, kInclude, C::RadioButton, L"", {4, 142, 50, 10}},
                        {ItemRole::Control, kExclude, C::RadioButton, L"", {58, 142, 50, 10}},
                        {ItemRole::Control, kIllumination, C::RadioButton, L"", {4, 156, 60, 10}},
                        {ItemRole::Control, kShadowCasting, C::RadioButton, L"", {66, 156, 70, 10}},
                        {ItemRole::Control, kBoth, C::RadioButton, L"", {138, 156, 42, 10}},
                        {ItemRole::Control, IDOK, C::Button, L"", {186, 170, 52, 14}},
                        {ItemRole::Control, IDCANCEL, C::Button, L"", {244, 170, 52, 14}}};
        registerDialogLayout(nullptr, kDialog, std::move(layout));
    }
    // The callback captures this state by reference, so it has to live until the dialog has ended.
    State s {&list, doShadows != FALSE, {}};
    const INT_PTR result = runModalDialog(
        nullptr, kDialog, parent, [&s](HWND dlg, UINT msg, WPARAM w, LPARAM) { return handle(s, dlg, msg, w); }, 0);
    return result == IDOK ? TRUE : FALSE;
}

} // namespace host::exclusion
