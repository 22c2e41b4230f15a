#pragma once
#include <cstdint>

#include "base/Object.h"
#include "base/String.h"

namespace Nuvela {

// Base of everything a scene owns and shares by pointer (maps, materials, direction
// distributions). Sub-resources are what the scene walks to find and delete every reachable
// resource exactly once; a resource never deletes its sub-resources itself.
class Resource : public Polymorphic {
public:
    virtual std::int32_t getSubResourceCount() const { return 0; }
    virtual Resource* getSubResource(std::int32_t index) const { return nullptr; }
    virtual String getName() const = 0;
};

} // namespace Nuvela
