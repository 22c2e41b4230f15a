#include "components/ShadingCore.h"

#include "components/ShadeResult.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"

namespace Nuvela {

void ShadingCore::shade(ShadeContext& context, ShadeResult& result) const {
    const Abstract::Material* m = context.hit.primitive ? context.hit.material : nullptr;
    if (!m || m == HitRecord::blockingMarker()) return;
    context.prepareBsdf();
    bool selfShading = m->bsdf && m->bsdf->selfShading;
    m->shade(context, result);
    if (!selfShading) addLighting(context, result);
    if (m->alphaMode == 1) result.shadow.a = 0.0f;
    else if (m->alphaMode == 2) result.shadow.a = 1.0f;
}

} // namespace Nuvela
