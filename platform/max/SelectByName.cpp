/*
 * Shows the scene's nodes in a modal list and turns the picked ones into the scene selection or
 * the argument of a callback. The dialog, the selection functions and the name lookup share one
 * walk from the core interface's root node. The message handler fills the list on WM_INITDIALOG
 * and reads it back on IDOK, and the picks leave it through a captured vector. Node pointers
 * travel as item data, so nodes sharing a name stay distinct.
 */
#include "SelectByName.h"

#include <algorithm>
#include <functional>

#include "DialogLayout.h"
#include "INode.h"
#include "Interface.h"
#include "ModalDialog.h"

namespace host {
namespace {

// Root nodes are dropped from the walk, so no caller lists, selects or finds one.
void eachNode(INode* node, const std::function<void(INode*)>& f) {
    forEachBelow(node, [&f](INode* n) {
        if (!n->IsRootNode()) {
            f(n);
        }
    });
}

INode* root() { return GetCOREInterface()->GetRootNode(); }

} // namespace

std::vector<INode*> selectedNodes() {
    std::vector<INode*> out;
    eachNode(root(), [&out](INode* n) {
        if (n->Selected()) {
            out.push_back(n);
        }
    });
    return out;
}

void selectNodes(const std::vector<INode*>& nodes) {
    // Every visited node is set one way or the other, which replaces the old selection; an empty
    // vector clears it.
    eachNode(root(), [&nodes](INode* n) { n->SetSelected(std::find(nodes.begin(), nodes.end(), n) != nodes.end()); });
}

INode* findNodeByName(const std::wstring& name) {
    INode* found = nullptr;
    eachNode(root(), [&](INode* n) {
        // The walk cannot stop early, so the test on found keeps the first match. A null name must
        // be ruled out before the string comparison.
        if (!found && n->GetName() && name == n->GetName()) {
            found = n;
        }
    });
    return found;
}

} // namespace host

BOOL DoHitByNameDialog(HitByNameDlgCallback* hbn) {
    using namespace host::selectByName;
    HitByNameDlgCallback fallback;
    HitByNameDlgCallback& cb = hbn ? *hbn : fallback;
    host::registerDialogTemplate(nullptr, kDialog,
                                 {{kNodeList, host::ControlKind::ListBox, L""},
                                  {IDOK, host::ControlKind::Button, cb.buttonText()},
                                  {IDCANCEL, host::ControlKind::Button, L"Cancel"}});
    {
        // Where a window shows it (dialog units).
        host::DialogLayout layout;
        layout.width = 180;
        layout.height = 190;
        layout.items = {{host::ItemRole::Control, kNodeList, host::ControlKind::ListBox, L"", {4, 4, 172, 162}},
                        {host::ItemRole::Control, IDOK, host::ControlKind::Button, L"", {66, 172, 52, 14}},
                        {host::ItemRole::Control, IDCANCEL, host::ControlKind::Button, L"", {124, 172, 52, 14}}};
        host::registerDialogLayout(nullptr, kDialog, std::move(layout));
    }
    std::vector<INode*> picked;
    const auto handle = [&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
        switch (msg) {
        case WM_INITDIALOG: {
            SetWindowText(dlg, cb.dialogTitle());
            std::vector<INode*> listed;
            host::eachNode(host::root(), [&](INode* n) {
                if (!cb.useFilter() || cb.filter(n)) {
                    listed.push_back(n);
                }
            });
            for (INode* n : listed) {
                // LB_ADDSTRING answers the index the item received; the node pointer must be
                // stored at that index, since a sorting list may not append.
                const auto at = static_cast<WPARAM>(SendDlgItemMessage(dlg, kNodeList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n->GetName())));
                SendDlgItemMessage(dlg, kNodeList, LB_SETITEMDATA, at, reinterpret_cast<LPARAM>(n));
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(w) == IDOK) {
                const auto count = static_cast<int>(SendDlgItemMessage(dlg, kNodeList, LB_GETCOUNT, 0, 0));
                for (int i = 0; i < count; ++i) {
                    // LB_GETSEL answers LB_ERR, a negative value, on failure, so the result is
                    // tested as greater than zero and not merely as non-zero.
                    if (SendDlgItemMessage(dlg, kNodeList, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) {
                        picked.push_back(reinterpret_cast<INode*>(SendDlgItemMessage(dlg, kNodeList, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
                    }
                }
                // The list accepts several selections even here; of three picked nodes the one
                // highest in the list stays.
                if (cb.singleSelect() && picked.size() > 1) {
                    picked.resize(1);
                }
                EndDialog(dlg, IDOK);
                return TRUE;
            }
            if (LOWORD(w) == IDCANCEL) {
                EndDialog(dlg, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
        }
    };
    if (host::runModalDialog(nullptr, kDialog, GetCOREInterface()->GetMAXHWnd(), handle, 0) != IDOK) {
        return FALSE;
    }
    // Confirming with nothing picked still gets here: proc receives an empty vector, or the
    // scene's selection is cleared.
    if (cb.useProc()) {
        cb.proc(picked);
    } else {
        host::selectNodes(picked);
    }
    return TRUE;
}
