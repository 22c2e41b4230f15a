/*
 * Checks triangles with fixed corners and triangles whose corners move between keys, in group
 * space and as world copies made by instantiate. Vertices and normals live in the group and a
 * triangle refers to them by index, so they are added before the triangle that uses them. As with
 * other primitives, intersect fills distance and barycentric weights, and fillHit then completes
 * the same record. Small fixtures with known corners give exact expected numbers, while a random
 * soup checks that the results agree with each other.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scene/primitives/Triangle.h"
#include "support/RandomGeometry.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;

constexpr float INF = std::numeric_limits<float>::infinity();

// The direction is stored as given, without normalising, so the distances in the tables are
// multiples of its length.
RaySpan span(const Pos& o, const Dir& d, float tmin = 0.0f, float tmax = INF) {
    RaySpan r;
    r.origin = o;
    r.direction = d;
    r.minDistance = tmin;
    r.maxDistance = tmax;
    return r;
}

// Corner 0 at the origin, corner 1 on +X, corner 2 on +Y: geometric normal +Z.
struct UnitTriangle : RandomGroup {
    Abstract::Primitive* triangle;
    UnitTriangle() : RandomGroup(1) {
        addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
        triangle = addTriangle(Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), 0);
    }
};

TEST(Triangle, IntersectionTable) {
    UnitTriangle f;
    struct Case {
        const char* name;
        RaySpan ray;
        bool hit;
        float distance, baryU, baryV;
    };
    // baryU is the weight of corner 0 and baryV that of corner 1; corner 2 gets the rest. The
    // point (0.2, 0.2) therefore gives 0.6 and 0.2. Corners and edges count as inside, but both
    // ends of the ray span are exclusive, and a ray lying in the plane misses.
    const Case cases[] = {
        {"through corner 0", span(Pos(0, 0, 1), Dir(0, 0, -1)), true, 1.0f, 1.0f, 0.0f},
        {"through corner 1", span(Pos(1, 0, 1), Dir(0, 0, -1)), true, 1.0f, 0.0f, 1.0f},
        {"through corner 2", span(Pos(0, 1, 1), Dir(0, 0, -1)), true, 1.0f, 0.0f, 0.0f},
        {"midpoint of edge 1-2", span(Pos(0.5f, 0.5f, 1), Dir(0, 0, -1)), true, 1.0f, 0.0f, 0.5f},
        {"inside, from below", span(Pos(0.25f, 0.25f, -2), Dir(0, 0, 2)), true, 1.0f, 0.5f, 0.25f},
        {"outside beyond edge 1-2", span(Pos(0.6f, 0.6f, 1), Dir(0, 0, -1)), false, 0, 0, 0},
        {"outside at negative x", span(Pos(-0.01f, 0.5f, 1), Dir(0, 0, -1)), false, 0, 0, 0},
        {"parallel above the plane", span(Pos(-1, 0.2f, 1), Dir(1, 0, 0)), false, 0, 0, 0},
        {"parallel inside the plane", span(Pos(-1, 0.2f, 0), Dir(1, 0, 0)), false, 0, 0, 0},
        {"hit exactly at maxDistance", span(Pos(0.2f, 0.2f, 1), Dir(0, 0, -1), 0.0f, 1.0f), false, 0, 0, 0},
        {"hit just before maxDistance", span(Pos(0.2f, 0.2f, 1), Dir(0, 0, -1), 0.0f, 1.0001f), true, 1.0f, 0.6f, 0.2f},
        {"hit exactly at minDistance", span(Pos(0.2f, 0.2f, 1), Dir(0, 0, -1), 1.0f, INF), false, 0, 0, 0},
        {"behind the origin", span(Pos(0.2f, 0.2f, -1), Dir(0, 0, -1)), false, 0, 0, 0},
        {"direction of length 4", span(Pos(0.2f, 0.2f, 2), Dir(0, 0, -4)), true, 0.5f, 0.6f, 0.2f},
    };
    for (const Case& c : cases) {
        HitRecord hit{};
        // No row expects this value, so a hit that fails to write its distance is noticed.
        hit.distance = -7.0f;
        bool got = f.triangle->intersect(0.0f, c.ray, *f.group, hit);
        EXPECT_EQ(c.hit, got) << c.name;
        // EXPECT_EQ does not stop the test, so a row where either side says miss is skipped here:
        // it has no values to compare.
        if (!got || !c.hit) continue;
        EXPECT_FLOAT_EQ(c.distance, hit.distance) << c.name;
        EXPECT_NEAR(c.baryU, hit.baryU, 1e-6f) << c.name;
        EXPECT_NEAR(c.baryV, hit.baryV, 1e-6f) << c.name;
    }
}

TEST(Triangle, DegenerateTriangleIsNeverHit) {
    RandomGroup g(2);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    // Corners on one line give parallel edges, and three equal corners give zero edges. Either way
    // the cross product is zero and there is no plane to hit.
    Abstract::Primitive* line = g.addTriangle(Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(2, 0, 0, 1), 0);
    Abstract::Primitive* point = g.addTriangle(Pos(1, 1, 1, 1), Pos(1, 1, 1, 1), Pos(1, 1, 1, 1), 0);
    for (int i = 0; i < 2000; ++i) {
        ShadeContext ctx = g.randomRay(3.0f);
        RaySpan r = ctx.getRaySpan();
        HitRecord hit{};
        EXPECT_FALSE(line->intersect(0.0f, r, *g.group, hit));
        EXPECT_FALSE(point->intersect(0.0f, r, *g.group, hit));
    }
    // Straight through the segment and the point.
    HitRecord hit{};
    // Random rays would almost surely pass by a line or a point anyway. These two are aimed at (1,
    // 0, 0) and (1, 1, 1), so only the handling of zero area can make them miss.
    EXPECT_FALSE(line->intersect(0.0f, span(Pos(1, 0, 1), Dir(0, 0, -1)), *g.group, hit));
    EXPECT_FALSE(point->intersect(0.0f, span(Pos(1, 1, 2), Dir(0, 0, -1)), *g.group, hit));
}

TEST(Triangle, CompletionGivesGeometricNormalFromCornerOrderOnBothSides) {
    UnitTriangle f;
    // The ray starts at z = 1 looking down, then at z = -1 looking up. The normal follows edge 0-1
    // cross edge 0-2, X cross Y = +Z, and is not turned towards the ray.
    for (float side : {1.0f, -1.0f}) {
        HitRecord hit{};
        ASSERT_TRUE(f.triangle->intersect(0.0f, span(Pos(0.2f, 0.3f, side), Dir(0, 0, -side)), *f.group, hit));
        f.triangle->fillHit(0.0f, *f.group, hit);
        EXPECT_EQ(Dir(0, 0, 1), hit.getGeometricNormal().xyz0()) << "side " << side;
        EXPECT_EQ(1.0f, hit.distance);
    }
}

TEST(Triangle, CompletedRandomHitsReproducePositionAndKeepDistanceLanes) {
    RandomGroup g(3);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    g.addTriangleSoup(50, 2.0f, 1.5f);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        ShadeContext ctx = g.randomRay(3.0f);
        RaySpan r = ctx.getRaySpan();
        // Each primitive is tested alone with a fresh record, so one ray can count several hits,
        // not just the closest.
        for (Abstract::Primitive* p : g.group->primitives) {
            HitRecord hit{};
            if (!p->intersect(0.0f, r, *g.group, hit)) continue;
            ++hits;
            // Saved before fillHit, which writes into the same record. The exact comparisons below
            // require it to leave these three values bit for bit as they were.
            float d = hit.distance, u = hit.baryU, v = hit.baryV;
            p->fillHit(0.0f, *g.group, hit);
            EXPECT_EQ(d, hit.distance);
            EXPECT_EQ(u, hit.baryU);
            EXPECT_EQ(v, hit.baryV);
            EXPECT_GE(u, 0.0f);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(u + v, 1.0f + 1e-6f);
            Pos corners[3];
            // The cast is unchecked and relies on the group holding only the triangles of the
            // soup.
            static_cast<Triangle*>(p)->getCorners(*g.group, corners);
            // The position is rebuilt in two independent ways, from the corner weights and from
            // the distance along the ray. The tolerance for the ray is a hundred times looser than
            // the one for the weights.
            Pos weighted = corners[0] * u + corners[1] * v + corners[2] * (1.0f - u - v);
            Pos onRay = r.at(d);
            Pos got = hit.getPosition();
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(weighted[k], got[k], 1e-5f);
                EXPECT_NEAR(onRay[k], got[k], 1e-3f);
            }
            EXPECT_NEAR(1.0f, hit.getNormal().length(), 1e-5f);
            EXPECT_NEAR(1.0f, hit.getGeometricNormal().length(), 1e-5f);
        }
    }
    // Guards against a test that passes because hardly any ray hit anything.
    EXPECT_GT(hits, 100);
}

TEST(Triangle, MapStartsLoseEdgeBitsAndKeepTheNoCoordinatesMarker) {
    RandomGroup g(4);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    // Gives the corners (0, 0), (1, 0) and (0, 1) at z = 0, so the ray at (0.2, 0.2) below hits in
    // every row.
    for (int k = 0; k < 3; ++k) g.addVertex(Pos(k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f, 0.0f, 1.0f));
    g.addNormal(Dir(0, 0, 1));
    struct Case {
        IndexTriple starts;
        std::uint8_t edges[3];
    };
    // Starts and edge flags are varied independently, since neither may disturb the other. The
    // rows include -1 with mixed flags, which must come back as exactly -1, and a start just below
    // the largest 32-bit signed value.
    const Case cases[] = {
        {{{7, 8, 9}}, {1, 1, 1}},
        {{{7, 8, 9}}, {0, 1, 0}},
        {{{-1, -1, -1}}, {1, 0, 1}},
        {{{-1, -1, -1}}, {0, 0, 0}},
        {{{0x7FFFFFFE, 0, 5}}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        TriangleData t;
        t.vertexIndices.value = {{0, 1, 2}};
        t.normalIndices.value = {{0, 0, 0}};
        t.mapStarts = c.starts;
        for (int k = 0; k < 3; ++k) t.edgeVisible[k] = c.edges[k];
        t.materialSlot = 0;
        auto* tri = static_cast<Triangle*>(g.group->addPrimitive(t));
        for (int k = 0; k < 3; ++k) EXPECT_EQ(c.edges[k] != 0, tri->isEdgeVisible(k));
        HitRecord hit{};
        ASSERT_TRUE(tri->intersect(0.0f, span(Pos(0.2f, 0.2f, 1), Dir(0, 0, -1)), *g.group, hit));
        tri->fillHit(0.0f, *g.group, hit);
        EXPECT_EQ(c.starts, hit.mapStarts);
    }
}

TEST(Triangle, KeyedRecordWithoutNormalKeysBecomesStaticTriangleOfFirstKey) {
    RandomGroup g(5);
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    // These vertices all lie on one line, which does no harm because the triangle is never
    // intersected; only its indices are read.
    for (int i = 0; i < 6; ++i) g.addVertex(Pos(static_cast<float>(i), 0, 0, 1));
    g.addNormal(Dir(0, 0, 1));
    TriangleData t;
    t.vertexIndices.keys.resize(2);
    // The first key deliberately uses the later vertices, so picking the second key, or plain 0,
    // 1, 2, would show up.
    t.vertexIndices.keys[0] = {{3, 4, 5}};
    t.vertexIndices.keys[1] = {{0, 1, 2}};
    t.normalIndices.value = {{0, 0, 0}};
    t.materialSlot = 0;
    auto* tri = dynamic_cast<Triangle*>(g.group->addPrimitive(t));
    ASSERT_NE(nullptr, tri);
    // The extra parentheses keep the preprocessor from splitting the macro arguments at the commas
    // inside the braces.
    EXPECT_EQ((IndexTriple{{3, 4, 5}}), tri->vertexIndices);
}

// Two vertex keys moving the triangle from z = 0 to z = 1.
struct RisingTriangle : RandomGroup {
    AnimatedTriangle* triangle;
    RisingTriangle() : RandomGroup(6) {
        addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
        // Each pass adds three vertices and one normal, so key 0 refers to vertices 0 to 2 and
        // normal 0, and key 1 to vertices 3 to 5 and normal 1.
        for (float z : {0.0f, 1.0f}) {
            addVertex(Pos(0, 0, z, 1));
            addVertex(Pos(1, 0, z, 1));
            addVertex(Pos(0, 1, z, 1));
            addNormal(Dir(0, 0, 1));
        }
        TriangleData t;
        t.vertexIndices.keys.resize(2);
        t.vertexIndices.keys[0] = {{0, 1, 2}};
        t.vertexIndices.keys[1] = {{3, 4, 5}};
        // The normals need keys as well: with vertex keys alone, addPrimitive produces a static
        // Triangle.
        t.normalIndices.keys.resize(2);
        t.normalIndices.keys[0] = {{0, 0, 0}};
        t.normalIndices.keys[1] = {{1, 1, 1}};
        t.materialSlot = 0;
        triangle = dynamic_cast<AnimatedTriangle*>(group->addPrimitive(t));
    }
};

TEST(AnimatedTriangle, BoundsCoverTheMotionInsideTheInterval) {
    RisingTriangle f;
    ASSERT_NE(nullptr, f.triangle);
    struct Case {
        float t0, t1, zMin, zMax;
    };
    // Height equals time here, so the interval 0.25 to 0.75 must give a box from z = 0.25 to 0.75,
    // not the full motion. An interval of zero length gives a flat box.
    const Case cases[] = {{0.0f, 1.0f, 0.0f, 1.0f}, {0.25f, 0.75f, 0.25f, 0.75f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Box b = f.triangle->getBounds(*f.group, c.t0, c.t1);
        EXPECT_NEAR(c.zMin, b.min.z, 1e-6f) << c.t0 << " " << c.t1;
        EXPECT_NEAR(c.zMax, b.max.z, 1e-6f) << c.t0 << " " << c.t1;
        EXPECT_EQ(0.0f, b.min.x);
        EXPECT_EQ(1.0f, b.max.y);
    }
}

TEST(AnimatedTriangle, HitFollowsTheShutterTimeUpToTheLastKey) {
    RisingTriangle f;
    // Looking down from z = 5 at a triangle at height t gives distance 5 - t, for example 4.5 at t
    // = 0.5. At t = 1 the time sits on the last key, with no later key to blend towards.
    for (float t : {0.0f, 0.5f, 0.9f, 1.0f}) {
        HitRecord hit{};
        ASSERT_TRUE(f.triangle->intersect(t, span(Pos(0.2f, 0.2f, 5), Dir(0, 0, -1)), *f.group, hit)) << t;
        EXPECT_FLOAT_EQ(5.0f - t, hit.distance) << t;
        f.triangle->fillHit(t, *f.group, hit);
        EXPECT_FLOAT_EQ(t, hit.getPosition().z) << t;
        EXPECT_EQ(Dir(0, 0, 1), hit.getNormal().xyz0());
    }
}

TEST(Triangle, MirroringInstanceKeepsWindingOfWorldCopy) {
    for (bool mirror : {false, true}) {
        // A negative x scale mirrors the triangle, which would reverse its winding and flip edge1
        // cross edge2 to -Z.
        RandomGroup g(7, Testing::staticTransform(AffineTm::scaling(Dir(mirror ? -2.0f : 2.0f, 1.0f, 1.0f))));
        g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
        TriangleData t;
        for (int k = 0; k < 3; ++k) g.addVertex(Pos(k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f, 0.0f, 1.0f));
        // Three different normals and map starts reveal which corner each one ends up at.
        g.addNormal(Dir(0, 0, 1));
        g.addNormal(Dir(0, 1, 0));
        g.addNormal(Dir(1, 0, 0));
        t.vertexIndices.value = {{0, 1, 2}};
        t.normalIndices.value = {{0, 1, 2}};
        t.mapStarts = {{10, 20, 30}};
        t.materialSlot = 0;
        Abstract::Primitive* p = g.group->addPrimitive(t);
        Abstract::TransformedPrimitive* copy = p->instantiate(*g.group, *g.instance);
        auto* world = dynamic_cast<TransformedTriangle*>(copy);
        ASSERT_NE(nullptr, world);
        float sx = mirror ? -2.0f : 2.0f;
        EXPECT_EQ(Pos(0, 0, 0), world->frame.corner0);
        // The mirrored copy swaps corners 1 and 2: (0, 1, 0) cross (-2, 0, 0) is (0, 0, 2), so the
        // frame still agrees with the +Z normal. Half that length is the area, 1.
        EXPECT_EQ(mirror ? Dir(0, 1, 0) : Dir(sx, 0, 0), world->frame.edge1);
        EXPECT_EQ(mirror ? Dir(sx, 0, 0) : Dir(0, 1, 0), world->frame.edge2);
        // The geometric normal +Z transformed as a normal stays +Z under a scaling of x.
        EXPECT_EQ(Dir(0, 0, 1), world->unitNormal);
        EXPECT_FLOAT_EQ(1.0f, world->area);
        // Per-corner data has to follow the swap. Slot 1 takes the start 30 and the normal of the
        // old corner 2, (1, 0, 0), which the mirror turns into (-1, 0, 0).
        EXPECT_EQ(mirror ? (IndexTriple{{10, 30, 20}}) : (IndexTriple{{10, 20, 30}}), world->mapStarts);
        EXPECT_EQ(mirror ? Dir(-1, 0, 0) : Dir(0, 1, 0), world->cornerNormals[1]);
        delete copy;
    }
}

TEST(Triangle, KeyedInstanceGivesKeyedWorldCopy) {
    RandomGroup g(8, Testing::keyedTransform({AffineTm::IDENTITY, AffineTm::translation(Dir(0, 0, 4))}));
    g.addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
    Abstract::Primitive* p = g.addTriangle(Pos(0, 0, 0, 1), Pos(1, 0, 0, 1), Pos(0, 1, 0, 1), 0);
    Abstract::TransformedPrimitive* copy = p->instantiate(*g.group, *g.instance);
    auto* world = dynamic_cast<TransformedAnimatedTriangle*>(copy);
    ASSERT_NE(nullptr, world);
    // An ASSERT, because keys[1] is read below and must exist.
    ASSERT_EQ(2, world->frame.keyCount());
    EXPECT_EQ(2, world->area.keyCount());
    EXPECT_EQ(0.0f, world->frame.keys[0].corner0.z);
    // Key 1 is taken a hair before the end of the shutter.
    EXPECT_NEAR(4.0f, world->frame.keys[1].corner0.z, 1e-4f);
    EXPECT_LT(world->frame.keys[1].corner0.z, 4.0f);
    // Moving the triangle does not change its size, so the area stays 0.5 in the second key.
    EXPECT_FLOAT_EQ(0.5f, world->area.keys[1]);
    delete copy;
}

TEST(AnimatedTriangle, WorldCopyTakesTheLargestKeyCount) {
    RisingTriangle f;
    // Here the motion is in the triangle's own keys: corner 0 rises from z = 0 to 1, and the world
    // copy must keep both ends.
    Abstract::TransformedPrimitive* copy = f.triangle->instantiate(*f.group, *f.instance);
    auto* world = dynamic_cast<TransformedAnimatedTriangle*>(copy);
    ASSERT_NE(nullptr, world);
    ASSERT_EQ(2, world->frame.keyCount());
    EXPECT_EQ(0.0f, world->frame.keys[0].corner0.z);
    EXPECT_NEAR(1.0f, world->frame.keys[1].corner0.z, 1e-5f);
    delete copy;
}

} // namespace
} // namespace Nuvela
