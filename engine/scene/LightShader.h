#pragma once
#include <cstdint>

#include "misc/Object.h"

namespace Nuvela {
class Resource;

namespace Abstract {

// The host's light object. The scene owns it and deletes it through the virtual destructor.
// A light names the materials and maps it refers to, so that the scene keeps them alive while
// the light exists; it does not own them.
class NUVELA_API LightShader : public Polymorphic {
public:
    virtual std::int32_t getReferencedResourceCount() const { return 0; }
    virtual Resource* getReferencedResource(std::int32_t index) const { return nullptr; }
};

} // namespace Abstract
} // namespace Nuvela
