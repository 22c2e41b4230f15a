// The hit acceptance rule, seen through both structures on stacks of parallel layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "support/RandomGeometry.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;
using Testing::Surface;

constexpr float INF = std::numeric_limits<float>::infinity();

struct Layer {
    float z;
    Surface surface;
};

// Square layers over [-1, 1]^2 at the given heights, in array order, each of two triangles
// (the ray below hits the first); the ray comes down the z axis from z = 10.
struct Layers : RandomGroup {
    // Holds pointers, not array positions, so layerOf does not depend on the order of the group's
    // array.
    std::vector<Abstract::Primitive*> hitTriangles;

    // Each layer adds two primitives, so layer i starts at position 2i of the array. The fixed ray
    // passes through (-0.5, -0.5), where x + y is below 0, which is the side of the diagonal
    // covered by the first triangle.
    Layers(const std::vector<Layer>& layers, const AnimatedValue<AffineTm>& tm = Testing::staticTransform())
        : RandomGroup(7, tm) {
        addSurfaceSlots();
        for (const Layer& l : layers) {
            int slot = static_cast<int>(l.surface);
            hitTriangles.push_back(addTriangle(Pos(-1, -1, l.z, 1), Pos(1, -1, l.z, 1), Pos(-1, 1, l.z, 1), slot));
            addTriangle(Pos(1, -1, l.z, 1), Pos(1, 1, l.z, 1), Pos(-1, 1, l.z, 1), slot);
        }
    }
    // The direction has length 1, so a layer at height z is hit at distance 10 - z.
    static ShadeContext down(RayType type = RAY_OTHER) {
        return makeContext(Pos(-0.5f, -0.5f, 10, 1), Dir(0, 0, -1), 0.0f, INF, 0.0f, type);
    }
    // The layer index of a hit (-1 for none).
    int layerOf(const Abstract::Primitive* p) const {
        // Only the first triangle of a layer is known here; the second one gives -1, like a null
        // pointer.
        for (size_t i = 0; i < hitTriangles.size(); ++i)
            if (hitTriangles[i] == p) return static_cast<int>(i);
        return -1;
    }
};

// The brute-force structure tests primitives in array order. Several tests below depend on that to
// predict which hit is found or stored first.
std::unique_ptr<Abstract::AccStructure> naiveOf(RandomGroup& g) {
    return std::unique_ptr<Abstract::AccStructure>(NaiveStructureBuilder().build(nullptr, *g.group));
}

TEST(HitAcceptance, EmptyGroupNeverHitsAndChangesNothing) {
    RandomGroup g(1);
    g.addSurfaceSlots();
    auto naive = naiveOf(g);
    Box b = naive->getBounds();
    // The empty box is inverted, with its minimum at infinity and its maximum at minus infinity,
    // so joining it with another box leaves that box unchanged.
    EXPECT_EQ(INF, b.min.x);
    EXPECT_EQ(INF, b.min.z);
    EXPECT_EQ(-INF, b.max.y);
    EXPECT_EQ(0.0f, naive->getIntersectionCost());
    HitRecord entries[4];
    for (HitList list : {HitList::closestHit(), HitList::occlusion(), HitList::multiHit(entries, 4, true)}) {
        ShadeContext ctx = Layers::down();
        EXPECT_FALSE(naive->intersect(ctx, *g.instance, list));
        EXPECT_EQ(INF, ctx.tmax);
        EXPECT_EQ(nullptr, ctx.hit.primitive);
        EXPECT_EQ(0, list.count);
    }
}

TEST(HitAcceptance, ClosestHitFindsTheNearestWhateverTheOrder) {
    // The distances in array order are 8, 4, 6 and 11. The nearest is layer 1, although it is
    // clear: a closest-hit query does not skip clear surfaces.
    Layers f({{2, Surface::TINTED}, {6, Surface::CLEAR}, {4, Surface::SOLID}, {-1, Surface::SOLID}});
    auto naive = naiveOf(f);
    ShadeContext ctx = Layers::down();
    HitList list = HitList::closestHit();
    EXPECT_FALSE(naive->intersect(ctx, *f.instance, list));
    EXPECT_EQ(1, f.layerOf(ctx.hit.primitive));
    EXPECT_FLOAT_EQ(4.0f, ctx.tmax);
    EXPECT_EQ(ctx.tmax, ctx.hit.distance);
    // The material is left for the caller to complete.
    EXPECT_EQ(nullptr, ctx.hit.material);
}

