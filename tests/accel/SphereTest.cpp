/*
 * Checks a sphere of radius 1 around its group's origin: ray hits, surface coordinates, bounds,
 * and the world copy made for an instance. A hit takes two calls in order: intersect writes the
 * distance into a HitRecord, then fillHit uses the same record and time to supply position and
 * normals. Both need the group that owns the sphere. The tables hold one case per row, and most
 * share one fixture that builds the group with its single sphere.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scene/primitives/Sphere.h"
#include "support/RandomGeometry.h"

namespace Nuvela {
namespace {

using Testing::RandomGroup;

constexpr float INF = std::numeric_limits<float>::infinity();

struct OneSphere : RandomGroup {
    Abstract::Primitive* sphere;
    // The transform places the instance, not the sphere, so it matters only to tests that call
    // instantiate. The slot is added first because the sphere refers to it by index 0.
    explicit OneSphere(const AnimatedValue<AffineTm>& transform = Testing::staticTransform()) : RandomGroup(11, transform) {
        addSlot(new Testing::TestMaterial(Rgb(1, 1, 1), true));
        SphereData s;
        s.materialSlot = 0;
        sphere = group->addPrimitive(s);
    }
};

TEST(Sphere, IntersectionAndCompletionTable) {
    OneSphere f;
    struct Case {
        const char* name;
        Pos origin;
        Dir direction;
        float tmin, tmax;
        bool hit;
        // Measured in multiples of the direction vector, not in scene units: with direction (0, 0,
        // 8) the near point, 4 units away, is at 0.5.
        float distance;
        Pos position;
        float baryU;
    };
    // From z = -5 the surface is met at 4 and 6. Both ends of the span are exclusive: tmin = 4
    // rejects the near hit and yields 6, while tmax = 4 yields nothing. A line that only touches
    // the sphere counts as a miss. In miss rows the last three columns are fillers.
    const Case cases[] = {
        {.name = "near side", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1), .tmin = 0.0f, .tmax = INF, .hit = true,
         .distance = 4.0f, .position = Pos(0, 0, -1), .baryU = 1.0f},
        {.name = "far side past minDistance", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1), .tmin = 5.0f, .tmax = INF,
         .hit = true, .distance = 6.0f, .position = Pos(0, 0, 1), .baryU = 0.0f},
        {.name = "from the centre", .origin = Pos(0, 0, 0), .direction = Dir(0, 0, 2), .tmin = 0.0f, .tmax = INF, .hit = true,
         .distance = 0.5f, .position = Pos(0, 0, 1), .baryU = 0.0f},
        {.name = "long direction", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 8), .tmin = 0.0f, .tmax = INF, .hit = true,
         .distance = 0.5f, .position = Pos(0, 0, -1), .baryU = 1.0f},
        {.name = "touching line x = 1", .origin = Pos(1, 0, -5), .direction = Dir(0, 0, 1), .tmin = 0.0f, .tmax = INF,
         .hit = false, .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "missing", .origin = Pos(1.5f, 0, -5), .direction = Dir(0, 0, 1), .tmin = 0.0f, .tmax = INF, .hit = false,
         .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "pointing away", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, -1), .tmin = 0.0f, .tmax = INF, .hit = false,
         .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "hit at maxDistance", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1), .tmin = 0.0f, .tmax = 4.0f,
         .hit = false, .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "far hit at maxDistance", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1), .tmin = 5.0f, .tmax = 6.0f,
         .hit = false, .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "both hits outside the span", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1), .tmin = 4.5f, .tmax = 5.5f,
         .hit = false, .distance = 0, .position = Pos(), .baryU = 0},
        {.name = "hit exactly at minDistance goes to the far side", .origin = Pos(0, 0, -5), .direction = Dir(0, 0, 1),
         .tmin = 4.0f, .tmax = INF, .hit = true, .distance = 6.0f, .position = Pos(0, 0, 1), .baryU = 0.0f},
    };
    for (const Case& c : cases) {
        RaySpan r;
        r.origin = c.origin;
        r.direction = c.direction;
        r.minDistance = c.tmin;
        r.maxDistance = c.tmax;
        HitRecord hit{};
        bool got = f.sphere->intersect(0.3f, r, *f.group, hit);
        ASSERT_EQ(c.hit, got) << c.name;
        if (!got) continue;
        EXPECT_FLOAT_EQ(c.distance, hit.distance) << c.name;
        f.sphere->fillHit(0.3f, *f.group, hit);
        EXPECT_EQ(c.position, hit.getPosition()) << c.name;
        // On a unit sphere at the origin the outward normal equals the position. It stays outward
        // for hits on the far side too, where it points along the ray.
        EXPECT_EQ(c.position.toDir(), hit.getGeometricNormal()) << c.name;
        EXPECT_EQ(c.position.toDir(), hit.getNormal()) << c.name;
        EXPECT_NEAR(c.baryU, hit.baryU, 1e-6f) << c.name;
        EXPECT_EQ(-1, hit.mapStarts[0]) << c.name;
        // Compared exactly this time, to show that fillHit leaves the distance from intersect
        // alone.
        EXPECT_EQ(c.distance, hit.distance) << c.name;
    }
}

TEST(Sphere, SurfaceCoordinatesAroundTheAxis) {
    OneSphere f;
    struct Case {
        Pos onSphere;
        float baryU, baryV, baryVAlt;
    };
    // baryU runs along z as (1 - z) / 2, so it is 1 at z = -1 and 0 at z = 1. baryV runs around
    // the z axis, from 0.5 at +X through 0.25 at +Y.
    const Case cases[] = {
        {Pos(1, 0, 0), 0.5f, 0.5f, 0.5f},
        {Pos(0, 1, 0), 0.5f, 0.25f, 0.25f},
        {Pos(0, -1, 0), 0.5f, 0.75f, 0.75f},
        {Pos(-1, 0, 0), 0.5f, 0.0f, 1.0f},
        {Pos(0, 0, 1), 0.0f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        RaySpan r;
        Dir out = c.onSphere.toDir();
        // Starting 3 units out and looking back at the centre makes the chosen point the near hit,
        // at distance 2.
        r.origin = Pos(0, 0, 0) + out * 3.0f;
        r.direction = -out;
        r.minDistance = 0.0f;
        r.maxDistance = INF;
        HitRecord hit{};
        ASSERT_TRUE(f.sphere->intersect(0.0f, r, *f.group, hit));
        f.sphere->fillHit(0.0f, *f.group, hit);
        EXPECT_NEAR(c.baryU, hit.baryU, 1e-6f);
        // At (-1, 0, 0) baryV wraps, so 0 and 1 name the same place and either passes. The other
        // rows repeat one value in both columns.
        bool seam = std::fabs(hit.baryV - c.baryV) < 1e-6f || std::fabs(hit.baryV - c.baryVAlt) < 1e-6f;
        EXPECT_TRUE(seam) << hit.baryV;
    }
}

TEST(Sphere, BoundsAndCosts) {
    OneSphere f;
    Box b = f.sphere->getBounds(*f.group, 0.2f, 0.4f);
    EXPECT_EQ(Pos(-1, -1, -1), b.min);
    EXPECT_EQ(Pos(1, 1, 1), b.max);
    EXPECT_FLOAT_EQ(0.3f, f.sphere->getIntersectionCost());
    EXPECT_TRUE(f.sphere->canEmitLight());
}

TEST(Sphere, WorldCopyTable) {
    // The x scale is 1, so the centre moves to x = 5 without being stretched.
    AffineTm scaleMove = AffineTm::translation(Dir(5, 0, 0)) * AffineTm::scaling(Dir(1, 2, 3));
    struct Case {
        const char* name;
        AnimatedValue<AffineTm> transform;
        int keys;
        Pos centre0;
        float radius0;
    };
    // A world copy remains a sphere, so an uneven scale must become one radius: (1, 2, 3) gives 2.
    // A static transform gives 0 keys, a keyed one a key per transform key.
    const Case cases[] = {
        {"scale (1, 2, 3)", Testing::staticTransform(AffineTm::scaling(Dir(1, 2, 3))), 0, Pos(0, 0, 0), 2.0f},
        {"translation (5, 0, 0)", Testing::staticTransform(AffineTm::translation(Dir(5, 0, 0))), 0, Pos(5, 0, 0), 1.0f},
        {"scale and move", Testing::staticTransform(scaleMove), 0, Pos(5, 0, 0), 2.0f},
        {"two keys", Testing::keyedTransform({AffineTm::IDENTITY, scaleMove}), 2, Pos(0, 0, 0), 1.0f},
    };
    for (const Case& c : cases) {
        OneSphere f(c.transform);
        Abstract::TransformedPrimitive* copy = f.sphere->instantiate(*f.group, *f.instance);
        auto* world = dynamic_cast<TransformedSphere*>(copy);
        ASSERT_NE(nullptr, world) << c.name;
        EXPECT_EQ(c.keys, world->centre.keyCount()) << c.name;
        EXPECT_EQ(c.keys, world->radius.keyCount()) << c.name;
        Pos centre = world->centre.evaluate(0.0f);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.centre0[k], centre[k], 1e-5f) << c.name;
        EXPECT_NEAR(c.radius0, world->radius.evaluate(0.0f), 1e-5f) << c.name;
        if (c.keys == 2) {
            EXPECT_NEAR(5.0f, world->centre.keys[1].x, 1e-5f);
            EXPECT_NEAR(2.0f, world->radius.keys[1], 1e-5f);
        }
        // The caller owns what instantiate returns.
        delete copy;
    }
}

} // namespace
} // namespace Nuvela
