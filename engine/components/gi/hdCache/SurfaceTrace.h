#pragma once
// The ray cast of the cache precomputations: the nearest surface that stops the ray, passing
// through (mostly) transparent surfaces by chance.
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/GeometryCore.h"
#include "scene/MediumWalk.h"
#include "scene/ShadeContext.h"
#include "scene/accel/AccStructure.h"

namespace Nuvela {

// Traces the context's ray and completes its hit. A surface of mean transparency t is passed
// always when t >= 0.9999, never below 1e-5, otherwise when a number of dimension 45 is at most
// t. Prepares the BSDF of the accepted hit; its medium record follows from the parent's (the
// default medium without a parent hit) across every surface passed, so that the BSDF and the
// shadow segments from the hit see the media it lies between; a context without a parent starts
// with root when given. False when the ray leaves the scene.
inline bool traceSurfaceHit(ShadeContext& ctx, const GeometryCore& geometry, const PathRecord* root = nullptr) {
    const float farEnd = ctx.tmax;
    const MediumEntry outermost = geometry.defaultMedium();
    MediumWalk walk(ctx, root, outermost);
    // Bounded: a stack of more transparent layers than a ray composites counts as a miss.
    for (int layer = 0; layer < 64; ++layer) {
        HitList hits = HitList::closestHit();
        geometry.intersect(ctx, hits);
        if (!ctx.hit.primitive) return false;
        HitRecord found = ctx.hit;
        geometry.completeRecordedHit(ctx, found, ctx.rayType);
        walk.pass(ctx.hit.material, ctx, outermost);
        const WideRGB& t = ctx.hit.transmission;
        const float mean = (t.r + t.g + t.b) * (1.0f / 3.0f);
        bool pass = false;
        if (mean >= 0.9999f) pass = true;
        else if (mean >= 1e-5f) {
            float u = 1.0f;
            if (ctx.sampler) ctx.sampler->get1D(DIM_RANDOM, 1, &u);
            pass = u <= mean;
        }
        if (!pass) {
            ctx.pathRecord = walk.running;
            ctx.prepareBsdf();
            return true;
        }
        // Past the surface: the closest-hit query shortened the ray to it.
        ctx.tmin = ctx.hit.distance;
        ctx.tmax = farEnd;
        ctx.hit.primitive = nullptr;
        ctx.hit.material = nullptr;
    }
    ctx.hit.primitive = nullptr;
    return false;
}

} // namespace Nuvela