TEST(HitAcceptance, OcclusionStopsAtTheFirstVisibleHitInArrayOrder) {
    Layers f({{2, Surface::TINTED}, {6, Surface::CLEAR}});
    auto naive = naiveOf(f);
    ShadeContext ctx = Layers::down();
    HitList list = HitList::occlusion();
    EXPECT_TRUE(naive->intersect(ctx, *f.instance, list));
    // Layer 0 at distance 8 ends the query before the nearer layer at distance 4 is tested, so an
    // occlusion query's tmax need not be the nearest hit.
    EXPECT_EQ(0, f.layerOf(ctx.hit.primitive));
    EXPECT_FLOAT_EQ(8.0f, ctx.tmax);
}

TEST(HitAcceptance, MaterialAbsentForTheRayKindHidesThePrimitive) {
    Layers f({{3, Surface::REFLECTION_HIDDEN}, {1, Surface::SOLID}});
    auto naive = naiveOf(f);
    for (RayType type : {RAY_OTHER, RAY_REFLECT, RAY_REFRACT, RAY_DIRECT}) {
        ShadeContext ctx = Layers::down(type);
        HitList list = HitList::closestHit();
        naive->intersect(ctx, *f.instance, list);
        // Only the reflection ray finds no material on layer 0 and goes on to layer 1; the other
        // three kinds stop at layer 0.
        EXPECT_EQ(type == RAY_REFLECT ? 1 : 0, f.layerOf(ctx.hit.primitive)) << "ray kind " << type;
    }
}

TEST(HitAcceptance, SlotsTheInstanceLacksAreInvisible) {
    Layers f({{5, Surface::SOLID}, {3, Surface::SOLID}, {1, Surface::SOLID}});
    // Position 0 is layer 0 and position 2 is layer 1, as each layer takes two positions. The
    // slots are one below the valid range and the first one past its end, so both limits of the
    // check are tried.
    f.group->primitives[0]->materialSlot = -1;
    f.group->primitives[2]->materialSlot = static_cast<int>(Surface::COUNT);
    auto naive = naiveOf(f);
    ShadeContext ctx = Layers::down();
    HitList list = HitList::closestHit();
    naive->intersect(ctx, *f.instance, list);
    EXPECT_EQ(2, f.layerOf(ctx.hit.primitive));
}

TEST(HitAcceptance, FullListOnlyShortensTheRay) {
    // The distances are 5, 7 and 9. The first two fill the list; the third finds no room, so it
    // lands only in the context's record and sets tmax to 9.
    Layers f({{5, Surface::TINTED}, {3, Surface::TINTED}, {1, Surface::TINTED}});
    auto naive = naiveOf(f);
    for (bool stop : {false, true}) {
        HitRecord entries[2];
        ShadeContext ctx = Layers::down();
        HitList list = HitList::multiHit(entries, 2, stop);
        bool ended = naive->intersect(ctx, *f.instance, list);
        // The hit that finds the list full ends the query only when the list stops at blocking
        // hits. Otherwise the search goes on with the shorter ray.
        EXPECT_EQ(stop, ended);
        ASSERT_EQ(2, list.count);
        EXPECT_EQ(0, f.layerOf(entries[0].primitive));
        EXPECT_EQ(1, f.layerOf(entries[1].primitive));
        EXPECT_EQ(2, f.layerOf(ctx.hit.primitive));
        EXPECT_FLOAT_EQ(9.0f, ctx.tmax);
    }
}

