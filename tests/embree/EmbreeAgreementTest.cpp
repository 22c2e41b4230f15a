// The Embree path against the own structures on randomised scenes: closest hits, occlusion,
// multi-hit lists and the transmission query agree for every structure and triangle layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

#include "EmbreeFixtures.h"
#include "scene/primitives/Triangle.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Room for the multi-hit list of kind 2. Kind 3 uses the first TRANSMISSION_HITS entries of the
// same array, so this must not be smaller than that.
constexpr int LIST_CAPACITY = 512;

// Relative above a distance of 1 and absolute below it: 50 allows 0.01, while 0.3 still allows
// 2e-4.
float tolerance(float d) { return 2e-4f * std::max(1.0f, std::fabs(d)); }

struct Listed {
    const SceneInstance* instance;
    const Abstract::Primitive* primitive;
    float distance;
};

// What one query left in its context and list, copied out so that it outlives the next run, which
// reuses the same entry buffer.
struct Outcome {
    bool stopped = false;
    float tmax = 0.0f;
    const Abstract::Primitive* primitive = nullptr;
    const SceneInstance* instance = nullptr;
    float distance = 0.0f;
    std::vector<Listed> listed;
};

// kind 0 closest hit, 1 occlusion, 2 multi-hit, 3 the transmission query (35 entries, stop).
template <class Query>
Outcome run(const ShadeContext& ray, int kind, Query&& query) {
    // One buffer per thread, so the threads of ConcurrentQueries do not write into each other's
    // lists.
    static thread_local HitRecord entries[LIST_CAPACITY];
    // The query works on a copy because the caller passes the same ray again for the other kinds
    // and structures, and each must start from the original interval.
    ShadeContext ctx = ray;
    HitList hits = kind == 0   ? HitList::closestHit()
                   : kind == 1 ? HitList::occlusion()
                   : kind == 2 ? HitList::multiHit(entries, LIST_CAPACITY, false)
                               : HitList::multiHit(entries, TRANSMISSION_HITS, true);
    Outcome o;
    o.stopped = query(ctx, hits);
    o.tmax = ctx.tmax;
    o.primitive = ctx.hit.primitive;
    o.instance = ctx.hit.instance;
    o.distance = ctx.hit.distance;
    for (int i = 0; i < hits.count; ++i) o.listed.push_back({entries[i].instance, entries[i].primitive, entries[i].distance});
    return o;
}

// Whether the ray passes within a small margin of a triangle edge or meets a surface at the
// ends of its interval, where float noise may decide either way.
bool nearEdge(const Scene& scene, const ShadeContext& ray) {
    // Brute force over every instance and primitive, so the verdict depends on neither of the
    // structures being compared.
    for (const GeometryGroup* g : scene.groupList()) {
        for (const SceneInstance* inst : g->instances) {
            AffineTm toObject = inst->inverseKeys.evaluate(ray.time);
            Pos o = toObject.transformPoint(ray.rayOrigin);
            // The direction is not normalised here, so dist below stays in the units of the world
            // ray and can be compared with tmin and tmax directly.
            Dir d = toObject.transformVector(ray.rayDirection);
            for (const Abstract::Primitive* p : g->primitives) {
                Pos c[3];
                // Moving triangles are tested at the ray's own time. Other primitives, such as
                // spheres, are skipped and never make a ray ambiguous.
                if (auto* t = dynamic_cast<const Triangle*>(p)) t->getCorners(*g, c);
                else if (auto* a = dynamic_cast<const AnimatedTriangle*>(p)) a->getCorners(*g, ray.time, c);
                else continue;
                Dir e1 = c[1] - c[0], e2 = c[2] - c[0];
                Dir pv = cross(d, e2);
                float det = dot(e1, pv);
                // The ray is parallel to the plane or the triangle is degenerate, and the
                // divisions by det would be meaningless.
                if (std::fabs(det) < 1e-12f) continue;
                Dir tv = o - c[0];
                float u = dot(tv, pv) / det;
                Dir qv = cross(tv, e1);
                float v = dot(d, qv) / det;
                float dist = dot(e2, qv) / det;
                float w = 1.0f - u - v;
                // The smallest barycentric weight tells how far inside the hit lies. With u = 0.5
                // and v = 0.4995, w is 0.0005 and the ray counts as near an edge; at -0.002 it is
                // a clear miss, and at 0.2 only the ends of the interval can still make it
                // ambiguous.
                float m = std::min({u, v, w});
                if (m < -1e-3f) continue;
                // The interval is widened by the tolerance so that surfaces just outside either
                // end still reach the check for its ends below.
                bool inRange = dist > ray.tmin - tolerance(dist) && dist < ray.tmax + tolerance(dist);
                if (!inRange) continue;
                if (m < 1e-3f) return true;
                if (std::fabs(dist - ray.tmin) < tolerance(dist) || std::fabs(dist - ray.tmax) < tolerance(dist)) return true;
            }
        }
    }
    return false;
}

