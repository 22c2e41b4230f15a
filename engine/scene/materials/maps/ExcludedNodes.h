#pragma once
#include <cstdint>

#include "base/Stack.h"

namespace Nuvela {

// Include or exclude list of host nodes. A node takes part when its membership in the list
// equals the include flag; an empty list with include false leaves nothing out.
struct ExcludedNodes {
    // Opaque host node handles, compared with an instance's node handle.
    Stack<std::uint64_t> nodes;
    // true: the list names the only nodes that take part; false: the nodes left out.
    bool include = false;
};

} // namespace Nuvela
