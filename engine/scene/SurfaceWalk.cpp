#include "scene/SurfaceWalk.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/GeometryCoreQuery.h"
#include "scene/ShadeContext.h"
#include "scene/primitives/Primitive.h"

namespace Nuvela {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

} // namespace

SurfaceWalk::SurfaceWalk(const GeometryCore& core, ShadeContext& query, const FirstPiece& first)
    : core_(core), query_(query), end_distance_(first.far), origin_(query.rayOrigin), direction_(query.rayDirection),
      start_(query.tmin), pending_(true), pendingStopped_(first.stopped), pendingListed_(first.count) {}

SurfaceWalk::SurfaceWalk(const GeometryCore& core, ShadeContext& query, const FirstSurface& first)
    : core_(core), query_(query), end_distance_(first.far), origin_(query.rayOrigin), direction_(query.rayDirection),
      start_(query.tmin), surfaces_(1), last_{query.hit.primitive, query.hit.instance, query.hit.distance},
      lastDistance_(query.hit.distance) {
    if (query.hit.primitive->crossings() == Abstract::Crossings::ONCE_PER_RAY) last_.distance = INF;
}

HitList SurfaceWalk::list(HitRecord* entries, std::int32_t capacity, bool stopAtFirst) const {
    HitList hits = HitList::multiHit(entries, capacity, stopAtFirst);
    hits.walked = walked();
    hits.walkedCount = walkedCount_;
    return hits;
}

int SurfaceWalk::nextPiece(HitRecord* entries) {
    if (pending_) {
        // The first query's list: unless that query stopped at the hit that found it full (then
        // the walk starts again from the ray's start), every surface nearer than that hit.
        pending_ = false;
        if (!pendingStopped_) {
            const int count = overflowedPiece(entries, pendingListed_);
            if (count > 0 || end_ != End::NOT_YET) return count;
        }
    }
    while (end_ == End::NOT_YET) {
        const float far = atOnePlace_ ? placeEnd_ : std::min(end_distance_, start_ + window_);
        query_.setRay(origin_, direction_, start_, far);
        query_.hit.primitive = nullptr;
        query_.hit.material = nullptr;
        HitList hits = list(entries, TRANSMISSION_HITS, false);
        core_.queryStructure(query_, hits);
        int count;
        if (!hits.overflowed) count = completePiece(entries, hits.count, far);
        else if (atOnePlace_) count = take(entries, hits.count, true); // the rest come next
        else count = overflowedPiece(entries, hits.count);
        if (count > 0 || end_ != End::NOT_YET) return count;
    }
    return 0;
}

int SurfaceWalk::completePiece(HitRecord* entries, int listed, float far) {
    // Every surface up to the query's end, or to its nearest blocking hit.
    if (atOnePlace_) {
        // Past the surfaces at one place: on, passing over them. A place where the structures
        // now find nothing (their end tests disagreed with the query that met it) is left behind.
        atOnePlace_ = false;
        if (listed == 0) advance(placeEnd_);
        return take(entries, listed, true);
    }
    if (far >= end_distance_ || query_.tmax < far) {
        end_ = End::REACHED;
        return take(entries, listed, false);
    }
    advance(far);
    const int count = take(entries, listed, true);
    // Look as far as about three quarters of a list's worth of surfaces would lie.
    if (listed == 0) window_ = INF;
    else window_ *= listed > 13 ? 26.0f / static_cast<float>(listed) : 2.0f;
    return count;
}

int SurfaceWalk::overflowedPiece(HitRecord* entries, int listed) {
    // Every surface nearer than the hit that found the list full is listed.
    const float reached = query_.tmax;
    sortNearestFirst(entries, listed);
    int nearer = 0;
    while (nearer < listed && entries[nearer].distance < reached) ++nearer;
    if (2 * nearer < TRANSMISSION_HITS) {
        // The structures found farther surfaces first (instances side by side): the next
        // queries look half as far as the farthest one listed.
        window_ = std::max(0.5f * (entries[listed - 1].distance - start_), start_ - overlapStart(start_));
    }
    advance(reached);
    if (nearer > 0) return take(entries, nearer, true);
    // None listed is that near: the surfaces at its distance, as many as there are.
    atOnePlace_ = true;
    placeEnd_ = reached + 4.0f * (reached - overlapStart(reached));
    return 0;
}

bool SurfaceWalk::nextSurface() {
    if (end_ != End::NOT_YET) return false;
    advance(lastDistance_);
    remember(last_);
    HitList hits = list(nullptr, 0, false);
    query_.setRay(origin_, direction_, start_, end_distance_);
    query_.hit.primitive = nullptr;
    if (core_.stats) core_.stats->add(query_.threadIndex, STATS_TOTAL_RAYS);
    core_.queryStructure(query_, hits);
    const HitRecord& hit = query_.hit;
    if (!hit.primitive) {
        end_ = End::REACHED;
        return false;
    }
    if (surfaces_ == MAX_SEGMENT_SURFACES) {
        cut();
        query_.hit.primitive = nullptr;
        return false;
    }
    ++surfaces_;
    last_ = {hit.primitive, hit.instance, hit.distance};
    lastDistance_ = hit.distance;
    if (hit.primitive->crossings() == Abstract::Crossings::ONCE_PER_RAY) last_.distance = INF;
    return true;
}

int SurfaceWalk::take(HitRecord* entries, int count, bool more) {
    count = core_.resolveRecordedHits(query_, entries, count, query_.rayType);
    if (surfaces_ + count > MAX_SEGMENT_SURFACES) {
        count = MAX_SEGMENT_SURFACES - surfaces_;
        cut();
    }
    surfaces_ += count;
    if (more && end_ == End::NOT_YET) {
        // What the next query would meet again: the surfaces taken from its start on, and a
        // primitive met once per ray wherever it was.
        for (int i = 0; i < count; ++i) {
            const HitRecord& hit = entries[i];
            float distance = hit.distance;
            if (hit.primitive->crossings() == Abstract::Crossings::ONCE_PER_RAY) distance = INF;
            else if (!(distance >= start_)) continue;
            remember({hit.primitive, hit.instance, distance});
        }
    }
    return count;
}

void SurfaceWalk::advance(float start) {
    start_ = std::max(start_, overlapStart(start));
    // Surfaces nearer than the new start cannot be met again.
    WalkedSurface* const w = walked();
    int kept = 0;
    for (int i = 0; i < walkedCount_; ++i)
        if (w[i].distance >= start_) w[kept++] = w[i];
    walkedCount_ = kept;
}

void SurfaceWalk::grow() {
    std::unique_ptr<WalkedSurface[]> more(new WalkedSurface[MAX_SEGMENT_SURFACES]);
    for (int i = 0; i < walkedCount_; ++i) more[i] = inline_[i];
    more_ = std::move(more);
}

void SurfaceWalk::cut() {
    end_ = End::CUT;
    if (core_.stats) core_.stats->add(query_.threadIndex, STATS_SURFACE_BOUND);
}

} // namespace Nuvela
