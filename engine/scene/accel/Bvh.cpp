/*
 * Builds a bounding-volume tree over one group's primitives by a surface-area-cost sweep, and
 * answers ray queries against it. The builder collects primitive boxes, lets the sweep form nodes
 * over sorted index lists, rewrites the group's primitive order to match the leaves, then has the
 * tree pack its triangles into records. Leaf ranges, the primitive array and the records share one
 * index, so that order of steps matters. A query walks the nodes and tests a leaf four triangles
 * at a time where records exist, otherwise primitive by primitive.
 */
#include "scene/accel/Bvh.h"

#include <bit>
#include <memory>

#include "api/Logger.h"
#include "api/Settings.h"
#include "base/Exception.h"
#include "scene/accel/BvhTraversal.h"
#include "scene/accel/GroupQuery.h"
#include "scene/primitives/Triangle.h"
#include "win/Clock.h"
#include "settings/SettingIds.h"

namespace Nuvela {

namespace {

std::int32_t clockNow() { return static_cast<std::int32_t>(Win::clockMs()); }

// A leaf costs its primitive count; an inner node costs 1 plus each child's cost weighted by the
// child's share of the parent's area. Two leaves of 4 primitives, each with half the parent's
// area, give 1 + 0.5 * 4 + 0.5 * 4 = 5.
float subtreeCost(const Stack<BvhNode>& nodes, int index) {
    const BvhNode& node = nodes[index];
    if (node.isLeaf()) return static_cast<float>(node.leafEnd() - node.leafFirst());
    const BvhNode& left = nodes[node.wordA];
    const BvhNode& right = nodes[node.wordB];
    float area = node.box().area();
    return 1.0f + left.box().area() / area * subtreeCost(nodes, node.wordA) +
           right.box().area() / area * subtreeCost(nodes, node.wordB);
}

} // namespace

// Keeps a pointer to the group, which must outlive the tree. The nodes are filled afterwards by
// the builder.
Bvh::Bvh(RenderSession* session_, GeometryGroup& group_, const Box& bounds)
    : session(session_), group(&group_), boundsMin(bounds.min), boundsMax(bounds.max) {}

float Bvh::getIntersectionCost() const { return nodes.empty() ? 0.0f : subtreeCost(nodes, 0); }

namespace {

// The triangle test of intersectTriangle on the four triangles of the records r[0..3], with
// the same operations in the same order per lane (so the same answers). Bit j of the result:
// lane j is hit inside (minDistance, maxDistance); d, u, v receive distance, baryU and baryV of
// every lane, slots the material slots and owners the lanes' primitives.
NUVELA_FORCEINLINE int testRecords(const BvhTriangleRecord* r, const RaySpan& ray, __m128& d, __m128& u, __m128& v,
                                   __m128& slots, __m128i (&owners)[2]) {
    // Aligned loads, so the records must lie on 16-byte boundaries. All four records are read
    // however many the leaf has left.
    __m128 p0x = _mm_load_ps(r[0].p0), p0y = _mm_load_ps(r[1].p0), p0z = _mm_load_ps(r[2].p0), p0w = _mm_load_ps(r[3].p0);
    __m128 p1x = _mm_load_ps(r[0].p1), p1y = _mm_load_ps(r[1].p1), p1z = _mm_load_ps(r[2].p1), p1w = _mm_load_ps(r[3].p1);
    __m128 p2x = _mm_load_ps(r[0].p2), p2y = _mm_load_ps(r[1].p2), p2z = _mm_load_ps(r[2].p2), p2w = _mm_load_ps(r[3].p2);
    _MM_TRANSPOSE4_PS(p0x, p0y, p0z, p0w);
    _MM_TRANSPOSE4_PS(p1x, p1y, p1z, p1w);
    _MM_TRANSPOSE4_PS(p2x, p2y, p2z, p2w);
    slots = p0w;
    // Interleaving the fourth lanes of p1 and p2 joins each address again, low half first: lanes 0
    // and 1 land in owners[0], lanes 2 and 3 in owners[1].
    owners[0] = _mm_castps_si128(_mm_unpacklo_ps(p1w, p2w));
    owners[1] = _mm_castps_si128(_mm_unpackhi_ps(p1w, p2w));
    const __m128 ox = _mm_set1_ps(ray.origin.x), oy = _mm_set1_ps(ray.origin.y), oz = _mm_set1_ps(ray.origin.z);
    const __m128 dx = _mm_set1_ps(ray.direction.x), dy = _mm_set1_ps(ray.direction.y), dz = _mm_set1_ps(ray.direction.z);
    const __m128 e1x = _mm_sub_ps(p1x, p0x), e1y = _mm_sub_ps(p1y, p0y), e1z = _mm_sub_ps(p1z, p0z);
    const __m128 e2x = _mm_sub_ps(p2x, p0x), e2y = _mm_sub_ps(p2y, p0y), e2z = _mm_sub_ps(p2z, p0z);
    // n = cross(e2, e1)
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(e2y, e1z), _mm_mul_ps(e2z, e1y));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(e2z, e1x), _mm_mul_ps(e2x, e1z));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(e2x, e1y), _mm_mul_ps(e2y, e1x));
    // Three-term dot products summed as the scalar one: (x + y) + (z + 0).
    const __m128 zero = _mm_setzero_ps();
    auto dot = [&](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_add_ps(_mm_mul_ps(az, bz), zero));
    };
    // A ray parallel to a triangle's plane divides by zero here; the distance becomes infinite or
    // NaN, and both strict comparisons below must hold, so the lane drops out.
    const __m128 rcp = _mm_div_ps(_mm_set1_ps(1.0f), dot(nx, ny, nz, dx, dy, dz));
    const __m128 tx = _mm_sub_ps(p0x, ox), ty = _mm_sub_ps(p0y, oy), tz = _mm_sub_ps(p0z, oz);
    d = _mm_mul_ps(dot(nx, ny, nz, tx, ty, tz), rcp);
    __m128 valid = _mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(ray.minDistance), d), _mm_cmplt_ps(d, _mm_set1_ps(ray.maxDistance)));
    // On this exit u and v are not written; the caller may read them only when a bit is set.
    if (_mm_movemask_ps(valid) == 0) return 0;
    // a = cross(toCorner, direction)
    const __m128 ax = _mm_sub_ps(_mm_mul_ps(ty, dz), _mm_mul_ps(tz, dy));
    const __m128 ay = _mm_sub_ps(_mm_mul_ps(tz, dx), _mm_mul_ps(tx, dz));
    const __m128 az = _mm_sub_ps(_mm_mul_ps(tx, dy), _mm_mul_ps(ty, dx));
    const __m128 b1 = _mm_mul_ps(Simd::negate(dot(e2x, e2y, e2z, ax, ay, az)), rcp);
    const __m128 b2 = _mm_mul_ps(dot(e1x, e1y, e1z, ax, ay, az), rcp);
    const __m128 w0 = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(1.0f), b1), b2);
    // Only weights below zero reject, so a hit exactly on an edge or corner counts.
    valid = _mm_andnot_ps(_mm_cmplt_ps(b1, zero), valid);
    valid = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(w0, zero), _mm_cmplt_ps(b2, zero)), valid);
    // The weights belong to corners 0 and 1; corner 2 has 1 - u - v. A hit at corner 0 gives b1 =
    // b2 = 0, hence u = 1 and v = 0.
    u = w0;
    v = b1;
    return _mm_movemask_ps(valid);
}

