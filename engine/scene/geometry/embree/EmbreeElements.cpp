/*
 * Turns groups of triangles into Embree 3 scenes and answers ray queries against them, with a
 * separate path for primitives that are not triangles. A static tree bakes world-space vertices
 * into one scene, while a dynamic tree builds one two-step scene per motion segment. Both sort
 * their triangles so that those whose hits block unconditionally form a geometry without a filter,
 * and the rest go through a filter callback that applies the hit acceptance rule during traversal.
 * Views reuse an owner's mesh for further instances by moving the ray into the mesh's space. A
 * query picks the scene for the ray's time, traces it, and reports blocking by lowering the
 * context's tmax, which the filter, the hit recorder and the caller share.
 */
#include "scene/geometry/embree/EmbreeElements.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <sys/mman.h>
#include <limits>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "scene/GeometryGroup.h"
#include "scene/SceneInstance.h"
#include "scene/ShadeContext.h"
#include "scene/accel/GroupQuery.h"
#include "scene/geometry/embree/EmbreeQuery.h"
#include "scene/geometry/embree/EmbreeScene.h"
#include "scene/primitives/Triangle.h"

namespace Nuvela {

// Scales t to segment units and splits it into a whole and a fractional part. With 4 segments, t =
// 0.6 gives x = 2.4, so segment 2 at local time 0.4; t = 1 gives x = 4, clamped to segment 3 at
// local time 1.
MotionSegment locateMotionSegment(int segments, float t) {
    float x = static_cast<float>(segments) * t;
    // Written as a negated comparison so that NaN also lands in segment 0 and never reaches the
    // integer cast.
    if (!(x > 0.0f)) return {0, 0.0f};
    int s = static_cast<int>(x);
    if (s > segments - 1) s = segments - 1;
    return {s, x - static_cast<float>(s)};
}

namespace {

// Reading the device's error clears it: each failure reads it once.
[[noreturn]] void failWith(RTCError error, const char* what) {
    // The render names the step that ran out of memory.
    if (error == RTC_ERROR_OUT_OF_MEMORY) throw std::bad_alloc();
    throw Exception(String("Embree: ") + what + " failed (error " + Str::fromInt(static_cast<int>(error)) + ")",
                    Exception::CODE_STOP);
}

} // namespace

// Call it only while the error is still unread; after another read the message would carry code 0.
[[noreturn]] void failDevice(RTCDevice device, const char* what) { failWith(rtcGetDeviceError(device), what); }

void checkDevice(RTCDevice device, const char* what) {
    // The code is passed on to failWith rather than to failDevice, which would read the device
    // again and find the error already cleared.
    const RTCError error = rtcGetDeviceError(device);
    if (error != RTC_ERROR_NONE) failWith(error, what);
}

namespace {

// Calls f(t) at t0, at every key time strictly inside (t0, t1) and at t1.
template <class F>
void forSampleTimes(int keyCount, float t0, float t1, F&& f) {
    // With 5 keys over [0.2, 0.8], f runs at 0.2, 0.25, 0.5, 0.75 and 0.8. When t0 equals t1 it
    // runs once.
    f(t0);
    if (keyCount >= 2) {
        for (int k = 1; k < keyCount - 1; ++k) {
            float tk = static_cast<float>(k) / static_cast<float>(keyCount - 1);
            if (tk > t0 && tk < t1) f(tk);
        }
    }
    if (t1 != t0) f(t1);
}

// An affine map keeps a box inside the hull of its mapped corners, so growing by all eight
// encloses the transformed box, also under rotation and shear.
void growCorners(Box& out, const Box& box, const AffineTm& tm) {
    for (int c = 0; c < 8; ++c) out.grow(tm.transformPoint(box.corner(c)));
}

// Object-to-world of an instance at shutter time 0: the inverted first key, or the stored one.
AffineTm toWorldAtStart(const SceneInstance& instance) {
    return instance.hasKeys() ? instance.inverseKeys.keys[0].inverse() : instance.midTransform;
}

// World-to-object of an instance at its first key (its constant transform when static).
AffineTm worldToObjectAtStart(const SceneInstance& instance) {
    return instance.hasKeys() ? instance.inverseKeys.keys[0] : instance.inverseKeys.value;
}

// The triangle record's slot word: the slot (all bits set when it is out of range), the
// opaque bit from the group's shadow flags and the motion bit.
std::uint32_t slotBits(const GeometryGroup& group, std::int32_t slot, bool dynamic) {
    // The sign is tested before the cast, and a slot equal to SLOT_MASK itself also counts as
    // none, so the slot can never spill into the two flag bits.
    std::uint32_t bits = slot >= 0 && static_cast<std::uint32_t>(slot) < EmbreeTriangleRef::SLOT_MASK
                             ? static_cast<std::uint32_t>(slot)
                             : EmbreeTriangleRef::SLOT_MASK;
    if (slot >= 0 && slot < group.shadowOpaqueSlots.size() && group.shadowOpaqueSlots[slot] == 1) bits |= EmbreeTriangleRef::OPAQUE_BIT;
    if (dynamic) bits |= EmbreeTriangleRef::DYNAMIC_BIT;
    return bits;
}

RTCScene newScene(RTCDevice device, RTCSceneFlags flags, RTCBuildQuality quality) {
    RTCScene scene = rtcNewScene(device);
    if (!scene) failDevice(device, "scene creation");
    rtcSetSceneFlags(scene, flags);
    rtcSetSceneBuildQuality(scene, quality);
    return scene;
}

// Records a hit on opaque triangle `id`, whose every hit blocks, unevaluated, and shortens the
// ray to it.
inline void recordBlockingHit(ShadeContext& ctx, HitList& hits, const EmbreeMesh& mesh, std::int32_t instanceBase,
                              unsigned id, float t, float u, float v) {
    // The high bits of the identifier pick the page and the low 8 bits the place in it: id 600 is
    // page 2, offset 88. The identifier indexes the triangle table directly because opaque
    // triangles come first there.
    const EmbreeTrianglePage& page = mesh.pages[static_cast<int>(id >> EmbreeTrianglePage::SHIFT)];
    Abstract::Primitive* primitive;
    std::int32_t itemIndex;
    // A page with a stride yields the primitive by arithmetic; a page with stride 0 is irregular
    // and needs the triangle's own record.
    if (page.stride != 0) {
        primitive = reinterpret_cast<Abstract::Primitive*>(page.base + (id & EmbreeTrianglePage::MASK) * static_cast<std::uintptr_t>(page.stride));
        itemIndex = page.item;
    } else {
        const EmbreeTriangleRef& ref = mesh.triangles[static_cast<int>(id)];
        primitive = ref.primitive;
        itemIndex = ref.item;
    }
    const EmbreeItemRef& item = mesh.items[itemIndex];
    GeometryGroup* group = item.group;
    HitRecord* target = &ctx.hit;
    // Once the list is full the hit goes to ctx.hit instead, and the overflow flag tells the
    // caller that the list is incomplete.
    if (hits.count < hits.capacity) target = &hits.entries[hits.count++];
    else hits.overflowed = true;
    target->setPrimitiveAndMaterial(primitive, HitRecord::blockingMarker());
    // instanceBase is 0 for an owning tree and j for the view of instance j, so one item table
    // serves them all.
    target->setGroupAndInstance(group, group->instances[item.instanceIndex + instanceBase]);
    // Embree's u and v weigh the second and third corner, while the record takes the weights of
    // the first and second: u = 0.2, v = 0.3 is stored as 0.5 and 0.2. The filter below converts
    // the same way.
    target->setUnfilled(t, 1.0f - u - v, u);
    ctx.tmax = t;
}

// Kernel hit handling, run by Embree for every candidate hit of a mesh's filtered geometry,
// for both closest-hit and occlusion traversals. A hit that is kept valid blocks: Embree
// shortens the ray to it (or ends an occlusion query); a rejected hit lets the traversal go on.
void triangleFilter(const RTCFilterFunctionNArguments* args) {
    for (unsigned i = 0; i < args->N; ++i) {
        if (!args->valid[i]) continue;
        // The query passes the address of the context's base member, so this cast relies on base
        // standing at the very start of EmbreeMeshContext.
        auto& mc = *reinterpret_cast<EmbreeMeshContext*>(args->context);
        ShadeContext& ctx = *mc.ctx;
        HitList& hits = *mc.hits;
        // While a filter runs, Embree keeps the candidate's distance in the ray's far end.
        float t = RTCRayN_tfar(args->ray, args->N, i);
        // The open interval of the own structures; a repeat of a blocking hit (spatial splits
        // report a triangle once per leaf) falls outside it.
        if (!(t > ctx.tmin && t < ctx.tmax)) {
            args->valid[i] = 0;
            continue;
        }
        const EmbreeMesh& mesh = *mc.mesh;
        // primID counts from 0 within the filtered geometry, whereas the table lists the opaque
        // triangles first: with filteredBase 100, primID 5 is record 105.
        const EmbreeTriangleRef& ref =
            mesh.triangles[mesh.filteredBase + static_cast<int>(RTCHitN_primID(args->hit, args->N, i))];
        const EmbreeItemRef& item = mesh.items[ref.item];
        GeometryGroup* group = item.group;
        SceneInstance* instance = group->instances[item.instanceIndex + mc.instanceBase];
        Abstract::Primitive* primitive = ref.primitive;
        float u = RTCHitN_u(args->hit, args->N, i), v = RTCHitN_v(args->hit, args->N, i);

        unsigned slot = ref.slot & EmbreeTriangleRef::SLOT_MASK;
        // The "no slot" value, all 30 bits set, fails the size test like any slot beyond the
        // instance's list and gives a null material, which rejects the hit below.
        Abstract::Material* material =
            slot < static_cast<unsigned>(instance->materialSlots.size()) ? instance->materialSlots[slot].materials[ctx.rayType] : nullptr;
        // A hit that does not block leaves tmax unchanged, so the interval test above cannot catch
        // its repeat; the list of recorded hits does.
        bool duplicate = false;
        for (int e = 0; e < hits.count && !duplicate; ++e)
            duplicate = hits.entries[e].primitive == primitive && hits.entries[e].instance == instance;
        // A surface the walk took already, met again where the next query overlaps the last.
        if (hits.walkedCount != 0) duplicate = duplicate || hits.walkedAlready(primitive, instance, t);
        if (!material || duplicate) {
            args->valid[i] = 0;
            continue;
        }
        // Embree has already intersected the triangle, so distance and barycentrics are put into
        // the query's scratch by hand before the acceptance rule runs.
        GroupQuery query(ctx, *instance, *group, hits);
        query.scratch.distance = t;
        query.scratch.baryU = 1.0f - u - v;
        query.scratch.baryV = u;
        float before = ctx.tmax;
        query.acceptTriangle(primitive, material);
        // A lowered tmax is the sign that the hit blocks. In the other case the hit is marked
        // invalid, so that Embree restores the ray's length and looks further.
        if (!(ctx.tmax < before)) args->valid[i] = 0;
    }
}

// A triangle geometry; `filtered` attaches the kernel hit handling.
RTCGeometry newTriangleGeometry(RTCDevice device, RTCBuildQuality quality, unsigned timeSteps, bool filtered) {
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    if (!geometry) failDevice(device, "geometry creation");
    rtcSetGeometryBuildQuality(geometry, quality);
    if (timeSteps > 1) rtcSetGeometryTimeStepCount(geometry, timeSteps);
    // Both callbacks are needed: rtcIntersect1 calls the first, rtcOccluded1 the second.
    if (filtered) {
        rtcSetGeometryIntersectFilterFunction(geometry, triangleFilter);
        rtcSetGeometryOccludedFilterFunction(geometry, triangleFilter);
    }
    return geometry;
}

// Commits the geometry and attaches it under the given identifier.
void attach(RTCScene scene, RTCGeometry geometry, unsigned id) {
    rtcCommitGeometry(geometry);
    rtcAttachGeometryByID(scene, geometry, id);
    // The scene holds its own reference after attaching, so dropping this one leaves the
    // geometry's lifetime to the scene.
    rtcReleaseGeometry(geometry);
}

void commit(RTCDevice device, RTCScene scene) {
    // The commit returns no status, so a failed build shows only in the device's error. An earlier
    // error of this thread that nobody has read also surfaces here, under the name "mesh build".
    rtcCommitScene(scene);
    checkDevice(device, "mesh build");
}

// Large per-triangle tables are read once per hit at random: huge pages spare the TLB miss.
void adviseHugePages(void* data, std::size_t bytes) {
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t(2) << 20;
    // The start is rounded up and the end down to 2 MiB, so only whole huge pages inside the block
    // are advised: a block from 1 MiB to 6.5 MiB gives 2 to 6 MiB. A block holding no whole page
    // is skipped. The call is a hint, so its result is ignored.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// std::nextafter(x, 0) without the library call: the float next to x towards zero (x itself for
// zero, infinities and NaN).
inline float nextTowardZero(float x) {
    if (x == 0.0f || !std::isfinite(x)) return x;
    // For finite non-zero floats the bits below the sign grow with the magnitude, so subtracting
    // one steps towards zero for either sign: 0x3F800000 (1.0) becomes 0x3F7FFFFF. Zero must be
    // excluded, since its pattern would wrap or turn into a NaN.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) - 1u);
}

bool blocksAlways(const EmbreeTriangleRef& ref) { return (ref.slot & EmbreeTriangleRef::OPAQUE_BIT) != 0; }

// The pages over the opaque triangles; `stride` is the size of the mesh's triangle kind, the
// distance of neighbours in a group's storage.
void fillPages(EmbreeMesh& m, std::int32_t stride) {
    const int n = m.filteredBase;
    const int size = 1 << EmbreeTrianglePage::SHIFT;
    // Rounds up so that a partial last page exists: 600 opaque triangles give 3 pages, the last
    // covering 512 to 599. The triangles must already be sorted and filteredBase set.
    m.pages.resize((n + size - 1) / size);
    for (int p = 0; p < m.pages.size(); ++p) {
        const int first = p * size, last = std::min(n, first + size);
        const EmbreeTriangleRef& head = m.triangles[first];
        const auto base = reinterpret_cast<std::uintptr_t>(head.primitive);
        bool linear = true;
        // A page is linear only if each primitive lies exactly where base plus offset times stride
        // puts it, in the same item. One gap, or a change of item, sends the whole page to the
        // record lookup.
        for (int i = first + 1; i < last && linear; ++i)
            linear = m.triangles[i].item == head.item &&
                     reinterpret_cast<std::uintptr_t>(m.triangles[i].primitive) == base + static_cast<std::uintptr_t>(i - first) * static_cast<std::uintptr_t>(stride);
        m.pages[p] = {base, head.item, linear ? stride : 0};
    }
}

// Orders the mesh's triangles opaque first and sets the split and the geometry identifiers.
// order[k] is the position in the unsorted list of the k-th triangle.
std::vector<int> splitOpaque(EmbreeMesh& m, std::int32_t stride) {
    // Both passes keep the list order within their part, which preserves runs of neighbouring
    // primitives for the pages. If triangles 1 and 3 of five are opaque, order becomes 1, 3, 0, 2,
    // 4 and filteredBase 2.
    const int n = m.triangles.size();
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        if (blocksAlways(m.triangles[i])) order.push_back(i);
    m.filteredBase = static_cast<std::int32_t>(order.size());
    for (int i = 0; i < n; ++i)
        if (!blocksAlways(m.triangles[i])) order.push_back(i);
    Stack<EmbreeTriangleRef> sorted;
    sorted.reserve(n);
    // Advised before the records are pushed, so that memory first touched by the pushes can
    // already come as huge pages.
    adviseHugePages(sorted.data(), static_cast<std::size_t>(n) * sizeof(EmbreeTriangleRef));
    for (int i : order) sorted.push(m.triangles[i]);
    m.triangles = std::move(sorted);
    // Identifiers are handed out only to parts that have triangles, so the filtered geometry gets
    // 0 when nothing is opaque. An empty part keeps the invalid identifier, which the query must
    // allow for.
    unsigned next = 0;
    m.opaqueGeometry = m.filteredBase > 0 ? next++ : RTC_INVALID_GEOMETRY_ID;
    m.filteredGeometry = m.filteredBase < n ? next++ : RTC_INVALID_GEOMETRY_ID;
    fillPages(m, stride);
    return order;
}

} // namespace

EmbreeMesh::~EmbreeMesh() {
    // Only the process's device outlives a structure: scenes of a private device are never met
    // again, nor those of a device released since.
    if (keepScene && scenes.size() == 1 && isProcessEmbreeDevice(input.device)) {
        // The scene is handed over here, so returning skips the release below.
        EmbreeKeptScenes::offer(scenes[0], input);
        return;
    }
    for (RTCScene scene : scenes)
        if (scene) rtcReleaseScene(scene);
}

// ---- trees ----

EmbreeTree::EmbreeTree(const EmbreeTree& owner, std::int32_t j) : mesh(owner.mesh), instanceIndex(j) {
    const GeometryGroup& group = *mesh->items[0].group;
    setRelative(*group.instances[0], *group.instances[j], false);
}

EmbreeMesh& EmbreeOwningTree::makeMesh(const EmbreeItemList& list) {
    ownedMesh_ = std::make_unique<EmbreeMesh>();
    // Items keep the list's order, so an item index means the same in the build list and in the
    // mesh.
    for (const EmbreeItem& item : list) ownedMesh_->items.push({item.group, item.instanceIndex});
    mesh = ownedMesh_.get();
    return *ownedMesh_;
}

EmbreeTreeViews::EmbreeTreeViews(const EmbreeTree& owner, std::int32_t instances) {
    if (instances <= 1) return;
    const auto n = static_cast<std::uint64_t>(instances - 1);
    views_ = static_cast<EmbreeTree*>(nuvelaMallocAligned(n * sizeof(EmbreeTree), alignof(EmbreeTree)));
    try {
        // The count advances only after a view is constructed, so release() destroys exactly the
        // finished ones when a constructor throws. View 0 places instance 1.
        for (; count_ < instances - 1; ++count_) new (views_ + count_) EmbreeTree(owner, count_ + 1);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the storage has
        // to be given back here.
        release();
        throw;
    }
}

EmbreeTreeViews::~EmbreeTreeViews() { release(); }

void EmbreeTreeViews::release() noexcept {
    // Destroys in reverse order of construction; the resets below leave an empty object behind.
    for (std::int32_t i = count_; i > 0; --i) views_[i - 1].~EmbreeTree();
    nuvelaFree(views_);
    views_ = nullptr;
    count_ = 0;
}

AffineTm EmbreeTree::relativeAt(float t) const {
    int n = relativeKeys.size();
    if (n == 0) return relativeTransform;
    if (n == 1) return relativeKeys[0];
    KeyBlend kb = locateKey(n, t);
    // Reads the key after kb.index as well, so the located index must be at most n - 2.
    return blendKeys(relativeKeys[kb.index], relativeKeys[kb.index + 1], kb.fraction);
}

void EmbreeTree::setRelative(const SceneInstance& first, const SceneInstance& placed, bool owning) {
    // The vertices are baked with the first instance's own placement, so for an unmoving owner the
    // mesh's space is world space and rays need no transform. An owner with keys falls through and
    // gets relative keys that start at the identity.
    if (owning && !first.hasKeys()) {
        identity = true;
        relativeTransform = AffineTm::IDENTITY;
        return;
    }
    identity = false;
    // Chains world to the placed instance's object space, then to the first instance's world at
    // time 0. With the first instance moved by 10 along x and the placed one by 25, world x = 27
    // becomes object x = 2 and mesh x = 12.
    AffineTm back = worldToObjectAtStart(first).inverse();
    if (placed.hasKeys()) {
        int n = placed.inverseKeys.keyCount();
        relativeKeys.resize(n);
        for (int k = 0; k < n; ++k) relativeKeys[k] = back * placed.inverseKeys.keys[k];
    } else {
        relativeTransform = back * placed.inverseKeys.value;
    }
}

Box EmbreeTree::getBounds(float t0, float t1) const {
    const EmbreeMesh& m = *mesh;
    Box local = Box::empty();
    if (m.segments == 0) {
        local = m.boxes[0];
    } else {
        // Joins the boxes of the segments the interval touches: with 4 segments, [0.3, 0.6] covers
        // segments 1 and 2.
        int s0 = locateMotionSegment(m.segments, t0).index, s1 = locateMotionSegment(m.segments, t1).index;
        for (int s = s0; s <= s1; ++s) local.grow(m.boxes[s]);
    }
    // An empty box has no meaningful corners to transform, so it is returned as it is.
    if (identity || local.isEmpty()) return local;
    Box world = Box::empty();
    // relativeAt leads from world to mesh, hence the inverse. The whole local box is placed at
    // every sampled time, and without relative keys the constant transform is used.
    forSampleTimes(relativeKeys.size(), t0, t1, [&](float t) { growCorners(world, local, relativeAt(t).inverse()); });
    return world;
}

bool EmbreeTree::intersect(ShadeContext& ctx, HitList& hits) const {
    const EmbreeMesh& m = *mesh;
    RTCScene scene = m.scenes[0];
    float time = 0.0f;
    if (m.segments > 0) {
        MotionSegment seg = locateMotionSegment(m.segments, ctx.time);
        scene = m.scenes[seg.index];
        time = seg.local;
    }
    Pos origin = ctx.rayOrigin;
    Dir direction = ctx.rayDirection;
    if (!identity) {
        AffineTm r = relativeAt(ctx.time);
        origin = r.transformPoint(origin);
        // The direction is not normalized again, so a distance along the ray means the same in
        // mesh space as in the world, and tmin, tmax and the hit distance need no conversion.
        direction = r.transformVector(direction);
    }
    // Carries the query's state through Embree to triangleFilter. It lives on this stack frame,
    // which suffices because the trace calls below are synchronous.
    EmbreeMeshContext mc;
    rtcInitIntersectContext(&mc.base);
    mc.ctx = &ctx;
    mc.hits = &hits;
    mc.mesh = &m;
    mc.instanceBase = instanceIndex;

    // Moving the end one float inwards keeps a hit at exactly tmax out, while an infinite tmax
    // stays infinite.
    const float far = nextTowardZero(ctx.tmax);
    if (!traceable(origin, direction, ctx.tmin, time, far)) return false;
    RTCRayHit rh;
    RTCRay& ray = rh.ray;
    // The open interval of the own structures: Embree's far end is inclusive.
    fillRay(ray, origin, direction, ctx.tmin, time, far);
    float before = ctx.tmax;
    if (hits.stopAtFirst) {
        // A blocking hit ends the query; on the opaque geometry its distance is not known.
        rtcOccluded1(scene, &mc.base, &ray);
        // Embree sets tfar to minus infinity when a hit ended the occlusion query and leaves it
        // alone otherwise.
        return ray.tfar < 0.0f;
    }
    // Embree writes the identifiers only on a hit, so presetting them is what makes a miss
    // recognizable.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &mc.base, &rh);
    // A hit on filtered geometry was recorded by the callback during traversal; an opaque one is
    // recorded only now, once it is known to be the nearest. The test against the invalid
    // identifier matters when the mesh has no opaque part: opaqueGeometry is then invalid too and
    // would match a miss.
    if (rh.hit.geomID == m.opaqueGeometry && rh.hit.geomID != RTC_INVALID_GEOMETRY_ID && rh.ray.tfar < ctx.tmax)
        recordBlockingHit(ctx, hits, m, instanceIndex, rh.hit.primID, rh.ray.tfar, rh.hit.u, rh.hit.v);
    return ctx.tmax < before;
}

namespace {

// Vertices and triangles of the static items, refused past Embree's 32-bit indices.
struct StaticCounts {
    std::int64_t vertices = 0, triangles = 0;
};

StaticCounts countStaticTriangles(const EmbreeItemList& list) {
    StaticCounts n;
    for (const EmbreeItem& item : list) {
        // fillStaticMesh skips the same items. The two tests must agree, or the vertex buffer
        // would not fit what is written to it.
        if (item.staticTriangles.empty()) continue;
        // Counts the group's whole vertex array, referenced or not, because all of it is copied.
        // The sums are 64-bit so that they can exceed the limit tested below without wrapping.
        n.vertices += item.group->vertices.size();
        n.triangles += item.staticTriangles.size();
    }
    if (n.vertices > std::numeric_limits<std::int32_t>::max() || n.triangles > std::numeric_limits<std::int32_t>::max())
        throw Exception("Embree: a mesh has more than 2^31 vertices or triangles; split it into smaller objects", Exception::CODE_STOP,
                        ErrorKind::Refusal);
    return n;
}

// Writes the static items' world-space vertices (four floats each) and lists their triangles in the
// mesh, with each triangle's three corners; returns the corners' box.
Box fillStaticMesh(const EmbreeItemList& list, EmbreeMesh& m, float* vertices, std::vector<unsigned>& corners) {
    Box box = Box::empty();
    unsigned base = 0;
    float* vOut = vertices;
    for (int itemIndex = 0; itemIndex < list.size(); ++itemIndex) {
        const EmbreeItem& item = list[itemIndex];
        if (item.staticTriangles.empty()) continue;
        const GeometryGroup& group = *item.group;
        AffineTm toWorld = toWorldAtStart(*group.instances[item.instanceIndex]);
        for (const Pos& p : group.vertices) {
            Pos w = toWorld.transformPoint(p);
            *vOut++ = w.x;
            *vOut++ = w.y;
            *vOut++ = w.z;
            *vOut++ = 0.0f;
        }
        for (std::int32_t index : item.staticTriangles) {
            const auto* triangle = static_cast<const Triangle*>(group.primitives[index]);
            for (int c = 0; c < 3; ++c) {
                // Group-local indices are shifted past the vertices of the earlier items: after a
                // group of 100 vertices, corner 7 of the next group is vertex 107.
                unsigned vertex = base + static_cast<unsigned>(triangle->vertexIndices[c]);
                corners.push_back(vertex);
                const float* v = vertices + 4 * static_cast<std::size_t>(vertex);
                // Grows by the corners of listed triangles only, so group vertices used by other
                // primitives do not widen the box.
                box.grow(Pos(v[0], v[1], v[2], 1.0f));
            }
            // itemIndex also counts the skipped items, as it indexes the mesh's full item table.
            m.triangles.push({group.primitives[index], itemIndex, slotBits(group, triangle->materialSlot, false)});
        }
        base += static_cast<unsigned>(group.vertices.size());
    }
    return box;
}

// Attaches the opaque and the filtered part, each its own geometry over the shared vertex buffer,
// their triangles in the order splitOpaque gave.
void attachStaticParts(RTCDevice device, RTCBuildQuality quality, RTCScene scene, EmbreeMesh& m, RTCBuffer vertexBuffer,
                       std::size_t vertexCount, const std::vector<unsigned>& corners, const std::vector<int>& order) {
    // Each part is a start and an end in the sorted triangle list; part 1 is the filtered one.
    const int parts[2][2] = {{0, m.filteredBase}, {m.filteredBase, m.triangles.size()}};
    for (int part = 0; part < 2; ++part) {
        const int first = parts[part][0], count = parts[part][1] - first;
        if (count == 0) continue;
        RTCGeometry geometry = newTriangleGeometry(device, quality, 1, part == 1);
        rtcSetGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertexBuffer, 0, 4 * sizeof(float), vertexCount);
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                       3 * sizeof(unsigned), static_cast<std::size_t>(count)));
        // failDevice throws and nothing else owns these two handles, so they are released first.
        // The scene already belongs to the mesh.
        if (!indices) {
            rtcReleaseGeometry(geometry);
            rtcReleaseBuffer(vertexBuffer);
            failDevice(device, "mesh buffers");
        }
        for (int k = 0; k < count; ++k) {
            // The corners are still in the unsorted order, so order leads back to them: if
            // order[4] is 7, the fifth triangle reads corners 21 to 23.
            const std::size_t from = 3 * static_cast<std::size_t>(order[static_cast<std::size_t>(first + k)]);
            for (int c = 0; c < 3; ++c) indices[3 * k + c] = corners[from + static_cast<std::size_t>(c)];
        }
        // The pointers lead into buffers held by the attached geometry, and are valid only as long
        // as its scene lives.
        m.input.indices[part] = indices;
        m.input.triangleCounts[part] = static_cast<std::size_t>(count);
        attach(scene, geometry, part == 0 ? m.opaqueGeometry : m.filteredGeometry);
    }
}

