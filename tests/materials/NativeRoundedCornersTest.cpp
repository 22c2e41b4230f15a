#include <gtest/gtest.h>

#include <cmath>

#include "materials/NativeTestSupport.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Two triangles over the quad p0 p1 p2 p3, wound so that their normal points away from the
// origin (the box centre).
void addOutwardQuad(GeometryGroup& g, const Pos& p0, const Pos& p1, const Pos& p2, const Pos& p3) {
    Dir n = cross(p1 - p0, p2 - p0);
    Dir centre = ((p0 - Pos::ZERO) + (p2 - Pos::ZERO)) * 0.5f;
    if (dot(n, centre.xyz0()) > 0.0f) {
        addTriangle(g, p0, p1, p2, 0);
        addTriangle(g, p0, p2, p3, 0);
    } else {
        addTriangle(g, p0, p2, p1, 0);
        addTriangle(g, p0, p3, p2, 0);
    }
}

// The box [-1, 1]^3 through the scene database, with a grey native material.
struct BoxScene {
    Scene scene;
    GeometryHarness* harness = nullptr;
    ShadeServices services;
    SequenceSampler sampler;

    BoxScene() {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        for (int axis = 0; axis < 3; ++axis) {
            for (float s : {-1.0f, 1.0f}) {
                Pos q[4];
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (int k = 0; k < 4; ++k) {
                    float c[3];
                    c[axis] = s;
                    c[(axis + 1) % 3] = corners[k][0];
                    c[(axis + 2) % 3] = corners[k][1];
                    q[k] = Pos(c[0], c[1], c[2], 1.0f);
                }
                addOutwardQuad(*g, q[0], q[1], q[2], q[3]);
            }
        }
        NativeMtlData r;
        r.diffuse = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
        g->createInstance(staticTransform(), 0, nullptr)->addMaterial(materialRecord(r.createMaterial()));
        harness = new GeometryHarness(scene);
        harness->build();
        services.geometry = &harness->core;
        services.stats = &harness->stats;
    }
    ~BoxScene() { delete harness; }

    std::uint64_t rays() const { return harness->counters[STATS_TOTAL_RAYS]; }

    // The normal after perturbation at p on the top face (normal +z).
    Dir smoothed(const NativeMtl& m, const Pos& p, bool withCore = true, bool withSampler = true) {
        ShadeContext c = surfacePoint(p, Dir::UNIT_Z, Dir(0, 0, -1), RAY_REFLECT, withCore ? &services : nullptr,
                                      withSampler ? &sampler : nullptr);
        m.perturbNormal(c);
        return c.hit.getNormal().xyz0();
    }
};

MaterialPtr roundedMaterial(float radius, int samples) {
    NativeMtlData r;
    r.roundedCornersRadius = radius;
    r.roundedCornersSamples = samples;
    return MaterialPtr(r.createMaterial());
}

} // namespace

TEST(NativeMtlRoundedCorners, OuterEdgeTiltsTowardsTheOpenSide) {
    BoxScene box;
    MaterialPtr m = roundedMaterial(0.2f, 16);
    Dir n = box.smoothed(*native(m), Pos(0.95f, 0.0f, 1.0f, 1.0f));
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
    EXPECT_GT(n.x, 0.2f);
    EXPECT_GT(n.z, 0.3f);
    EXPECT_NEAR(n.y, 0.0f, 0.1f);
    // The probes asked the context's sampler at dimension 45, one pair each.
    ASSERT_FALSE(box.sampler.dimensions.empty());
    for (int d : box.sampler.dimensions) EXPECT_EQ(d, 45);
    EXPECT_EQ(box.sampler.dimensions.size(), box.rays());

    // Mirror image on the opposite edge.
    Dir mirrored = box.smoothed(*native(m), Pos(-0.95f, 0.0f, 1.0f, 1.0f));
    EXPECT_LT(mirrored.x, -0.2f);
}

TEST(NativeMtlRoundedCorners, FlatAreaExitsAtHalfTheSamples) {
    struct Case {
        int samples;
        std::uint64_t rays;
    };
    // 10 samples: the test after sample 6 (2 x 5 = 10) ends the loop; an odd count never exits.
    for (Case c : {Case{10, 6}, Case{9, 9}, Case{1, 1}, Case{0, 0}}) {
        BoxScene box;
        MaterialPtr m = roundedMaterial(0.2f, c.samples);
        Dir n = box.smoothed(*native(m), Pos(0.0f, 0.3f, 1.0f, 1.0f));
        EXPECT_EQ(box.rays(), c.rays) << c.samples;
        EXPECT_NEAR(n.z, 1.0f, 1e-5f) << c.samples;
    }
}

TEST(NativeMtlRoundedCorners, OffWithoutRadiusOrGeometry) {
    BoxScene box;
    const Pos edge(0.95f, 0.0f, 1.0f, 1.0f);
    for (float radius : {0.0f, 1e-6f}) {
        MaterialPtr m = roundedMaterial(radius, 10);
        EXPECT_EQ(box.smoothed(*native(m), edge), Dir::UNIT_Z);
    }
    MaterialPtr m = roundedMaterial(0.2f, 10);
    EXPECT_EQ(box.smoothed(*native(m), edge, false), Dir::UNIT_Z);
    EXPECT_EQ(box.rays(), 0u);
}

// Without a sampler every probe goes straight down (offset 0); where nothing is below, the
// misses add no tangential direction and the normal stays finite.
TEST(NativeMtlRoundedCorners, MissesStraightDownKeepTheNormal) {
    BoxScene box;
    MaterialPtr m = roundedMaterial(0.2f, 10);
    Dir n = box.smoothed(*native(m), Pos(5.0f, 5.0f, 1.0f, 1.0f), true, false);
    EXPECT_EQ(box.rays(), 6u); // the sum still agrees with n: early exit
    EXPECT_EQ(n, Dir::UNIT_Z);
}

TEST(NativeMtlRoundedCorners, BumpAppliesAfterSmoothing) {
    BoxScene box;
    BumpMap bump(Dir(0.0f, 0.25f, 0.0f));
    NativeMtlData r;
    r.roundedCornersRadius = 0.2f;
    r.bump = &bump;
    MaterialPtr m(r.createMaterial());
    Dir n = box.smoothed(*native(m), Pos(0.99f, 0.0f, 1.0f, 1.0f));
    EXPECT_GT(n.x, 0.1f);
    EXPECT_GT(n.y, 0.1f);
    EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
}