TEST(HitAcceptance, MultiHitTableOfSurfaces) {
    struct Case {
        const char* name;
        std::vector<Layer> layers;
        // Layer indices of the entries, in order found, and the final tmax.
        std::vector<int> entries;
        // The height of the layer that ended the ray, not a distance; it is converted to 10 -
        // height when compared. INF means nothing blocked.
        float tmax;
    };
    // In the third row the solid layer at distance 5 is stored and shortens the ray, so the layer
    // at distance 7 is rejected and the one at distance 3 still accepted, which gives entries 0
    // and 2. In the fourth row the tinted layer at distance 8 is stored before the blocker at 5 is
    // found. It is not removed, so a reader of the list has to compare entries with tmax.
    const Case cases[] = {
        {"clear surfaces are dropped", {{5, Surface::CLEAR}, {3, Surface::TINTED}}, {1}, INF},
        {"clear surfaces with kept hits stay", {{5, Surface::CLEAR_KEPT}, {3, Surface::TINTED}}, {0, 1}, INF},
        {"solid hides what lies behind", {{5, Surface::SOLID}, {3, Surface::TINTED}, {7, Surface::TINTED}}, {0, 2}, 5.0f},
        {"entry before a nearer blocker stays", {{2, Surface::TINTED}, {5, Surface::SOLID}}, {0, 1}, 5.0f},
        {"opaque without shadows does not block", {{5, Surface::OPAQUE_NO_SHADOW}, {3, Surface::TINTED}}, {0, 1}, INF},
        {"opaque shadow caster blocks after evaluation", {{5, Surface::OPAQUE_UNMARKED}, {3, Surface::TINTED}}, {0}, 5.0f},
        {"hidden surface for ray kind 0 counts as solid", {{5, Surface::REFLECTION_HIDDEN}, {3, Surface::CLEAR_KEPT}}, {0}, 5.0f},
    };
    for (const Case& c : cases) {
        Layers f(c.layers);
        auto naive = naiveOf(f);
        HitRecord entries[8];
        ShadeContext ctx = Layers::down();
        HitList list = HitList::multiHit(entries, 8, false);
        // Without stopping, the query returns false even if something blocked; tmax is what tells
        // the caller.
        EXPECT_FALSE(naive->intersect(ctx, *f.instance, list)) << c.name;
        ASSERT_EQ(c.entries.size(), static_cast<size_t>(list.count)) << c.name;
        for (int i = 0; i < list.count; ++i) EXPECT_EQ(c.entries[i], f.layerOf(entries[i].primitive)) << c.name << " entry " << i;
        EXPECT_EQ(c.tmax == INF ? INF : 10.0f - c.tmax, ctx.tmax) << c.name;

        for (int i = 0; i < list.count; ++i) {
            Surface s = c.layers[c.entries[i]].surface;
            const HitRecord& e = entries[i];
            // Solid surfaces are stored with the marker in place of a material and are not
            // completed, so the checks below do not apply to them. The surface hidden from
            // reflections takes the same path.
            if (s == Surface::SOLID || s == Surface::REFLECTION_HIDDEN) {
                EXPECT_EQ(HitRecord::blockingMarker(), e.material) << c.name;
                continue;
            }
            // Completed entries: material, world data and transmission.
            EXPECT_EQ(f.instance->getMaterial(static_cast<int>(s), 0), e.material) << c.name;
            EXPECT_FLOAT_EQ(c.layers[c.entries[i]].z, e.getPosition().z) << c.name;
            EXPECT_EQ(Dir(0, 0, 1), e.getGeometricNormal()) << c.name;
            EXPECT_EQ(0, e.backface);
            // Transmission is what opacity leaves over, per channel: 1 for a clear surface, 0 for
            // an opaque one.
            WideRGB expected = WideRGB::WHITE - f.instance->getMaterial(static_cast<int>(s), 0)->opacity.albedo;
            EXPECT_EQ(expected, e.transmission) << c.name;
        }
    }
}