// The same triangles built before: their scene serves, and the one filled here goes unbuilt.
void commitOrTakeKept(RTCDevice device, RTCScene scene, EmbreeMesh& m) {
    EmbreeMeshInput kept;
    // Looked up after the vertices and indices are filled in, since they are part of the input
    // being compared, and before the commit, which is the costly step.
    if (RTCScene built = EmbreeKeptScenes::take(m.input, kept)) {
        rtcReleaseScene(scene);
        m.scenes[0] = built;
        // The old input pointed into the buffers of the scene just released, so it is replaced by
        // the one that belongs to the kept scene.
        m.input = kept;
    } else {
        commit(device, scene);
    }
}

} // namespace

EmbreeStaticTree::EmbreeStaticTree(RTCDevice device, const EmbreeBuildNames& names, const EmbreeItemList& list, std::uint64_t lineage) {
    EmbreeMesh* m = &makeMesh(list);
    const EmbreeItem& first = list[0];
    setRelative(*first.group->instances[first.instanceIndex], *first.group->instances[first.instanceIndex], true);
    const StaticCounts counts = countStaticTriangles(list);

    RTCScene scene = newScene(device, names.sceneFlags(), names.buildQuality());
    // Handed to the mesh at once, so that the mesh's destructor releases it if a later step
    // throws.
    m->scenes.push(scene);
    EmbreeMeshInput& input = m->input;
    input.device = device;
    input.flags = names.sceneFlags();
    input.quality = names.buildQuality();
    input.vertexCount = static_cast<std::size_t>(counts.vertices);
    // One vertex buffer shared by the opaque and the filtered geometry.
    const std::size_t vertexBytes = 4 * sizeof(float) * input.vertexCount;
    // One extra vertex of room follows the last, which also keeps the size above zero when the
    // list has no static triangles.
    RTCBuffer vertexBuffer = rtcNewBuffer(device, vertexBytes + 4 * sizeof(float));
    float* vertices = vertexBuffer ? static_cast<float*>(rtcGetBufferData(vertexBuffer)) : nullptr;
    if (!vertices) {
        if (vertexBuffer) rtcReleaseBuffer(vertexBuffer);
        failDevice(device, "mesh buffers");
    }
    input.vertices = vertices;
    m->triangles.reserve(static_cast<int>(counts.triangles));
    std::vector<unsigned> corners;
    corners.reserve(3 * static_cast<std::size_t>(counts.triangles));
    const Box box = fillStaticMesh(list, *m, vertices, corners);
    // Has to run between filling and attaching: it sets the split and the geometry identifiers
    // that attachStaticParts reads.
    const std::vector<int> order = splitOpaque(*m, static_cast<std::int32_t>(sizeof(Triangle)));
    attachStaticParts(device, names.buildQuality(), scene, *m, vertexBuffer, input.vertexCount, corners, order);
    // Drops only this function's reference; the attached geometries keep the buffer alive.
    rtcReleaseBuffer(vertexBuffer);
    m->boxes.push(box);
    commitOrTakeKept(device, scene, *m);
    // Set after the lookup, because taking a kept scene overwrites the whole input.
    m->input.lineage = lineage;
    // Set last, so a mesh whose build threw releases its scene instead of offering it.
    m->keepScene = true;
}

