#pragma once
#include "misc/Object.h"

namespace Nuvela {

class ShadeContext;
class ShadeResult;

// The shading integrator as materials reach it (the layered material shades its base and its
// layers through it). shade adds to result and never clears it.
class NUVELA_API ShadingCore : public Polymorphic {
public:
    // BSDF preparation of the context when not yet done, the material's own shading, then
    // addLighting unless the BSDF shades itself, then the material's alpha mode (1: alpha 1,
    // 2: alpha 0). A context without a surface or material is left alone.
    virtual void shade(ShadeContext& context, ShadeResult& result) const;

protected:
    // Indirect light and light-linked lights of the integrator; the base adds nothing.
    virtual void addLighting(ShadeContext& context, ShadeResult& result) const {}
};

} // namespace Nuvela
