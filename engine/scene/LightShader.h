#pragma once
#include <cstdint>

#include "base/Object.h"
#include "math/BsdfComponents.h"
#include "math/WideRGB.h"
#include "scene/materials/maps/ExcludedNodes.h"

namespace Nuvela {
class Resource;
class IShadeContext;

namespace Abstract {

// The host's light object. The scene owns it and deletes it through the virtual destructor.
// A light names the materials and maps it refers to, so that the scene keeps them alive while
// the light exists; it does not own them.
class LightShader : public Polymorphic {
public:
    virtual std::int32_t getReferencedResourceCount() const { return 0; }
    virtual Resource* getReferencedResource(std::int32_t index) const { return nullptr; }
    // The light's contribution at a shading point, in the working space: the light reflected
    // per BSDF component before occlusion and the visibility (white: unoccluded). Called by all
    // render threads at once. The base adds nothing.
    virtual void illuminate(const IShadeContext& context, BsdfComponents& contribution, WideRGB& visibility) const {
        contribution.diffuse = contribution.translucency = contribution.reflect = contribution.refract = WideRGB::BLACK;
        visibility = WideRGB(1.0f, 1.0f, 1.0f, 1.0f);
    }

    // The host nodes the light leaves out (or, with include set, the only ones it lights);
    // the direct lighting reads it once per render. Empty: every node is lit.
    ExcludedNodes excluded;
};

} // namespace Abstract
} // namespace Nuvela
