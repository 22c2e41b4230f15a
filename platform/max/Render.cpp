#include "Render.h"

#include "INode.h"

int ExclList::AddNode(INode* node) {
    const int found = FindNode(node);
    if (found >= 0 || !node) {
        return found;
    }
    nodes_.Append(1, &node);
    return Count() - 1;
}

void ExclList::RemoveNode(INode* node) {
    const int i = FindNode(node);
    if (i >= 0) {
        nodes_.Delete(i, 1);
    }
}

int ExclList::FindNode(INode* node) const {
    for (int i = 0; i < Count(); ++i) {
        if (nodes_[i] == node) {
            return i;
        }
    }
    return -1;
}

BOOL ExclList::TestNode(INode* node) const {
    const bool listed = FindNode(node) >= 0;
    return TestFlag(NT_INCLUDE) ? listed : !listed;
}
