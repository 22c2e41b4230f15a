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

// Nearest first; insertion keeps equal distances in query order.
void sortNearestFirst(HitRecord* entries, int count) {
    for (int i = 1; i < count; ++i) {
        const HitRecord h = entries[i];
        int j = i - 1;
        while (j >= 0 && entries[j].distance > h.distance) {
            entries[j + 1] = entries[j];
            --j;
        }
        entries[j + 1] = h;
    }
}

} // namespace

SurfaceWalk::SurfaceWalk(const GeometryCore& core, ShadeContext& query)
    : core_(core), query_(query), origin_(query.rayOrigin), direction_(query.rayDirection), end_distance_(query.tmax),
      start_(query.tmin) {}

SurfaceWalk::~SurfaceWalk() = default;

HitList SurfaceWalk::list(HitRecord* entries, std::int32_t capacity, bool stopAtFirst) const {
    HitList hits = HitList::multiHit(entries, capacity, stopAtFirst);
    hits.walked = walked_;
    hits.walkedCount = walkedCount_;
    return hits;
}

int SurfaceWalk::nextPiece(HitRecord* entries, bool stopAtBlocker) {
    while (end_ == End::NOT_YET) {
        const bool stopAtFirst = stopAtBlocker && queries_ == 0;
        const float far = atOnePlace_ ? placeEnd_ : std::min(end_distance_, start_ + window_);
        if (queries_ > 0) {
            query_.setRay(origin_, direction_, start_, far);
            query_.hit.primitive = nullptr;
            query_.hit.material = nullptr;
        }
        HitList hits = list(entries, TRANSMISSION_HITS, stopAtFirst);
        const bool blocked = core_.queryStructure(query_, hits);
        ++queries_;
        int count = 0;
        if (!hits.overflowed) {
            // Every surface up to the query's end, or to its nearest blocking hit.
            if (blocked) {
                end_ = End::BLOCKED;
                return 0;
            }
            if (atOnePlace_) {
                // Past the surfaces at one place: on, passing over them.
                count = take(entries, hits.count, true);
                atOnePlace_ = false;
            } else if (far >= end_distance_ || query_.tmax < far) {
                end_ = End::REACHED;
                count = take(entries, hits.count, false);
            } else {
                // Look as far as about three quarters of a list's worth of surfaces would lie.
                const int listed = hits.count;
                advance(far);
                count = take(entries, listed, true);
                if (listed == 0) window_ = INF;
                else window_ *= listed > 13 ? 26.0f / static_cast<float>(listed) : 2.0f;
            }
        } else if (stopAtFirst) {
            // The query stopped at the hit that found the list full: walk from the start.
            continue;
        } else if (atOnePlace_) {
            // All of them lie at that place: the rest come with the next query.
            count = take(entries, hits.count, true);
        } else {
            // Every surface nearer than the hit that found the list full is listed.
            const float reached = query_.tmax;
            sortNearestFirst(entries, hits.count);
            int nearer = 0;
            while (nearer < hits.count && entries[nearer].distance < reached) ++nearer;
            if (2 * nearer < TRANSMISSION_HITS) {
                // The structures found farther surfaces first (instances side by side): the
                // next queries look half as far as the farthest one listed.
                window_ = std::max(0.5f * (entries[hits.count - 1].distance - start_), start_ - overlapStart(start_));
            }
            advance(reached);
            if (nearer > 0) {
                count = take(entries, nearer, true);
            } else {
                // None listed is that near: the surfaces at its distance, as many as there are.
                atOnePlace_ = true;
                placeEnd_ = std::nextafter(reached, INF);
            }
        }
        if (count > 0 || end_ != End::NOT_YET) return count;
    }
    return 0;
}

bool SurfaceWalk::nextSurface() {
    if (end_ != End::NOT_YET) return false;
    HitList hits = list(nullptr, 0, false);
    if (!stepped_) {
        core_.intersect(query_, hits);
        start_ = query_.tmin;
    } else {
        advance(lastDistance_);
        if (walkedCount_ == walkedCapacity_) grow();
        walked_[walkedCount_++] = last_;
        hits.walked = walked_;
        hits.walkedCount = walkedCount_;
        query_.setRay(origin_, direction_, start_, end_distance_);
        query_.hit.primitive = nullptr;
        if (core_.stats) core_.stats->add(query_.threadIndex, STATS_TOTAL_RAYS);
        core_.queryStructure(query_, hits);
    }
    ++queries_;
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
    stepped_ = true;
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
            if (walkedCount_ == walkedCapacity_) grow();
            walked_[walkedCount_++] = {hit.primitive, hit.instance, distance};
        }
    }
    return count;
}

void SurfaceWalk::advance(float start) {
    start_ = std::max(start_, overlapStart(start));
    // Surfaces nearer than the new start cannot be met again.
    int kept = 0;
    for (int i = 0; i < walkedCount_; ++i)
        if (walked_[i].distance >= start_) walked_[kept++] = walked_[i];
    walkedCount_ = kept;
}

void SurfaceWalk::grow() {
    // Each surface passed over was handed out once: the bound holds them all.
    more_ = std::make_unique<WalkedSurface[]>(MAX_SEGMENT_SURFACES);
    for (int i = 0; i < walkedCount_; ++i) more_[i] = walked_[i];
    walked_ = more_.get();
    walkedCapacity_ = MAX_SEGMENT_SURFACES;
}

void SurfaceWalk::cut() {
    end_ = End::CUT;
    if (core_.stats) core_.stats->add(query_.threadIndex, STATS_SURFACE_BOUND);
}

} // namespace Nuvela