namespace {

// Segments per mesh: every triangle's keys must fall on segment ends. Refuses more than maxSegments
// segments and more vertices (three a triangle) than Embree's 32-bit indices hold.
std::int64_t motionSegments(const EmbreeItemList& list, std::int64_t maxSegments, std::int64_t& triangleCount) {
    std::int64_t segments = 1;
    triangleCount = 0;
    for (const EmbreeItem& item : list) {
        triangleCount += item.animatedTriangles.size();
        for (std::int32_t index : item.animatedTriangles) {
            int keys = static_cast<const AnimatedTriangle*>(item.group->primitives[index])->vertexIndices.keyCount();
            // Triangles with 3 and 4 keys have 2 and 3 intervals, so 6 segments are needed: the
            // key at 1/2 ends segment 2 and the one at 1/3 ends segment 1. Testing the limit after
            // each triangle also keeps the product far from overflow.
            if (keys >= 2) segments = std::lcm(segments, static_cast<std::int64_t>(keys - 1));
            if (segments > maxSegments)
                throw Exception("Embree: the motion keys of the animated triangles in one mesh need more than " +
                                    Str::fromInt(static_cast<int>(maxSegments)) + " segments; give its animation fewer motion-blur keys",
                                Exception::CODE_STOP, ErrorKind::Refusal);
        }
    }
    if (3 * triangleCount > std::numeric_limits<std::int32_t>::max())
        throw Exception("Embree: a motion mesh has more than 2^31 vertices; split it into smaller objects", Exception::CODE_STOP,
                        ErrorKind::Refusal);
    return segments;
}

// The animated triangles in list order: item and primitive index, for the ordered walk.
struct AnimatedSource {
    const EmbreeItemList& list;
    // Stays in list order while the mesh's own records are sorted, so it is read through order.
    std::vector<std::pair<int, std::int32_t>> triangles;
    // One entry per item, including items without animated triangles, so that the item index fits.
    std::vector<AffineTm> itemToWorld;
};

// One two-step geometry of one part of motion segment [times[0], times[1]]: triangles order[first ..
// first + n), each with its own three corners at both steps; grows box by them.
void attachMotionPart(RTCDevice device, RTCScene scene, const AnimatedSource& source, const std::vector<int>& order, int first, int n,
                      const float times[2], bool filtered, unsigned id, Box& box) {
    // The two time steps stand for local times 0 and 1 of the segment, and Embree interpolates the
    // vertices linearly between them.
    RTCGeometry geometry = newTriangleGeometry(device, RTC_BUILD_QUALITY_MEDIUM, 2, filtered);
    float* steps[2];
    for (unsigned step = 0; step < 2; ++step)
        steps[step] = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, step, RTC_FORMAT_FLOAT3,
                                                                  4 * sizeof(float), 3 * static_cast<std::size_t>(n)));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), static_cast<std::size_t>(n)));
    if (!steps[0] || !steps[1] || !indices) {
        rtcReleaseGeometry(geometry);
        failDevice(device, "motion mesh buffers");
    }
    for (unsigned k = 0; k < static_cast<unsigned>(n); ++k) {
        const auto [itemIndex, index] = source.triangles[static_cast<std::size_t>(order[static_cast<std::size_t>(first) + k])];
        const GeometryGroup& group = *source.list[itemIndex].group;
        // Placement at time 0 only: an owner's motion over the shutter is in its relative keys and
        // is applied to the ray, so adding it here would count it twice.
        const AffineTm& toWorld = source.itemToWorld[static_cast<std::size_t>(itemIndex)];
        const auto* triangle = static_cast<const AnimatedTriangle*>(group.primitives[index]);
        for (int step = 0; step < 2; ++step) {
            Pos corners[3];
            triangle->getCorners(group, times[step], corners);
            // A triangle takes 12 floats, three corners of four each, so triangle 5 starts at
            // float 60.
            float* out = steps[step] + 12 * static_cast<std::size_t>(k);
            for (const Pos& c : corners) {
                Pos w = toWorld.transformPoint(c);
                box.grow(Pos(w.x, w.y, w.z, 1.0f));
                *out++ = w.x;
                *out++ = w.y;
                *out++ = w.z;
                *out++ = 0.0f;
            }
        }
        // Corners are not shared between triangles, so the indices simply count up.
        indices[3 * k] = 3 * k;
        indices[3 * k + 1] = 3 * k + 1;
        indices[3 * k + 2] = 3 * k + 2;
    }
    attach(scene, geometry, id);
}

} // namespace

