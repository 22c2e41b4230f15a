#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "scene/GeometryCore.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/accel/AccStructure.h"

namespace Nuvela {

// The surfaces along one ray, nearest first, each once: every ray kind walks its surfaces
// through this (shadow segments, the shading integrator's rays, the particle paths).
//
// The structures answer a multi-hit query with at most TRANSMISSION_HITS hits. A list that a
// hit did not find full holds every surface up to the ray's end or its nearest blocking hit,
// and is one piece. A list that overflowed holds at least every surface nearer than the hit
// that found it full (the query's tmax afterwards): those are a piece, and the walk queries
// again from there. When none of the listed ones is that near, the surfaces at that distance
// are walked as they come, however many lie at one place. A query passes over the surfaces
// of the walk's earlier pieces (at most as far as the walk took them), so that the overlap
// between pieces, coincident surfaces and a primitive met once per ray each count once.
//
// After MAX_SEGMENT_SURFACES surfaces the walk is cut: counted in STATS_SURFACE_BOUND, and
// nothing beyond is walked.
class SurfaceWalk : public Noncopyable {
public:
    // How the ray ended once the walk is over.
    enum class End : std::uint8_t { NOT_YET, REACHED, BLOCKED, CUT };

    // A walk in pieces starts with one query, which holds the whole ray unless its list
    // overflowed: only then does a SurfaceWalk go on from it. The piece is in entries
    // (TRANSMISSION_HITS of them): nearest first, the hits behind a trailing run of opaque ones
    // dropped, every hit completed.
    struct FirstPiece {
        int count;
        // NOT_YET: the list overflowed; REACHED; BLOCKED (a segment that passes no light).
        End end;
        // The query stopped at the hit that found the list full.
        bool stopped;
        // The ray's end before the query.
        float far;
        // The entry the query's hit record holds (it completed that one last); -1 for none.
        int held;
    };
    // The first piece of query's ray, its surfaces seen as query's ray kind (the query runs on
    // query: its hit record and tmax are its scratch). stopAtBlocker: a transmission segment,
    // whose query ends at the first blocking hit.
    static NUVELA_FORCEINLINE FirstPiece firstPiece(const GeometryCore& core, ShadeContext& query, HitRecord* entries,
                                                    bool stopAtBlocker = false) {
        FirstPiece first{0, End::NOT_YET, false, query.tmax, -1};
        HitList hits = HitList::multiHit(entries, TRANSMISSION_HITS, stopAtBlocker);
        const bool blocked = core.queryStructure(query, hits);
        if (hits.overflowed) {
            first.count = hits.count;
            first.stopped = stopAtBlocker;
        } else if (blocked) {
            first.end = End::BLOCKED;
        } else {
            first.end = End::REACHED;
            if (hits.count != 0)
                first.count = core.resolveRecordedHits(query, entries, hits.count, query.rayType, &first.held);
        }
        return first;
    }
    // The walk on from a first piece that overflowed (its list still in entries); query's ray
    // as that query left it.
    SurfaceWalk(const GeometryCore& core, ShadeContext& query, const FirstPiece& first);
    // The next piece into entries, in the same form; 0 once the walk is over. The queries run
    // on query, whose ray is set again before each.
    int nextPiece(HitRecord* entries);

    // A walk one surface at a time (closest-hit queries) starts with the nearest surface: its
    // hit in query.hit, not completed; the query raises the ray's start by the ray-query
    // convention and counts a ray. far: the ray's end before it.
    struct FirstSurface {
        bool hit;
        float far;
    };
    static NUVELA_FORCEINLINE FirstSurface firstSurface(const GeometryCore& core, ShadeContext& query) {
        const FirstSurface first{false, query.tmax};
        HitList hits = HitList::closestHit();
        query.hit.primitive = nullptr;
        core.intersect(query, hits);
        return {query.hit.primitive != nullptr, first.far};
    }
    // The walk on past that surface (its primitive, instance and distance still in query.hit).
    SurfaceWalk(const GeometryCore& core, ShadeContext& query, const FirstSurface& first);
    // The nearest surface beyond the last one, in the same form; each query counts a ray. False
    // once the walk is over.
    bool nextSurface();

    End end() const { return end_; }
    bool over() const { return end_ != End::NOT_YET; }
    // Surfaces handed out so far.
    int surfaces() const { return surfaces_; }

private:
    // The piece of a later query (up to far) whose list held every surface, or overflowed.
    int completePiece(HitRecord* entries, int listed, float far);
    int overflowedPiece(HitRecord* entries, int listed);
    // Completes and bounds a piece; more: further queries follow, which pass over its surfaces.
    int take(HitRecord* entries, int count, bool more);
    // The next query starts a little below start (never below the last start).
    void advance(float start);
    void grow();
    void cut();
    HitList list(HitRecord* entries, std::int32_t capacity, bool stopAtFirst) const;

    const GeometryCore& core_;
    ShadeContext& query_;
    const float end_distance_;
    const Pos origin_;
    const Dir direction_;
    // Start of the next query, and the end of the one running at the surfaces at one place.
    float start_;
    float placeEnd_ = 0.0f;
    // How far beyond its start a query looks: the ray's end until the structures deliver
    // surfaces far out of order.
    float window_ = std::numeric_limits<float>::infinity();
    int surfaces_ = 0;
    End end_ = End::NOT_YET;
    bool atOnePlace_ = false;
    // The first query's overflowed list, still to be taken.
    bool pending_ = false;
    bool pendingStopped_ = false;
    int pendingListed_ = 0;
    // The surface nextSurface handed out last and its distance.
    WalkedSurface last_{};
    float lastDistance_ = 0.0f;

    // The surfaces later queries pass over: inline (a list of them at one place), in a larger
    // block past that.
    static constexpr int INLINE_WALKED = TRANSMISSION_HITS + 5;
    WalkedSurface* walked() { return more_ ? more_.get() : inline_; }
    const WalkedSurface* walked() const { return more_ ? more_.get() : inline_; }
    // Each surface passed over was handed out once: the bound holds them all.
    void remember(const WalkedSurface& surface) {
        if (!more_ && walkedCount_ == INLINE_WALKED) grow();
        if (walkedCount_ < MAX_SEGMENT_SURFACES) walked()[walkedCount_++] = surface;
    }
    WalkedSurface inline_[INLINE_WALKED];
    std::unique_ptr<WalkedSurface[]> more_;
    int walkedCount_ = 0;
};

// A little below d: where the query after one that ended at d starts, so that a surface at d
// is seen by one of the two whatever the structures' end tests.
inline float overlapStart(float d) { return d - (std::fabs(d) * 4.0e-7f + 1.0e-30f); }

} // namespace Nuvela
