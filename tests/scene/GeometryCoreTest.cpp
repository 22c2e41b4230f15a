/*
 * Builds small scenes, runs them through GeometryHarness and checks the boxes, the chosen
 * structures and the hits that rays report. A test fills a Scene, wraps it in a harness and calls
 * build() before it casts rays; later scene edits are followed by another build(). Queries write
 * into the ShadeContext they are given, raising its minimum distance and storing the hit, so a new
 * context is made for each one. Expected values come from simple geometry, mostly a square in z =
 * 0 seen from z = 10.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/ComponentsFactory.h"
#include "base/Exception.h"
#include "scene/accel/Bvh.h"
#include "scene/GeometryCoreQuery.h"
#include "scene/accel/NaiveAccStructure.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// The instances made by squares() share the one opaque material, so a change to it reaches them
// together.
struct Fixture {
    Scene scene;
    TestMaterial* opaque;

    Fixture() { opaque = new TestMaterial(Rgb::WHITE, true); }

    // A group holding a square of half size h in z = 0, instanced at each translation.
    GeometryGroup* squares(float h, std::initializer_list<Dir> at, int triangles = 2) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // The squares coincide, so the count changes without changing what a ray sees. Passing 20
        // gives ten squares, enough to pass the 16-primitive threshold checked in StructureChoice.
        for (int i = 0; i < triangles / 2; ++i) addSquare(*g, h, 0);
        for (const Dir& t : at) g->createInstance(staticTransform(AffineTm::translation(t)), 0, nullptr)->addMaterial(materialRecord(opaque));
        return g;
    }
};

// Starts at z = 10 and looks along -z without a far limit, so a surface at z = 0 is hit at
// distance 10.
ShadeContext downRay(float x, float y, float time = 0.0f) {
    return RandomGroup::makeContext(Pos(x, y, 10.0f, 1.0f), Dir(0, 0, -1), 0.0f, std::numeric_limits<float>::infinity(), time);
}

} // namespace

TEST(GeometryCore, EmptySceneBoxesAndBias) {
    Scene scene;
    // The camera lies outside the default box of an empty scene. Only the scene box may grow to
    // include it: its x range becomes -1 to 5, which gives the diagonal sides of 6, 2 and 2.
    scene.camera.origin.value = Pos(5.0f, 0.0f, 0.0f, 1.0f);
    GeometryHarness h(scene);
    h.build();
    EXPECT_EQ(h.core.geometryBoxMin, Pos(-1, -1, -1));
    EXPECT_EQ(h.core.geometryBoxMax, Pos(1, 1, 1));
    EXPECT_EQ(h.core.sceneBoxMax, Pos(5, 1, 1));
    EXPECT_NEAR(h.core.sceneDiagonal, std::sqrt(36.0f + 4.0f + 4.0f), 1e-5f);
    ShadeContext ray = downRay(0, 0);
    EXPECT_FALSE(h.closest(ray));

    // 10^-6.07 scales a diagonal of 100 to about 8.51e-5.
    h.core.sceneDiagonal = 100.0f;
    EXPECT_NEAR(h.core.raiseMinDistance(0.0f), 8.51e-5f, 1e-7f);
    // The minimum grows by a relative and an absolute part. At distance 2 the relative part adds
    // only about 1.7e-6, still more than the tolerance, so leaving it out would fail.
    EXPECT_NEAR(h.core.raiseMinDistance(2.0f), 2.0f * (1.0f + 8.51e-7f) + 8.51e-5f, 1e-6f);
}

TEST(GeometryCore, StructureChoice) {
    TestSettings settings;
    setGeometryDefaults(settings);
    struct Case {
        int structure;
        bool exportOnly;
        int primitives;
        const char* expected; // "naive", "sah" or "stop"
    } cases[] = {
        {1, false, 15, "naive"}, {1, false, 16, "sah"}, {0, false, 1000, "naive"},
        {1, true, 1000, "naive"}, {2, false, 1000, "stop"}, {5, false, 1000, "stop"}, {-1, false, 16, "stop"},
        {5, false, 3, "naive"},
    };
    // The order of the decisions matters. Fewer than 16 primitives give the naive builder before
    // the structure number is judged, so 5 is accepted with 3 primitives but stops with 1000.
    // Export-only likewise overrides a request for SAH.
    for (const Case& c : cases) {
        // Setting 101 carries the structure number and 123 the export-only flag.
        settings.values[101] = PropertyValue(c.structure);
        settings.values[123] = PropertyValue(c.exportOnly);
        std::string got;
        try {
            std::unique_ptr<Abstract::StructureBuilder> b(createAccelerationBuilder(settings, c.primitives));
            // A builder of neither type yields "?", which matches no expected value and so fails
            // the case.
            got = dynamic_cast<SahBvhBuilder*>(b.get()) ? "sah" : dynamic_cast<NaiveStructureBuilder*>(b.get()) ? "naive" : "?";
        } catch (const Exception& e) {
            // The whole message is compared, so any change to its text fails here.
            EXPECT_STREQ(e.what(), "STOP@NuvelaCore\\core\\ComponentsFactory(125)");
            got = "stop";
        }
        EXPECT_EQ(got, c.expected) << c.structure << " " << c.exportOnly << " " << c.primitives;
    }

}

TEST(GeometryCore, KeyedInstanceBoxAndMotion) {
    Fixture f;
    auto* g = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
    addSquare(*g, 1.0f, 0);
    g->createInstance(keyedTransform({AffineTm::IDENTITY, AffineTm::translation(Dir(10, 0, 0))}), 0, nullptr)
        ->addMaterial(materialRecord(f.opaque));
    GeometryHarness h(f.scene);
    h.build();
    // The box covers the whole motion: the square spans -1 to 1 at the first key and 9 to 11 at
    // the last.
    EXPECT_EQ(g->instanceBoxMin, Pos(-1, -1, 0));
    EXPECT_EQ(g->instanceBoxMax, Pos(11, 1, 0));
    struct Case {
        float x, time;
        bool hit;
    } cases[] = {{5, 0.5f, true}, {0, 0.5f, false}, {10, 0.5f, false}, {0, 0.0f, true}, {10, 1.0f, true}, {9.5f, 0.999f, true}};
    // At time 0.5 the square spans x = 4 to 6. Rays at 0 and 10 are inside the instance box but
    // must miss, which shows that the transform is interpolated at the ray's time and the box is
    // not taken as the shape.
    for (const Case& c : cases) {
        ShadeContext ray = downRay(c.x, 0.0f, c.time);
        EXPECT_EQ(h.closest(ray), c.hit) << c.x << " at " << c.time;
        ShadeContext occ = downRay(c.x, 0.0f, c.time);
        EXPECT_EQ(h.occluded(occ), c.hit);
    }
}

TEST(GeometryCore, ShadowOpaqueSlots) {
    Fixture f;
    auto* g = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
    addSquare(*g, 1.0f, 0);
    // Differs from the opaque material in colour alone; the flag is the same, so the grey is what
    // must clear the slot.
    auto* tinted = new TestMaterial(Rgb(0.5f, 0.5f, 0.5f), true);
    IInstance* a = g->createInstance(staticTransform(), 0, nullptr);
    a->addMaterial(materialRecord(f.opaque));
    a->addMaterial(materialRecord(f.opaque));
    // Only this record is changed. It refers to the same material as slot 0, so the lost
    // visibility alone must decide the result.
    InstanceMaterial hidden = materialRecord(f.opaque);
    hidden.visible[RAY_REFRACT] = 0;
    a->addMaterial(hidden);
    IInstance* b = g->createInstance(staticTransform(), 0, nullptr);
    b->addMaterial(materialRecord(f.opaque));
    b->addMaterial(materialRecord(tinted));
    GeometryHarness h(f.scene);
    h.build();
    // The table is as long as the longest material list, here three. A slot keeps its 1 only if no
    // instance that has it objects; the second instance has no slot 2 and so has no say there.
    ASSERT_EQ(g->shadowOpaqueSlots.size(), 3);
    EXPECT_EQ(g->shadowOpaqueSlots[0], 1);
    EXPECT_EQ(g->shadowOpaqueSlots[1], 0) << "tinted in one instance";
    EXPECT_EQ(g->shadowOpaqueSlots[2], 0) << "hidden for refraction";
}

TEST(GeometryCore, ReprojectTriangle) {
    Pos first;
    Dir e1, e2, n;
    float area = 0.0f;
    ASSERT_TRUE(reprojectTriangleToUnitSphere(Pos(0, 0, 5, 1), Dir(1, 0, 0), Dir(0, 1, 0), Pos(0, 0, 0, 1), first, e1, e2, n, area));
    EXPECT_EQ(first, Pos(0, 0, 1));
    EXPECT_NEAR(n.length(), 1.0f, 1e-6f);
    // The corners move onto the sphere separately, which tilts the plane: the other two land at
    // about 0.196 sideways and 0.981 up, giving a normal with z near 0.990 instead of exactly 1.
    EXPECT_GT(n.z, 0.98f);
    EXPECT_GT(area, 0.0f);
    // Seen edge-on from the centre, and a centre on a corner (undefined length).
    EXPECT_FALSE(reprojectTriangleToUnitSphere(Pos(1, 0, 0, 1), Dir(1, 0, 0), Dir(2, 0, 0), Pos(0, 0, 0, 1), first, e1, e2, n, area));
    EXPECT_FALSE(reprojectTriangleToUnitSphere(Pos(0, 0, 0, 1), Dir(1, 0, 0), Dir(0, 1, 0), Pos(0, 0, 0, 1), first, e1, e2, n, area));
}

TEST(GeometryCore, ExportOnlyComputesBoxesButNoStructure) {
    Fixture f;
    GeometryGroup* g = f.squares(1.0f, {Dir(0, 0, 0)});
    GeometryHarness h(f.scene);
    // The flag is read during build(), so it has to be set before that call and reset before the
    // next one.
    h.settings.values[123] = PropertyValue(true);
    h.build();
    EXPECT_EQ(g->instanceBoxMax, Pos(1, 1, 0));
    ShadeContext ray = downRay(0, 0);
    EXPECT_FALSE(h.closest(ray));
    // The next render builds what the export skipped, though the group is clean by then.
    h.settings.values[123] = PropertyValue(false);
    h.build();
    ShadeContext again = downRay(0, 0);
    EXPECT_TRUE(h.closest(again));
}

TEST(GeometryCore, RebuildsAcrossRenders) {
    Fixture f;
    GeometryGroup* a = f.squares(1.0f, {Dir(0, 0, 0)}, 20);
    GeometryHarness h(f.scene);
    h.build();
    ShadeContext r0 = downRay(0, 0);
    ASSERT_TRUE(h.closest(r0));

    // An unchanged scene rendered again still has its geometry, in this core and in a new one.
    h.build();
    ShadeContext r1 = downRay(0, 0);
    EXPECT_TRUE(h.closest(r1));
    // The first core has already left the group clean, so a new core cannot rely on the dirty flag
    // to decide what it must build.
    GeometryHarness fresh(f.scene);
    fresh.build();
    ShadeContext r2 = downRay(0, 0);
    EXPECT_TRUE(fresh.closest(r2));

    // A new dirty group next to the clean one: every instance of both is found.
    GeometryGroup* b = f.squares(1.0f, {Dir(5, 0, 0), Dir(10, 0, 0)}, 20);
    // Confirms the mixed state this step needs: the next build meets one clean and one dirty
    // group.
    EXPECT_FALSE(a->dirty);
    h.build();
    for (float x : {0.0f, 5.0f, 10.0f}) {
        ShadeContext r = downRay(x, 0);
        EXPECT_TRUE(h.closest(r)) << x;
    }
    // Deleting a group between renders removes its instances and structure.
    f.scene.deleteGeometryGroup(b);
    h.build();
    ShadeContext gone = downRay(5, 0);
    EXPECT_FALSE(h.closest(gone));
    // Structures are counted per group; the one left belongs to the first group.
    EXPECT_EQ(h.core.instanceBvh.groupStructures.size(), 1u);
    ShadeContext kept = downRay(0, 0);
    EXPECT_TRUE(h.closest(kept));
}

TEST(GeometryCore, QueryConventionCountsAndRaisesMinimum) {
    Fixture f;
    f.squares(1.0f, {Dir(0, 0, 0)});
    GeometryHarness h(f.scene, 1, 2);
    h.build();
    ShadeContext ray = downRay(0, 0);
    ray.threadIndex = 1;
    h.closest(ray);
    // The query raises the minimum in the caller's own context, and counts the ray under that
    // context's thread index only.
    EXPECT_FLOAT_EQ(ray.tmin, h.core.raiseMinDistance(0.0f));
    EXPECT_EQ(h.stats.get(1, STATS_TOTAL_RAYS), 1u);
    EXPECT_EQ(h.stats.get(0, STATS_TOTAL_RAYS), 0u);
    // A ray starting on the surface skips it.
    ShadeContext onSurface = RandomGroup::makeContext(Pos(0, 0, 0, 1), Dir(0, 0, -1), 0.0f, 1.0f);
    EXPECT_FALSE(h.occluded(onSurface));
}

TEST(GeometryCore, DeepCoincidentInstances) {
    // Thousands of instances in one place: a degenerate instance hierarchy must not overflow the
    // traversal.
    Fixture f;
    auto* g = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
    addSquare(*g, 1.0f, 0);
    const int n = 3000;
    for (int i = 0; i < n; ++i) g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(f.opaque));
    GeometryHarness h(f.scene);
    h.build();
    // Coincident boxes give a split nothing to separate, so the depth needs a bound that does not
    // depend on the layout.
    EXPECT_LE(h.core.instanceBvh.depth, 2 * BVH_SAH_DEPTH_LIMIT);
    ShadeContext ray = downRay(0.3f, 0.2f);
    ASSERT_TRUE(h.closest(ray));
    EXPECT_FLOAT_EQ(ray.hit.distance, 10.0f);
    // Ten spare entries let a count above n show up, so an instance reported twice is noticed.
    HitRecord list[n + 10];
    ShadeContext multi = downRay(0.3f, 0.2f);
    HitList hits = HitList::multiHit(list, n + 10, false);
    // A blocking material would cut the ray at the first hit. Half opacity lets the query go on
    // and list the instances, and the shared material makes one change enough without a rebuild.
    f.opaque->isShadowOpaque = false;
    f.opaque->opacity = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    h.core.instanceBvh.intersect(multi, hits);
    EXPECT_EQ(hits.count, n);
}

TEST(GeometryCore, HitCompletionInWorldSpace) {
    // One triangle placed in several ways; rays from both sides at an angle. The completed hit
    // must be in world space whatever the placement: the point the ray reaches, the unit normal
    // of the placed corners facing the ray, the back-face flag.
    const Pos corners[3] = {Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1)};
    // The rotation and uneven scale make object-space lengths and directions differ from world
    // ones, so a distance or normal left in object space would fail.
    const AffineTm turned = AffineTm::translation(Dir(1, -3, 2)) * AffineTm::rotation(Dir(1, 1, 0).normalized(), 0.7f) *
                            AffineTm::scaling(Dir(2.0f, 0.5f, 3.0f));
    struct Case {
        const char* name;
        AnimatedValue<AffineTm> placement;
        AffineTm atTime;  // object-to-world at the ray's time
        float time;
    } cases[] = {
        {"identity", staticTransform(), AffineTm::IDENTITY, 0.0f},
        {"translated", staticTransform(AffineTm::translation(Dir(4, -1, 6))), AffineTm::translation(Dir(4, -1, 6)), 0.0f},
        {"turned and scaled", staticTransform(turned), turned, 0.0f},
        {"moving", keyedTransform({AffineTm::IDENTITY, AffineTm::translation(Dir(0, 0, 4))}),
         AffineTm::translation(Dir(0, 0, 1)), 0.25f},
    };
    for (const Case& c : cases) {
        Fixture f;
        auto* g = static_cast<GeometryGroup*>(f.scene.createGeometryGroup());
        addTriangle(*g, corners[0], corners[1], corners[2], 0);
        g->createInstance(c.placement, 0, nullptr)->addMaterial(materialRecord(f.opaque));
        Pos w[3];
        for (int k = 0; k < 3; ++k) w[k] = c.atTime.transformPoint(corners[k]);
        // The expected normal is taken from the placed corners, independently of how the core
        // transforms normals. For the identity case it is (0, 0, 1).
        const Dir front = cross((w[1] - w[0]).xyz0(), (w[2] - w[0]).xyz0()).normalized();
        const Dir along = (w[1] - w[0]).xyz0().normalized();
        // The weights 0.3 and 0.25 leave 0.45 for the first corner, so the target is well inside
        // the triangle; for the identity case it is (0.6, 0.5, 0).
        const Pos target = w[0] + (w[1] - w[0]) * 0.3f + (w[2] - w[0]) * 0.25f;
        // Structure 5 is usable here only because one triangle is below the threshold at which
        // that number stops the render.
        for (int structure : {1, 5}) {
            GeometryHarness h(f.scene, structure);
            h.build();
            for (float side : {1.0f, -1.0f}) {
                // Side 1 approaches against the front normal and side -1 from behind, both tilted
                // along the first edge. The direction is normalised so that starting 5 units back
                // gives a hit distance of 5.
                const Dir toTarget = (-(front * side) + along * 0.4f).normalized();
                ShadeContext ctx = RandomGroup::makeContext(target - toTarget * 5.0f, toTarget, 0.0f,
                                                            std::numeric_limits<float>::infinity(), c.time);
                HitRecord entries[4];
                HitList hits = HitList::multiHit(entries, 4, false);
                h.core.queryStructure(ctx, hits);
                // Recorded hits must be resolved before their positions and normals are read. The
                // call returns how many remain and also leaves the hit in ctx.hit, which is
                // compared at the end of the loop.
                ASSERT_EQ(h.core.resolveRecordedHits(ctx, entries, hits.count, RAY_OTHER), 1) << c.name;
                const HitRecord& hit = entries[0];
                const std::string what = std::string(c.name) + (side > 0 ? ", front" : ", back") + ", structure " +
                                         std::to_string(structure);
                EXPECT_NEAR(hit.distance, 5.0f, 1e-4f) << what;
                for (int a = 0; a < 3; ++a) {
                    EXPECT_NEAR(hit.getPosition()[a], target[a], 1e-4f) << what;
                    EXPECT_NEAR(hit.getGeometricNormal()[a], front[a] * side, 1e-5f) << what;
                    EXPECT_NEAR(hit.getNormal()[a], front[a] * side, 1e-5f) << what;
                }
                EXPECT_EQ(hit.backface, side > 0 ? 0 : 1) << what;
                EXPECT_EQ(ctx.hit.getPosition(), hit.getPosition()) << what;
            }
        }
    }
}