TEST(HitAcceptance, TransmissionOfSurfaceKinds) {
    struct Case {
        Surface surface;
        float low, high;
    };
    // Clear and opaque must be exact, since those two values decide whether a hit is dropped or
    // blocks. For a tinted surface only a range is given.
    const Case cases[] = {{Surface::CLEAR, 1.0f, 1.0f}, {Surface::TINTED, 0.3f, 0.7f}, {Surface::OPAQUE_UNMARKED, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Layers f({{5, c.surface}});
        auto naive = naiveOf(f);
        HitRecord entries[2];
        ShadeContext ctx = Layers::down();
        HitList list = HitList::multiHit(entries, 2, false);
        naive->intersect(ctx, *f.instance, list);
        // The context's record holds the completed candidate even when it was dropped.
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(ctx.hit.transmission[k], c.low);
            EXPECT_LE(ctx.hit.transmission[k], c.high);
        }
    }
}

TEST(HitAcceptance, CompletionBringsHitsToWorldSpaceAndFacesTheRay) {
    // Scale by 2 and move up 10: the layer at z = 1 sits at z = 12 in the world.
    AffineTm tm = AffineTm::translation(Dir(0, 0, 10)) * AffineTm::scaling(2.0f);
    struct Case {
        Pos origin;
        Dir direction;
        bool backface;
    };
    // The first ray starts at z = 20 and meets the layer from above at distance 8. The second
    // comes from below with a direction of length 4, so it reaches z = 12 at distance 3: distances
    // count in multiples of the direction vector. In object space both pass through (-0.5, -0.5),
    // inside the first triangle.
    const Case cases[] = {{Pos(-1, -1, 20, 1), Dir(0, 0, -1), false}, {Pos(-1, -1, 0, 1), Dir(0, 0, 4), true}};
    for (bool keyed : {false, true}) {
        // Two equal keys describe the same placement as the static transform, so the blended path
        // must give the same results at time 0.5.
        AnimatedValue<AffineTm> transform = keyed ? Testing::keyedTransform({tm, tm}) : Testing::staticTransform(tm);
        Layers f({{1, Surface::TINTED}}, transform);
        auto naive = naiveOf(f);
        for (const Case& c : cases) {
            HitRecord entries[2];
            ShadeContext ctx = RandomGroup::makeContext(c.origin, c.direction, 0.0f, INF, 0.5f, RAY_REFLECT);
            HitList list = HitList::multiHit(entries, 2, false);
            naive->intersect(ctx, *f.instance, list);
            ASSERT_EQ(1, list.count);
            const HitRecord& e = entries[0];
            EXPECT_NEAR(12.0f, e.getPosition().z, 1e-5f);
            EXPECT_NEAR(-1.0f, e.getPosition().x, 1e-5f);
            EXPECT_EQ(c.backface ? 1 : 0, e.backface);
            // Normals are turned towards the ray's origin. Seen from below they point down, and
            // backface keeps the information that they were flipped.
            float facing = c.backface ? -1.0f : 1.0f;
            EXPECT_EQ(Dir(0, 0, facing), e.getGeometricNormal());
            EXPECT_EQ(Dir(0, 0, facing), e.getNormal());
            // The world position and the point computed along the ray have to agree, which fails
            // if the distance is left in object-space units.
            Pos onRay = c.origin + c.direction * e.distance;
            EXPECT_NEAR(onRay.z, e.getPosition().z, 1e-5f);
        }
    }
}

TEST(HitAcceptance, ShadingNormalIsLimitedTowardsTheViewer) {
    // A triangle whose corner normals lean far from the geometric normal.
    RandomGroup g(9);
    g.addSurfaceSlots();
    int v0 = g.addVertex(Pos(-1, -1, 0, 1)), v1 = g.addVertex(Pos(1, -1, 0, 1)), v2 = g.addVertex(Pos(-1, 1, 0, 1));
    // This normal leans about 87 degrees away from the z axis. It is used at all three corners, so
    // interpolation does not change it and a different result can only come from the limit.
    int n = g.addNormal(Dir(1, 0, 0.05f).normalized());
    g.addTriangle(v0, v1, v2, n, n, n, static_cast<int>(Surface::TINTED));
    auto naive = naiveOf(g);
    HitRecord entries[2];
    ShadeContext ctx = RandomGroup::makeContext(Pos(-0.5f, -0.5f, 5, 1), Dir(0, 0, -1), 0.0f, INF);
    HitList list = HitList::multiHit(entries, 2, false);
    naive->intersect(ctx, *g.instance, list);
    ASSERT_EQ(1, list.count);
    Dir shading = entries[0].getNormal().xyz0();
    EXPECT_NEAR(1.0f, shading.length(), 1e-5f);
    // Within 0.55 x 90 degrees of the geometric normal, leaning the original way.
    EXPECT_NEAR(std::cos(0.55f * 1.5707964f), shading.z, 1e-4f);
    EXPECT_GT(shading.x, 0.0f);
    EXPECT_NEAR(0.0f, shading.y, 1e-6f);
}