static_assert(sizeof(std::uintptr_t) == 8, "records hold an address in two 32-bit halves");

// A leaf's first record names its primitive only where the leaf is laid out.
bool isLaidOutLeaf(const BvhTriangleRecord& first) {
    // Compared as integers: as a float, an address half of 0x80000000 is negative zero and would
    // compare equal to 0.
    return (std::bit_cast<std::uint32_t>(first.p1[3]) | std::bit_cast<std::uint32_t>(first.p2[3])) != 0;
}

// The leaf visits of Bvh::intersect: the four-lane test of a leaf's triangle records, or the
// primitives one by one for a leaf of other primitives.
struct RecordLeaves {
    GroupQuery& query;
    Abstract::Primitive* const* primitives;
    // Null when the tree has no records matching the group; otherwise indexed like primitives.
    const BvhTriangleRecord* records;

    // Where the leaf's records lie (read ahead of the visit).
    NUVELA_FORCEINLINE std::uintptr_t leafData(int first) const {
        return reinterpret_cast<std::uintptr_t>(records) + sizeof(BvhTriangleRecord) * static_cast<std::uint32_t>(first);
    }

    NUVELA_FORCEINLINE LeafAction operator()(int first, int end) const {
        if (!records || !isLaidOutLeaf(records[first])) {
            for (int i = first; i < end; ++i)
                if (query.test(primitives[i])) return LeafAction::STOP_HIT;
            return LeafAction::CONTINUE;
        }
        for (int k = first; k < end; k += 4) {
            __m128 d, u, v, s;
            __m128i owners[2];
            // The mask drops lanes past the leaf's end, which hold a neighbouring leaf's records
            // or the padding. For a leaf of 8 to 14, k = 8 keeps all four lanes and k = 12 keeps
            // two (mask 3).
            int lanes = testRecords(records + k, query.ray, d, u, v, s, owners) & ((1 << std::min(end - k, 4)) - 1);
            alignas(16) float ds[4], us[4], vs[4];
            alignas(16) std::int32_t slots[4];
            alignas(16) std::uintptr_t primitive[4];
            if (lanes) {
                _mm_store_ps(ds, d);
                _mm_store_ps(us, u);
                _mm_store_ps(vs, v);
                _mm_store_si128(reinterpret_cast<__m128i*>(slots), _mm_castps_si128(s));
                _mm_store_si128(reinterpret_cast<__m128i*>(primitive), owners[0]);
                _mm_store_si128(reinterpret_cast<__m128i*>(primitive + 2), owners[1]);
            }
            // In leaf order; an accepted hit may have shortened the ray for the later lanes.
            while (lanes) {
                // The lowest set bit is the earliest record: lanes 1010 in binary visits j = 1,
                // then j = 3.
                const int j = __builtin_ctz(static_cast<unsigned>(lanes));
                lanes &= lanes - 1;
                if (query.takeTriangle(reinterpret_cast<const Abstract::Primitive*>(primitive[j]), slots[j], ds[j], us[j], vs[j])) return LeafAction::STOP_HIT;
            }
        }
        return LeafAction::CONTINUE;
    }
};

} // namespace

