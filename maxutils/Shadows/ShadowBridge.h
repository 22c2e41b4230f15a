#pragma once
// Where the renderer's light context and the shadow type's generator meet across the two
// modules. The generator asks the host shade context for the core shading point and for the
// place of the shadow transmission through ShadeContext::Execute; contexts of other renderers
// (and the material editor's) answer 0 and get no shadow.
#include "math/WideRGB.h"

namespace Nuvela {

class IShadeContext;

struct LightShadowQuery {
    const IShadeContext* core = nullptr;
    WideRGB* transmission = nullptr;
};

// Execute command; argument 1 is a LightShadowQuery* to fill. Answers 1 when filled.
inline constexpr int EXECUTE_LIGHT_SHADOW_QUERY = 0x4E534851;

} // namespace Nuvela
