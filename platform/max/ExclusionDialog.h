#pragma once
// The host's include/exclude dialog for a node list: the scene's other nodes on the left, the
// list's nodes on the right, whether the list includes or excludes, and, when asked for, what
// it affects (illumination, shadow casting or both).
#include "MaxWin.h"

class ExclList;

namespace host::exclusion {

// Dialog template and control ids. The two lists take multiple selections (LB_SETSEL); each
// item's data is its INode*.
enum : int {
    kDialog = 32200,
    kSceneList = 32201,
    kChosenList = 32202,
    kAdd = 32203,    // moves the selected scene nodes to the end of the list
    kRemove = 32204, // moves the selected list nodes back
    kClear = 32205,
    kInclude = 32206,
    kExclude = 32207,
    kIllumination = 32208,
    kShadowCasting = 32209,
    kBoth = 32210,
};

// Runs the dialog on the list. Confirmed (OK): the list holds the chosen nodes in the order
// shown and the chosen flags, and the answer is TRUE. Cancelled: the list is left as it was,
// and the answer is FALSE. Without doShadows the affect choice is hidden and the list's
// affect flags are kept.
BOOL run(ExclList& list, BOOL doShadows, HWND parent);

} // namespace host::exclusion