bool Bvh::intersect(ShadeContext& ctx, const SceneInstance& instance, HitList& hits) const {
    if (nodes.empty()) return false;
    GroupQuery query(ctx, instance, *group, hits);
    BvhRay ray(query.ray.origin, query.ray.direction);
    // The size matches only after layOutLeaves ran for this many primitives; otherwise every leaf
    // takes the one-by-one path.
    const bool laidOut = triangleRecords.size() == group->primitives.size() + 3;
    RecordLeaves leaves{query, group->primitives.data(), laidOut ? triangleRecords.data() : nullptr};
    return traverseBvh(nodes.data(), ray, ctx.tmin, ctx.tmax, leaves) == LeafAction::STOP_HIT;
}

// Must run after the group's primitives are in leaf order. The records copy vertex positions,
// material slots and addresses, so a later change to any of these needs a new layout.
void Bvh::layOutLeaves() {
    const int n = group->primitives.size();
    triangleRecords.clear();
    // Three extra records let a four-wide load starting at the last primitive stay inside the
    // array.
    triangleRecords.resize(n + 3);
    const Pos* vertices = group->vertices.data();
    for (const BvhNode& node : nodes) {
        if (!node.isLeaf()) continue;
        const int first = node.leafFirst(), end = node.leafEnd();
        bool triangles = first < end;
        // One primitive of another type sends the whole leaf to the one-by-one path, since the
        // four-lane test knows only triangles.
        for (int i = first; i < end && triangles; ++i) triangles = dynamic_cast<const Triangle*>(group->primitives[i]) != nullptr;
        if (!triangles) continue;
        for (int i = first; i < end; ++i) {
            const auto* triangle = static_cast<const Triangle*>(group->primitives[i]);
            BvhTriangleRecord& record = triangleRecords[i];
            for (int c = 0; c < 3; ++c) {
                record.p0[c] = vertices[triangle->vertexIndices[0]][c];
                record.p1[c] = vertices[triangle->vertexIndices[1]][c];
                record.p2[c] = vertices[triangle->vertexIndices[2]][c];
            }
            record.p0[3] = std::bit_cast<float>(static_cast<std::int32_t>(triangle->materialSlot));
            const auto owner = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(triangle));
            // The address is stored as bits, not as a number: 0x00007f1234567890 puts 0x34567890
            // here and 0x00007f12 in p2[3].
            record.p1[3] = std::bit_cast<float>(static_cast<std::uint32_t>(owner));
            record.p2[3] = std::bit_cast<float>(static_cast<std::uint32_t>(owner >> 32));
        }
    }
}

