/*
 * Handles long rays by reusing the caller's arrays for each piece, so whatever must outlive a
 * piece is copied out first. A single RayComposite carries throughput, transparency and depth from
 * piece to piece, and the loop ends when light is used up or the surfaces are. Hits are then
 * either shaded piece by piece or offered to a running draw that shades one after the loop.
 */
#include "components/ShadingCoreHits.h"

#include "scene/SurfaceWalk.h"

namespace Nuvela::shading {

namespace {

// One hit drawn among the pieces of a long ray as they come: each piece's own draw replaces the
// one kept with the probability of the piece's share of the weights seen so far.
struct DrawnAmongPieces {
    HitRecord hit;
    PathRecord media;
    WideRGB weight;
    float total = 0.0f;

    void offer(ShadeContext& ctx, const HitRecord* entries, const PathRecord* mediaOf, const WideRGB* weights, int count) {
        float piece = 0.0f;
        for (int j = 0; j < count; ++j) piece += weights[j].average();
        // Leaves total unchanged, so a hit is stored before total can pass the test in shade.
        if (!(piece > 0.0f)) return;
        const int chosen = drawByWeight(ctx, weights, count, piece);
        const float before = total;
        total += piece;
        if (before > 0.0f) {
            float v = 0.5f;
            if (ctx.sampler) ctx.sampler->get1D(DIM_RANDOM, 1, &v);
            // With earlier weights of 0.6 and a piece of 0.2, total is 0.8 and the new hit wins
            // when v < 0.25.
            if (!(v * total < piece)) return;
        }
        hit = entries[chosen];
        media = mediaOf[chosen];
        weight = weights[chosen];
    }

    void shade(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result) const {
        if (!(total >= 1e-6f)) return;
        // The draw within the piece times the survival among pieces reduces to weight over total:
        // 0.3 in a piece of 0.6, then 0.2 more, gives 0.5 x 0.75 = 0.375 = 0.3 / 0.8.
        const float p = weight.average() / total;
        if (!(p > 0.0f)) return;
        loadHit(ctx, hit, media);
        ShadeResult part;
        part.clear();
        core.shade(ctx, part);
        addWeighted(result, part, weight * (1.0f / p));
    }
};

} // namespace

void shadePieces(const ShadingCore& core, ShadeContext& ctx, ShadeResult& result, const SurfaceWalk::FirstPiece& firstPiece,
                 MediumWalk& walk, const MediumEntry& fallback, float start, HitRecord* entries, PathRecord* media,
                 WideRGB* weights) {
    RayComposite composite{core, ctx, result, walk, fallback, ctx.rayType == RAY_DIRECT, WideRGB::WHITE, WideRGB::WHITE, 0.0f, start};
    SurfaceWalk surfaces(*core.geometry, ctx, firstPiece);
    int count = composite.cross(entries, surfaces.nextPiece(entries), media, weights);
    const bool shading = !(ctx.pathFlags & (1 << ShadingCore::NO_SHADING_BIT));
    const bool drawn = core.secondaryThreshold >= ctx.sampleMultiplier;
    const bool anyHit = count > 0;
    HitRecord first;
    PathRecord firstMedia;
    if (anyHit) {
        first = entries[0];
        firstMedia = media[0];
    }
    DrawnAmongPieces draw;
    bool shadedAny = false;
    HitRecord nearest;
    PathRecord nearestMedia;
    PathRecord carried;
    for (;;) {
        const bool last = composite.stopped() || surfaces.over();
        // Comes before shading because it clears the surface in ctx.hit, which loadHit then fills
        // again.
        if (last) composite.finish(surfaces.end() == SurfaceWalk::End::REACHED);
        if (shading && count > 0) {
            if (drawn) {
                draw.offer(ctx, entries, media, weights, count);
            } else {
                // Pieces come nearest first, so the first match stands for the whole ray; the
                // threshold is the one shadeEveryHit skips by.
                for (int j = 0; j < count && !shadedAny; ++j) {
                    if (!(weights[j].average() > 1e-6f)) continue;
                    nearest = entries[j];
                    nearestMedia = media[j];
                    shadedAny = true;
                }
                shadeEveryHit(core, ctx, result, entries, media, weights, count, -1);
            }
        }
        if (last) break;
        // The next piece reuses the storage of this one's media.
        composite.walk.keepIn(carried);
        // Shading may have left these prepared for a hit of this piece, while cross puts other
        // surfaces into ctx.hit.
        ctx.bsdfHit.bsdfReady = false;
        ctx.lightEstimates.count = 0;
        count = composite.cross(entries, surfaces.nextPiece(entries), media, weights);
    }
    if (!shading) {
        if (anyHit) {
            ctx.hit = first;
            ctx.pathRecord = firstMedia;
        }
    } else if (drawn) {
        draw.shade(core, ctx, result);
    } else if (shadedAny) {
        // What the render passes read: the nearest hit shaded, as after one piece.
        loadHit(ctx, nearest, nearestMedia);
        // loadHit has just marked the BSDF as not ready.
        ctx.prepareBsdf();
    }
}

} // namespace Nuvela::shading
