/*
 * Checks what a shading context answers about its hit, ray, mapping, transforms and colours, and
 * how a shading core drives a material and a BSDF through it. The fixture builds a scene, a cast
 * ray fills the hit record, and later queries combine that record with the render-wide services
 * the context points to. Tests therefore change geometry, colour mapping or services after the
 * cast and expect the next query to follow. BSDF state has an order: a hit, then preparation, then
 * evaluation. Small counting classes record what reaches them, so calls that must not happen are
 * visible too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ShadingFixture.h"
#include "components/ShadeResult.h"
#include "components/ShadingCore.h"
#include "scene/Sun.h"
#include "scene/materials/NativeMtl.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Leaves out w on purpose: the fourth lane may carry other data, such as a barycentric weight
// beside a normal, and is checked separately where it matters.
void expectNear(const Pos& p, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
void expectNear(const Dir& p, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}
// Has no default tolerance because colour results pass through approximated powers, and the error
// to allow depends on the curve under test.
void expectNear(const Rgb& c, const Rgb& e, float tol) {
    EXPECT_NEAR(c.r, e.r, tol);
    EXPECT_NEAR(c.g, e.g, tol);
    EXPECT_NEAR(c.b, e.b, tol);
}

class ShadeContextTest : public ::testing::Test {
protected:
    ShadingScene s;
    void SetUp() override { s.build(); }
};

// Context flags tell the two kinds apart: 38 for a surface hit and 93 for a lookup without one.
// Accessors have to decide by kind before they read the hit record.
TEST_F(ShadeContextTest, KindsAndBackface) {
    ShadeContext hit = s.triangleHit();
    EXPECT_EQ(hit.getContextFlags(), 38);
    EXPECT_FALSE(hit.isBackfaceHit());

    // The same triangle point seen from z = -5 looking up. Both normals must turn to face the ray
    // origin, hence -1 in z where the hit from above gives +1.
    ShadeContext below = s.cast(Pos(10.5f, 0.5f, -5, 1), Dir(0, 0, 1));
    ASSERT_EQ(below.getContextFlags(), 38);
    expectNear(below.getPosition(), 10.5f, 0.5f, 0);
    EXPECT_TRUE(below.isBackfaceHit());
    expectNear(below.getNormal(), 0, 0, -1);
    expectNear(below.getGeometricNormal(), 0, 0, -1);

    // A miss is a lookup context; the stale backface flag does not count.
    ShadeContext miss = below;
    // The context is a copy of a real hit, so the primitive has to be cleared before the cast; the
    // miss leaves the rest of the old record in place, as the backface value of 1 below shows.
    miss.hit.primitive = nullptr;
    miss.setRay(Pos(50, 50, 5, 1), Dir(0, 0, -1), 0.0f, std::numeric_limits<float>::infinity());
    castClosest(s.harness, miss);
    EXPECT_EQ(miss.getContextFlags(), 93);
    EXPECT_EQ(miss.hit.backface, 1);
    EXPECT_FALSE(miss.isBackfaceHit());
    EXPECT_EQ(miss.getPrimitive(), nullptr);
    // The stale instance and group of the record are not read.
    ASSERT_NE(miss.hit.instance, nullptr);
    // The fatal check above proves that an old instance is still in the record. Without it, the
    // zero node, null info and identity transform would also pass for a record that was simply
    // empty.
    EXPECT_EQ(miss.getNode(), 0u);
    EXPECT_EQ(miss.getInstanceInfo(), nullptr);
    EXPECT_EQ(miss.getObjectToWorldTm(), AffineTm::IDENTITY);
    EXPECT_EQ(miss.getUvwDerivative(0), Dir::ZERO);
}

// The triangle has world corners (10,0,0), (12,0,0) and (10,2,0), and the ray meets it at (10.5,
// 0.5, 0). The corner weights are 0.5, 0.25 and 0.25, since 0.5 * 10 + 0.25 * 12 + 0.25 * 10 =
// 10.5 and 0.25 * 2 = 0.5. The expected mapping values below are the corner coordinates blended
// with these weights.
TEST_F(ShadeContextTest, TriangleOperations) {
    ShadeContext c = s.triangleHit();
    ASSERT_EQ(c.getContextFlags(), 38);
    EXPECT_EQ(c.getRayType(), RAY_DIRECT);
    expectNear(c.getNormal(), 0, 0, 1);
    EXPECT_NEAR(c.getNormal().w, 0.5f, 1e-6f); // baryU rides in the fourth lane
    expectNear(c.getGeometricNormal(), 0, 0, 1);
    // The second weight travels with the geometric normal, and the third follows as 1 - 0.5 -
    // 0.25. Code that uses either normal in four-lane arithmetic must drop w first.
    EXPECT_NEAR(c.getGeometricNormal().w, 0.25f, 1e-6f);
    Ray r = c.getRay();
    expectNear(r.origin, 10.5f, 0.5f, 5);
    expectNear(r.direction, 0, 0, -1);
    expectNear(c.getPosition(), 10.5f, 0.5f, 0);
    EXPECT_EQ(c.getSampleMultiplier(), 1.0f);
    EXPECT_EQ(c.getDepth(), 0);
    expectNear(c.getBarycentrics(), 0.5f, 0.25f, 0.25f);
    expectNear(c.getMapCoords(0), 0.25f, 0.25f, 0.0f);
    expectNear(c.getMapCoords(1), 0.75f, 0.75f, 0.5f);
    // u = x / 2 and v = y / 2 on the triangle: 0.5 per unit length along x and along y.
    expectNear(c.getUvwDerivative(0), 0.5f, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(c.getIor(), 1.52f);
    EXPECT_NE(c.getPrimitive(), nullptr);
    EXPECT_EQ(c.getPrimitiveIndex(), 77);
    EXPECT_EQ(c.getInstanceInfo(), s.triangleInfo);
    EXPECT_EQ(c.getMaterial(), s.material);
    EXPECT_EQ(c.getNode(), 7u);

    Vector2 screen = c.getScreenPos();
    // The test camera's answers are ten times the world x and y, so 105 and 5 show that the hit
    // position was passed, and the lens values of 0.5 that the centre of the lens was asked for.
    EXPECT_NEAR(screen.x, 105.0f, 1e-4f);
    EXPECT_NEAR(screen.y, 5.0f, 1e-4f);
    EXPECT_EQ(s.camera.lastLens.x, 0.5f);
    EXPECT_EQ(s.camera.lastLens.y, 0.5f);
    Vector2 projected = c.projectToScreen(Pos(1, 2, 3, 1));
    EXPECT_NEAR(projected.x, 10.0f, 1e-5f);
    EXPECT_NEAR(projected.y, 20.0f, 1e-5f);

    Pos corners[3], coords[3];
    ASSERT_TRUE(c.getBumpBasis(0, corners, coords));
    expectNear(corners[0], 10, 0, 0);
    expectNear(corners[1], 12, 0, 0);
    expectNear(corners[2], 10, 2, 0);
    expectNear(coords[1], 1, 0, 0);
    expectNear(coords[2], 0, 1, 0);

    // u along the first edge and v along the second: t along e1, b along e2.
    Matrix33 f = c.getTangentFrame(0);
    expectNear(f.column(0), 1, 0, 0);
    expectNear(f.column(1), 0, 1, 0);
    expectNear(f.column(2), 0, 0, 1);

    // Direct rays pass the normal, other rays none; the scale is passed on.
    EXPECT_FLOAT_EQ(c.getFootprint(3.0f), 0.75f);
    EXPECT_TRUE(s.camera.lastHadNormal);
    EXPECT_EQ(s.camera.lastScale, 3.0f);
    ShadeContext reflected = s.triangleHit(RAY_REFLECT);
    reflected.getFootprint(1.0f);
    EXPECT_FALSE(s.camera.lastHadNormal);

    // The instance sits at x = 10, so the object-space triangle starts at the origin. The two
    // transforms must be inverses of each other; mixing them up would give the opposite sign.
    EXPECT_EQ(c.getWorldToObjectTm(), AffineTm::translation(Dir(-10, 0, 0)));
    EXPECT_EQ(c.getObjectToWorldTm(), AffineTm::translation(Dir(10, 0, 0)));
    Box box = c.getObjectBox();
    expectNear(box.min, 10, 0, 0);
    expectNear(box.max, 12, 2, 0);
    // The flat z side of the box answers 0, not NaN.
    expectNear(c.getBoxCoords(), 0.25f, 0.25f, 0.0f);

    Box scene = c.getSceneBox();
    expectNear(scene.min, s.harness.core.sceneBoxMin.x, s.harness.core.sceneBoxMin.y, s.harness.core.sceneBoxMin.z);
    expectNear(scene.max, s.harness.core.sceneBoxMax.x, s.harness.core.sceneBoxMax.y, s.harness.core.sceneBoxMax.z);
    EXPECT_EQ(&c.getSun(), &s.scene.sun);
}

// A unit sphere around (0, 10, 0), hit at its top. It has no corners and no mapping channels, so
// the queries that need them must report a fallback instead of reading triangle data.
TEST_F(ShadeContextTest, SphereOperations) {
    ShadeContext c = s.sphereHit();
    ASSERT_EQ(c.getContextFlags(), 38);
    expectNear(c.getPosition(), 0, 10, 1);
    expectNear(c.getNormal(), 0, 0, 1);
    // No mapping coordinates: the surface coordinates, whatever the channel.
    Pos bary = c.getBarycentrics();
    for (int channel : {0, 1, 5}) expectNear(c.getMapCoords(channel), bary.x, bary.y, bary.z);
    EXPECT_NEAR(bary.x, 0.0f, 1e-6f);
    EXPECT_NEAR(bary.y, 0.5f, 1e-6f);
    EXPECT_EQ(c.getUvwDerivative(0), Dir::ZERO);
    // Prefilled with 9 so that a refused request can be seen to leave the caller's array as it
    // was.
    Pos corners[3] = {Pos(9, 9, 9, 9), Pos(9, 9, 9, 9), Pos(9, 9, 9, 9)}, coords[3];
    EXPECT_FALSE(c.getBumpBasis(0, corners, coords));
    expectNear(corners[0], 9, 9, 9);
    Matrix33 f = c.getTangentFrame(0);
    // With no mapping to follow, the tangent frame has to be the one derived from the normal
    // alone, compared column by column with the shared helper.
    Matrix33 expected = IShadeContext::normalFrame(Dir(0, 0, 1));
    for (int j = 0; j < 3; ++j) expectNear(f.column(j), expected.column(j).x, expected.column(j).y, expected.column(j).z);
    EXPECT_EQ(c.getPrimitiveIndex(), 5);
    EXPECT_EQ(c.getNode(), 8u);
    EXPECT_EQ(c.getInstanceInfo(), nullptr);
    Box box = c.getObjectBox();
    expectNear(box.min, -1, 9, -1, 1e-4f);
    expectNear(box.max, 1, 11, 1, 1e-4f);
    expectNear(c.getBoxCoords(), 0.5f, 0.5f, 1.0f, 1e-4f);
}

// Each corner owns two consecutive map-index entries, so corner k reads entry 2k + channel. For
// channel 2 that is 2, 4 and 6, and 6 is cut to 5. The entries give (1,0,0), (0,1,0) and
// (0.5,1.5,0.5), and with weights 0.5, 0.25 and 0.25 the first component is 0.5 + 0.125 = 0.625.
TEST_F(ShadeContextTest, MapIndexPositionsClampToTheLastEntry) {
    ShadeContext c = s.triangleHit();
    // Channel 2: corner 0 reads entry 2, corner 1 entry 4, corner 2 the last entry (5).
    expectNear(c.getMapCoords(2), 0.625f, 0.625f, 0.125f);
    // Far beyond: every corner reads the last entry.
    expectNear(c.getMapCoords(100), 0.5f, 1.5f, 0.5f);

    // Without any map-index entry the operations fall back to the barycentric weights.
    s.triangles->mapIndices.clear();
    expectNear(c.getMapCoords(0), 0.5f, 0.25f, 0.25f);
    Dir d = c.getUvwDerivative(0);
    // The weights themselves act as coordinates now, corner 0 being (1,0,0). The exact derivative
    // does not matter here, just that no division by zero or read past the empty list spoils it.
    EXPECT_TRUE(d.isFinite());
    Pos corners[3], coords[3];
    EXPECT_TRUE(c.getBumpBasis(0, corners, coords));
    expectNear(coords[0], 1, 0, 0);
    Matrix33 f = c.getTangentFrame(0);
    EXPECT_TRUE(f.column(0).isFinite() && f.column(1).isFinite());
}

TEST_F(ShadeContextTest, TangentFrameFollowsTheMappingOrFallsBack) {
    ShadeContext c = s.triangleHit();
    // u along the second edge and v along the first: the columns swap.
    s.triangles->mapCoords[2] = Pos(0, 1, 0, 0);
    // Written straight into the mesh after the cast: the frame must be worked out from the current
    // coordinates on each call, not kept from an earlier one.
    s.triangles->mapCoords[4] = Pos(1, 0, 0, 0);
    Matrix33 f = c.getTangentFrame(0);
    expectNear(f.column(0), 0, 1, 0);
    expectNear(f.column(1), 1, 0, 0);
    // All corners equal: the normal frame.
    for (int i : {0, 2, 4}) s.triangles->mapCoords[i] = Pos(0.3f, 0.3f, 0, 0);
    // Equal corners make every coordinate difference zero, so the edge equations have no solution;
    // dividing by their determinant would give NaN columns.
    f = c.getTangentFrame(0);
    expectNear(f.column(0), 1, 0, 0);
    expectNear(f.column(1), 0, 1, 0);
    expectNear(f.column(2), 0, 0, 1);
}

// The keys move the instance from z = 0 to z = 2, and the context's time of 0.5 puts it halfway,
// at z = 1. The hit, both transforms and the bump corners must all use that same time, or shading
// would work on a triangle other than the one the ray met.
TEST(ShadeContextMotion, TransformsFollowTheKeysAtTheContextsTime) {
    Scene scene;
    auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    addMappedTriangle(*g, Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1), {{-1, -1, -1}}, 0);
    g->createInstance(keyedTransform({AffineTm::IDENTITY, AffineTm::translation(Dir(0, 0, 2))}), 3, nullptr)
        ->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
    GeometryHarness h(scene);
    h.build();
    ShadeServices services;
    services.geometry = &h.core;
    ShadeContext c;
    c.startPath(&services, nullptr, 0.5f, 0);
    c.setRay(Pos(0.5f, 0.5f, 5, 1), Dir(0, 0, -1), 0.0f, std::numeric_limits<float>::infinity());
    ASSERT_TRUE(castClosest(h, c));
    expectNear(c.getPosition(), 0.5f, 0.5f, 1.0f);
    expectNear(c.getWorldToObjectTm().transformPoint(Pos(0, 0, 1, 1)), 0, 0, 0);
    expectNear(c.getObjectToWorldTm().transformPoint(Pos(0, 0, 0, 1)), 0, 0, 1);
    Pos corners[3], coords[3];
    ASSERT_TRUE(c.getBumpBasis(0, corners, coords));
    expectNear(corners[2], 0, 2, 1);
    // The sun of the geometry core's scene; without a scene, the shared default record.
    EXPECT_EQ(&c.getSun(), &scene.sun);
    // The context keeps a pointer to the services, so removing the geometry here takes effect on
    // the next call. The address comparison shows that the shared default is returned itself and
    // not a copy.
    services.geometry = nullptr;
    EXPECT_EQ(&c.getSun(), &IShadeContext::defaultSun());
    EXPECT_EQ(IShadeContext::defaultSun().direction, Dir::UNIT_Z);
}

// Each call must ask the sampler for a single value at dimension 45, whether it wants one number
// or two. The recorded dimensions and counts would reveal a batch request or a dimension that
// advances between calls.
TEST_F(ShadeContextTest, RandomNumbersComeFromDimension45OneAtATime) {
    ShadeContext c = s.triangleHit();
    float r = c.getRandom();
    Vector2 r2 = c.getRandom2D();
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
    EXPECT_GE(r2.y, 0.0f);
    ASSERT_EQ(s.sampler.dimensions.size(), 2u);
    EXPECT_EQ(s.sampler.dimensions[0], 45);
    EXPECT_EQ(s.sampler.dimensions[1], 45);
    EXPECT_EQ(s.sampler.counts[0], 1);
    EXPECT_EQ(s.sampler.counts[1], 1);
    c.sampler = nullptr;
    // Without a sampler the answer is the fixed midpoint, so a context used outside a render still
    // gets a number in [0, 1).
    EXPECT_EQ(c.getRandom(), 0.5f);
}

// The start point is the top of the sphere at z = 1. A target at z = 8 has nothing in between,
// while one at z = -5 lies behind the body and gets no light.
TEST_F(ShadeContextTest, ShadowTransmission) {
    ShadeContext top = s.sphereHit();
    // Open sky above the sphere; through the sphere's body below.
    EXPECT_EQ(top.shadowTransmission(Pos(0, 10, 8, 1), RAY_OTHER), WideRGB::WHITE);
    EXPECT_EQ(top.shadowTransmission(Pos(0, 10, -5, 1), RAY_OTHER), WideRGB::BLACK);
    // A target at the point itself: nothing between, no NaN.
    WideRGB same = top.shadowTransmission(top.getPosition(), RAY_OTHER);
    EXPECT_EQ(same, WideRGB::WHITE);
    std::uint64_t shadowRays = s.harness.counters[STATS_SHADOW_RAYS];
    // Two rays for three calls: the target equal to the start is answered without a trace, since
    // its direction would have zero length.
    EXPECT_EQ(shadowRays, 2u);
}

// Arrays with a count are copied up to that count and no further, which spares the copy of unused
// capacity. Readers must therefore respect the counts, because entries beyond them hold whatever
// the destination had before.
TEST_F(ShadeContextTest, CopyRulesAreBoundedByTheCounts) {
    ShadeContext src = s.triangleHit();
    src.pathFlags = 1 << 28;
    src.sampleMultiplier = 0.3f;
    src.pathSpread = 4.0f;
    src.lightEstimates.count = 3;
    // Fills the whole capacity, so a copy that ignores the count of 3 would put 4 into slot 3 and
    // overwrite the -7 placed there below.
    for (int i = 0; i < ShadeContext::LIGHT_ESTIMATE_CAPACITY; ++i) src.lightEstimates.sums[i] = static_cast<float>(i + 1);
    src.pathRecord.mediumCount = 1;
    src.pathRecord.mediumStack[0] = MediumEntry::vacuum();
    src.pathRecord.mediumStack[0].ior = 1.33f;
    src.pathRecord.mediumStack[1] = MediumEntry::vacuum();
    // Lies beyond the medium count of 1. The destination holds 2 in the same slot, so a 9 there
    // after the assignment would mean the whole stack was copied.
    src.pathRecord.mediumStack[1].ior = 9.0f;
    src.pathRecord.surfaceMedia[0].ior = 1.5f;
    src.bsdfHit.relativeIor = 1.25f;
    src.bsdfHit.bsdfReady = true;

    ShadeContext dst;
    dst.lightEstimates.sums[3] = -7.0f;
    dst.pathRecord.mediumStack[1] = MediumEntry::vacuum();
    dst.pathRecord.mediumStack[1].ior = 2.0f;
    dst = src;
    EXPECT_EQ(dst.hit.primitive, src.hit.primitive);
    expectNear(dst.getPosition(), 10.5f, 0.5f, 0);
    EXPECT_EQ(dst.getPrimitiveIndex(), 77);
    EXPECT_EQ(dst.services, &s.services);
    EXPECT_EQ(dst.pathFlags, 1 << 28);
    EXPECT_EQ(dst.sampleMultiplier, 0.3f);
    EXPECT_EQ(dst.pathSpread, 4.0f);
    EXPECT_EQ(dst.lightEstimates.count, 3);
    EXPECT_EQ(dst.lightEstimates.sums[2], 3.0f);
    EXPECT_EQ(dst.lightEstimates.sums[3], -7.0f); // beyond the count: untouched
    EXPECT_EQ(dst.pathRecord.mediumCount, 1);
    EXPECT_EQ(dst.pathRecord.mediumStack[0].ior, 1.33f);
    EXPECT_EQ(dst.pathRecord.mediumStack[1].ior, 2.0f);
    EXPECT_EQ(dst.pathRecord.surfaceMedia[0].ior, 1.5f);
    EXPECT_EQ(dst.bsdfHit.relativeIor, 1.25f);
    EXPECT_TRUE(dst.bsdfHit.bsdfReady);

    // The copy constructor is a separate path from the assignment above and has to follow the same
    // rules, starting from a fresh object.
    ShadeContext constructed(src);
    EXPECT_EQ(constructed.lightEstimates.sums[1], 2.0f);
    EXPECT_EQ(constructed.pathRecord.mediumStack[0].ior, 1.33f);
    EXPECT_EQ(constructed.getNode(), 7u);
    // The copy answers through its own virtual table.
    const IShadeContext& asInterface = constructed;
    EXPECT_EQ(asInterface.getContextFlags(), 38);

    // A child keeps the render and the flags, and starts without hit, media or estimates.
    ShadeContext child;
    // The child stores the address of its parent, so the parent has to outlive it. The multiplier
    // is taken as given: 0.05 stays 0.05 and is not scaled by the parent's 0.3.
    child.spawnFrom(src, RAY_REFRACT, 0.05f);
    EXPECT_EQ(child.depth, 1);
    EXPECT_EQ(child.parent, &src);
    EXPECT_EQ(child.services, src.services);
    EXPECT_EQ(child.sampler, src.sampler);
    EXPECT_EQ(child.pathFlags, src.pathFlags);
    EXPECT_EQ(child.getContextFlags(), 93);
    EXPECT_EQ(child.pathRecord.mediumCount, 0);
    EXPECT_FALSE(child.bsdfHit.bsdfReady);
    EXPECT_EQ(child.lightEstimates.count, 0);
    EXPECT_EQ(child.rayType, RAY_REFRACT);
    EXPECT_EQ(child.sampleMultiplier, 0.05f);
}

// --- colour mapping ---

TEST_F(ShadeContextTest, ColorMappingAndItsInverses) {
    ShadeContext c = s.triangleHit();
    // Identity mapping: the input back (power approximation aside), negatives clamped to 0.
    Rgb mapped = c.applyColorMapping(Rgb(0.2f, 0.7f, 3.0f));
    // The tolerance grows with the largest component, 3, because the power approximation has a
    // relative error.
    expectNear(mapped, Rgb(0.2f, 0.7f, 3.0f), 3e-4f * 3.0f);
    Rgb negative = c.applyColorMapping(Rgb(-0.5f, 0.5f, -2.0f));
    EXPECT_EQ(negative.r, 0.0f);
    EXPECT_EQ(negative.b, 0.0f);

    const Rgb samples[] = {Rgb(0.1f, 0.4f, 0.8f), Rgb(0.05f, 0.5f, 0.95f)};
    // gamma 1: the inverse undoes the mapping; gamma 2.2: the power is not undone.
    for (const Rgb& colour : samples) {
        s.colorMapping = ColorMappingTransform::build(6500.0f, 1, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f, 1.0f, 1.0f);
        expectNear(c.inverseColorMapping(c.applyColorMapping(colour)), colour, 1e-3f);
        // Changed directly after the build, so the remaining settings stay the same. 0.1 to the
        // power 1/2.2 is about 0.35, so an inverse that leaves the power in place is off by far
        // more than 0.01.
        s.colorMapping.invGamma = 1.0f / 2.2f;
        Rgb back = c.inverseColorMapping(c.applyColorMapping(colour));
        EXPECT_GT(std::fabs(back.r - colour.r), 0.01f);
        // Contrast on, gamma 1: the contrast inverse undoes both curves.
        s.colorMapping = ColorMappingTransform::build(6500.0f, 1, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 3.0f);
        // Makes sure the curve is really switched on; otherwise the round trip would pass without
        // testing the contrast inverse.
        ASSERT_TRUE(s.colorMapping.contrastOn);
        expectNear(c.inverseColorMappingContrast(c.applyColorMapping(colour)), colour, 2e-3f);
    }

    // The contrast curve alone (h = 1 makes the tone step the identity): 0, 0.5 and 1 stay.
    s.colorMapping = ColorMappingTransform::identity();
    s.colorMapping.setContrast(4.0f, true);
    Rgb fixedPoints = c.applyColorMapping(Rgb(0.0f, 0.5f, 1.0f));
    expectNear(fixedPoints, Rgb(0.0f, 0.5f, 1.0f), 1e-3f);
    Rgb steeper = c.applyColorMapping(Rgb(0.25f, 0.75f, 0.6f));
    // The curve is S-shaped around 0.5: values below the middle get darker and values above it
    // brighter.
    EXPECT_LT(steeper.r, 0.25f);
    EXPECT_GT(steeper.g, 0.75f);

    // The colour matrix: exponent 1 doubles, balances scale rows; the inverse undoes it.
    s.colorMapping = ColorMappingTransform::build(6500.0f, 1, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    // Exponent 1 gives a factor of 2 and the first balance halves the red row: 0.2 * 2 * 0.5 =
    // 0.2, while green becomes 0.3 * 2 = 0.6 and blue 0.4 * 2 = 0.8.
    Rgb doubled = c.applyColorMapping(Rgb(0.2f, 0.3f, 0.4f));
    expectNear(doubled, Rgb(0.2f, 0.6f, 0.8f), 2e-3f);
    expectNear(c.inverseColorMapping(Rgb(0.2f, 0.6f, 0.8f)), Rgb(0.2f, 0.3f, 0.4f), 2e-3f);

    // No colour mapping in the render: colours pass unchanged.
    s.services.colorMapping = nullptr;
    // Negative values survive here, unlike under the identity mapping, which clamps them to 0. A
    // missing mapping is thus not the same as an identity one.
    EXPECT_EQ(c.applyColorMapping(Rgb(-1.0f, 2.0f, 3.0f)), Rgb(-1.0f, 2.0f, 3.0f));
}

TEST(ColorMappingTransformTest, ReadsTheSettings) {
    TestSettings settings;
    settings.values[330] = PropertyValue(2.0f);
    settings.values[332] = PropertyValue(2.0f);
    settings.values[333] = PropertyValue(6500.0f);
    settings.values[335] = PropertyValue(1.0f);
    settings.values[336] = PropertyValue(1.0f);
    settings.values[337] = PropertyValue(1.0f);
    settings.values[338] = PropertyValue(1);
    settings.values[339] = PropertyValue(1.0f);
    settings.values[340] = PropertyValue(2.0f);
    ColorMappingTransform t = ColorMappingTransform::fromSettings(settings);
    // With the value 2 in settings 330, 332 and 340, the white factor is 1 / (2 * 2), the inverse
    // gamma 1 / 2 and the matrix entry 2 * 2 = 4.
    EXPECT_FLOAT_EQ(t.whiteFactor, 0.25f);
    EXPECT_FLOAT_EQ(t.invGamma, 0.5f);
    EXPECT_NEAR(t.matrix(0, 0), 4.0f, 1e-3f);
    EXPECT_NEAR(t.meanRowLength, 4.0f, 1e-2f);
    EXPECT_FALSE(t.contrastOn);
    // This relation keeps the middle fixed: 0.5 * contrastI + contrastJ is 0.5 for any contrastI.
    EXPECT_NEAR(t.contrastJ, 0.5f - 0.5f * t.contrastI, 1e-6f);
}

// --- BSDF preparation and evaluation ---

class CountingBsdf : public Abstract::Bsdf {
public:
    // The counters are mutable because the BSDF interface is const, and they let a test see calls
    // made through it.
    mutable int setups = 0;
    mutable BsdfShadingPoint lastPoint;
    mutable Dir lastOutgoing;
    mutable int lastCount = 0;

    void setup(const BsdfShadingPoint& point, BsdfHitRecord& record) const override {
        ++setups;
        lastPoint = point;
        // The evaluation below returns this colour from the record it is given, so reading 0.5 at
        // the end proves that preparation and evaluation share one record.
        record.diffuse = WideRGB(0.5f, 0.5f, 0.5f, 0.0f);
    }
    void sampleBatch(const BsdfHitRecord&, const Dir&, Abstract::PixelSampler*, const Vector2*, int, Dir*,
                     BsdfComponents*, float*) const override {}
    void evalBatch(const BsdfHitRecord& record, const Dir& outgoing, const Dir*, int count, BsdfComponents* values,
                   float* pdfs) const override {
        lastOutgoing = outgoing;
        lastCount = count;
        // Fills the first slot alone, which is enough for the single-direction evaluations these
        // tests make.
        values[0].diffuse = record.diffuse;
        values[0].translucency = values[0].reflect = values[0].refract = WideRGB::BLACK;
        pdfs[0] = 0.25f;
    }
    int sampleSpecular(const BsdfHitRecord&, const Dir&, const float*, int, Dir*, WideRGB*) const override { return 0; }
};

class ShadingMaterial : public TestMaterial {
public:
    mutable int shades = 0;
    ShadingMaterial() : TestMaterial(Rgb::WHITE, true) { bsdf = new CountingBsdf; }
    void shade(ShadeContext&, ShadeResult& result) const override {
        ++shades;
        // Adds to the emission instead of setting it, so repeated shading into one result shows up
        // as a growing sum.
        result.emission += WideRGB(1.0f, 2.0f, 3.0f, 0.0f);
    }
};

TEST_F(ShadeContextTest, BsdfPreparationRunsOncePerHit) {
    ShadingMaterial material;
    auto* bsdf = static_cast<CountingBsdf*>(material.bsdf);
    ShadeContext c = s.triangleHit();
    c.hit.material = &material;
    c.pathFlags = 1 << 29;
    // The two sides get four different numbers, so a swap of near and far, or of the plain and the
    // Fresnel index, cannot go unnoticed.
    c.pathRecord.surfaceMedia[PathRecord::FAR_SIDE].ior = 1.5f;
    c.pathRecord.surfaceMedia[PathRecord::FAR_SIDE].fresnelIor = 1.6f;
    c.pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].ior = 1.1f;
    c.pathRecord.surfaceMedia[PathRecord::NEAR_SIDE].fresnelIor = 1.2f;

    BsdfComponents value;
    // Starts at -1 so that the 0 checked after the early call must have been written by it.
    float pdf = -1.0f;
    c.evalBsdf(Dir(0, 0, 1), value, pdf); // before preparation: nothing
    EXPECT_EQ(pdf, 0.0f);
    EXPECT_EQ(bsdf->lastCount, 0);

    c.prepareBsdf();
    c.prepareBsdf();
    // The second call finds the record ready and returns without another setup. Code that moves a
    // context to a new hit has to clear that state, or the old preparation would be used.
    EXPECT_EQ(bsdf->setups, 1);
    EXPECT_TRUE(c.bsdfHit.bsdfReady);
    EXPECT_TRUE(c.bsdfHit.particlePath);
    expectNear(c.bsdfHit.geometricNormal, 0, 0, 1);
    const BsdfShadingPoint& p = bsdf->lastPoint;
    expectNear(p.normal, 0, 0, 1);
    // The weight of 0.5 that the context keeps beside its normal is removed before the BSDF sees
    // it; left in, it would distort four-lane dot products.
    EXPECT_EQ(p.normal.w, 0.0f);
    expectNear(p.rayDirection, 0, 0, -1);
    EXPECT_EQ(p.rayType, RAY_DIRECT);
    EXPECT_EQ(p.pathFlags, 1 << 29);
    EXPECT_EQ(p.farIor, 1.5f);
    EXPECT_EQ(p.farFresnelIor, 1.6f);
    EXPECT_EQ(p.nearIor, 1.1f);
    EXPECT_EQ(p.nearFresnelIor, 1.2f);
    EXPECT_EQ(p.context, &c);

    c.evalBsdf(Dir(0, 0, 1), value, pdf);
    EXPECT_EQ(bsdf->lastCount, 1);
    // The outgoing direction points back along the ray, the negation of its (0, 0, -1).
    expectNear(bsdf->lastOutgoing, 0, 0, 1);
    EXPECT_EQ(pdf, 0.25f);
    EXPECT_EQ(value.diffuse.r, 0.5f);

    // A lookup context prepares nothing.
    ShadeContext none;
    none.prepareBsdf();
    EXPECT_FALSE(none.bsdfHit.bsdfReady);
}

class LightingCore : public ShadingCore {
public:
    mutable int lightings = 0;

protected:
    // Counts its calls and adds a fixed amount, so the test can tell whether the core reached its
    // lighting step.
    void addLighting(ShadeContext&, ShadeResult& result) const override {
        ++lightings;
        result.indirect.diffuse += WideRGB(1.0f, 1.0f, 1.0f, 0.0f);
    }
};

// The core lets the material add its own part, prepares the BSDF and then calls the lighting hook,
// unless the BSDF shades itself. The result has to be cleared by the caller beforehand, because
// shading adds to it.
TEST_F(ShadeContextTest, ShadingCoreHook) {
    ShadingMaterial material;
    LightingCore core;
    ShadeContext c = s.triangleHit();
    c.hit.material = &material;

    ShadeResult result;
    result.clear();
    result.setAlpha(0.25f);
    core.shade(c, result);
    EXPECT_EQ(material.shades, 1);
    EXPECT_EQ(core.lightings, 1);
    EXPECT_TRUE(c.bsdfHit.bsdfReady);
    EXPECT_EQ(result.emission.g, 2.0f);
    EXPECT_FLOAT_EQ(result.getAlpha(), 0.25f); // alpha mode 0 leaves it

    // Self-shading BSDF: no lighting added; alpha modes 1 and 2 force alpha 1 and 0.
    material.bsdf->selfShading = true;
    const std::pair<std::uint8_t, float> modes[] = {{1, 1.0f}, {2, 0.0f}};
    for (auto [mode, alpha] : modes) {
        material.alphaMode = mode;
        core.shade(c, result);
        EXPECT_FLOAT_EQ(result.getAlpha(), alpha);
    }
    // Still 1 after two more shading calls, so the self-shading flag skipped the hook both times.
    EXPECT_EQ(core.lightings, 1);
    // Three calls at 2 each, one before the loop and two inside it.
    EXPECT_EQ(result.emission.g, 6.0f); // added, never cleared

    ShadeResult twice = result;
    twice.addScaled(result, 1.0f);
    EXPECT_EQ(twice.emission.b, 2.0f * result.emission.b);
}

TEST_F(ShadeContextTest, IndexOfRefractionOfTheNativeMaterial) {
    ShadeContext c = s.triangleHit();
    NativeMtlData data;
    // The channel holds the index minus one, so 0.5 is read as 1 + 0.5 = 1.5.
    data.ior = scalarChannel(0.5f);
    NativeMtl plain(data);
    c.hit.material = &plain;
    EXPECT_NEAR(c.getIor(), 1.5f, 1e-6f);

    CountedMap zero(nullptr, Rgb::BLACK, 0.0f, 1.0f);
    // The black map takes the place of the constant 0.5, which leaves 1 + 0 = 1; a sum of both
    // would still give 1.5.
    data.ior = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f), &zero);
    NativeMtl mapped(data);
    c.hit.material = &mapped;
    EXPECT_NEAR(c.getIor(), 1.0f, 1e-6f);

    c.hit.material = s.material;
    EXPECT_FLOAT_EQ(c.getIor(), 1.52f);
}

} // namespace