// Traversal order differs between structures, so the lists are sorted by identity before they are
// compared entry by entry. Distance comes last and pairs up several hits on one primitive, near to
// far.
std::vector<Listed> before(const Outcome& o, float cut) {
    std::vector<Listed> kept;
    for (const Listed& l : o.listed)
        if (l.distance < cut) kept.push_back(l);
    std::sort(kept.begin(), kept.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.instance, a.primitive, a.distance) < std::tie(b.instance, b.primitive, b.distance);
    });
    return kept;
}

// Differences beyond float noise; empty when the outcomes agree.
std::string compare(const Outcome& own, const Outcome& em, int kind) {
    if (own.stopped != em.stopped) return "stopped differs";
    // Occlusion only answers yes or no, and a stopped transmission query may have met its blocker
    // at any point of its traversal, so what it listed before that is not comparable.
    if (kind == 1 || (kind == 3 && own.stopped)) return "";
    if (std::fabs(own.tmax - em.tmax) > tolerance(own.tmax) && !(std::isinf(own.tmax) && std::isinf(em.tmax)))
        return "tmax " + std::to_string(own.tmax) + " vs " + std::to_string(em.tmax);
    if (kind == 0) {
        if ((own.primitive == nullptr) != (em.primitive == nullptr)) return "hit versus miss";
        if (!own.primitive) return "";
        if (std::fabs(own.distance - em.distance) > tolerance(own.distance)) return "distance";
        if (own.primitive != em.primitive || own.instance != em.instance) {
            // Two surfaces at the same distance (coincident spheres): either may win.
            return std::fabs(own.distance - em.distance) <= tolerance(own.distance) ? "" : "primitive";
        }
        return "";
    }
    // Entries beyond the nearer tmax are left out on both sides. The added tolerance keeps a hit
    // lying at tmax itself: 10 and 10.001 give a cut of 10.002.
    float cut = std::min(own.tmax, em.tmax) + tolerance(std::min(own.tmax, em.tmax));
    std::vector<Listed> a = before(own, cut), b = before(em, cut);
    if (a.size() != b.size()) return "list size " + std::to_string(a.size()) + " vs " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].instance != b[i].instance || a[i].primitive != b[i].primitive) return "list entry";
        if (std::fabs(a[i].distance - b[i].distance) > tolerance(a[i].distance)) return "list distance";
    }
    return "";
}

} // namespace

