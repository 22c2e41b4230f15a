/*
 * Checks the ambient occlusion, wire, debug colour and texture shaders by calling them on
 * hand-made shading points and comparing the answers with values worked out beforehand. Most
 * points come from real casts: a small scene is filled, its harness is built, a ray is cast, and
 * the resulting context goes to eval. The occlusion tests also read the ray counter before and
 * after a call, so that the cost is checked as well as the value. The texture tests need no
 * geometry and use a stub context that reports chosen coordinates or a chosen ray direction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ShadingFixture.h"
#include "base/Exception.h"
#include "shaders/Shaders.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/bsdf/LambertBrdf.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// A floor square (node 1) at z = 0, the shading point at its centre, and optional occluders.
class AoScene {
public:
    // Must stay declared before the harness, which takes a reference to it; members are
    // constructed in declaration order.
    Scene scene;
    GeometryHarness harness{scene};
    ShadeServices services;
    RecordingSampler sampler;

    AoScene() {
        auto* floor = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addSquare(*floor, 5.0f, 0);
        floor->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
        services.geometry = &harness.core;
        services.stats = &harness.stats;
    }
    // Call this before point(), which builds the harness from whatever the scene holds at that
    // time. The node number is what exclude modes and lists compare, so passing 1 makes the box
    // count as the same object as the floor.
    void addBox(const Pos& centre, float h, std::uint64_t node, const Rgb& opacity = Rgb::WHITE) {
        auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        addCube(*g, centre, h);
        g->createInstance(staticTransform(), node, nullptr)->addMaterial(materialRecord(new TestMaterial(opacity, true)));
    }
    // The ray starts at height 0.4, inside the usual occluder box centred at 0.5, so the first
    // thing below it is the floor at (0.1, 0.2, 0) and not the box. The context keeps using this
    // object's services and sampler, so it must not outlive the AoScene. Each call gives a fresh
    // context with the default sample weight and depth.
    ShadeContext point() {
        harness.build();
        ShadeContext c;
        c.startPath(&services, &sampler, 0.0f, 0);
        c.setRay(Pos(0.1f, 0.2f, 0.4f, 1), Dir(0, 0, -1), 0.0f, INF);
        castClosest(harness, c);
        return c;
    }
    std::uint64_t rays() const { return harness.counters[STATS_TOTAL_RAYS]; }
};

TEST(AoShaderTest, OpenClosedAndHalfTransparent) {
    AoShader ao;
    {
        AoScene open;
        ShadeContext c = open.point();
        ASSERT_EQ(c.getContextFlags(), 38);
        EXPECT_EQ(ao.eval(c, 100.0f), 0.0f);
    }
    // An opaque occluder has to give the same result at each falloff, because 1 raised to any
    // power stays 1. The half transparent block below is what shows that falloff acts as an
    // exponent.
    for (float falloff : {0.5f, 1.0f, 3.0f}) {
        AoScene closed;
        closed.addBox(Pos(0, 0, 0.5f, 1), 2.0f, 2);
        ShadeContext c = closed.point();
        ao.falloff = falloff;
        EXPECT_NEAR(ao.eval(c, 100.0f), 0.9999252f, 1e-6f) << falloff;
    }
    {
        AoScene half;
        Rgb grey(0.5f, 0.5f, 0.5f);
        half.addBox(Pos(0, 0, 0.5f, 1), 2.0f, 2, grey);
        ShadeContext c = half.point();
        float o = ColorOrMap(grey).albedo.average(); // each ray leaves through exactly one face
        EXPECT_NEAR(o, 0.5f, 0.01f);
        ao.falloff = 1.0f;
        EXPECT_NEAR(ao.eval(c, 100.0f), o, 2e-3f);
        // With falloff 2 the opacity is squared: about 0.5 becomes about 0.25.
        ao.falloff = 2.0f;
        EXPECT_NEAR(ao.eval(c, 100.0f), o * o, 2e-3f);
    }
}

// One row is one occluder box checked against a mode and a node list. With include false the
// listed nodes are left out, so an empty list leaves out nothing; with include true only listed
// nodes count. The counted field selects the expected result, nearly 1 or exactly no occlusion.
struct ExcludeCase {
    const char* name;
    std::int32_t mode;
    std::uint64_t occluderNode; // the shaded floor is node 1
    std::vector<std::uint64_t> list;
    bool include;
    bool counted;
};

TEST(AoShaderTest, ExcludeModesAndLists) {
    const ExcludeCase cases[] = {
        {"own object, mode 0, empty exclude list", 0, 1, {}, false, true},
        {"own object, mode 1", 1, 1, {}, false, false},
        {"own object, mode 2", 2, 1, {}, false, true},
        {"other object, mode 1", 1, 2, {}, false, true},
        {"other object, mode 2", 2, 2, {}, false, false},
        {"excluded by name", 0, 2, {2, 2}, false, false},
        {"include list naming another node", 0, 2, {3}, true, false},
        {"include list naming the occluder", 0, 2, {3, 2}, true, true},
    };
    for (const ExcludeCase& k : cases) {
        AoScene s;
        s.addBox(Pos(0, 0, 0.5f, 1), 2.0f, k.occluderNode);
        ShadeContext c = s.point();
        AoShader ao;
        ao.excludeMode = k.mode;
        ExcludedNodes list;
        // The list is filled with duplicates kept, as in {2, 2}, and handed over only once it is
        // complete.
        for (std::uint64_t n : k.list) list.nodes.push(n);
        list.include = k.include;
        ao.setExcludeList(list);
        EXPECT_NEAR(ao.eval(c, 100.0f), k.counted ? 0.9999252f : 0.0f, 1e-6f) << k.name;
    }
}

TEST(AoShaderTest, RayCountsAndSkippedEvaluations) {
    AoScene s;
    s.addBox(Pos(0, 0, 0.5f, 1), 2.0f, 2);
    ShadeContext c = s.point();
    AoShader ao;

    // The counter runs on over the whole scene, so only differences between two readings mean
    // anything.
    std::uint64_t before = s.rays();
    EXPECT_GT(ao.eval(c, 100.0f), 0.99f);
    EXPECT_EQ(s.rays() - before, 50u);
    // samples 50 x weight 0.05 = 2.5: never below 4 rays.
    c.sampleMultiplier = 0.05f;
    before = s.rays();
    ao.eval(c, 100.0f);
    EXPECT_EQ(s.rays() - before, 4u);
    // Every draw asks the sampler for dimension 45, one pair.
    for (int d : s.sampler.dimensions) ASSERT_EQ(d, 45);

    // Weak deep paths of kind 0 and other shading points answer 0.5 without rays.
    c.depth = 2;
    // The weight alone would still give rays: 50 x 0.06 = 3, raised to the minimum of 4. Switching
    // only the ray type to RAY_REFLECT below brings the full evaluation back, which shows that the
    // shortcut depends on the ray type too.
    c.sampleMultiplier = 0.06f;
    c.rayType = RAY_OTHER;
    before = s.rays();
    EXPECT_EQ(ao.eval(c, 100.0f), 0.5f);
    EXPECT_EQ(s.rays(), before);
    c.rayType = RAY_REFLECT;
    EXPECT_GT(ao.eval(c, 100.0f), 0.99f);
    EXPECT_EQ(ao.eval(TestShadeContext(), 100.0f), 0.5f);
    // A shading point without a surface has nothing above it.
    ShadeContext lookup;
    // No ray is set or cast here, so the context has valid services but no hit. That gives 0,
    // unlike the 0.5 for a foreign context type above.
    lookup.startPath(&s.services, &s.sampler, 0.0f, 0, RAY_OTHER);
    EXPECT_EQ(ao.eval(lookup, 100.0f), 0.0f);

    // maxDistance 0 or NaN: rays of the minimum length, which reach nothing here.
    c = s.point();
    // Read after point(), so that anything its cast adds stays out of the difference. The fresh
    // context is back at full weight, hence 2 x 50 = 100 rays: a zero or NaN distance does not
    // skip the tracing.
    before = s.rays();
    EXPECT_EQ(ao.eval(c, 0.0f), 0.0f);
    EXPECT_EQ(ao.eval(c, std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(s.rays() - before, 100u);

    // An unknown exclude mode stops once a ray finds a hit, and not before.
    ao.excludeMode = 3;
    EXPECT_THROW(ao.eval(c, 100.0f), Exception);
    AoScene open;
    ShadeContext o = open.point();
    EXPECT_EQ(ao.eval(o, 100.0f), 0.0f);
}

TEST(AoShaderTest, InvertedNormalLooksIntoTheFloor) {
    // Below the floor there is a large box; above it nothing.
    AoScene s;
    s.addBox(Pos(0, 0, -11, 1), 10.0f, 2);
    ShadeContext c = s.point();
    AoShader ao;
    EXPECT_EQ(ao.eval(c, 100.0f), 0.0f);
    // Only the shader flag changes; the context and scene are the same, so the jump from 0 to
    // nearly 1 comes from the flipped side alone.
    ao.invertNormal = true;
    EXPECT_GT(ao.eval(c, 100.0f), 0.99f);
}

TEST(ExcludeSetTest, TakesPartRule) {
    ExcludedNodes list;
    for (std::uint64_t n : {5u, 3u, 5u, 9u}) list.nodes.push(n);
    // Building the set sorts the nodes and drops duplicates: 5, 3, 5, 9 becomes 3, 5, 9.
    ExcludeSet exclude(list);
    ASSERT_EQ(exclude.size(), 3);
    EXPECT_EQ(exclude.nodes()[0], 3u);
    EXPECT_EQ(exclude.nodes()[1], 5u);
    EXPECT_EQ(exclude.nodes()[2], 9u);
    EXPECT_FALSE(exclude.takesPart(5));
    EXPECT_TRUE(exclude.takesPart(4));
    list.include = true;
    // A second set is built from the same list after include is switched, and the rule is now
    // reversed: listed nodes take part and node 4 does not.
    ExcludeSet include(list);
    EXPECT_TRUE(include.takesPart(9));
    EXPECT_FALSE(include.takesPart(4));
}

// --- wire ---

TEST(WireShaderTest, VerticesEdgesAndWidths) {
    ShadingScene s;
    s.build();
    WireShader wire;
    wire.worldUnits = true;
    wire.edgeWidth = 0.05f;
    wire.vertexSize = 0.05f;

    // Near corner 0 of the first triangle (world (10, 0, 0)).
    ShadeContext corner = s.cast(Pos(10.01f, 0.01f, 5, 1), Dir(0, 0, -1));
    ASSERT_EQ(corner.getContextFlags(), 38);
    // The point is 0.01 from two edges and about 0.014 from the corner, so both the vertex and the
    // edge test match at 0.05. The vertex wins; turning off vertices and then edges uncovers the
    // next answer in that order.
    wire.showVertices = true;
    EXPECT_EQ(wire.eval(corner), WireShader::VERTEX);
    wire.showVertices = false;
    EXPECT_EQ(wire.eval(corner), WireShader::EDGE);
    wire.showEdges = false;
    EXPECT_EQ(wire.eval(corner), WireShader::NONE);
    wire.showEdges = true;

    // The centre-ish point is 0.5 from two edges: pixel units of 0.25 world each.
    ShadeContext inner = s.triangleHit();
    wire.worldUnits = false;
    // 2.2 pixels x 0.25 = 0.55 world units, which reaches the edge at 0.5. The 1.8 used below
    // gives 0.45 and falls short.
    wire.edgeWidth = 2.2f;
    EXPECT_EQ(wire.eval(inner), WireShader::EDGE);
    // The camera stub records its last request, which confirms that the pixel size was asked for
    // with a normal and an unscaled width.
    EXPECT_TRUE(s.camera.lastHadNormal);
    EXPECT_EQ(s.camera.lastScale, 1.0f);
    wire.edgeWidth = 1.8f;
    EXPECT_EQ(wire.eval(inner), WireShader::NONE);

    // Other shading points are never on the wire.
    wire.edgeWidth = 1000.0f;
    // At 1000 pixels the width would cover any point of a small triangle, so NONE can only come
    // from the kind of hit: a sphere, a foreign context and a miss.
    EXPECT_EQ(wire.eval(s.sphereHit()), WireShader::NONE);
    EXPECT_EQ(wire.eval(TestShadeContext()), WireShader::NONE);
    EXPECT_EQ(wire.eval(s.cast(Pos(50, 50, 5, 1), Dir(0, 0, -1))), WireShader::NONE);
}

TEST(WireShaderTest, HiddenEdgesCountOnlyWithAllEdges) {
    Scene scene;
    auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    // Edge opposite corner 1 (the line x = 0) hidden, the others visible.
    addMappedTriangle(*g, Pos(0, 0, 0, 1), Pos(2, 0, 0, 1), Pos(0, 2, 0, 1), {{-1, -1, -1}}, 0, 1, {1, 0, 1});
    g->createInstance(staticTransform(), 1, nullptr)->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
    GeometryHarness h(scene);
    h.build();
    ShadeContext c;
    // Lands 0.02 from the hidden edge but 0.9 and about 0.76 from the two visible ones, so at
    // width 0.05 only the hidden edge can decide the result.
    c.setRay(Pos(0.02f, 0.9f, 5, 1), Dir(0, 0, -1), 0.0f, INF);
    ASSERT_TRUE(castClosest(h, c));
    WireShader wire;
    wire.worldUnits = true;
    wire.edgeWidth = 0.05f;
    EXPECT_EQ(wire.eval(c), WireShader::NONE);
    wire.allEdges = true;
    EXPECT_EQ(wire.eval(c), WireShader::EDGE);
}

// --- debug colours ---

class OtherBsdf : public Abstract::Bsdf {
public:
    void setup(const BsdfShadingPoint&, BsdfHitRecord&) const override {}
    void sampleBatch(const BsdfHitRecord&, const Dir&, Abstract::PixelSampler*, const Vector2*, int, Dir*,
                     BsdfComponents*, float*) const override {}
    void evalBatch(const BsdfHitRecord&, const Dir&, const Dir*, int, BsdfComponents*, float*) const override {}
    int sampleSpecular(const BsdfHitRecord&, const Dir&, const float*, int, Dir*, WideRGB*) const override { return 0; }
};

TEST(DebugShaderTest, FalseColours) {
    ShadingScene s;
    auto* moving = static_cast<GeometryGroup*>(s.scene.createGeometryGroup());
    // Taken before the pushes, so v is the index of the first new vertex and the keys below stay
    // right even if the group already holds vertices.
    int v = moving->vertices.size();
    for (const Pos& p : {Pos(0, -10, 0, 1), Pos(2, -10, 0, 1), Pos(0, -8, 0, 1), Pos(0, -10, 1, 1), Pos(2, -10, 1, 1),
                         Pos(0, -8, 1, 1)})
        moving->vertices.push(p);
    moving->normals.push(Dir(0, 0, 1));
    TriangleData t;
    // Two vertex keys make the triangle move: the first uses the three corners at z = 0, the
    // second the same corners at z = 1. Both normal keys share the single normal.
    IndexTriple keys[2] = {{{v, v + 1, v + 2}}, {{v + 3, v + 4, v + 5}}};
    t.vertexIndices.setKeys(keys, 2);
    IndexTriple normalKeys[2] = {{{0, 0, 0}}, {{0, 0, 0}}};
    t.normalIndices.setKeys(normalKeys, 2);
    t.mapStarts = {{-1, -1, -1}};
    t.materialSlot = 0;
    moving->addPrimitive(t);
    moving->createInstance(staticTransform(), 9, nullptr)->addMaterial(materialRecord(new TestMaterial(Rgb::WHITE, true)));
    s.build();

    DebugShader debug;
    ShadeContext tri = s.triangleHit(), sphere = s.sphereHit();
    ShadeContext animated = s.cast(Pos(0.3f, -9.7f, 5, 1), Dir(0, 0, -1));
    ShadeContext miss = s.cast(Pos(50, 50, 5, 1), Dir(0, 0, -1));
    ASSERT_EQ(animated.getContextFlags(), 38);
    EXPECT_EQ(debug.eval(tri), Rgb::GREEN);
    EXPECT_EQ(debug.eval(animated), Rgb::BLUE);
    EXPECT_EQ(debug.eval(sphere), Rgb::RED);
    EXPECT_EQ(debug.eval(miss), Rgb::BLACK);
    EXPECT_EQ(debug.eval(TestShadeContext()), Rgb::BLACK);

    debug.mode = 1;
    EXPECT_EQ(debug.eval(tri), Rgb::RED);
    NativeMtl native{NativeMtlData()};
    // Replaces the material pointer in the local context only; the scene keeps its own. The
    // material must live as long as the context is evaluated with it.
    tri.hit.material = &native;
    EXPECT_EQ(debug.eval(tri), Rgb::GREEN);

    debug.mode = 2;
    TestMaterial lambert(Rgb::WHITE, true), other(Rgb::WHITE, true), none(Rgb::WHITE, true);
    lambert.bsdf = new LambertBrdf(nullptr);
    other.bsdf = new OtherBsdf;
    // Green for Lambert, red for another BSDF, black for a material that has none.
    const std::pair<Abstract::Material*, Rgb> byBsdf[] = {{&lambert, Rgb::GREEN}, {&other, Rgb::RED}, {&none, Rgb::BLACK}};
    for (const auto& [material, colour] : byBsdf) {
        tri.hit.material = material;
        EXPECT_EQ(debug.eval(tri), colour);
    }

    debug.mode = 3;
    // An unknown mode throws on a hit, but a miss is answered black before the mode is looked at.
    EXPECT_THROW(debug.eval(tri), Exception);
    EXPECT_EQ(debug.eval(miss), Rgb::BLACK);
}

// --- texture ---

// A shading point that answers chosen mapping coordinates or a ray direction.
class MapContext : public TestShadeContext {
public:
    bool surface = true;
    Pos uvw = Pos::ZERO;
    Dir direction = Dir::UNIT_Z;

    std::int32_t getContextFlags() const override { return surface ? SURFACE_CONTEXT : LOOKUP_CONTEXT; }
    Pos getMapCoords(std::int32_t) const override { return uvw; }
    Ray getRay() const override { return {Pos::ZERO, direction}; }
};

Rgb at(const TextureShader& t, float u, float v) {
    MapContext c;
    c.uvw = Pos(u, v, 0, 0);
    return t.eval(c);
}

void expectNear(const Rgb& c, const Rgb& e, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, e.r, tol);
    EXPECT_NEAR(c.g, e.g, tol);
    EXPECT_NEAR(c.b, e.b, tol);
}

TEST(TextureShaderTest, WrapAndBilinearLookup) {
    TextureShader t;
    // Red holds the column and green the row, so a looked-up colour reads directly as a texel
    // position. For example u = 0.375 gives 0.375 x 4 - 0.5 = 1, exactly column 1.
    t.image.setSize(4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) t.image(x, y) = Rgb(static_cast<float>(x), static_cast<float>(y), 1.0f);
    // Texel centres; v is flipped at surfaces (v = 0.75 reads row 0).
    expectNear(at(t, 0.375f, 0.75f), Rgb(1, 0, 1));
    expectNear(at(t, 0.625f, 0.25f), Rgb(2, 1, 1));
    // u wraps: 1.25 and -0.75 read as 0.25.
    expectNear(at(t, 1.25f, 0.75f), at(t, 0.25f, 0.75f));
    expectNear(at(t, -0.75f, 0.75f), at(t, 0.25f, 0.75f));
    // First half texel extrapolates from texels 0 and 1; the last half texel repeats the last.
    expectNear(at(t, 0.0f, 0.75f), Rgb(-0.5f, 0, 1));
    expectNear(at(t, 0.99f, 0.75f), Rgb(3, 0, 1));
    // Coordinates without a texel do not read out of range.
    for (float bad : {INF, -INF, std::numeric_limits<float>::quiet_NaN(), 3e9f}) {
        // Only finiteness is required here; which texel is returned is left open.
        Rgb r = at(t, bad, bad);
        EXPECT_TRUE(r.isFinite()) << bad;
    }

    Bitmap<Rgb, 1> copy;
    // The copy takes the size of the image and keeps its row order, without the v flip used at
    // surfaces.
    t.renderTo(copy);
    EXPECT_EQ(copy.getWidth(), 4);
    EXPECT_EQ(copy.getHeight(), 2);
    EXPECT_EQ(copy(3, 1), Rgb(3, 1, 1));
}

TEST(TextureShaderTest, EmptyImageAnswersBlack) {
    TextureShader t;
    EXPECT_EQ(at(t, 0.5f, 0.5f), Rgb::BLACK);
    MapContext c;
    EXPECT_EQ(t.evalNormalMap(c), Dir::ZERO);
}

TEST(TextureShaderTest, DirectionLookupOutsideSurfaces) {
    TextureShader t;
    t.image.setSize(1, 4);
    const Rgb rows[] = {Rgb::RED, Rgb::RED, Rgb::BLUE, Rgb::BLUE};
    // Outside surfaces v is not flipped. The horizon lands at 0.5 x 4 - 0.5 = 1.5, halfway between
    // the red row 1 and the blue row 2, hence the even mix.
    for (int y = 0; y < 4; ++y) t.image(0, y) = rows[y];
    MapContext c;
    c.surface = false;
    const std::pair<Dir, Rgb> cases[] = {
        {Dir(0, 0, 1), Rgb::RED},                          // straight up: v = 0
        {Dir(1, 0, 0), Rgb(0.5f, 0, 0.5f)},                 // horizon: v = 0.5
        {Dir(0, 0, 2), Rgb::RED},                          // any length, z clamped
    };
    for (const auto& [d, colour] : cases) {
        c.direction = d;
        expectNear(t.eval(c), colour, 1e-4f);
    }
    // phi selects the column: a 4 x 1 image with columns 0..3.
    t.image.setSize(4, 1);
    for (int x = 0; x < 4; ++x) t.image(x, 0) = Rgb(static_cast<float>(x), 0, 0);
    // The expected reds follow from the column position: 0.5 x 4 - 0.5 = 1.5 here, and 0.75 x 4 -
    // 0.5 = 2.5 for the direction below.
    c.direction = Dir(-1, 0.0001f, 0); // phi just below pi: u = 0.5
    EXPECT_NEAR(t.eval(c).r, 1.5f, 1e-3f);
    c.direction = Dir(0, -1, 0); // phi = 3 pi / 2: u = 0.75
    EXPECT_NEAR(t.eval(c).r, 2.5f, 1e-3f);
}

TEST(TextureShaderTest, NormalMap) {
    TextureShader t;
    t.image.setSize(1, 1);
    MapContext c;
    // (0.5, 0.5, 1) after the 1 / 2.2 power: (0.73, 0.73, 1), a tilted normal with the second
    // component against the bitangent.
    t.image(0, 0) = Rgb(0.5f, 0.5f, 1.0f);
    Dir tilt = t.evalNormalMap(c);
    EXPECT_GT(tilt.x, 0.2f);
    EXPECT_LT(tilt.y, -0.2f);
    // The answer is a change to the normal, not a normal itself. A tilted unit normal has z below
    // 1, so its difference from the straight one is negative in z.
    EXPECT_LT(tilt.z, 0.0f);
    // A texel decoding to (0, 0, 1): no perturbation, up to the estimate's error.
    float flat = std::pow(0.5f, 2.2f);
    t.image(0, 0) = Rgb(flat, flat, 1.0f);
    Dir none = t.evalNormalMap(c);
    EXPECT_LT(none.length(), 2e-3f);
    c.surface = false;
    // The tilting texel is put back so that the zero below is due to the missing surface and not
    // to a flat texel.
    t.image(0, 0) = Rgb(0.5f, 0.5f, 1.0f);
    EXPECT_EQ(t.evalNormalMap(c), Dir::ZERO);
}

} // namespace
