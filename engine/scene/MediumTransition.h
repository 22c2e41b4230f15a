#pragma once
#include "scene/PathRecord.h"

namespace Nuvela {

class ShadeContext;
struct EvalCache;

// The medium of a material, with its indices read at the context.
MediumEntry mediumOf(const Abstract::Material& m, const ShadeContext& ctx, EvalCache* cache);

// next := the path record after a hit on material m (next is not running): crossed says the
// previous surface (material previous) enclosed a medium and was left through its far side. The
// stack drops the previous material's entry or, when it was entered, pushes the near-side medium
// (oldest entry dropped when full); the far-side medium is m's own when entered, the enclosing
// one when left, and without a medium of m the running far side with m's Fresnel index.
void crossSurface(PathRecord& next, const PathRecord& running, bool crossed, const Abstract::Material* previous,
                  const Abstract::Material& m, const ShadeContext& ctx, EvalCache* cache, const MediumEntry& fallback);

// Transmittance t of a medium over a length (exp(length x attenuation) per channel) and the light
// it emits along it toward the length's start, (m / a)(t - 1) per channel, length x m where
// a > -1e-6. White and black for an inactive medium or a length that is not positive, inline.
void crossActiveMedium(const MediumEntry& medium, float length, WideRGB& t, WideRGB& emitted);
inline void crossMedium(const MediumEntry& medium, float length, WideRGB& t, WideRGB& emitted) {
    if (!medium.isActive() || !(length > 0.0f)) {
        t = WideRGB::WHITE;
        emitted = WideRGB::BLACK;
        return;
    }
    crossActiveMedium(medium, length, t, emitted);
}

} // namespace Nuvela