TEST(HitAcceptance, BothStructuresApplyTheSameRuleOnLayers) {
    // Many layers in shuffled array order: after sorting, both lists hold the same hits.
    RandomGroup g(10);
    g.addSurfaceSlots();
    std::vector<float> heights;
    // Heights run from 0 to 7.8, all below the ray's start at 10. They differ from each other, so
    // no two layers tie.
    for (int i = 0; i < 40; ++i) heights.push_back(0.2f * static_cast<float>(i));
    // Shuffled with the group's own generator, so the order repeats with the seed.
    std::shuffle(heights.begin(), heights.end(), g.rng);
    for (float z : heights) {
        int slot = g.randomSlot();
        g.addTriangle(Pos(-1, -1, z, 1), Pos(1, -1, z, 1), Pos(-1, 1, z, 1), slot);
    }
    auto naive = naiveOf(g);
    Testing::TestSettings settings;
    // Settings 12 and 13 are the leaf size limits. Small leaves matter here: within a leaf
    // primitives are not sorted by distance, so a big one could collect a hit behind the blocker.
    settings.set(12, 1);
    settings.set(13, 2);
    std::unique_ptr<Bvh> bvh(SahBvhBuilder().build(*g.group, settings));
    HitRecord ea[64], eb[64];
    ShadeContext a = Layers::down(), b = Layers::down();
    // The capacity of 64 is above the 40 layers, so neither list can fill up and shorten the ray
    // for that reason.
    HitList la = HitList::multiHit(ea, 64, false), lb = HitList::multiHit(eb, 64, false);
    naive->intersect(a, *g.instance, la);
    bvh->intersect(b, *g.instance, lb);
    EXPECT_EQ(a.tmax, b.tmax);
    int nearA = 0, nearB = 0;
    // The blocker itself lies at exactly tmax and is counted too. Entries behind it are left out,
    // since the brute-force list may have collected them before the blocker was found.
    for (int i = 0; i < la.count; ++i) nearA += ea[i].distance <= a.tmax;
    for (int i = 0; i < lb.count; ++i) nearB += eb[i].distance <= b.tmax;
    EXPECT_EQ(nearA, nearB);
    // The hierarchy visits front to back, so it collects nothing behind the blocker.
    EXPECT_EQ(nearB, lb.count);
}