EmbreeDynamicTree::EmbreeDynamicTree(RTCDevice device, const EmbreeBuildNames& names, const EmbreeItemList& list) {
    EmbreeMesh* m = &makeMesh(list);
    const EmbreeItem& first = list[0];
    setRelative(*first.group->instances[first.instanceIndex], *first.group->instances[first.instanceIndex], true);

    std::int64_t triangleCount = 0;
    m->segments = static_cast<std::int32_t>(motionSegments(list, MAX_SEGMENTS, triangleCount));
    // The cast fits, because motionSegments has refused counts whose triple exceeds the 32-bit
    // range.
    const int count = static_cast<int>(triangleCount);
    m->triangles.reserve(count);
    AnimatedSource source{list, {}, {}};
    source.triangles.reserve(static_cast<std::size_t>(count));
    for (int itemIndex = 0; itemIndex < list.size(); ++itemIndex) {
        const EmbreeItem& item = list[itemIndex];
        for (std::int32_t index : item.animatedTriangles) {
            const Abstract::Primitive* p = item.group->primitives[index];
            // This list and source.triangles are filled in step, so that one order describes both.
            m->triangles.push({item.group->primitives[index], itemIndex, slotBits(*item.group, p->materialSlot, true)});
            source.triangles.emplace_back(itemIndex, index);
        }
    }
    const std::vector<int> order = splitOpaque(*m, static_cast<std::int32_t>(sizeof(AnimatedTriangle)));
    source.itemToWorld.reserve(static_cast<std::size_t>(list.size()));
    for (const EmbreeItem& item : list) source.itemToWorld.push_back(toWorldAtStart(*item.group->instances[item.instanceIndex]));

    // The builder "default" for every segment's scene.
    const int parts[2][2] = {{0, m->filteredBase}, {m->filteredBase, count}};
    for (int s = 0; s < m->segments; ++s) {
        RTCScene scene = newScene(device, names.sceneFlags(), RTC_BUILD_QUALITY_MEDIUM);
        m->scenes.push(scene);
        // With 4 segments, segment 2 spans 0.5 to 0.75. A segment's end is computed by the same
        // division as the next one's start, so neighbours meet at the identical time.
        const float times[2] = {static_cast<float>(s) / static_cast<float>(m->segments),
                                static_cast<float>(s + 1) / static_cast<float>(m->segments)};
        Box box = Box::empty();
        for (int part = 0; part < 2; ++part) {
            const int n = parts[part][1] - parts[part][0];
            if (n == 0) continue;
            attachMotionPart(device, scene, source, order, parts[part][0], n, times, part == 1,
                             part == 0 ? m->opaqueGeometry : m->filteredGeometry, box);
        }
        // Boxes and scenes are pushed once per segment, so the segment index serves both.
        m->boxes.push(box);
        commit(device, scene);
    }
}

