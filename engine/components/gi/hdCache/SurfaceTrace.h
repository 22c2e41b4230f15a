#pragma once
// The ray cast of the cache precomputations: the nearest surface that stops the ray, passing
// through (mostly) transparent surfaces by chance as the particle paths do.
#include "components/renderers/ParticlePaths.h"
#include "scene/GeometryCore.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

// Traces the context's ray as traceToSurface does in the default medium and prepares the BSDF
// of the accepted hit; its medium record follows from the parent's across every surface passed,
// so that the BSDF and the shadow segments from the hit see the media it lies between; a
// context without a parent starts with root when given. False when the ray leaves the scene or
// passes too many surfaces.
inline bool traceSurfaceHit(ShadeContext& ctx, const GeometryCore& geometry, const PathRecord* root = nullptr) {
    if (!traceToSurface(geometry, ctx, root)) return false;
    ctx.prepareBsdf();
    return true;
}

} // namespace Nuvela