TEST(HitAcceptance, MultiHitListsBothSurfacesOfASphere) {
    // A unit sphere at the origin (first in the array) and a tinted triangle at z = -5 behind it;
    // rays run down the z axis. A multi-hit list must hold the sphere's far side too, on both
    // structures; closest-hit queries still see only the nearer surface beyond tmin.
    struct Case {
        // The rows below name the fields, and C++ requires such names to follow the order of
        // declaration, so moving a field here means changing the rows as well.
        const char* name;
        Surface sphere;
        Pos origin;
        float tmin;
        // Must not exceed 8, the size of the entries array that the query writes to.
        int capacity;
        bool stopAtFirst;
        bool returns;
        std::vector<float> distances;  // of the entries, sorted
        std::vector<int> backfaces;    // per sorted entry
        float tmax;                    // after the query
        float closest;                 // closest-hit distance
    };
    const Pos above(0, 0, 10, 1);
    // From z = 10 the sphere is entered at 9 and left at 11, and the layer at z = -5 lies at 15. A
    // tmin of 9.5 removes only the near side. From the centre the far side is at 1 and the layer
    // at 5. At x = 1 the ray only touches the sphere, which counts as a miss. With capacity 1 the
    // entry at 9 fills the list, so the far side sets tmax to 11; with capacity 2 both sides fit
    // and the layer sets it to 15.
    const Case cases[] = {
        {.name = "tinted: near side, far side, layer", .sphere = Surface::TINTED, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {9, 11, 15}, .backfaces = {0, 1, 0}, .tmax = INF, .closest = 9},
        {.name = "kept clear surface", .sphere = Surface::CLEAR_KEPT, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {9, 11, 15}, .backfaces = {0, 1, 0}, .tmax = INF, .closest = 9},
        {.name = "opaque without shadows", .sphere = Surface::OPAQUE_NO_SHADOW, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {9, 11, 15}, .backfaces = {0, 1, 0}, .tmax = INF, .closest = 9},
        {.name = "clear sphere is dropped", .sphere = Surface::CLEAR, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {15}, .backfaces = {0}, .tmax = INF, .closest = 9},
        {.name = "solid near side blocks", .sphere = Surface::SOLID, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {9}, .backfaces = {0}, .tmax = 9, .closest = 9},
        {.name = "opaque shadow caster blocks", .sphere = Surface::OPAQUE_UNMARKED, .origin = above, .tmin = 0.0f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {9}, .backfaces = {0}, .tmax = 9, .closest = 9},
        {.name = "from the centre: far side only", .sphere = Surface::TINTED, .origin = Pos(0, 0, 0, 1), .tmin = 0.0f,
         .capacity = 8, .stopAtFirst = false, .returns = false, .distances = {1, 5}, .backfaces = {1, 0}, .tmax = INF,
         .closest = 1},
        {.name = "starting beyond the near side", .sphere = Surface::TINTED, .origin = above, .tmin = 9.5f, .capacity = 8,
         .stopAtFirst = false, .returns = false, .distances = {11, 15}, .backfaces = {1, 0}, .tmax = INF, .closest = 11},
        {.name = "touching ray misses the sphere", .sphere = Surface::TINTED, .origin = Pos(1, 0, 10, 1), .tmin = 0.0f,
         .capacity = 8, .stopAtFirst = false, .returns = false, .distances = {15}, .backfaces = {0}, .tmax = INF,
         .closest = 15},
        // The far side finds the list full: it only shortens the ray, or ends a stopping query.
        {.name = "capacity 1: far side shortens the ray", .sphere = Surface::TINTED, .origin = above, .tmin = 0.0f,
         .capacity = 1, .stopAtFirst = false, .returns = false, .distances = {9}, .backfaces = {0}, .tmax = 11, .closest = 9},
        {.name = "capacity 1, stopping: far side ends the query", .sphere = Surface::TINTED, .origin = above, .tmin = 0.0f,
         .capacity = 1, .stopAtFirst = true, .returns = true, .distances = {9}, .backfaces = {0}, .tmax = 11, .closest = 9},
        {.name = "capacity 2: layer shortens the ray", .sphere = Surface::TINTED, .origin = above, .tmin = 0.0f, .capacity = 2,
         .stopAtFirst = false, .returns = false, .distances = {9, 11}, .backfaces = {0, 1}, .tmax = 15, .closest = 9},
    };
    for (const Case& c : cases) {
        RandomGroup g(11);
        g.addSurfaceSlots();
        SphereData sphere;
        sphere.materialSlot = static_cast<int>(c.sphere);
        g.group->addPrimitive(sphere);
        int tinted = static_cast<int>(Surface::TINTED);
        g.addTriangle(Pos(-3, -3, -5, 1), Pos(3, -3, -5, 1), Pos(0, 4, -5, 1), tinted);
        // Gives the hierarchy a box that none of the rays enter, next to the ones they do.
        g.addTriangle(Pos(7, -3, -5, 1), Pos(13, -3, -5, 1), Pos(10, 4, -5, 1), tinted);  // off the rays
        auto naive = naiveOf(g);
        Testing::TestSettings settings;
        // Limits of 1 and 1 put each primitive in a leaf of its own, so the sphere's two surfaces
        // must both come from a single leaf visit.
        settings.set(12, 1);
        settings.set(13, 1);
        std::unique_ptr<Bvh> bvh(SahBvhBuilder().build(*g.group, settings));
        const Abstract::AccStructure* structures[2] = {naive.get(), bvh.get()};
        const char* names[2] = {"naive", "bvh"};

        std::vector<HitRecord> lists[2];
        for (int k = 0; k < 2; ++k) {
            HitRecord entries[8];
            ShadeContext ctx = RandomGroup::makeContext(c.origin, Dir(0, 0, -1), c.tmin, INF);
            HitList list = HitList::multiHit(entries, c.capacity, c.stopAtFirst);
            EXPECT_EQ(c.returns, structures[k]->intersect(ctx, *g.instance, list)) << c.name << " " << names[k];
            EXPECT_EQ(c.tmax, ctx.tmax) << c.name << " " << names[k];
            // In the rows that reach the capacity, the hit that found no room is kept in the
            // context's record, and its distance is the final tmax.
            if (list.count == c.capacity) {
                EXPECT_EQ(c.tmax, ctx.hit.distance) << c.name << " " << names[k];
            }
            std::vector<HitRecord>& sorted = lists[k];
            sorted.assign(entries, entries + list.count);
            // The structures may store hits in different orders, so both lists are sorted first.
            // The distances within a row differ, so no second sort key is needed.
            std::sort(sorted.begin(), sorted.end(), [](const HitRecord& a, const HitRecord& b) { return a.distance < b.distance; });
            ASSERT_EQ(c.distances.size(), sorted.size()) << c.name << " " << names[k];
            for (size_t i = 0; i < sorted.size(); ++i) {
                const HitRecord& e = sorted[i];
                EXPECT_FLOAT_EQ(c.distances[i], e.distance) << c.name << " " << names[k] << " entry " << i;
                if (e.material == HitRecord::blockingMarker()) continue;
                EXPECT_EQ(c.backfaces[i], e.backface) << c.name << " " << names[k] << " entry " << i;
                // The ray points straight down with length 1, so the height is the start minus the
                // distance: the far side at 11 lies at 10 - 11 = -1.
                EXPECT_FLOAT_EQ(c.origin.z - e.distance, e.getPosition().z) << c.name << " " << names[k] << " entry " << i;
                // The same normal holds for the far side too: its outward normal points down, and
                // completion turns it towards the ray.
                EXPECT_EQ(Dir(0, 0, 1), e.getGeometricNormal()) << c.name << " " << names[k] << " entry " << i;
            }

            // A fresh context is needed, because the multi-hit query may have shortened the first
            // one and left a hit in it.
            ShadeContext near = RandomGroup::makeContext(c.origin, Dir(0, 0, -1), c.tmin, INF);
            HitList closest = HitList::closestHit();
            EXPECT_FALSE(structures[k]->intersect(near, *g.instance, closest)) << c.name;
            EXPECT_FLOAT_EQ(c.closest, near.tmax) << c.name << " " << names[k];
            EXPECT_EQ(near.hit.distance, near.tmax) << c.name << " " << names[k];
        }
        // Both structures list the same hits.
        ASSERT_EQ(lists[0].size(), lists[1].size()) << c.name;
        for (size_t i = 0; i < lists[0].size(); ++i) {
            // Here the results of the two structures are compared with each other, without
            // tolerance; the checks above only compared each with the table.
            EXPECT_EQ(lists[0][i].primitive, lists[1][i].primitive) << c.name;
            EXPECT_EQ(lists[0][i].distance, lists[1][i].distance) << c.name;
            EXPECT_EQ(lists[0][i].material, lists[1][i].material) << c.name;
            EXPECT_EQ(lists[0][i].transmission, lists[1][i].transmission) << c.name;
            EXPECT_EQ(lists[0][i].getPosition(), lists[1][i].getPosition()) << c.name;
        }
    }
}

} // namespace
} // namespace Nuvela