// Every Embree structure and triangle layout against the instance hierarchy over SAH
// hierarchies, with groups both flattened and shared (two instance.minSize values).
TEST(EmbreeAgreement, RandomScenesEveryStructureAndLayout) {
    RandomScene rs(20240611u, 30, 10);
    GeometryHarness own(rs.scene, 1);
    own.build();
    std::vector<ShadeContext> rays;
    std::vector<bool> ambiguous;
    for (int r = 0; r < 300; ++r) {
        rays.push_back(rs.randomRay());
        // Judged once per ray, since it depends on the scene and the ray but not on the structure.
        ambiguous.push_back(nearEdge(rs.scene, rays.back()));
    }
    // One list per kind, filled in ray order, so reference[kind][r] belongs to rays[r].
    std::vector<Outcome> reference[4];
    int hits = 0, listed = 0;
    for (const ShadeContext& ray : rays) {
        for (int kind = 0; kind < 4; ++kind) {
            reference[kind].push_back(run(ray, kind, [&](ShadeContext& c, HitList& h) { return own.core.instanceBvh.intersect(c, h); }));
        }
        hits += reference[0].back().primitive != nullptr;
        listed += static_cast<int>(reference[2].back().listed.size());
    }
    // Structures that both miss everything would agree too, so the scene must yield enough hits
    // for the comparison to mean something.
    EXPECT_GT(hits, 100);
    EXPECT_GT(listed, 150);

    for (int structure = 2; structure <= 5; ++structure) {
        for (int triangles = 0; triangles <= 2; ++triangles) {
            // The parity gives every structure and every layout both values. With 10 static
            // instances, 300 shares a group from 34 primitives on, as (10 - 1) x 34 = 306, while
            // 50000 needs 5556.
            int minSize = (structure + triangles) % 2 ? 50000 : 300;
            EmbreeHarness em(rs.scene, structure, triangles, minSize);
            em.build();
            ASSERT_TRUE(em.core.useEmbree);
            int skipped = 0;
            for (std::size_t r = 0; r < rays.size(); ++r) {
                for (int kind = 0; kind < 4; ++kind) {
                    Outcome got = run(rays[r], kind, [&](ShadeContext& c, HitList& h) { return em.core.embreeScene.intersect(c, h); });
                    std::string diff = compare(reference[kind][r], got, kind);
                    if (diff.empty()) continue;
                    if (ambiguous[r]) {
                        ++skipped;
                        continue;
                    }
                    ADD_FAILURE() << "structure " << structure << " triangles " << triangles << " ray " << r << " kind " << kind
                                  << ": " << diff;
                }
                // Checked after all four kinds of a ray, so a failure shows each kind that differs
                // without flooding the log with the remaining rays.
                if (HasFailure()) return;
            }
            // Counts pairs of ray and kind, so one ambiguous ray can add up to four of the 1200
            // comparisons. The bound keeps the excuse from hiding a real disagreement.
            EXPECT_LT(skipped, 12) << structure << " " << triangles;
        }
    }
}

// Queries from several threads at once (the element callbacks call Embree again from inside
// the top-level traversal) give the answers of a single thread.
TEST(EmbreeAgreement, ConcurrentQueries) {
    RandomScene rs(99u, 20, 6);
    EmbreeHarness em(rs.scene, 5, 0, 300);
    em.build();
    std::vector<ShadeContext> rays;
    for (int r = 0; r < 400; ++r) rays.push_back(rs.randomRay());
    auto answer = [&](const ShadeContext& ray, int kind) {
        return run(ray, kind, [&](ShadeContext& c, HitList& h) { return em.core.embreeScene.intersect(c, h); });
    };
    std::vector<Outcome> single[4];
    // The same structure answers both times, so rays near an edge get no exemption here.
    for (const ShadeContext& ray : rays)
        for (int kind = 0; kind < 4; ++kind) single[kind].push_back(answer(ray, kind));
    // Each thread writes only its own element, so no lock is needed; the counts are read after the
    // joins.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass)
                for (std::size_t r = 0; r < rays.size(); ++r)
                    for (int kind = 0; kind < 4; ++kind)
                        if (!compare(single[kind][r], answer(rays[r], kind), kind).empty()) ++mismatches[static_cast<std::size_t>(t)];
        });
    }
    for (auto& th : threads) th.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);
}
