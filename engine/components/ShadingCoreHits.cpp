#include "components/ShadingCoreHits.h"

#include <algorithm>
#include <limits>

#include "base/BatchArray.h"

namespace Nuvela {

using namespace shading;

namespace {

// The distance of the nearest of a query's hits (infinity for none): the first of a complete
// piece, the least of an overflowed list, which holds every surface before its last.
float nearestOf(const HitRecord* entries, int count) {
    float nearest = std::numeric_limits<float>::infinity();
    for (int i = 0; i < count; ++i) nearest = std::min(nearest, entries[i].distance);
    return nearest;
}

} // namespace

void ShadingCore::shadeHits(ShadeContext& ctx, ShadeResult& result, float* nearestHit) const {
    if (nearestHit) *nearestHit = std::numeric_limits<float>::infinity();
    if (ctx.depth > maxDepth) {
        result.clear();
        result.emission = withAlpha(exitColor, 1.0f);
        return;
    }
    if (stats_) stats_->add(ctx.threadIndex, STATS_TOTAL_RAYS);

    const float savedMin = ctx.tmin, savedMax = ctx.tmax;
    if (geometry) ctx.tmin = geometry->raiseMinDistance(ctx.tmin);

    // Media: start from the parent's surface, entering its medium when the ray goes inside; a
    // camera root starts in the media around the camera.
    const MediumEntry& fallback = geometry ? geometry->defaultMedium() : VACUUM_MEDIUM;
    const bool camera = ctx.rayType == RAY_DIRECT;
    const PathRecord* cameraMedia = !ctx.parent && camera && geometry ? geometry->rootMedia.forCamera() : nullptr;
    MediumWalk walk = MediumWalk::fromParent(ctx, cameraMedia, fallback);
    RayComposite composite{*this, ctx, result, walk, fallback, camera, WideRGB::WHITE, WideRGB::WHITE, 0.0f, savedMin};

    // Filled for every hit kept (index < count) before it is read.
    HitRecord entries[MAX_HITS];
    BatchArray<PathRecord, MAX_HITS> mediaStore;
    BatchArray<WideRGB, MAX_HITS> weightStore;
    PathRecord* const media = mediaStore.data();
    WideRGB* const weights = weightStore.data();
    int count = 0;
    if (geometry) {
        const SurfaceWalk::FirstPiece first = SurfaceWalk::firstPiece(*geometry, ctx, entries);
        if (nearestHit) *nearestHit = nearestOf(entries, first.count);
        if (first.end == SurfaceWalk::End::NOT_YET) {
            shadePieces(*this, ctx, result, first, walk, fallback, savedMin, entries, media, weights);
            ctx.tmin = savedMin;
            ctx.tmax = savedMax;
            return;
        }
        count = composite.cross(entries, first.count, media, weights, first.held);
    }
    composite.finish(true);
    // The last hit kept is still in ctx.hit unless the ray went on past it.
    const int held = composite.stopped() ? count - 1 : -1;

    if (count == 0 || (ctx.pathFlags & (1 << NO_SHADING_BIT))) {
        if (count > 0) {
            if (held != 0) ctx.hit = entries[0];
            ctx.pathRecord = media[0];
        }
        ctx.tmin = savedMin;
        ctx.tmax = savedMax;
        return;
    }

    if (secondaryThreshold >= ctx.sampleMultiplier) shadeDrawnHit(*this, ctx, result, entries, media, weights, count, held);
    else shadeEveryHit(*this, ctx, result, entries, media, weights, count, held);
    ctx.tmin = savedMin;
    ctx.tmax = savedMax;
}

} // namespace Nuvela
