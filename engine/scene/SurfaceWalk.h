#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "scene/GeometryCore.h"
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

    // The walk of query's ray from its tmin to its tmax, its surfaces seen as query's ray kind.
    // The queries run on query (its hit record and tmax are their scratch; its ray is set again
    // before each query).
    SurfaceWalk(const GeometryCore& core, ShadeContext& query);
    ~SurfaceWalk();

    // The next piece into entries (TRANSMISSION_HITS of them): nearest first, the hits behind a
    // trailing run of opaque ones dropped, every hit completed. 0 once the walk is over.
    // stopAtBlocker: a transmission segment, whose first query ends at the first blocking hit
    // (end() BLOCKED: it passes no light).
    int nextPiece(HitRecord* entries, bool stopAtBlocker = false);
    // The nearest surface beyond the last one (closest-hit queries, one surface at a time): its
    // hit in query.hit, not completed. Each query counts a ray; the first one also raises the
    // ray's start by the ray-query convention. False once the walk is over.
    bool nextSurface();

    End end() const { return end_; }
    bool over() const { return end_ != End::NOT_YET; }
    // Surfaces handed out so far.
    int surfaces() const { return surfaces_; }

private:
    // Completes and bounds a piece; more: further queries follow, which pass over its surfaces.
    int take(HitRecord* entries, int count, bool more);
    // The next query starts a little below start (never below the last start).
    void advance(float start);
    void grow();
    void cut();
    HitList list(HitRecord* entries, std::int32_t capacity, bool stopAtFirst) const;

    const GeometryCore& core_;
    ShadeContext& query_;
    const Pos origin_;
    const Dir direction_;
    const float end_distance_;
    // Start of the next query, and the end of the one running at the surfaces at one place.
    float start_;
    float placeEnd_ = -1.0f;
    // How far beyond its start a query looks: the ray's end until the structures deliver
    // surfaces far out of order.
    float window_ = std::numeric_limits<float>::infinity();
    int surfaces_ = 0;
    int queries_ = 0;
    End end_ = End::NOT_YET;
    bool atOnePlace_ = false;
    // The surface nextSurface handed out last and its distance.
    bool stepped_ = false;
    WalkedSurface last_{};
    float lastDistance_ = 0.0f;

    // The surfaces later queries pass over: inline, in a larger block past that.
    static constexpr int INLINE_WALKED = 16;
    WalkedSurface inline_[INLINE_WALKED];
    std::unique_ptr<WalkedSurface[]> more_;
    WalkedSurface* walked_ = inline_;
    int walkedCount_ = 0;
    int walkedCapacity_ = INLINE_WALKED;
};

// A little below d: where the query after one that ended at d starts, so that a surface at d
// is seen by one of the two whatever the structures' end tests.
inline float overlapStart(float d) { return d - (std::fabs(d) * 4.0e-7f + 1.0e-30f); }

} // namespace Nuvela