// ---- standalone primitives ----

Box keyedWorldBox(const Box& box, const FixedArray<AffineTm>& worldToObject, const AffineTm& constantToWorld, float t0,
                  float t1) {
    Box world = Box::empty();
    if (box.isEmpty()) return world;
    int n = worldToObject.size();
    if (n < 2) {
        // Fewer than two keys mean no motion: a single key takes precedence over the constant
        // transform.
        growCorners(world, box, n == 1 ? worldToObject[0].inverse() : constantToWorld);
        return world;
    }
    forSampleTimes(n, t0, t1, [&](float t) {
        KeyBlend kb = locateKey(n, t);
        // The world-to-object keys are blended first and the result inverted, as in the trees;
        // blending the inverses would give other transforms once keys rotate or scale.
        growCorners(world, box, blendKeys(worldToObject[kb.index], worldToObject[kb.index + 1], kb.fraction).inverse());
    });
    return world;
}

EmbreeStandalonePrimitive::EmbreeStandalonePrimitive(GeometryGroup& group_, Abstract::Primitive& primitive_,
                                                     SceneInstance& instance_)
    : primitive(&primitive_), group(&group_), instance(&instance_) {
    refreshMaterials();
    // Exact comparison: a placement that differs from the identity only by rounding does not
    // count.
    identity = !instance_.hasKeys() && instance_.midTransform == AffineTm::IDENTITY;
}

