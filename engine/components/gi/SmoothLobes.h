#pragma once
// The perfectly smooth lobes of a hit, which the caching GI solvers path trace instead of
// reading from their caches.
#include "scene/ShadeContext.h"

namespace Nuvela {

class ShadingCore;
struct ShadeResult;

// A reflect or refract lobe with some positive colour and a roughness of at most
// SMOOTH_ROUGHNESS (zero, negative or NaN colours have no lobe).
bool hasSmoothLobe(const BsdfHitRecord& h);

// When the hit has a smooth lobe, path traces it into result with the other lobes hidden and
// the path marked trace-only; the hit record and the path flags are restored afterwards. The
// estimator is called directly: shading the point again would add the material's own terms
// and the lights a second time.
void traceSmoothLobes(const ShadingCore& shading, ShadeContext& context, ShadeResult& result);

} // namespace Nuvela
