#pragma once
#include <algorithm>
#include <cstdint>

#include "base/Stack.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {

// Lookup form of ExcludedNodes: sorted, distinct node handles plus the include flag. A node
// is lit when its membership equals `include`; the empty set with include false lights all.
class ExcludeSet : public Object {
public:
    ExcludeSet() = default;
    explicit ExcludeSet(const ExcludedNodes& source) { assign(source); }

    void assign(const ExcludedNodes& source) {
        nodes_.clear();
        for (std::uint64_t n : source.nodes) nodes_.push(n);
        std::sort(nodes_.begin(), nodes_.end());
        std::uint64_t* last = std::unique(nodes_.begin(), nodes_.end());
        nodes_.resize(static_cast<int>(last - nodes_.begin()));
        include = source.include;
    }

    bool contains(std::uint64_t node) const { return std::binary_search(nodes_.begin(), nodes_.end(), node); }
    // True when a shading point of this node must not be lit.
    bool rejects(std::uint64_t node) const {
        if (nodes_.empty()) return include;
        return contains(node) != include;
    }
    // True when the node takes part: its membership equals include.
    bool takesPart(std::uint64_t node) const { return !rejects(node); }
    int size() const { return nodes_.size(); }
    const Stack<std::uint64_t>& nodes() const { return nodes_; }

    bool include = false;

private:
    Stack<std::uint64_t> nodes_;
};

} // namespace Nuvela