void EmbreeStandalonePrimitive::refreshMaterials() {
    // As unsigned, a negative slot becomes a huge number (-1 gives 4294967295), so the single size
    // test below covers both ends.
    unsigned slot = static_cast<unsigned>(primitive->materialSlot);
    // One entry per ray type, cached so that intersect needs no slot lookup. A change to the
    // instance's slots takes effect only when this runs again.
    for (int k = 0; k < 4; ++k)
        materials[k] = slot < static_cast<unsigned>(instance->materialSlots.size()) ? instance->materialSlots[slot].materials[k] : nullptr;
}

Box EmbreeStandalonePrimitive::getBounds(float t0, float t1) const {
    // The object box already covers the primitive's motion over the whole interval, and it is then
    // placed at each sampled time of the instance's motion.
    return keyedWorldBox(primitive->getBounds(*group, t0, t1), instance->inverseKeys.keys, instance->midTransform, t0, t1);
}

bool EmbreeStandalonePrimitive::intersect(ShadeContext& ctx, HitList& hits) const {
    // The ray type must be 0 to 3 here. A null material means that the primitive cannot be hit by
    // rays of this type, so the test is skipped.
    Abstract::Material* material = materials[ctx.rayType];
    if (!material) return false;
    GroupQuery query(ctx, *instance, *group, hits);
    return query.testStandalone(primitive, material);
}

} // namespace Nuvela
