/*
 * Tests the shading context that texture maps see while a triangle is being displaced, when there
 * is no real ray hit to describe. A rig builds one triangle record, one instance and a recording
 * camera, and the tests compare the context's answers with values worked out by hand. Some answers
 * are fixed, while others follow the barycentrics set beforehand or come from the group's first
 * instance. Moving corners and instances are taken at mid-shutter. The last test runs a real
 * displacement and checks from inside a map that the context describes the right source point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "DisplacementDoubles.h"
#include "scene/Sun.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// Compares x, y and z and ignores the fourth component, so a point given with 1 there can be
// matched against one written without it.
void expectNear(const Pos& a, const Pos& b, float eps = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void expectNear(const Dir& a, const Dir& b, float eps = 1e-6f) { expectNear(Pos(a), Pos(b), eps); }

// Adds nothing to its base; tests recognise the instance by this object's address.
class InstanceTag : public Abstract::InstanceData {};

// A group with one instance (two material slots) and a record with two mapping channels whose
// corner 1 moves between two keys.
struct ContextRig {
    Scene scene;
    GeometryGroup* group;
    SceneInstance* instance;
    InstanceTag* tag = new InstanceTag;
    TestMaterial* slot0 = new TestMaterial(Rgb::WHITE, true);
    TestMaterial* slot1 = new TestMaterial(Rgb::WHITE, true);
    TestMaterial* slot1Reflect = new TestMaterial(Rgb::WHITE, true);
    DisplacedTriangleData record;
    // The number is the footprint per unit of distance: a distance of 3 must give 3 x 0.25 = 0.75.
    FixedPixelCamera camera{0.25f};
    // Keeps the camera's address, so the camera is declared first. The point is the eye position,
    // from which the context's rays start.
    DisplacementContext ctx{&camera, Pos(0, 0, 20, 1)};

    // The default shift of 5 along x makes object and world space differ, so mixing them up shows
    // in the results.
    explicit ContextRig(const AnimatedValue<AffineTm>& transform = staticTransform(AffineTm::translation(Dir(5, 0, 0)))) {
        group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        // The node number needs more than 32 bits, so cutting it to an int on the way would be
        // noticed.
        instance = static_cast<SceneInstance*>(group->createInstance(transform, 0xABCDEF0123ull, tag));
        instance->addMaterial(materialRecord(slot0));
        InstanceMaterial m = materialRecord(slot1);
        // A different material from slot 1 itself. The context must answer with the slot's own
        // material and not with this override.
        m.reflectOverride = slot1Reflect;
        instance->addMaterial(m);

        record = makeRecord(Pos(0, 0, 0, 1), Pos(4, 0, 0, 1), Pos(0, 2, 0, 1), Dir::UNIT_Z, nullptr);
        Pos keys[2] = {Pos(2, 0, 0, 1), Pos(6, 0, 0, 1)}; // mid-shutter (4, 0, 0)
        record.corners[1].setKeys(keys, 2);
        record.cornerNormals[0].value = normalize(Dir(1, 0, 1));
        record.cornerNormals[1].value = Dir::UNIT_Z;
        record.cornerNormals[2].value = normalize(Dir(0, 1, 1));
        // Corner values of channel 0, then of channel 1. With weights u, v and w, channel 0 gives
        // (v, w) and channel 1 gives (7 + v, 7 + 2w), so the channels cannot be mistaken for each
        // other.
        record.cornerMapCoords.push(PosTriple{{Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}});
        record.cornerMapCoords.push(PosTriple{{Pos(7, 7, 0), Pos(8, 7, 0), Pos(7, 9, 0)}});
        record.materialSlot = 1;
        record.faceId = 0x05000123;
        // Comes last, once the record is filled in. The context keeps a pointer to the record, so
        // the record must outlive its use; tests that change the corners call this again.
        ctx.setRecord(group, &record);
    }
};

} // namespace

// The answers that do not depend on the point.
TEST(DisplacementContext, FixedAnswers) {
    ContextRig rig;
    const IShadeContext& c = rig.ctx;
    c.getRandom(); // drawing numbers changes none of them
    EXPECT_EQ(c.getContextFlags(), 38);
    EXPECT_EQ(c.getRayType(), RAY_OTHER);
    EXPECT_FALSE(c.isBackfaceHit());
    EXPECT_EQ(c.getDepth(), 0);
    EXPECT_EQ(c.getSampleMultiplier(), 1.0f);
    EXPECT_EQ(c.getIor(), 1.52f);
    EXPECT_EQ(c.getPrimitive(), nullptr);
    EXPECT_EQ(c.getPrimitiveIndex(), 0x05000123);
    EXPECT_EQ(c.getUvwDerivative(0), Dir::ZERO);
    WideRGB shadow = c.shadowTransmission(Pos(1, 2, 3), RAY_DIRECT);
    EXPECT_EQ(shadow.r + shadow.g + shadow.b, 0.0f);
    BsdfComponents value;
    // The outputs start with non-zero values, so finding zeros afterwards shows that the call
    // wrote them.
    value.diffuse = WideRGB::WHITE;
    float pdf = 3.0f;
    c.evalBsdf(Dir::UNIT_Z, value, pdf);
    EXPECT_EQ(value.total().r + value.total().g + value.total().b, 0.0f);
    EXPECT_EQ(pdf, 0.0f);
    // One component lies above 1 and one below 0, so clamping in a mapping function would show up
    // as well as a changed curve.
    Rgb colour(0.2f, 2.0f, -1.0f);
    for (const Rgb& mapped : {c.applyColorMapping(colour), c.inverseColorMapping(colour), c.inverseColorMappingContrast(colour)}) {
        EXPECT_EQ(mapped.r, colour.r);
        EXPECT_EQ(mapped.g, colour.g);
        EXPECT_EQ(mapped.b, colour.b);
    }
    Box scene = c.getSceneBox();
    EXPECT_EQ(scene.min, Pos(-100, -100, -100));
    EXPECT_EQ(scene.max, Pos(100, 100, 100));
    EXPECT_EQ(&c.getSun(), &IShadeContext::defaultSun());
    EXPECT_FALSE(c.getSun().on);

    // Instance answers: the first instance, the record's slot, ray kind 0.
    EXPECT_EQ(c.getInstanceInfo(), rig.tag);
    EXPECT_EQ(c.getNode(), 0xABCDEF0123ull);
    EXPECT_EQ(c.getMaterial(), rig.slot1);
    EXPECT_EQ(c.getObjectToWorldTm(), AffineTm::translation(Dir(5, 0, 0)));
    // The instance moves the object origin to (5, 0, 0), so the inverse must bring that point back
    // to zero.
    expectNear(c.getWorldToObjectTm() * Pos(5, 0, 0, 1), Pos(0, 0, 0));
    // Changed without another setRecord: the context looks the slot up in the record when asked.
    // Slot 5 of two gives null and no access past the end.
    rig.record.materialSlot = 5; // beyond the instance's slots
    EXPECT_EQ(c.getMaterial(), nullptr);
}

// Point answers at chosen barycentrics; corner 1 at mid-shutter is (4, 0, 0).
TEST(DisplacementContext, PointAnswersFollowTheBarycentrics) {
    ContextRig rig;
    DisplacementContext& c = rig.ctx;
    // The three corners, an inner point and the middle of an edge. u weights corner 0, v corner 1
    // and the rest corner 2: for (0.2, 0.3) the rest is 0.5 and the position is (4 x 0.3, 2 x 0.5,
    // 0) = (1.2, 1, 0).
    struct Case {
        float u, v;
    } cases[] = {{1, 0}, {0, 1}, {0, 0}, {0.2f, 0.3f}, {0.5f, 0.5f}};
    const Pos corners[3] = {Pos(0, 0, 0), Pos(4, 0, 0), Pos(0, 2, 0)};
    const Dir normals[3] = {normalize(Dir(1, 0, 1)), Dir::UNIT_Z, normalize(Dir(0, 1, 1))};
    for (const Case& k : cases) {
        c.setBarycentrics(k.u, k.v);
        float w = 1.0f - k.u - k.v;
        Pos position = corners[0] * k.u + corners[1] * k.v + corners[2] * w;
        expectNear(c.getPosition(), position);
        // A blend of unit normals is shorter than 1 between corners, so the expected value is
        // normalised again. The geometric normal checked next stays on the z axis whatever the
        // blend.
        expectNear(c.getNormal(), normalize(normals[0] * k.u + normals[1] * k.v + normals[2] * w));
        expectNear(c.getGeometricNormal(), Dir::UNIT_Z);
        expectNear(c.getBarycentrics(), Pos(k.u, k.v, w));
        expectNear(c.getMapCoords(0), Pos(k.v, w, 0));
        expectNear(c.getMapCoords(1), Pos(7 + k.v, 7 + 2 * w, 0));
        expectNear(c.getMapCoords(9), c.getMapCoords(1)); // clamped to the last channel
        Ray ray = c.getRay();
        expectNear(ray.origin, Pos(0, 0, 20));
        expectNear(ray.direction, normalize(position - Pos(0, 0, 20)));
        Vector2 screen = c.getScreenPos();
        EXPECT_NEAR(screen.x, position.x, 1e-6f);
        EXPECT_NEAR(screen.y, position.y, 1e-6f);
        // The context has no time or lens sample of its own, so it must ask the camera for the
        // middle of the shutter and the centre of the lens.
        EXPECT_EQ(rig.camera.lastTime, 0.5f);
        EXPECT_EQ(rig.camera.lastLens, Vector2(0.5f, 0.5f));
        EXPECT_EQ(c.getFootprint(3.0f), 0.75f);
        expectNear(rig.camera.lastNormal, c.getNormal());
        // The third column must be the shading normal, and the first column must be perpendicular
        // to both others. The lengths of the first two are not tested.
        Matrix33 frame = c.getTangentFrame(0);
        expectNear(frame.column(2), c.getNormal());
        EXPECT_NEAR(dot(frame.column(0), frame.column(1)), 0.0f, 1e-6f);
        EXPECT_NEAR(dot(frame.column(0), frame.column(2)), 0.0f, 1e-6f);
    }
    Vector2 projected = c.projectToScreen(Pos(-3, 8, 1));
    EXPECT_EQ(projected, Vector2(-3.0f, 8.0f));

    Pos basis[3], coords[3];
    // Channel 4 does not exist and is clamped to the last one, hence the comparison with channel
    // 1. The basis points are the corners at mid-shutter.
    EXPECT_TRUE(c.getBumpBasis(4, basis, coords));
    for (int i = 0; i < 3; ++i) {
        expectNear(basis[i], corners[i]);
        expectNear(coords[i], rig.record.cornerMapCoords[1][i]);
    }
}

// The object box is that of the corners' constant values; a flat axis answers 0.
TEST(DisplacementContext, ObjectBoxAndBoxCoordinates) {
    ContextRig rig;
    // Without keys the constant value counts. Corner 1 at (4, 0, 2) stretches the box to (4, 2,
    // 2), so no axis is flat in this first part.
    rig.record.corners[1].keys.resize(0);
    rig.record.corners[1].value = Pos(4, 0, 2, 1);
    rig.ctx.setRecord(rig.group, &rig.record);
    Box box = rig.ctx.getObjectBox();
    EXPECT_EQ(box.min, Pos(0, 0, 0));
    EXPECT_EQ(box.max, Pos(4, 2, 2));
    rig.ctx.setBarycentrics(1, 0);
    expectNear(rig.ctx.getBoxCoords(), Pos(0, 0, 0));
    rig.ctx.setBarycentrics(0, 1);
    expectNear(rig.ctx.getBoxCoords(), Pos(1, 0, 1));

    // Keys are not consulted: with corner 1 keyed its constant (0, 0, 0) counts.
    Pos keys[2] = {Pos(2, 0, 0, 1), Pos(6, 0, 0, 1)};
    rig.record.corners[1].setKeys(keys, 2);
    rig.record.corners[1].value = Pos(0, 0, 0, 1);
    rig.ctx.setRecord(rig.group, &rig.record);
    box = rig.ctx.getObjectBox();
    EXPECT_EQ(box.max, Pos(0, 2, 0));
    // Weights (0, 0) select corner 2 at (0, 2, 0). The box is now flat in x and z, where dividing
    // by the extent would mean dividing by zero; those axes answer 0, and y gives 2 / 2 = 1.
    rig.ctx.setBarycentrics(0, 0);
    expectNear(rig.ctx.getBoxCoords(), Pos(0, 1, 0));
}

TEST(DisplacementContext, RandomNumbersFromTheSeededGenerator) {
    // Two separate contexts must produce the same sequence, which makes displacement repeatable,
    // and it must be that of the generator seeded with 12345.
    DisplacementContext a, b;
    MultiplyWithCarryRandom reference(12345);
    for (int i = 0; i < 5; ++i) {
        float x = a.getRandom();
        EXPECT_EQ(x, b.getRandom());
        EXPECT_EQ(x, floatFromBits(reference.next()));
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 1.0f);
    }
    // The pair is filled in reverse: the first number drawn becomes y and the second x. Swapping
    // them would change which numbers a map gets.
    float first = floatFromBits(reference.next());
    float second = floatFromBits(reference.next());
    Vector2 pair = a.getRandom2D();
    EXPECT_EQ(pair.x, second);
    EXPECT_EQ(pair.y, first);
}

// Keyed instances answer at mid-shutter; a group without instances and a record without
// channels get neutral answers.
TEST(DisplacementContext, KeyedInstanceAndMissingData) {
    // The keys move the instance from y = 0 to y = 4, so mid-shutter is a shift of 2: (1, 1, 1)
    // goes to (1, 3, 1), and the inverse brings it back.
    ContextRig keyed(keyedTransform({AffineTm::translation(Dir(0, 0, 0)), AffineTm::translation(Dir(0, 4, 0))}));
    expectNear(keyed.ctx.getObjectToWorldTm() * Pos(1, 1, 1, 1), Pos(1, 3, 1));
    expectNear(keyed.ctx.getWorldToObjectTm() * Pos(1, 3, 1, 1), Pos(1, 1, 1));

    ContextRig rig;
    rig.group->clearInstances();
    // No instance refers to the materials any more: the scene will not delete them.
    for (TestMaterial* m : {rig.slot0, rig.slot1, rig.slot1Reflect}) delete m;
    rig.record.cornerMapCoords.resize(0);
    const IShadeContext& c = rig.ctx;
    rig.ctx.setBarycentrics(0.25f, 0.5f);
    EXPECT_EQ(c.getInstanceInfo(), nullptr);
    EXPECT_EQ(c.getMaterial(), nullptr);
    EXPECT_EQ(c.getNode(), 0u);
    EXPECT_EQ(c.getObjectToWorldTm(), AffineTm::IDENTITY);
    EXPECT_EQ(c.getWorldToObjectTm(), AffineTm::IDENTITY);
    // With no channel to read, the barycentrics themselves serve as mapping coordinates; the third
    // is 1 - 0.25 - 0.5 = 0.25. For the same reason the bump coordinates below are the unit
    // corners.
    expectNear(c.getMapCoords(0), Pos(0.25f, 0.5f, 0.25f));
    Pos basis[3], coords[3];
    EXPECT_TRUE(c.getBumpBasis(0, basis, coords));
    expectNear(coords[0], Pos(1, 0, 0));
    expectNear(coords[2], Pos(0, 0, 1));
}

// Maps see the point of the source triangle from which each vertex came.
TEST(DisplacementContext, MapsSeeTheSourcePointDuringDisplacement) {
    Scene scene;
    auto* g = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    // Gives the group an instance whose node number, 3, the map must be able to see.
    g->createInstance(staticTransform(), 3, nullptr);
    DeletionLog log;
    int calls = 0;
    bool consistent = true;
    // Each call adds its result to one flag, and the assertions run after the displacement. The
    // lambda captures locals by reference, which is fine because the displacement finishes within
    // this test.
    auto probe = std::make_shared<FunctionMap>(&log, [&](const IShadeContext& ctx) {
        ++calls;
        Pos b = ctx.getBarycentrics();
        // Rebuilds the source point from the barycentrics and the corners (0, 0, 0), (10, 0, 0)
        // and (0, 10, 0), so a position that does not belong to the reported weights is caught.
        Pos expected = Pos(0, 0, 0) * b.x + Pos(10, 0, 0) * b.y + Pos(0, 10, 0) * b.z;
        Pos uvw = ctx.getMapCoords(0);
        consistent = consistent && std::fabs(ctx.getPosition().x - expected.x) < 1e-5f &&
                     std::fabs(ctx.getPosition().y - expected.y) < 1e-5f && std::fabs(uvw.x - b.x) < 1e-6f &&
                     ctx.getNode() == 3 && ctx.getContextFlags() == 38;
        return 0.0f;
    });
    g->addPrimitive(rightTriangle(probe));
    Displacer displacer(worldSettings(2.0f), nullptr, Pos::ZERO);
    displacer.displaceGroup(*g);
    // One evaluation per resulting vertex: a vertex used by several small triangles must not ask
    // the map again.
    EXPECT_EQ(calls, g->vertices.size());
    EXPECT_TRUE(consistent);
    // Neither the emptied queue nor the displacer holds the map any more.
    EXPECT_EQ(probe.use_count(), 1);
}
