/*
 * Tracks which media a path is in as it meets surfaces, and computes what a stretch of medium does
 * to light. Meeting a surface only settles the media on its two sides. The stack changes at the
 * next surface, when crossed tells whether the path went through the previous one.
 */
#include "scene/MediumTransition.h"

#include <cstddef>

#include "math/SimdMath.h"
#include "scene/ShadeContext.h"
#include "scene/materials/Material.h"

namespace Nuvela {

// The entry keeps the material's address, by which crossSurface recognises it later. The indices
// are read at ctx's hit, so the surface there must be complete first; cache may be null.
MediumEntry mediumOf(const Abstract::Material& m, const ShadeContext& ctx, EvalCache* cache) {
    return {m.mediumAttenuation, m.mediumEmission, &m, m.ior.readIndex(ctx, cache) + 1.0f,
            m.fresnelIor.readIndex(ctx, cache) + 1.0f};
}

namespace {

// to = from with both indices set to index. The last 16 bytes (material and indices) go in one
// store: a copy of the entry right after narrower stores would wait for them.
inline void copyWithIndex(MediumEntry& to, const MediumEntry& from, float index) {
    static_assert(offsetof(MediumEntry, material) == 32 && offsetof(MediumEntry, ior) == 40 &&
                  offsetof(MediumEntry, fresnelIor) == 44 && sizeof(MediumEntry) == 48);
    to.attenuation = from.attenuation;
    to.emission = from.emission;
    // Aligned load and store: the entry must sit on a 16-byte boundary.
    const __m128 tail = _mm_load_ps(reinterpret_cast<const float*>(&from.material));
    _mm_store_ps(reinterpret_cast<float*>(&to.material), _mm_movelh_ps(tail, _mm_set1_ps(index)));
}

} // namespace

// next and running must be different records, since next is written while running is still read.
void crossSurface(PathRecord& next, const PathRecord& running, bool crossed, const Abstract::Material* previous,
                  const Abstract::Material& m, const ShadeContext& ctx, EvalCache* cache, const MediumEntry& fallback) {
    next.mediumCount = 0;
    MediumEntry& nearSide = next.surfaceMedia[PathRecord::NEAR_SIDE];
    if (crossed) {
        nearSide = running.surfaceMedia[PathRecord::FAR_SIDE];
        bool removed = false;
        for (int s = 0; s < running.mediumCount; ++s) {
            if (running.mediumStack[s].material == previous) removed = true;
            else next.mediumStack[next.mediumCount++] = running.mediumStack[s];
        }
        if (!removed) {
            // Entering C with a full stack of A, B drops the oldest and leaves B, C.
            if (next.mediumCount == PathRecord::STACK_CAPACITY) {
                next.mediumStack[0] = next.mediumStack[1];
                next.mediumCount = 1;
            }
            next.mediumStack[next.mediumCount++] = nearSide;
        }
    } else {
        nearSide = running.surfaceMedia[PathRecord::NEAR_SIDE];
        next.mediumCount = running.mediumCount;
        for (int s = 0; s < running.mediumCount; ++s) next.mediumStack[s] = running.mediumStack[s];
    }
    MediumEntry& farSide = next.surfaceMedia[PathRecord::FAR_SIDE];
    if (m.hasMedium) {
        bool inside = false;
        for (int s = 0; s < next.mediumCount; ++s) inside |= next.mediumStack[s].material == &m;
        if (!inside) {
            farSide = mediumOf(m, ctx, cache);
        } else {
            // The path is leaving m, so the innermost other medium lies beyond: with A, B stacked,
            // leaving B gives A.
            int n = next.mediumCount - 1;
            if (next.mediumStack[n].material == &m) --n;
            farSide = n >= 0 ? next.mediumStack[n] : fallback;
        }
    } else {
        copyWithIndex(farSide, running.surfaceMedia[PathRecord::FAR_SIDE], m.fresnelIor.readIndex(ctx, cache) + 1.0f);
    }
}

void crossActiveMedium(const MediumEntry& medium, float length, WideRGB& t, WideRGB& emitted) {
    WideRGB exponent = medium.attenuation * length;
    exponent.a = 0.0f;
    t = WideRGB(simdExp(exponent.m));
    t.a = 1.0f;
    emitted = WideRGB::BLACK;
    for (int c = 0; c < 3; ++c) {
        // Emission attenuated along the way integrates to m / a * (exp(a * length) - 1): a = -0.5,
        // length 2, m = 1 gives about 1.26. Near zero a, the limit length * m avoids dividing by
        // zero.
        const float a = medium.attenuation.m[c];
        const float m = medium.emission.m[c];
        emitted.m[c] = a > -1e-6f ? length * m : m / a * (t.m[c] - 1.0f);
    }
}

} // namespace Nuvela