SahBvhBuilder::SahBvhBuilder() : lastReport(clockNow()) {}

// Counting stops at progressTotal, the primitive count, so the reported fraction never passes 1
// although a tree can have more nodes: 4 primitives in single leaves make 7.
void SahBvhBuilder::countNode() {
    if (nodesCreated >= progressTotal) return;
    ++nodesCreated;
    // The clock is read only at every 256th node, and not at all without a logger.
    if ((nodesCreated & 255u) != 0 || !logger_) return;
    std::int32_t now = clockNow();
    if (now - lastReport >= reportInterval) {
        lastReport = now;
        logger_->progress(static_cast<float>(nodesCreated) / static_cast<float>(progressTotal));
    }
}

Bvh* SahBvhBuilder::build(GeometryGroup& group, const Abstract::Settings& settings, RenderSession* session_,
                          const std::atomic<bool>* stop, Abstract::Logger* logger) {
    costIteration = settings.get(SettingId::BVH_COST_ITERATION).getFloat();
    costTriangle = settings.get(SettingId::BVH_COST_TRIANGLE).getFloat();
    leafSizeMax = settings.get(SettingId::BVH_LEAF_SIZE_MAX).getInt();
    leafSizeMin = settings.get(SettingId::BVH_LEAF_SIZE_MIN).getInt();
    lastReport = clockNow();
    reportInterval = 1000;
    if (leafSizeMax < leafSizeMin) throw Exception("BVH minimum leaf size bigger than maximum size", Exception::CODE_STOP);
    session = session_;
    stop_ = stop;
    logger_ = logger;

    int n = group.primitives.size();
    // The sweep works through this builder's arrays, so they are sized before it starts; one
    // builder cannot run two builds at once.
    records.resize(n);
    for (auto& list : sorted) list.resize(n);
    leftScratch.resize(n);
    rightScratch.resize(n);
    suffixArea.resize(n);
    nodesCreated = 0;
    progressTotal = static_cast<std::uint32_t>(n);

    Box bounds = Box::empty();
    for (int i = 0; i < n; ++i) {
        Abstract::Primitive* primitive = group.primitives[i];
        // Bounds over the whole shutter, 0 to 1, keep the tree valid for a ray at any time within
        // it.
        Box box = primitive->getBounds(group, 0.0f, 1.0f);
        records[i].item = primitive;
        records[i].setBox(box);
        bounds.grow(box);
    }
    result = nullptr;
    // Held by a unique_ptr so that an exception during the sweep frees the unfinished tree.
    auto built = std::make_unique<Bvh>(session, group, bounds);
    BvhSweep<SahBvhBuilder> sweep(*this, built->nodes, {leafSizeMin, leafSizeMax, costIteration, costTriangle, true});
    sweep.sortLists(n);
    built->depth = sweep.buildRange(0, n, -1);
    // A stopped build still returns its tree, but leaves the group's order alone and lays out no
    // records.
    if (!stopRequested()) {
        const int* order = sorted[0].data();
        // The pointers come from records, not from the array being overwritten, so no entry is
        // lost. With order 2, 0, 1, slot 0 receives the primitive that was third.
        for (int i = 0; i < n; ++i) group.primitives[i] = records[order[i]].item;
        built->layOutLeaves();
    }
    // Ownership passes to the caller; result keeps the same address.
    result = built.release();
    return result;
}

} // namespace Nuvela
