#pragma once
// The shading integrator's rays: the hits of one ray composited and shaded (ShadingCore::shadeHits
// and its long rays, whose surfaces come in more than one piece).
#include "base/Object.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "components/directLighting/DirectLightingCore.h"
#include "math/SimdMath.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/MediumTransition.h"
#include "scene/MediumWalk.h"
#include "scene/ShadeContext.h"
#include "scene/SurfaceWalk.h"
#include "scene/materials/Material.h"

namespace Nuvela {
namespace shading {

NUVELA_FORCEINLINE bool allAtMostZero(const WideRGB& c) { return c.r <= 0.0f && c.g <= 0.0f && c.b <= 0.0f; }

// A colour with its fourth lane replaced.
NUVELA_FORCEINLINE WideRGB withAlpha(const WideRGB& c, float a) { return WideRGB(Simd::withW(c.m, a)); }

// result += part x weight lane by lane; weight's fourth lane is the mean of its colour.
NUVELA_FORCEINLINE void addWeighted(ShadeResult& result, const ShadeResult& part, const WideRGB& weight) {
    const WideRGB w = withAlpha(weight, weight.average());
    result.shadow += part.shadow * w;
    result.emission += part.emission * w;
    for (int c = 0; c < BsdfComponents::COUNT; ++c) {
        result.indirect[c] += part.indirect[c] * w;
        result.direct[c] += part.direct[c] * w;
    }
}

// Makes a kept hit the context's surface, its BSDF and light estimates not yet prepared; held:
// ctx.hit holds it already.
NUVELA_FORCEINLINE void loadHit(ShadeContext& ctx, const HitRecord& hit, const PathRecord& media, bool held = false) {
    if (!held) ctx.hit = hit;
    ctx.pathRecord = media;
    ctx.bsdfHit.bsdfReady = false;
    ctx.lightEstimates.count = 0;
}

// One of count hits drawn in proportion to the average of its weight (total: their sum), with
// one random number when there are several.
NUVELA_FORCEINLINE int drawByWeight(ShadeContext& ctx, const WideRGB* weights, int count, float total) {
    if (count <= 1) return 0;
    float u = 0.5f;
    if (ctx.sampler) ctx.sampler->get1D(DIM_RANDOM, 1, &u);
    const float target = u * total;
    float running = 0.0f;
    for (int j = 0; j < count; ++j) {
        running += weights[j].average();
        if (running > target) return j;
    }
    return count - 1;
}

// Shades one of the kept hits, drawn by weight, and adds it divided by its probability. held:
// the index of the hit ctx.hit holds (-1 for none).
NUVELA_FORCEINLINE void shadeDrawnHit(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result,
                                      const HitRecord* entries, const PathRecord* media, const WideRGB* weights,
                                      int count, int held) {
    float total = 0.0f;
    for (int j = 0; j < count; ++j) total += weights[j].average();
    if (!(total >= 1e-6f)) return;
    const int chosen = drawByWeight(ctx, weights, count, total);
    const float p = count > 1 ? weights[chosen].average() / total : 1.0f;
    if (p > 0.0f) {
        loadHit(ctx, entries[chosen], media[chosen], chosen == held);
        ShadeResult part;
        part.clear();
        core.shade(ctx, part);
        addWeighted(result, part, weights[chosen] * (1.0f / p));
    }
}

// Shades every kept hit with a weight, the farthest first, each at its share of the sample
// multiplier; held as for shadeDrawnHit (the farthest hit or none).
NUVELA_FORCEINLINE void shadeEveryHit(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result,
                                      const HitRecord* entries, const PathRecord* media, const WideRGB* weights,
                                      int count, int held) {
    const float multiplier = ctx.sampleMultiplier;
    for (int j = count - 1; j >= 0; --j) {
        const float mean = weights[j].average();
        if (mean <= 1e-6f) continue;
        loadHit(ctx, entries[j], media[j], j == held);
        held = -1;
        ctx.sampleMultiplier = multiplier * mean;
        ShadeResult part;
        part.clear();
        core.shade(ctx, part);
        addWeighted(result, part, weights[j]);
    }
    ctx.sampleMultiplier = multiplier;
}

// The surfaces of one ray composited front to back: what the media and the emitters along it
// add, each hit's weight and media, the throughput H and the accumulated transparency A.
struct RayComposite {
    const ShadingCore& core;
    ShadeContext& ctx;
    ShadeResult& result;
    MediumWalk& walk;
    const MediumEntry& fallback;
    const bool camera;
    WideRGB H = WideRGB::WHITE, A = WideRGB::WHITE;
    // Portal sampling's density for this direction: the sum over the portals the ray crosses.
    float portalSum = 0.0f;
    float d0;

    // The hits entries[0..count), nearest first, after those of earlier calls; each one's media
    // and weight into media and weights. Returns the hits kept: those up to the one that leaves
    // no throughput; the last of them stays in ctx.hit. held: the entry ctx.hit holds already
    // (-1: none).
    NUVELA_FORCEINLINE int cross(const HitRecord* entries, int count, PathRecord* media, WideRGB* weights, int held = -1) {
        for (int i = 0; i < count; ++i) {
            const HitRecord& hit = entries[i];
            const Abstract::Material* m = hit.material;
            if (i != 0 || held != 0) ctx.hit = hit;
            // The media before the hit: the walk keeps the previous record readable.
            const MediumEntry& nearSide = walk.medium();
            walk.pass(m, ctx, fallback, media[i]);

            WideRGB T, emitted;
            crossMedium(nearSide, hit.distance - d0, T, emitted);
            d0 = hit.distance;
            result.direct.diffuse += withAlpha(emitted * H, 0.0f);

            if (core.directLighting && DirectLightingCore::hitEmits(ctx)) {
                const WideRGB e = core.directLighting->hitEmission(ctx);
                result.emission += withAlpha(e * H * T, e.a);
            }
            portalSum += portalCrossingDensity(hit, ctx.rayOrigin, ctx.rayDirection);
            const WideRGB transparency = hit.transmission;
            weights[i] = withAlpha((WideRGB::WHITE - transparency) * A * T, 0.0f);
            A = A * transparency * T;
            if ((m && m->castsShadows) || camera) H = H * transparency * T;
            if (allAtMostZero(H)) return i + 1;
        }
        return count;
    }
    bool stopped() const { return allAtMostZero(H); }

    // The transparency of the result; and, for a ray that left the scene, the last medium over
    // enviroDistance and the environment (ctx.hit then holds no surface).
    NUVELA_FORCEINLINE void finish(bool escaped) {
        result.shadow.a = (A.r + A.g + A.b) / 3.0f;
        if (!escaped || stopped()) return;
        ctx.hit.primitive = nullptr;
        ctx.hit.material = nullptr;
        WideRGB T, emitted;
        crossMedium(walk.medium(), core.enviroDistance, T, emitted);
        result.direct.diffuse += withAlpha(emitted * H, 0.0f);
        if (core.directLighting) {
            const WideRGB e = core.directLighting->escapeEmission(ctx, portalSum);
            result.emission += withAlpha(e * H * T, e.a);
        }
    }
};

// A ray whose surfaces come in more than one piece (its first query's list overflowed), walked
// from start on with the media of walk: each piece is composited, and shaded as it comes when
// every hit is shaded; the context ends as with one piece (the first hit when nothing is shaded,
// else the nearest hit shaded or the drawn one).
void shadePieces(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result, const SurfaceWalk::FirstPiece& first,
                 MediumWalk& walk, const MediumEntry& fallback, float start, HitRecord* entries, PathRecord* media,
                 WideRGB* weights);

} // namespace shading
} // namespace Nuvela
