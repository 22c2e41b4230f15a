/*
 * Checks how a scene stores groups, instances, lights, primitives and materials, and when it
 * deletes them. The ownership tests hand heap objects that report to a DeletionLog to a Scene,
 * change what refers to them, and compare the deletion counts, often again after the scene has
 * gone out of scope. Deleting a group takes effect at flushDeletedGroups, so those tests look at
 * the state on both sides of that call. The others read group and instance state directly:
 * primitive blocks, transform keys, per-ray-kind material slots and the sorted pointer set behind
 * an instance's materials.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "scene/primitives/VolumeFractal.h"

#include "base/Exception.h"
#include "scene/Scene.h"
#include "scene/SceneInstance.h"
#include "scene/primitives/Sphere.h"
#include "scene/primitives/Triangle.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// The cast from what the scene returns gives the tests the fields they read and reset, such as
// dirty, chunks and primitives. The scene keeps ownership.
GeometryGroup* newGroup(Scene& scene) { return static_cast<GeometryGroup*>(scene.createGeometryGroup()); }

// The 7 is an arbitrary node handle and the null means no host data; InstanceOwnsHostData passes
// real values for both.
SceneInstance* newInstance(GeometryGroup& g, const AnimatedValue<AffineTm>& tm = staticTransform()) {
    return static_cast<SceneInstance*>(g.createInstance(tm, 7, nullptr));
}

// Compares the three rows of four entries with an absolute tolerance, since inverses and blends do
// not come out bit-exact. A failure prints row and column.
void expectTmNear(const AffineTm& a, const AffineTm& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b[i][j], 1e-5f) << i << "," << j;
}

} // namespace

TEST(SceneDatabase, GroupIdsAndDeferredDeletion) {
    Scene scene;
    GeometryGroup* g0 = newGroup(scene);
    GeometryGroup* g1 = newGroup(scene);
    GeometryGroup* g2 = newGroup(scene);
    EXPECT_EQ(g0->id, 0);
    EXPECT_EQ(g1->id, 1);
    EXPECT_EQ(g2->id, 2);
    EXPECT_TRUE(g0->dirty);

    // Deletion only marks the group: it is still counted, found and indexed until the flush, so
    // its pointer may be used up to there.
    scene.deleteGeometryGroup(g1);
    EXPECT_EQ(scene.getGeometryGroupCount(), 3);
    EXPECT_TRUE(scene.hasGeometryGroup(g1));
    EXPECT_EQ(scene.getGeometryGroup(1), g1);
    scene.flushDeletedGroups();
    EXPECT_EQ(scene.getGeometryGroupCount(), 2);
    EXPECT_FALSE(scene.hasGeometryGroup(g1));
    EXPECT_EQ(scene.getGeometryGroup(0), g0);
    // The flush closes the gap, so g2 moves from index 2 to index 1 while keeping its id. An id
    // must not be used as an index.
    EXPECT_EQ(scene.getGeometryGroup(1), g2);
    // Ids continue from the last one given out, not from the count: two groups remain, yet the
    // next id is 3, so a deleted group's id does not come back.
    EXPECT_EQ(newGroup(scene)->id, 3);

    // Instance ids run over the whole scene.
    EXPECT_EQ(newInstance(*g0)->id, 0);
    EXPECT_EQ(newInstance(*g2)->id, 1);
    EXPECT_EQ(newInstance(*g0)->id, 2);
}

TEST(SceneDatabase, ResourcesOfDeletedGroups) {
    DeletionLog log;
    // The log is declared before the scene's block, because the scene's destruction still reports
    // deletions to it.
    CountedMap* sharedMap = new CountedMap(&log);
    auto* shared = new CountedMaterial(&log);
    auto* own = new CountedMaterial(&log);
    // Used by an instance of group a and also a child of the environment map, so deleting a must
    // not take it.
    auto* envMaterial = new CountedMaterial(&log);
    // One map reached twice from one material and once from another.
    own->children = {sharedMap, sharedMap};
    shared->opacity = ColorOrMap(Rgb::WHITE, sharedMap);
    auto* envMap = new CountedMap(&log);
    envMap->children = {envMaterial};
    {
        Scene scene;
        scene.setEnvironment(ColorOrMap(Rgb::BLACK, envMap));
        GeometryGroup* a = newGroup(scene);
        GeometryGroup* b = newGroup(scene);
        newInstance(*a)->addMaterial(materialRecord(shared));
        SceneInstance* ai = newInstance(*a);
        ai->addMaterial(materialRecord(own));
        ai->addMaterial(materialRecord(envMaterial));
        newInstance(*b)->addMaterial(materialRecord(shared));

        // The flush deletes what only group a reached. That is own alone: shared is on b's
        // instance, sharedMap hangs on shared's opacity, and envMaterial hangs on the environment
        // map.
        scene.deleteGeometryGroup(a);
        scene.flushDeletedGroups();
        EXPECT_EQ(log.count(own), 1);
        EXPECT_FALSE(log.deleted(shared)) << "still used by group b";
        EXPECT_FALSE(log.deleted(sharedMap)) << "reached from shared";
        EXPECT_FALSE(log.deleted(envMaterial)) << "reachable from the environment";

        // With b gone nothing reaches shared, and sharedMap goes along with it. The environment
        // map is still set, so it stays.
        scene.deleteGeometryGroup(b);
        scene.flushDeletedGroups();
        EXPECT_EQ(log.count(shared), 1);
        EXPECT_EQ(log.count(sharedMap), 1);
        EXPECT_FALSE(log.deleted(envMap));
    }
    // Destruction after the flushes deletes the rest once and nothing twice.
    EXPECT_EQ(log.count(envMap), 1);
    EXPECT_EQ(log.count(envMaterial), 1);
    // A count of 2 here would mean that two paths to one resource each deleted it.
    for (auto& [p, n] : log.counts) EXPECT_EQ(n, 1) << p;
}

TEST(SceneDatabase, ResourcesStillReferencedElsewhereSurvive) {
    DeletionLog log;
    auto* global = new CountedMaterial(&log);
    auto* lit = new CountedMaterial(&log);
    auto* litMap = new CountedMap(&log);
    lit->children = {litMap};
    auto* oldEnv = new CountedMap(&log);
    auto* user = new CountedMaterial(&log);
    user->opacity = ColorOrMap(Rgb::WHITE, oldEnv);
    auto* light = new TestLight(&log);
    // The light is now the only thing besides the doomed instance that reaches lit, and through it
    // litMap.
    light->held = {lit};
    {
        Scene scene;
        scene.setGlobalMaterial(global);
        scene.addLight(light);
        scene.setEnvironment(ColorOrMap(Rgb::BLACK, oldEnv));
        GeometryGroup* doomed = newGroup(scene);
        SceneInstance* i = newInstance(*doomed);
        i->addMaterial(materialRecord(global));
        i->addMaterial(materialRecord(lit));
        // A second group that survives the flush; its material keeps oldEnv reachable after the
        // environment is replaced.
        newInstance(*newGroup(scene))->addMaterial(materialRecord(user));

        scene.deleteGeometryGroup(doomed);
        scene.flushDeletedGroups();
        EXPECT_FALSE(log.deleted(global)) << "the global material";
        EXPECT_FALSE(log.deleted(lit)) << "held by a light";
        EXPECT_FALSE(log.deleted(litMap));

        // The old environment map is the opacity map of a material in use.
        scene.setEnvironment(ColorOrMap(Rgb::WHITE));
        EXPECT_FALSE(log.deleted(oldEnv));
        // Setting the same global material keeps it; clearing it deletes it.
        scene.setGlobalMaterial(global);
        EXPECT_FALSE(log.deleted(global));
        // The flush already removed the instance that used this material, so the global slot is
        // its last user and clearing it deletes at once, without another flush.
        scene.setGlobalMaterial(nullptr);
        EXPECT_EQ(log.count(global), 1);
        EXPECT_EQ(scene.getGlobalMaterial(), nullptr);
    }
    // The log lists only objects that were deleted: lit and litMap are alive here and must not
    // appear with a count of 0. An object that was never deleted would slip through this loop,
    // hence the separate counts after it.
    for (auto& [p, n] : log.counts) EXPECT_EQ(n, 1) << p;
    EXPECT_EQ(log.count(light), 1);
    EXPECT_EQ(log.count(user), 1);
    EXPECT_EQ(log.count(oldEnv), 1);
    // Resources only a light refers to remain the light's.
    EXPECT_FALSE(log.deleted(lit));
    // The scene deleted the light but not what it held, so the test frees both itself while the
    // log still exists.
    delete litMap;
    delete lit;
}

// Materials an instance gave up stay until the flush, even when the global material or the
// environment that also reached them is replaced first; each goes exactly once.
TEST(SceneDatabase, DroppedMaterialsWaitForTheFlush) {
    DeletionLog log;
    auto* global = new CountedMaterial(&log);
    auto* envChild = new CountedMaterial(&log);
    auto* envMap = new CountedMap(&log);
    envMap->children = {envChild};
    auto* kept = new CountedMaterial(&log);
    {
        Scene scene;
        scene.setEnvironment(ColorOrMap(Rgb::BLACK, envMap));
        GeometryGroup* g = newGroup(scene);
        SceneInstance* i = newInstance(*g);
        i->addMaterial(materialRecord(global));
        i->addMaterial(materialRecord(envChild));
        // The instance stays and only its materials are dropped, so this covers the wait for the
        // flush without any group being deleted.
        i->clearMaterials();
        i->addMaterial(materialRecord(kept));

        // Setting and clearing the global material would normally delete it at once, as the test
        // before shows. Here it already waits for the flush, and deleting it now would leave the
        // flush with a dangling pointer.
        scene.setGlobalMaterial(global);
        scene.setGlobalMaterial(nullptr);
        EXPECT_FALSE(log.deleted(global)) << "dropped, still waiting for the flush";
        scene.setEnvironment(ColorOrMap(Rgb::WHITE));
        // No instance ever used the map itself, so it goes at once; only its child has to wait.
        EXPECT_EQ(log.count(envMap), 1);
        EXPECT_FALSE(log.deleted(envChild)) << "dropped, still waiting for the flush";

        scene.flushDeletedGroups();
        EXPECT_EQ(log.count(global), 1);
        EXPECT_EQ(log.count(envChild), 1);
        EXPECT_FALSE(log.deleted(kept));
        // A second flush must find nothing left to do. If the first kept its list of dropped
        // materials, global and envChild would be deleted twice.
        scene.flushDeletedGroups();
    }
    EXPECT_EQ(log.count(kept), 1);
    for (auto& [p, n] : log.counts) EXPECT_EQ(n, 1) << p;
}

TEST(SceneDatabase, EnvironmentAndGlobalMaterialReplacement) {
    DeletionLog log;
    Scene scene;
    auto* first = new CountedMap(&log);
    auto* second = new CountedMap(&log);
    scene.setEnvironment(ColorOrMap(Rgb::BLACK, first));
    // The colour changes but the map is the same, so replacing the environment must not delete the
    // map it is about to keep.
    scene.setEnvironment(ColorOrMap(Rgb::WHITE, first));
    EXPECT_FALSE(log.deleted(first));
    EXPECT_EQ(scene.getEnvironment().map, first);
    scene.setEnvironment(ColorOrMap(Rgb::BLACK, second));
    EXPECT_EQ(log.count(first), 1);

    auto* a = new CountedMaterial(&log);
    auto* b = new CountedMaterial(&log);
    scene.setGlobalMaterial(a);
    scene.setGlobalMaterial(b);
    EXPECT_EQ(log.count(a), 1);
    EXPECT_EQ(scene.getGlobalMaterial(), static_cast<IMaterial*>(b));

    // Implements the interface but is not the scene's own material class. Setting it still
    // releases b, and the global material then reads as null. It lives on the stack, so the scene
    // must not take ownership of it.
    struct NotAMaterial : IMaterial {};
    NotAMaterial foreign;
    scene.setGlobalMaterial(&foreign);
    EXPECT_EQ(log.count(b), 1);
    EXPECT_EQ(scene.getGlobalMaterial(), nullptr);
}

TEST(SceneDatabase, Lights) {
    DeletionLog log;
    Scene scene;
    auto* a = new TestLight(&log);
    auto* b = new TestLight(&log);
    TestLight stranger;
    scene.addLight(a);
    scene.addLight(b);
    EXPECT_EQ(scene.getLightCount(), 2);
    // A light that was never added is ignored. It is on the stack, so deleting it would be an
    // error in itself.
    scene.deleteLight(&stranger);
    EXPECT_EQ(scene.getLightCount(), 2);
    scene.deleteLight(a);
    EXPECT_EQ(log.count(a), 1);
    EXPECT_FALSE(scene.hasLight(a));
    scene.clearLights();
    EXPECT_EQ(log.count(b), 1);
    EXPECT_EQ(scene.getLightCount(), 0);
}

TEST(SceneDatabase, PrimitivesAndStorage) {
    Scene scene;
    GeometryGroup* g = newGroup(scene);
    // New groups start dirty, so the flag is cleared first to show that adding a primitive sets
    // it.
    g->dirty = false;

    DisplacedTriangleData displaced;
    // A displaced triangle is queued instead of becoming a primitive, so the call returns null and
    // the count stays 0, yet the group becomes dirty.
    EXPECT_EQ(g->addPrimitive(displaced), nullptr);
    EXPECT_EQ(g->getPrimitiveCount(), 0);
    EXPECT_EQ(g->displacedQueue.size(), 1);
    EXPECT_TRUE(g->dirty);

    // Vertex keys without normal keys: a plain triangle on key 0 of the vertex triple.
    TriangleData t;
    t.vertexIndices.keys.resize(2);
    t.vertexIndices.keys[0] = {{3, 4, 5}};
    t.vertexIndices.keys[1] = {{6, 7, 8}};
    t.normalIndices.value = {{0, 0, 0}};
    auto* plain = dynamic_cast<Triangle*>(g->addPrimitive(t));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->vertexIndices[0], 3);
    // The class depends on the normal keys: with two of them beside the two vertex keys, the same
    // record gives an animated triangle.
    t.normalIndices.keys.resize(2);
    EXPECT_NE(dynamic_cast<AnimatedTriangle*>(g->addPrimitive(t)), nullptr);
    EXPECT_NE(dynamic_cast<Sphere*>(g->addPrimitive(SphereData())), nullptr);

    VolumeFractalData fractal;
    EXPECT_NE(dynamic_cast<VolumeFractal*>(g->addPrimitive(fractal)), nullptr);
    // The plain triangle, the animated one, the sphere and the fractal; the queued displaced
    // triangle does not count.
    EXPECT_EQ(g->getPrimitiveCount(), 4);

    // A record of a class the group does not know stops and adds nothing.
    struct UnknownData : Abstract::PrimitiveData {};
    g->dirty = false;
    std::string stop;
    try {
        g->addPrimitive(UnknownData());
    } catch (const Exception& e) {
        stop = e.what();
    }
    EXPECT_EQ(stop, "STOP@NuvelaCore\\scene\\SceneGeometry(59)");
    EXPECT_EQ(g->getPrimitiveCount(), 4);
    EXPECT_TRUE(g->dirty);

    // A few primitives take a small block; blocks double up to CHUNK_SIZE as the group grows,
    // and earlier primitives keep their addresses.
    EXPECT_LE(g->chunkCapacity, 4 * GeometryGroup::FIRST_CHUNK_SIZE);
    Abstract::Primitive* first = g->primitives[0];
    TriangleData small;
    small.vertexIndices.value = {{0, 0, 0}};
    small.normalIndices.value = {{0, 0, 0}};
    // Rounded down to whole triangles, so 3 * perBlock of them take up at most three full blocks'
    // worth of bytes, enough for the block size to reach its limit.
    const int perBlock = GeometryGroup::CHUNK_SIZE / static_cast<int>(sizeof(Triangle));
    for (int i = 0; i < 3 * perBlock; ++i) g->addPrimitive(small);
    EXPECT_EQ(g->chunkCapacity, GeometryGroup::CHUNK_SIZE);
    // Doubling from FIRST_CHUNK_SIZE: the blocks before the full ones hold less than one full
    // block together, so the group holds at most one block more than its primitives fill.
    const int full = (3 * perBlock * static_cast<int>(sizeof(Triangle))) / GeometryGroup::CHUNK_SIZE;
    // Counts the block sizes below the full one. If the first size were a quarter of CHUNK_SIZE,
    // the smaller blocks would be a quarter and a half, giving 2.
    int doublings = 0;
    for (int c = GeometryGroup::FIRST_CHUNK_SIZE; c < GeometryGroup::CHUNK_SIZE; c *= 2) ++doublings;
    EXPECT_LE(g->chunks.size(), doublings + full + 1);
    EXPECT_EQ(g->primitives[0], first);
    // Primitives of different classes and sizes share the blocks, so each must start on a multiple
    // of 8 whatever was placed before it.
    for (Abstract::Primitive* p : g->primitives) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);

    // Clearing releases the blocks as well as the primitives, but the displaced queue keeps the
    // entry from the start of the test.
    g->clearPrimitives();
    EXPECT_EQ(g->getPrimitiveCount(), 0);
    EXPECT_EQ(g->chunks.size(), 0);
    EXPECT_EQ(g->displacedQueue.size(), 1);
}

TEST(SceneDatabase, InstanceTransformKeys) {
    Scene scene;
    GeometryGroup* g = newGroup(scene);
    AffineTm a = AffineTm::translation(Dir(0, 0, 0)) * AffineTm::rotation(Dir::UNIT_Z, 0.3f);
    AffineTm b = AffineTm::translation(Dir(10, 0, 0)) * AffineTm::scaling(2.0f);
    AffineTm c = AffineTm::translation(Dir(0, 4, 0));

    // A single key counts as constant: there are no keys, and the inverse sits in the plain value.
    SceneInstance* one = newInstance(*g, keyedTransform({b}));
    EXPECT_FALSE(one->hasKeys());
    expectTmNear(one->midTransform, b);
    expectTmNear(one->inverseKeys.value, b.inverse());

    // The inverses are stored key by key, while the middle transform blends the forward keys.
    // midInverse must undo that blended transform, which a blend of the two inverses would not do
    // in general.
    SceneInstance* two = newInstance(*g, keyedTransform({a, b}));
    ASSERT_EQ(two->inverseKeys.keyCount(), 2);
    expectTmNear(two->inverseKeys.keys[0], a.inverse());
    expectTmNear(two->inverseKeys.keys[1], b.inverse());
    expectTmNear(two->midTransform, blendKeys(a, b, 0.5f));
    expectTmNear(two->midInverse() * two->midTransform, AffineTm::IDENTITY);
    // t = 1 reads the last key, not one past it.
    expectTmNear(two->worldToObject(1.0f), b.inverse());
    expectTmNear(two->objectToWorld(1.0f), b);

    // Three keys lie at times 0, 0.5 and 1, so the middle is exactly c. Time 0.25 is halfway
    // between a and c, hence the weight 0.5; the blend is made on the inverse keys and then
    // inverted, which differs from blending a and c directly.
    SceneInstance* three = newInstance(*g, keyedTransform({a, c, b}));
    expectTmNear(three->midTransform, c);
    expectTmNear(three->objectToWorld(0.25f), blendKeys(a.inverse(), c.inverse(), 0.5f).inverse());

    SceneInstance* constant = newInstance(*g, staticTransform(c));
    expectTmNear(constant->objectToWorld(0.9f), c);
    expectTmNear(constant->worldToObject(0.9f), c.inverse());

    g->dirty = false;
    g->clearInstances();
    EXPECT_TRUE(g->dirty);
    EXPECT_EQ(g->getInstanceCount(), 0);
}

TEST(SceneDatabase, InstanceMaterialResolution) {
    TestMaterial m(Rgb::WHITE, true), r(Rgb::WHITE, true), f(Rgb::WHITE, true), d(Rgb::WHITE, true);
    struct NotAMaterial : IMaterial {} foreign;
    // The columns of visible and expected are the ray kinds in the order main, reflect, refract,
    // direct. A missing or foreign override falls back to main, and a kind switched off gives
    // null. With a foreign main, the kinds without a usable override give null, while the reflect
    // override still applies.
    struct Case {
        IMaterial* main;
        IMaterial* reflect;
        IMaterial* refract;
        IMaterial* direct;
        std::uint8_t visible[4];
        Abstract::Material* expected[4];
    } cases[] = {
        {&m, nullptr, nullptr, nullptr, {1, 1, 1, 1}, {&m, &m, &m, &m}},
        {&m, nullptr, nullptr, nullptr, {1, 0, 1, 1}, {&m, nullptr, &m, &m}},
        {&m, &r, &f, &d, {1, 1, 1, 1}, {&m, &r, &f, &d}},
        {&m, &r, &f, &d, {0, 1, 0, 1}, {nullptr, &r, nullptr, &d}},
        {&foreign, &r, nullptr, nullptr, {1, 1, 1, 1}, {nullptr, &r, nullptr, nullptr}},
        {&m, &foreign, nullptr, nullptr, {1, 1, 1, 1}, {&m, &m, &m, &m}},
    };
    int index = 0;
    for (const Case& c : cases) {
        InstanceMaterial record;
        record.main = c.main;
        record.reflectOverride = c.reflect;
        record.refractOverride = c.refract;
        record.directOverride = c.direct;
        for (int k = 0; k < 4; ++k) record.visible[k] = c.visible[k];
        MaterialSlot slot = InstanceMaterial::resolve(record);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(slot[k], c.expected[k]) << "case " << index << " kind " << k;
        ++index;
    }

    Scene scene;
    GeometryGroup* g = newGroup(scene);
    SceneInstance* inst = newInstance(*g);
    // addMaterial returns the slot index, counting from 0. The same material may fill several
    // slots: three additions give three slots.
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(inst->addMaterial(materialRecord(&m)), i);
    EXPECT_EQ(inst->getMaterialCount(), 3u);
    EXPECT_EQ(inst->getMaterial(2, RAY_DIRECT), &m);
    inst->materialSet.clear(); // stack materials: keep the scene from deleting them
}

// The material set keeps two pointers in place and moves to the heap past them: every
// sequence must leave the sorted distinct pointers given, and so after a clear.
TEST(SceneDatabase, InstanceMaterialSetHoldsEachPointerOnce) {
    // Made-up addresses from 0x1000 to 0x5000, used only for comparing and never dereferenced.
    // They ascend with the index, so p[2], p[0], p[1] is known to be out of order.
    IMaterial* p[5];
    for (int i = 0; i < 5; ++i) p[i] = reinterpret_cast<IMaterial*>(static_cast<std::uintptr_t>(0x1000 * (i + 1)));
    // Null is an element like the others: p[1] and null inserted twice each leave two entries. The
    // last sequence makes eight insertions and leaves six, well past the two kept in place.
    const std::vector<std::vector<IMaterial*>> sequences = {
        {},
        {nullptr},
        {p[1], nullptr, p[1], nullptr},
        {p[2], p[0], p[1]},
        {p[4], p[3], nullptr, p[2], p[1], p[0], p[3], nullptr},
    };
    InstanceMaterialSet set;
    // The second round starts with a set that the longest sequence has already moved to the heap,
    // so the short sequences are also tried after such a clear.
    for (int round = 0; round < 2; ++round) {
        for (const std::vector<IMaterial*>& sequence : sequences) {
            for (IMaterial* m : sequence) set.insert(m);
            const std::set<IMaterial*> expected(sequence.begin(), sequence.end());
            EXPECT_TRUE(std::equal(set.begin(), set.end(), expected.begin(), expected.end()))
                << "round " << round << ", " << sequence.size() << " pointers";
            EXPECT_EQ(set.size(), static_cast<int>(expected.size()));
            set.clear();
        }
    }
}

TEST(SceneDatabase, InstanceOwnsHostData) {
    struct Data : Abstract::InstanceData {
        int* deletions;
        explicit Data(int* d) : deletions(d) {}
        // The counter is reached through a pointer because it has to outlive the scene that
        // destroys this object.
        ~Data() override { ++*deletions; }
    };
    int deletions = 0;
    {
        Scene scene;
        GeometryGroup* g = newGroup(scene);
        IInstance* i = g->createInstance(staticTransform(), 42, new Data(&deletions));
        EXPECT_NE(i->getInstanceData(), nullptr);
        EXPECT_EQ(static_cast<SceneInstance*>(i)->nodeHandle, 42u);
        // No flush follows, so the group is still waiting when the scene is destroyed. The host
        // data must go exactly once even then.
        scene.deleteGeometryGroup(g);
    }
    EXPECT_EQ(deletions, 1);
}
