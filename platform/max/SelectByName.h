#pragma once
// The host's select-by-name dialog: a list of the scene's nodes (optionally filtered) from
// which the user picks one or more. Confirmed, the picked nodes become the scene's selection,
// or go to the callback's proc when it asks for them. On a headless host the user's actions
// come from a queued modal script (ModalDialog.h); a dialog without one is cancelled.
#include <vector>

#include "MaxWin.h"

class INode;

namespace host::selectByName {
// Dialog template and control ids. The list takes multiple selections (LB_SETSEL); each
// item's text is the node's name and its data the INode*.
enum : int {
    kDialog = 32220,
    kNodeList = 32221,
};
} // namespace host::selectByName

class HitByNameDlgCallback {
public:
    virtual ~HitByNameDlgCallback() = default;
    virtual const MCHAR* dialogTitle() { return L"Select From Scene"; }
    virtual const MCHAR* buttonText() { return L"Select"; }
    // Only one node may be picked: the first picked one counts.
    virtual BOOL singleSelect() { return FALSE; }
    // With useFilter, only nodes for which filter answers non-zero are listed.
    virtual BOOL useFilter() { return FALSE; }
    virtual int filter(INode*) { return TRUE; }
    // With useProc, the picked nodes go to proc and the scene's selection stays as it was.
    virtual BOOL useProc() { return FALSE; }
    virtual void proc(const std::vector<INode*>&) {}
};

// Runs the dialog (hbn may be null: every node, selection set). Answers TRUE when confirmed.
BOOL DoHitByNameDialog(HitByNameDlgCallback* hbn = nullptr);

namespace host {
// The scene's selected nodes in scene order, and a selection of exactly the given nodes.
std::vector<INode*> selectedNodes();
void selectNodes(const std::vector<INode*>& nodes);
// The first node with that name in scene order, null when none.
INode* findNodeByName(const std::wstring& name);
} // namespace host
