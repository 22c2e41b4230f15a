/*
 * Checks how host nodes, meshes, materials, cameras and the environment turn into core scene data.
 * The scene tests make nodes, set the shared params or settings, construct a SceneParser over
 * them, and compare its records and groups or the primitives caught by a RecordingGroup. The
 * camera tests read the view params or the scene's camera after parseCamera, while a few plain
 * tests exercise keys, sub-material lookup, the default light and aperture images with no scene at
 * all. Several tests loop over a table of cases within one fixture, so state left by one case
 * reaches the next unless it is reset.
 */
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "SceneTranslationFixture.h"
#include "parsers/CameraParser.h"
#include "parsers/KeyedMeshWriter.h"
#include "scene/CameraParams.h"
#include "scene/materials/maps/RaySwitcherMap.h"

namespace scenetest {
namespace {

// A material with sub-materials, answered as a multi-material.
class TestMulti : public Mtl {
public:
    // Takes ownership of the sub-materials: the destructor deletes each one, so a material may sit
    // in one TestMulti at most and must not be deleted separately.
    explicit TestMulti(std::vector<Mtl*> subs_) : subs(std::move(subs_)) {}
    ~TestMulti() override {
        for (Mtl* m : subs) m->DeleteThis();
    }
    BOOL IsMultiMtl() override { return TRUE; }
    int NumSubMtls() override { return static_cast<int>(subs.size()); }
    Mtl* GetSubMtl(int i) override { return subs[static_cast<size_t>(i)]; }
    std::vector<Mtl*> subs;
};

// An object whose render mesh changes with time: a quad moved along x by t / 100, with an
// extra vertex from `growAt` on; valid only at an instant.
class MorphObject : public GeomObject {
public:
    MorphObject(bool moves_, TimeValue growAt_) : moves(moves_), growAt(growAt_) {}
    Class_ID ClassID() override { return Class_ID(0x7E57AB, 1); }
    int CanConvertToType(Class_ID c) override { return c == triObjectClassID; }
    // The validity covers a single tick, so a mesh evaluated at one key time cannot be taken as
    // valid for the next one.
    Interval ObjectValidity(TimeValue t) override { return Interval(t, t); }
    // Builds a new mesh on each call and hands it to the caller through needDelete. With moves
    // set, t = 800 shifts the quad by 8 along x. From growAt on there are five vertices instead of
    // four, but the two faces never refer to the fifth, so the change shows in the vertex count
    // alone.
    Mesh* GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) override {
        auto* mesh = new Mesh();
        const float dx = moves ? static_cast<float>(t) / 100.f : 0.f;
        const int extra = t >= growAt ? 1 : 0;
        mesh->setNumVerts(4 + extra);
        const Point3 corners[4] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}};
        for (int i = 0; i < 4; ++i) mesh->setVert(i, corners[i] + Point3(dx, 0.f, 0.f));
        if (extra) mesh->setVert(4, Point3(5.f, 5.f, 5.f));
        mesh->setNumFaces(2);
        mesh->faces[0].setVerts(0, 1, 2);
        mesh->faces[1].setVerts(0, 2, 3);
        needDelete = TRUE;
        return mesh;
    }
    bool moves;
    TimeValue growAt;
};

// Registers a descriptor for a setting id unless one exists (the plug-in's settings library
// registers them when linked).
void ensureDescriptor(int type, int id, const char* name, const PropertyValue& def) {
    // An existing descriptor wins, and its default may differ from the one passed here. Tests that
    // depend on a value therefore set it explicitly.
    if (PropertyDescriptor::get(id)) return;
    // The static vector owns the descriptors beyond the end of the test, since addDescriptor is
    // given a bare pointer and later tests look the same ids up again.
    static std::vector<std::unique_ptr<PropertyDescriptor>> owned;
    owned.push_back(std::make_unique<PropertyDescriptor>(type, id, name, def));
    PropertyDescriptor::addDescriptor(owned.back().get());
}

// A, B and D refer to one object while C has its own quad, so A and B must land in the same group
// and C in another. The shared group holds two triangles once, not once per node, and two
// instances, because D drops out for having no material slot.
TEST_F(SceneTranslation, NodesSharingAnObjectShareOneGroupAndEveryInstanceGetsTheGroupsSlotCount) {
    TriObject* shared = makeQuad();
    Mtl* subs[3] = {new Mtl(), new Mtl(), new Mtl()};
    auto* multi = new TestMulti({subs[0], subs[1], subs[2]});
    INode* a = addNode(shared, Point3(0.f, 0.f, 0.f), L"A");
    INode* b = addNode(shared, Point3(5.f, 0.f, 0.f), L"B");
    INode* c = addNode(makeQuad(), Point3(9.f, 0.f, 0.f), L"C");
    // A multi-material without sub-materials gives its node no slot: it is left out.
    INode* d = addNode(shared, Point3(-5.f, 0.f, 0.f), L"D");
    d->SetMtl(new TestMulti({}));
    a->SetMtl(multi);
    SceneParser parser(context, params);
    parser.parseScene(root);

    const auto& groups = parser.groupsByNode();
    EXPECT_EQ(groups.count(d), 0u);
    ASSERT_EQ(groups.count(a), 1u);
    ASSERT_EQ(groups.count(c), 1u);
    EXPECT_EQ(groups.at(a), groups.at(b));
    EXPECT_NE(groups.at(a), groups.at(c));
    // The parser maps a node to a set of groups; the shared object yields one group here, so the
    // first element is the one to inspect.
    IGeometryGroup* group = *groups.at(a).begin();
    ASSERT_EQ(group->getInstanceCount(), 2);
    EXPECT_EQ(group->getPrimitiveCount(), 2);
    // A's three sub-materials; B's one slot repeated up to three.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(group->getInstance(i)->getMaterialCount(), 3u);
    // Three sub-materials and the wire-colour materials of B and C.
    EXPECT_EQ(parser.materialCacheSize(), 5);
}

// The key decides which nodes can share a group, so its less-than must be a strict weak ordering,
// as ordered containers and sorts require. The test builds keys from a table, checks the ordering
// rules over all triples, and then checks particular pairs for the tolerance.
TEST(InstancingKey, OrdersStrictlyAndGroupsDisplacementsWithinTheTolerance) {
    // These addresses are made up and serve as identities alone. Building or comparing a key must
    // not read through them.
    auto* mapA = reinterpret_cast<Texmap*>(std::uintptr_t(0x1000));
    auto* mapB = reinterpret_cast<Texmap*>(std::uintptr_t(0x2000));
    auto* object = reinterpret_cast<::Object*>(std::uintptr_t(0x3000));
    struct Case {
        Texmap* map;
        float minHeight;
        float water;
    };
    // A chain of values each within the tolerance of the next: a tolerant comparison would
    // call neighbours equal but the ends different.
    const std::vector<Case> cases = {{mapA, 0.f, 0.f},       {mapA, 0.00006f, 0.f}, {mapA, 0.00012f, 0.f},
                                     {mapA, 0.00018f, 0.f},  {mapA, 0.5f, 0.f},     {mapA, 0.50005f, 0.f},
                                     {mapA, 0.5002f, 0.f},   {mapB, 0.f, 0.f},      {nullptr, 0.f, 0.f},
                                     {nullptr, 3.f, 7.f},    {mapA, 0.f, 0.00005f}};
    // The same snapper goes into each key. Tolerance is applied when a value is snapped, not when
    // two keys are compared, which is what lets the comparison stay transitive.
    ValueSnapper snapper;
    std::vector<InstancingKey> keys;
    for (const Case& c : cases) {
        NodeRecord record;
        record.object = object;
        MaxMaterialSlot slot;
        slot.key.displacement.map = c.map;
        slot.key.displacement.minHeight = c.minHeight;
        slot.key.displacement.waterLevel = c.water;
        record.materials.push(slot);
        keys.push_back(makeInstancingKey(record, snapper));
    }
    const size_t n = keys.size();
    // Two keys are equivalent when neither is less than the other; that is the equality an ordered
    // map would use.
    auto equivalent = [&](size_t i, size_t j) { return !(keys[i] < keys[j]) && !(keys[j] < keys[i]); };
    // The loops check in turn that no key is less than itself, that no two keys are each less than
    // the other, that less-than is transitive and that equivalence is transitive. The last rule is
    // the one a plain tolerance breaks: 0 and 0.00006 would match, 0.00006 and 0.00012 would
    // match, but 0 and 0.00012 would not.
    for (size_t i = 0; i < n; ++i) {
        EXPECT_FALSE(keys[i] < keys[i]);
        for (size_t j = 0; j < n; ++j) {
            EXPECT_FALSE(keys[i] < keys[j] && keys[j] < keys[i]) << i << " " << j;
            for (size_t k = 0; k < n; ++k) {
                if (keys[i] < keys[j] && keys[j] < keys[k]) {
                    EXPECT_TRUE(keys[i] < keys[k]) << i << j << k;
                }
                if (equivalent(i, j) && equivalent(j, k)) {
                    EXPECT_TRUE(equivalent(i, k)) << i << j << k;
                }
            }
        }
    }
    EXPECT_TRUE(equivalent(0, 1));   // 0 and 0.00006
    EXPECT_FALSE(equivalent(0, 2));  // 0 and 0.00012
    EXPECT_TRUE(equivalent(4, 5));   // 0.5 and 0.50005
    EXPECT_FALSE(equivalent(4, 6));  // 0.5 and 0.5002
    EXPECT_FALSE(equivalent(0, 7));  // another map
    EXPECT_FALSE(equivalent(0, 8));  // no map
    EXPECT_TRUE(equivalent(8, 9));   // without maps the values play no part
    EXPECT_TRUE(equivalent(0, 10));  // water level within the tolerance

    // A shorter slot list repeats its last slot.
    NodeRecord one, two;
    one.object = two.object = object;
    MaxMaterialSlot plain;
    one.materials.push(plain);
    two.materials.push(plain);
    two.materials.push(plain);
    // One slot against two equal slots must compare equal in both directions, so that nodes
    // differing only in the length of the list can share a group. Once the second slot of the
    // longer list has a displacement map, the repeated plain slot no longer matches it and the
    // keys must differ.
    EXPECT_FALSE(makeInstancingKey(one, snapper) < makeInstancingKey(two, snapper));
    EXPECT_FALSE(makeInstancingKey(two, snapper) < makeInstancingKey(one, snapper));
    MaxMaterialSlot displaced;
    displaced.key.displacement.map = mapA;
    two.materials[1] = displaced;
    EXPECT_TRUE(makeInstancingKey(one, snapper) < makeInstancingKey(two, snapper) ||
                makeInstancingKey(two, snapper) < makeInstancingKey(one, snapper));
}

// Sixteen segments give seventeen keys, one at each segment boundary, but only if the node moves
// and geometry blur is on. The remaining two cases must come out with no keys, leaving the
// transform in its static value.
TEST_F(SceneTranslation, TransformKeysFollowTheShutterOnlyForMovingNodes) {
    struct Case {
        bool moving;
        bool motionBlur;
        int expectedKeys;
    };
    for (const Case& c : {Case {true, true, 17}, Case {false, true, 0}, Case {true, false, 0}}) {
        SCOPED_TRACE(testing::Message() << "moving " << c.moving << " blur " << c.motionBlur);
        INode* node = addNode(makeQuad());
        if (c.moving) {
            // The node travels 4800 units in 4800 ticks, so its x position equals the tick.
            // Reading x from a transform key therefore tells the time at which the key was
            // sampled.
            node->SetLocalTMKey(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
            node->SetLocalTMKey(4800, TransMatrix(Point3(4800.f, 0.f, 0.f)));
        }
        params.mbUseGeometry = c.motionBlur;
        params.tmSegments = 16;
        params.shutterOpen = 100;
        params.shutterClose = 1100;
        params.time = 600;
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        parser.walkNode(node, records);
        ASSERT_EQ(records.size(), 1);
        const AnimatedValue<AffineTm>& tm = records[0].transform;
        ASSERT_EQ(tm.keyCount(), c.expectedKeys);
        for (int k = 0; k < tm.keyCount(); ++k) {
            // Key k at tick int(100 + k * 1000 / 16), truncated: 162 for k = 1.
            const TimeValue t = motionKeyTime(k, 16, 100, 1100);
            if (k == 1) {
                EXPECT_EQ(t, 162);
            }
            EXPECT_FLOAT_EQ(tm.keys[k].m[0][3], static_cast<float>(t));
        }
        if (!c.moving) {
            EXPECT_FLOAT_EQ(tm.value.m[0][3], 0.f);
        }
        // The node is deleted here so that the next case starts without it, and it must leave the
        // list at once because TearDown deletes what is still listed.
        node->DeleteMe();
        nodes.pop_back();
    }
}

// Each case changes a parent node that has one ordinary child. The child is expected in all cases,
// and the parent is added after it only when it is to be rendered, so the record count is 2 or 1.
TEST_F(SceneTranslation, TheWalkLeavesOutHiddenFrozenUnrenderableAndSingularNodes) {
    struct Case {
        const char* what;
        std::function<void(INode*)> prepare;
        DWORD extraFlags;
        BOOL rendHidden;
        bool rendered;
    };
    const Case cases[] = {
        {"plain", [](INode*) {}, 0, FALSE, true},
        {"hidden", [](INode* n) { n->Hide(TRUE); }, 0, FALSE, false},
        {"hidden, render hidden", [](INode* n) { n->Hide(TRUE); }, 0, TRUE, true},
        {"frozen", [](INode* n) { n->Freeze(TRUE); }, 0, FALSE, true},
        {"frozen, hide frozen", [](INode* n) { n->Freeze(TRUE); }, 8, FALSE, false},
        {"not renderable", [](INode* n) { n->SetRenderable(FALSE); }, 0, FALSE, false},
        {"zero scale", [](INode* n) { n->SetObjOffsetScale(Point3(1.f, 0.f, 1.f)); }, 0, FALSE, false},
        {"not finite", [](INode* n) { n->SetObjOffsetPos(Point3(NAN, 0.f, 0.f)); }, 0, FALSE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INode* parent = addNode(makeQuad());
        INode* child = host::createNode(makeQuad(), L"Child");
        parent->AttachChild(child);
        // The preparation touches the parent alone. The last two cases spoil its object offset,
        // which applies to the node's own object and is not inherited, so the child's transform
        // stays usable. A y scale of 0 flattens the object and leaves a matrix without an inverse.
        c.prepare(parent);
        params.rendParams.extraFlags = c.extraFlags;
        params.rendParams.rendHidden = c.rendHidden;
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        parser.walkNode(parent, records);
        // Children come first and are walked whatever their parent is.
        ASSERT_GE(records.size(), 1);
        EXPECT_EQ(records[0].node, child);
        EXPECT_EQ(records.size(), c.rendered ? 2 : 1);
        parent->DeleteMe();
        nodes.pop_back();
    }
}

// Covers the numbering that later lookups rely on. A face keeps its index in the source mesh even
// when faces before it are dropped, and the material id is used in two ways: wrapped by the slot
// count to choose the slot, and cut to eight bits for the face id.
TEST_F(SceneTranslation, MeshFacesKeepTheirIndicesPastSkippedFacesAndWrapMaterialIds) {
    // Face 1 is degenerate (two corners at one place), face 2 hidden, face 3 has material id 300.
    TriObject* tri = makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, 1.f, 0.f}},
                                    {{{0, 1, 2}}, {{1, 2, 3}}, {{0, 2, 1}}, {{0, 1, 2}}});
    Mesh& mesh = tri->GetMesh();
    mesh.faces[2].Hide();
    mesh.faces[3].setMatID(300);
    // The flags are given for edges A, B, C as visible, invisible, visible. The record stores them
    // in the order B, C, A, so the expected bytes are 0, 1, 1.
    mesh.faces[0].setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
    INode* node = addNode(tri);
    SceneParser parser(context, params);
    for (BOOL rendHidden : {FALSE, TRUE}) {
        SCOPED_TRACE(rendHidden);
        // The parser was constructed before this change and still has to follow it. With hidden
        // faces off, faces 0 and 3 remain; with them on, face 2 comes back, while the degenerate
        // face 1 stays out both times.
        params.rendParams.rendHidden = rendHidden;
        NodeRecord record;
        parser.makeNodeRecord(node, 0, record);
        RecordingGroup group;
        ASSERT_TRUE(parser.translateMesh(record, 4, &group));
        std::vector<int> faces, slots;
        for (const TriangleData& t : group.triangles) {
            // The low 24 bits of faceId hold the face index and the high 8 bits the material id,
            // so the mask is needed before comparing indices.
            faces.push_back(t.faceId & 0xFFFFFF);
            slots.push_back(t.materialSlot);
        }
        EXPECT_EQ(faces, rendHidden ? std::vector<int>({0, 2, 3}) : std::vector<int>({0, 3}));
        const TriangleData& last = group.triangles.back();
        EXPECT_EQ(last.materialSlot, 0);  // 300 modulo 4
        // The cast to unsigned comes before the shift because a material id of 128 or more would
        // set the sign bit, and shifting a negative value would not give the plain byte. Here 300
        // - 256 = 44.
        EXPECT_EQ(static_cast<std::uint32_t>(last.faceId) >> 24, 44u);  // 300 AND 0xFF
        // Edges B, C, A of the first face.
        const std::uint8_t* e = group.triangles[0].edgeVisible;
        EXPECT_EQ((std::array<int, 3> {e[0], e[1], e[2]}), (std::array<int, 3> {0, 1, 1}));
        // No map channel: one coordinate (0, 0, 0) and one index 0 ahead of the faces' entries.
        ASSERT_GE(group.mapCoords.size(), 1);
        // Exactly one coordinate shows that the default is shared by the faces and not added again
        // for each of them.
        EXPECT_EQ(group.mapCoords.size(), 1);
        EXPECT_EQ(group.mapIndices[0], 0);
        // The fixture's shutter opens and closes on the same tick, so the indices have a single
        // static value and no keys.
        EXPECT_FALSE(group.triangles[0].vertexIndices.hasKeys());
    }
}

// A single-key face whose squared area is not a number is degenerate: corners 6e38 apart give
// an infinite edge and a cross product of inf x 0; the finite face beside it is kept.
TEST_F(SceneTranslation, AFaceWhoseAreaIsNotANumberIsSkipped) {
    // Each x coordinate is finite, but 3e38 - (-3e38) exceeds the largest float, about 3.4e38, and
    // becomes infinite. Since a comparison with a NaN is false, a test of the form "area below a
    // limit" would let this face through; the degenerate check has to treat a NaN as a failure.
    TriObject* tri = makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {-3e38f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {3e38f, 0.f, 0.f}},
                                    {{{0, 1, 2}}, {{3, 4, 5}}});
    INode* node = addNode(tri);
    SceneParser parser(context, params);
    NodeRecord record;
    parser.makeNodeRecord(node, 0, record);
    RecordingGroup group;
    // Dropping a face is not an error: the translation still succeeds, and the remaining triangle
    // is the one with index 0.
    ASSERT_TRUE(parser.translateMesh(record, 1, &group));
    ASSERT_EQ(group.triangles.size(), 1u);
    EXPECT_EQ(group.triangles[0].faceId & 0xFFFFFF, 0);
}

// Four segments over ticks 0 to 800 sample the mesh at 0, 200, 400, 600 and 800. A triangle gets
// index keys only if the vertices differ between samples and the vertex count stays the same in
// all of them.
TEST_F(SceneTranslation, GeometryKeysFollowDeformationAndFallBackToStaticOnTopologyChange) {
    struct Case {
        const char* what;
        bool moves;
        TimeValue growAt;
        int keys;       // index keys of the first triangle (0: static)
        int vertices;   // vertices appended to the group
    };
    // Deforming and still meshes both append 4 vertices for each of the 5 samples, 20 in all, but
    // the still one keeps static indices. With growAt = 700 the sample at 800 has five vertices,
    // so the samples cannot be paired; just one mesh of 4 vertices is written and the motion is
    // dropped.
    const Case cases[] = {
        {"deforming", true, TIME_PosInfinity, 5, 4 * 5},
        {"still", false, TIME_PosInfinity, 0, 4 * 5},
        {"topology change", true, 700, 0, 4},
    };
    params.mbUseGeometry = true;
    params.geometrySegments = 4;
    params.shutterOpen = 0;
    params.shutterClose = 800;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INode* node = addNode(new MorphObject(c.moves, c.growAt));
        SceneParser parser(context, params);
        Stack<NodeRecord> records;
        parser.walkNode(node, records);
        ASSERT_EQ(records.size(), 1);
        RecordingGroup group;
        ASSERT_TRUE(parser.translateMesh(records[0], 1, &group));
        ASSERT_EQ(group.triangles.size(), 2u);
        EXPECT_EQ(group.triangles[0].vertexIndices.keyCount(), c.keys);
        EXPECT_EQ(group.vertices.size(), c.vertices);
        if (c.keys) {
            // Key 4 is the sample at tick 800, where the quad has moved by 800 / 100 = 8. Corner 0
            // of the first triangle is the vertex that starts at x = 0, so it is found at 8.
            EXPECT_FLOAT_EQ(group.vertices[group.triangles[0].vertexIndices.keys[4][0]].x, 8.f);
        }
    }
}

// Specified normals of every length keep their direction; one without a direction takes the
// writer's fallback (the mesh translation's x axis, the area light's emitting -z axis).
TEST_F(SceneTranslation, SpecifiedNormalsBecomeUnitNormalsWhateverTheirLength) {
    // The same mesh goes through two routes, the parser's mesh translation and a KeyedMeshWriter
    // made with its own fallback. Ordinary directions must agree on both; a vector with no usable
    // direction must give each route's own fallback.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Point3 normal;
        Dir meshNormal;     // through the mesh translation
        Dir emitterNormal;  // through a writer with the area light's fallback
    };
    const Dir down(0.f, 0.f, -1.f);
    // The ordinary vector has length 5, hence 0.6 and 0.8. Squaring 3e19 gives 9e38, beyond the
    // largest float, and squaring 1e-30 gives 1e-60, which rounds to 0. Normalising through a
    // plain float sum of squares would lose both directions, although the vectors themselves are
    // valid.
    const Case cases[] = {
        {"ordinary", {3.f, 0.f, 4.f}, {0.6f, 0.f, 0.8f}, {0.6f, 0.f, 0.8f}},
        {"square beyond the float range", {0.f, 3e19f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 1.f, 0.f}},
        {"square below the float range", {0.f, 0.f, 1e-30f}, {0.f, 0.f, 1.f}, {0.f, 0.f, 1.f}},
        {"zero", {0.f, 0.f, 0.f}, Dir::UNIT_X, down},
        {"not a number", {nan, 0.f, 1.f}, Dir::UNIT_X, down},
        {"infinite", {0.f, std::numeric_limits<float>::infinity(), 0.f}, Dir::UNIT_X, down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriObject* tri = makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}, {{{0, 1, 2}}});
        Mesh& mesh = tri->GetMesh();
        mesh.SpecifyNormals();
        MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
        normals->SetNumFaces(1);
        normals->SetNumNormals(1);
        normals->SetNormal(0, c.normal);
        // The three corners share normal 0. Each corner needs the specified mark as well as the
        // id, since the mark is what makes the mesh use the given normal instead of a computed
        // one.
        for (int corner = 0; corner < 3; ++corner) {
            normals->Face(0).SetNormalID(corner, 0);
            normals->Face(0).SetSpecified(corner);
        }
        INode* node = addNode(tri);
        SceneParser parser(context, params);
        NodeRecord record;
        parser.makeNodeRecord(node, 0, record);
        RecordingGroup group;
        ASSERT_TRUE(parser.translateMesh(record, 1, &group));
        ASSERT_EQ(group.triangles.size(), 1u);
        // With a single geometry key the index sits in the static value, so it is read from there
        // and not from the keys.
        const Dir& n = group.normals[group.triangles[0].normalIndices.value[0]];
        EXPECT_NEAR(n.x, c.meshNormal.x, 1e-6f);
        EXPECT_NEAR(n.y, c.meshNormal.y, 1e-6f);
        EXPECT_NEAR(n.z, c.meshNormal.z, 1e-6f);

        RecordingGroup emitter;
        KeyedMeshWriter writer(emitter, down);
        // The mesh is passed straight to the writer, without node or parser. One stored normal for
        // three corners shows that the shared normal was not repeated.
        ASSERT_EQ(writer.writeKeys({&mesh}), 1);
        ASSERT_EQ(emitter.normals.size(), 1);
        EXPECT_NEAR(emitter.normals[0].x, c.emitterNormal.x, 1e-6f);
        EXPECT_NEAR(emitter.normals[0].y, c.emitterNormal.y, 1e-6f);
        EXPECT_NEAR(emitter.normals[0].z, c.emitterNormal.z, 1e-6f);
    }
}

// Follows one parser through three updates: a full one, a change to one of two nodes sharing an
// object, and the removal of the other. A group serves both nodes, so replacing it for one must
// move the other to the new group too, or the two would stop sharing.
TEST_F(SceneTranslation, InteractiveUpdateOfOneInstancedNodeRetranslatesBoth) {
    TriObject* shared = makeQuad();
    INode* a = addNode(shared, Point3(0.f, 0.f, 0.f), L"A");
    INode* b = addNode(shared, Point3(5.f, 0.f, 0.f), L"B");
    params.interactive = true;
    SceneParser parser(context, params);
    // Naming the root as changed makes the first update translate the nodes below it, which gives
    // the later updates something to replace.
    std::set<INode*> changed {root}, removed;
    parser.updateNodes(changed, removed);
    // After the next update this pointer serves for comparing addresses only; the group behind it
    // may have been replaced and must not be read.
    IGeometryGroup* before = *parser.groupsByNode().at(a).begin();
    EXPECT_EQ(parser.groupsByNode().at(b), std::set<IGeometryGroup*> {before});

    changed = {a};
    parser.updateNodes(changed, removed);
    ASSERT_EQ(parser.groupsByNode().at(a).size(), 1u);
    IGeometryGroup* after = *parser.groupsByNode().at(a).begin();
    EXPECT_NE(after, before);
    EXPECT_EQ(parser.groupsByNode().at(b), std::set<IGeometryGroup*> {after});
    EXPECT_EQ(after->getInstanceCount(), 2);

    // The changed set is emptied so that the removal alone has to bring the shared group down to
    // one instance. Node a keeps its entry although it was named in neither set.
    removed = {b};
    changed.clear();
    parser.updateNodes(changed, removed);
    EXPECT_EQ(parser.groupsByNode().count(b), 0u);
    ASSERT_EQ(parser.groupsByNode().count(a), 1u);
    EXPECT_EQ((*parser.groupsByNode().at(a).begin())->getInstanceCount(), 1);
}

// ---- Camera ----------------------------------------------------------------------------------

class CameraTranslation : public SceneTranslation {
protected:
    void SetUp() override {
        SceneTranslation::SetUp();
        host::registerNativeClasses();
        // Start from -1, a value the region cases never expect. An expected 0 then proves that
        // parseCamera wrote the setting and did not merely leave it alone.
        for (int id : {SettingId::IMAGE_REGION_START_X, SettingId::IMAGE_REGION_START_Y, SettingId::IMAGE_REGION_END_X,
                       SettingId::IMAGE_REGION_END_Y})
            settings.set(id, PropertyValue(-1));
    }
    int setting(int id) { return settings.get(id).getInt(); }
    // Sets the values at time 0 without animation keys. The caller puts the camera on a node, so
    // the tests do not delete it themselves.
    GenCamera* makeCamera(float fov, float distance, bool ortho) {
        auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
        cam->SetFOV(0, fov);
        cam->SetTDist(0, distance);
        cam->SetOrtho(ortho);
        return cam;
    }
};

// The frame's view as maps and shaders see it comes from the view node's camera at that frame;
// a view node that is no camera keeps the view the host passed.
TEST_F(CameraTranslation, FrameViewFollowsTheCameraNode) {
    struct Case {
        const char* what;
        bool camera, ortho;
        float fov;       // of the frame's view
        int projType;    // of the frame's view and the host view
        float viewFov;   // of the host view
    };
    // The two views differ for an orthographic camera: the frame's view keeps the camera's own
    // angle of 0.6, while the host view takes 0.7853982, a quarter of pi. Without a camera both
    // take the 1.1 of the passed view.
    const Case cases[] = {
        {"perspective camera", true, false, 0.6f, 0, 0.6f},
        {"orthographic camera", true, true, 0.6f, 1, 0.7853982f},
        {"no camera", false, false, 1.1f, 0, 1.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::Object* object = c.camera ? static_cast<::Object*>(makeCamera(0.6f, 42.f, c.ortho)) : makeQuad();
        // The cast gives null for the quad, so the ranges are set only where there is a camera to
        // hold them.
        if (auto* cam = dynamic_cast<GenCamera*>(object)) {
            cam->SetEnvRange(0, 0, 3.f);
            cam->SetEnvRange(0, 1, 300.f);
        }
        params.viewNode = addNode(object, Point3(1.f, 2.f, 3.f));
        params.rendParams.width = 64;
        params.rendParams.height = 32;
        // setup comes first because it supplies the view node and image size that setFrame then
        // uses for the frame at time 0.
        params.setup(nullptr, settings, root, params.viewNode, params.rendParams, 0, nullptr);
        ViewParams passed;
        // These values differ from the camera's 0.6 and 42, so the checks can tell which source
        // was used.
        passed.fov = 1.1f;
        passed.distance = 7.f;
        params.setFrame(0, FrameRendParams(), passed);
        EXPECT_FLOAT_EQ(params.viewParams.fov, c.fov);
        EXPECT_EQ(params.viewParams.projType, c.projType);
        EXPECT_EQ(params.view.projType, c.projType);
        EXPECT_FLOAT_EQ(params.view.fov, c.viewFov);
        EXPECT_FLOAT_EQ(params.view.screenW, 64.f);
        EXPECT_FLOAT_EQ(params.viewParams.distance, c.camera ? 42.f : 7.f);
        if (c.camera) {
            EXPECT_FLOAT_EQ(params.viewParams.nearRange, 3.f);
            EXPECT_FLOAT_EQ(params.viewParams.farRange, 300.f);
            // World to camera: the node's position goes to the origin.
            const Point3 origin = Point3(1.f, 2.f, 3.f) * params.viewParams.affineTM;
            EXPECT_NEAR(Length(origin), 0.f, 1e-5f);
            EXPECT_EQ(params.view.affineTM.GetTrans(), params.viewParams.affineTM.GetTrans());
        }
        // The node itself lives on until TearDown; clearing the pointer keeps params from
        // referring to it there.
        params.viewNode = nullptr;
    }
}

// The host region can end up in one of two places. A region render copies it into the image region
// settings and leaves the film window full; blowup and crop turn it into a film window and clear
// the settings. An unsupported mode does neither and shows a warning.
TEST_F(CameraTranslation, RenderModesSetTheRegionOrTheFilmWindow) {
    struct Case {
        int rendType;
        int region[4];       // xmin, ymin, xmax, ymax as the host gives them (rows from the bottom)
        int settingsOut[4];  // image.region start x, y, end x, y
        float film[4];       // film region min x, y, max x, y
        bool warning;
    };
    // Film coordinates are the region divided by the image size, with y rising from the bottom.
    // For the blowup, x runs from 0 / 640 to 320 / 640 = 0.5 and y from 240 / 480 = 0.5 to 480 /
    // 480 = 1, which is the top left quarter.
    const Case cases[] = {
        // Rows 20 to 220 from the top of a 480-row image.
        {RENDTYPE_NORMAL, {10, 260, 110, 460}, {0, 0, 0, 0}, {0.f, 0.f, 1.f, 1.f}, false},
        {RENDTYPE_REGION, {10, 260, 110, 460}, {10, 260, 110, 460}, {0.f, 0.f, 1.f, 1.f}, false},
        // The top left quarter, then the bottom right one.
        {RENDTYPE_BLOWUP, {0, 240, 320, 480}, {0, 0, 0, 0}, {0.f, 0.5f, 0.5f, 1.f}, false},
        {RENDTYPE_REGIONCROP, {320, 0, 640, 240}, {0, 0, 0, 0}, {0.5f, 0.f, 1.f, 0.5f}, false},
        {RENDTYPE_SELECT, {10, 260, 110, 460}, {0, 0, 0, 0}, {0.f, 0.f, 1.f, 1.f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rendType);
        host::clearMessageBoxes();
        // The film window is put back to full before each case, but the region settings are not.
        // The blowup case therefore also checks that the region left by the case before it is
        // cleared to 0.
        context.scene->getCamera().filmRegionMin = Vector2(0.f, 0.f);
        context.scene->getCamera().filmRegionMax = Vector2(1.f, 1.f);
        params.rendParams.rendType = c.rendType;
        params.rendParams.width = 640;
        params.rendParams.height = 480;
        params.frameParams.regxmin = c.region[0];
        params.frameParams.regymin = c.region[1];
        params.frameParams.regxmax = c.region[2];
        params.frameParams.regymax = c.region[3];
        parseCamera(params, context);
        EXPECT_EQ((std::array<int, 4> {setting(SettingId::IMAGE_REGION_START_X), setting(SettingId::IMAGE_REGION_START_Y),
                                       setting(SettingId::IMAGE_REGION_END_X), setting(SettingId::IMAGE_REGION_END_Y)}),
                  (std::array<int, 4> {c.settingsOut[0], c.settingsOut[1], c.settingsOut[2], c.settingsOut[3]}));
        const CameraParams& cam = context.scene->getCamera();
        EXPECT_FLOAT_EQ(cam.filmRegionMin.x, c.film[0]);
        EXPECT_FLOAT_EQ(cam.filmRegionMin.y, c.film[1]);
        EXPECT_FLOAT_EQ(cam.filmRegionMax.x, c.film[2]);
        EXPECT_FLOAT_EQ(cam.filmRegionMax.y, c.film[3]);
        // The boxes were cleared at the start of the case, so the count belongs to this mode alone
        // and not to an earlier warning.
        const auto boxes = host::messageBoxes();
        ASSERT_EQ(boxes.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(boxes[0].text, L"Warning: unsupported render mode.\nRendering as \"View\".");
            EXPECT_EQ(boxes[0].caption, L"Nuvela warning");
        }
    }
}

TEST_F(CameraTranslation, CameraNodeGivesViewFocusAndDepthOfField) {
    // Each default registered here differs from the value set below it, for instance an f-stop of
    // 16 against 2.8, so a camera that received defaults would fail the checks.
    ensureDescriptor(PropertyValue::TYPE_BOOL, 1024, "dofUse", PropertyValue(false));
    ensureDescriptor(PropertyValue::TYPE_FLOAT, 1018, "dofFStop", PropertyValue(16.f));
    ensureDescriptor(PropertyValue::TYPE_INT, 1046, "bokehType", PropertyValue(0));
    ensureDescriptor(PropertyValue::TYPE_INT, 1020, "dofBokehBlades", PropertyValue(6));
    settings.set(1024, PropertyValue(true));
    settings.set(1018, PropertyValue(2.8f));
    settings.set(1046, PropertyValue(1));
    settings.set(1020, PropertyValue(5));
    INode* node = addNode(makeCamera(0.8f, 250.f, false), Point3(0.f, -250.f, 0.f));
    // The camera looks along its -Z axis: turned to look along +y.
    Matrix3 tm = RotateXMatrix(1.5707963f);
    // The rotation matrix has no translation, so the position has to be put back before the matrix
    // replaces the node's transform.
    tm.SetTrans(Point3(0.f, -250.f, 0.f));
    node->SetNodeTM(0, tm);
    params.viewNode = node;
    parseCamera(params, context);
    const CameraParams& cam = context.scene->getCamera();
    EXPECT_TRUE(cam.dofEnabled);
    EXPECT_FLOAT_EQ(cam.fStop, 2.8f);
    EXPECT_TRUE(cam.bokehEnabled);
    EXPECT_EQ(cam.bokehBlades, 5);
    EXPECT_EQ(cam.projection, CameraParams::PROJECTION_PERSPECTIVE);
    EXPECT_FLOAT_EQ(cam.focalDist.value, 250.f);
    EXPECT_FLOAT_EQ(cam.fov.value, 0.8f);
    EXPECT_NEAR(cam.origin.value.y, -250.f, 1e-3f);
    const Pos dir = cam.target.value - Dir(cam.origin.value.x, cam.origin.value.y, cam.origin.value.z);
    // The distance to the target is not fixed by this test, so just its direction is checked:
    // forward along y, with x and z near 0.
    EXPECT_GT(dir.y, 0.f);
    EXPECT_NEAR(dir.x, 0.f, 1e-3f);
    EXPECT_NEAR(dir.z, 0.f, 1e-3f);
    // The quarter turn that takes -Z to +Y also takes the camera's own Y axis to +Z, so the up
    // vector must point along world z.
    EXPECT_NEAR(cam.yVect.value.z, 1.f, 1e-4f);
    // Shutter speed 50 by default, centred on the frame.
    EXPECT_FLOAT_EQ(params.shutterSeconds, 0.02f);
    // One second is 4800 ticks, so 1/50 s is 0.02 x 4800 = 96 ticks.
    EXPECT_EQ(params.shutterClose - params.shutterOpen, 96);
}

TEST_F(CameraTranslation, OrthographicCameraAndANonCameraViewNode) {
    INode* ortho = addNode(makeCamera(0.7853982f, 100.f, true));
    params.viewNode = ortho;
    parseCamera(params, context);
    // A reference, not a copy: the checks after the second parseCamera read the new state of the
    // same scene camera through it.
    CameraParams& cam = context.scene->getCamera();
    EXPECT_EQ(cam.projection, CameraParams::PROJECTION_ORTHOGRAPHIC);
    EXPECT_FALSE(cam.viewportOrtho);
    EXPECT_NEAR(cam.orthoWidth.value, 100.f, 1e-3f);

    // A view node holding no camera uses the viewport's own view.
    params.viewNode = addNode(makeQuad());
    // These fields stand in for the viewport. They are used in the second call because its view
    // node holds a quad; viewportOrtho then tells this source from the orthographic camera node
    // above, for which it is false.
    params.viewParams.projType = PROJ_PARALLEL;
    params.viewParams.zoom = 1.f;
    params.viewParams.affineTM = TransMatrix(Point3(0.f, 0.f, -50.f));
    parseCamera(params, context);
    EXPECT_EQ(cam.projection, CameraParams::PROJECTION_ORTHOGRAPHIC);
    EXPECT_TRUE(cam.viewportOrtho);
    EXPECT_NEAR(cam.orthoWidth.value, 400.f, 1e-3f);
}

// ---- Environment -----------------------------------------------------------------------------

TEST_F(SceneTranslation, EnvironmentOverridesBuildARaySwitcherOnlyWhenSwitchedOn) {
    ensureDescriptor(PropertyValue::TYPE_BOOL, 151, "scene.bgOver.useDirect", PropertyValue(false));
    ensureDescriptor(PropertyValue::TYPE_BOOL, 153, "scene.bgOver.useReflect", PropertyValue(false));
    ensureDescriptor(PropertyValue::TYPE_BOOL, 172, "scene.bgOver.useRefract", PropertyValue(false));
    ensureDescriptor(PropertyValue::TYPE_VEC3, 191, "scene.bgOver.reflect", PropertyValue(Rgb::BLACK));
    // The three channels differ, so a check of green against 0.4 also shows that the channels were
    // not swapped.
    GetCOREInterface()->SetBackGround(0, Point3(0.2f, 0.4f, 0.6f));
    {
        // No override is switched on yet. The environment must then be the plain background colour
        // with no map, so that no switcher is made without need.
        SceneParser parser(context, params);
        parser.translateEnvironment();
        const ColorOrMap env = context.scene->getEnvironment();
        EXPECT_EQ(env.map, nullptr);
        EXPECT_FLOAT_EQ(env.colour.g, 0.4f);
    }
    // Reflection alone is switched on, and its colour is set separately from the switch. The
    // resulting map must mark that one ray type as overridden, give it the red colour, and keep
    // the background for other rays.
    settings.set(153, PropertyValue(true));
    settings.set(191, PropertyValue(Rgb(1.f, 0.f, 0.f)));
    SceneParser parser(context, params);
    parser.translateEnvironment();
    const ColorOrMap env = context.scene->getEnvironment();
    // The cast checks the kind of map as well as its presence; it also gives null when no map was
    // made.
    auto* switcher = dynamic_cast<RaySwitcherMap*>(env.map);
    ASSERT_NE(switcher, nullptr);
    EXPECT_TRUE(switcher->overridden[RAY_REFLECT]);
    EXPECT_FALSE(switcher->overridden[RAY_DIRECT]);
    EXPECT_FALSE(switcher->overridden[RAY_REFRACT]);
    EXPECT_FLOAT_EQ(switcher->entries[RAY_REFLECT].colour.r, 1.f);
    EXPECT_FLOAT_EQ(switcher->entries[RAY_OTHER].colour.g, 0.4f);
}

} // namespace
} // namespace scenetest

namespace scenetest {
namespace {

// Sub-materials may themselves be multi-materials. The index is not reduced on the way down: each
// level receives the original one and clamps it to its own count.
TEST(MaterialCache, NestedMultiMaterialsUseTheSameIndexClampedAtEveryLevel) {
    std::vector<Mtl*> leaves;
    for (int i = 0; i < 8; ++i) leaves.push_back(new Mtl());
    auto* inner = new TestMulti({leaves[0], leaves[1], leaves[2]});
    auto* empty = new TestMulti({});
    auto* outer = new TestMulti({leaves[3], leaves[4], leaves[5], leaves[6], leaves[7], inner, empty});
    const struct {
        int index;
        // Index 5 picks inner in the outer material, then 5 is clamped to 2 there, giving
        // leaves[2]. Index 9 is clamped to 6 in the outer one, which is the empty material; with
        // nothing to clamp to, the answer is null.
        Mtl* expected;
    } cases[] = {{0, leaves[3]}, {4, leaves[7]}, {5, leaves[2]}, {6, nullptr}, {9, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // The outermost level is clamped here by the caller, because resolveSubMaterial starts
        // from the material already chosen at that level.
        EXPECT_EQ(resolveSubMaterial(outer->GetSubMtl(std::min(c.index, outer->NumSubMtls() - 1)), c.index), c.expected);
    }
    // A material without sub-materials answers with itself whatever the index, and null stays
    // null.
    EXPECT_EQ(resolveSubMaterial(leaves[0], 3), leaves[0]);
    EXPECT_EQ(resolveSubMaterial(nullptr, 3), nullptr);
    // Deleting the outer material deletes the nested ones and, through them, the leaves. Each leaf
    // belongs to exactly one parent, so none is deleted twice.
    outer->DeleteThis();
}

// Separates two notions. The key names the host material a slot comes from, while the cache also
// distinguishes the node state that changes the translated result.
TEST_F(SceneTranslation, MaterialKeysFollowNodeStateAndTheOverrideList) {
    Mtl* shared = new Mtl();
    Mtl* override = new Mtl();
    INode* a = addNode(makeQuad());
    INode* b = addNode(makeQuad());
    INode* c = addNode(makeQuad());
    a->SetMtl(shared);
    b->SetMtl(shared);
    SceneParser parser(context, params);
    // Resolves the node's single slot and returns its key. The translated materials are handed to
    // an instance in the scene, so that the scene releases them; the helper would otherwise leave
    // them without an owner.
    auto slotOf = [&](INode* n) {
        NodeRecord record;
        parser.makeNodeRecord(n, 0, record);
        parser.fillMaterials(record);
        EXPECT_EQ(record.materials.size(), 1);
        // The scene owns the materials of its instances.
        context.scene->createGeometryGroup()->createInstance(record.transform, 0, nullptr)->addMaterial(record.materials[0].materials);
        return record.materials[0].key.material;
    };
    EXPECT_EQ(slotOf(a), shared);
    EXPECT_EQ(slotOf(b), shared);
    EXPECT_EQ(parser.materialCacheSize(), 1);
    // Nodes a and b shared one cache entry until now. Half visibility gives b a different
    // translated material, so the cache grows to 2 while the key remains the shared host material.
    b->SetVisibility(0, 0.5f);
    EXPECT_EQ(slotOf(b), shared);
    EXPECT_EQ(parser.materialCacheSize(), 2);
    // A node without material is its own key.
    EXPECT_EQ(slotOf(c), c);

    params.overrideMtl = override;
    // With the list {a}, include mode gives the override to a and leaves c on its own key; exclude
    // mode swaps this, so a keeps its material and c gets the override.
    params.overrideNodes = {a};
    for (bool include : {false, true}) {
        SCOPED_TRACE(include);
        params.overrideIncludeMode = include;
        // An include list overrides the listed nodes, an exclude list every other node.
        EXPECT_EQ(slotOf(a), include ? static_cast<const void*>(override) : static_cast<const void*>(shared));
        EXPECT_EQ(slotOf(c), include ? static_cast<const void*>(c) : static_cast<const void*>(override));
    }
    // The pointer is cleared before the material is deleted so that params does not keep a
    // dangling one.
    params.overrideMtl = nullptr;
    override->DeleteThis();
}

} // namespace
} // namespace scenetest

#include "parsers/MaterialPreview.h"

namespace scenetest {
namespace {

TEST_F(SceneTranslation, MaterialPreviewSizeFollowsTheFirstMeshBelowTheRoot) {
    // Twelve faces (a box) with extents 2 x 4 x 6; a quad elsewhere (other counts).
    std::vector<std::array<int, 3>> twelve(12, {{0, 1, 2}});
    // The faces repeat one triangle because the count of twelve and the extents are what matter
    // here, not a closed shape.
    TriObject* box = makeMeshObject({{0.f, 0.f, 0.f}, {2.f, 4.f, 0.f}, {0.f, 0.f, 6.f}}, twelve);
    INode* sample = host::createNode(nullptr, L"Sample");
    nodes.push_back(sample);
    // A tree without a mesh gives null, and the size then falls back to 1.
    EXPECT_EQ(findFirstMeshNode(sample), nullptr);
    EXPECT_FLOAT_EQ(previewObjectSize(sample), 1.f);
    INode* holder = host::createNode(nullptr, L"Holder");
    INode* boxNode = host::createNode(box, L"Box");
    sample->AttachChild(holder);
    holder->AttachChild(boxNode);
    EXPECT_EQ(findFirstMeshNode(sample), boxNode);
    // The size is half the largest extent times a factor. For twelve faces that is 1.55 x 6 x 0.5
    // = 4.65. The box is found two levels down, through a holder that has no object of its own.
    EXPECT_FLOAT_EQ(previewObjectSize(sample), 1.55f * 6.f * 0.5f);
    // Children are searched before their parent.
    INode* quadParent = host::createNode(makeMeshObject({{0.f, 0.f, -1.f}, {1.f, 0.f, 0.f}, {0.f, 0.f, 3.f}}, {{{0, 1, 2}}}), L"Quad");
    sample->AttachChild(quadParent);
    // The quad was attached after the holder, so the box still comes first in the search.
    EXPECT_EQ(findFirstMeshNode(sample), boxNode);
    // One face is not the box's count, so the other factor applies. The z extent runs from -1 to
    // 3, which gives 1.33 x 4 x 0.5 = 2.66.
    EXPECT_FLOAT_EQ(previewObjectSize(quadParent), 1.33f * 4.f * 0.5f);
}

} // namespace
} // namespace scenetest

#include "parsers/SceneEnvironment.h"
#include "scene/IShadeContext.h"

namespace scenetest {
namespace {

// A shading point at the origin with normal +z whose BSDF answers fixed components.
class FixedBsdfPoint : public IShadeContext {
public:
    bool backface = false;
    std::int32_t getContextFlags() const override { return 0; }
    RayType getRayType() const override { return RAY_OTHER; }
    bool isBackfaceHit() const override { return backface; }
    Dir getNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    Pos getPosition() const override { return Pos::ZERO; }
    std::int32_t getDepth() const override { return 0; }
    // Ignores the direction, so differences between cases come from the light alone. Each
    // component has its own colour channel, which makes a swapped component visible. The pdf of
    // 0.25 appears in no expected value: the light must not scale by it.
    void evalBsdf(const Dir&, BsdfComponents& value, float& pdf) const override {
        value.diffuse = WideRGB(0.1f, 0.2f, 0.3f, 0.f);
        value.translucency = WideRGB(0.4f, 0.f, 0.f, 0.f);
        value.reflect = WideRGB(0.f, 0.5f, 0.f, 0.f);
        value.refract = WideRGB(0.f, 0.f, 0.6f, 0.f);
        pdf = 0.25f;
    }
};

// The cosine is the z part of the unit direction to the light, as the normal is +z. For (0, 3, 4)
// the length is 5 and the cosine 0.8; the same position seen from the back face must give black.
TEST(DefaultLight, LightsFacingSurfacesByCosineTimesPiAndLeavesOthersBlack) {
    const struct {
        Pos position;
        bool backface;
        float cosine; // 0: black
    } cases[] = {
        {Pos(0.f, 0.f, 10.f), false, 1.f},
        {Pos(0.f, 3.f, 4.f), false, 0.8f},
        {Pos(0.f, 3.f, 4.f), true, 0.f},
        {Pos(5.f, 0.f, 0.f), false, 0.f},   // grazing: c below 1e-6
        {Pos(0.f, 0.f, -2.f), false, 0.f},  // behind the surface
    };
    const WideRGB colour(2.f, 1.f, 0.5f, 0.f);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y << "," << c.position.z << " back " << c.backface);
        MaxDefaultLight light(c.position, colour);
        FixedBsdfPoint point;
        point.backface = c.backface;
        BsdfComponents out;
        WideRGB visibility;
        light.illuminate(point, out, visibility);
        // Visibility is 1 in the black cases too: a surface facing away is dark through its
        // components, not through a shadow.
        EXPECT_FLOAT_EQ(visibility.r, 1.f);
        const float k = c.cosine * 3.14159265f;
        // Each component is BSDF value times light colour times cosine times pi. For (0, 3, 4) the
        // red diffuse part is 0.1 x 2 x 0.8 x 3.14159 = 0.503, and a cosine of 0 makes all the
        // checks expect black.
        EXPECT_NEAR(out.diffuse.r, 0.1f * 2.f * k, 1e-5f);
        EXPECT_NEAR(out.diffuse.b, 0.3f * 0.5f * k, 1e-5f);
        EXPECT_NEAR(out.translucency.r, 0.4f * 2.f * k, 1e-5f);
        EXPECT_NEAR(out.reflect.g, 0.5f * 1.f * k, 1e-5f);
        EXPECT_NEAR(out.refract.b, 0.6f * 0.5f * k, 1e-5f);
    }
}

} // namespace
} // namespace scenetest

#include "NativeMtl.h"

namespace scenetest {
namespace {

TEST_F(SceneTranslation, DisplacedSlotsShareOneMapAndTheMaterialEditorNeverDisplaces) {
    host::registerNativeClasses();
    auto* checker = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    ASSERT_NE(checker, nullptr);
    TriObject* tri = makeMeshObject({{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}},
                                    {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 1, 3}}});
    // Face 2 moves to slot 1, which has no displacement, while faces 0 and 1 stay on slot 0. One
    // mesh thus yields both kinds of record.
    tri->GetMesh().faces[2].setMatID(1);
    INode* node = addNode(tri);
    // The displacement switch belongs to the host and outlives the fixture, so its value is kept
    // here and put back at the end for the tests that follow.
    const BOOL displacementWas = GetCOREInterface()->GetRendDisplacement();
    GetCOREInterface()->SetRendDisplacement(TRUE);
    SceneParser parser(context, params);
    for (BOOL inMtlEdit : {FALSE, TRUE}) {
        SCOPED_TRACE(inMtlEdit);
        params.rendParams.inMtlEdit = inMtlEdit;
        NodeRecord record;
        parser.makeNodeRecord(node, 0, record);
        // Slot 0 displaced, slot 1 not.
        MaxMaterialSlot displaced, plain;
        // The record's slots are filled by hand instead of from the node's material, so that the
        // displacement values are known exactly.
        displaced.key.displacement = DisplacementKey {checker, -1.f, 2.f, 0.5f};
        record.materials.push(displaced);
        record.materials.push(plain);
        RecordingGroup group;
        ASSERT_TRUE(parser.translateMesh(record, 2, &group));
        // In the material editor the displaced slot is ignored and the three faces come out as
        // ordinary triangles, even though the host switch is on.
        if (inMtlEdit) {
            EXPECT_EQ(group.displaced.size(), 0u);
            EXPECT_EQ(group.triangles.size(), 3u);
            continue;
        }
        ASSERT_EQ(group.displaced.size(), 2u);
        ASSERT_EQ(group.triangles.size(), 1u);
        // Two displaced records but one distinct map pointer: the translated map is shared between
        // the faces and not made anew for each.
        EXPECT_EQ(group.maps.size(), 1u);
        const DisplacedTriangleData& d = group.displaced[1];
        EXPECT_EQ(d.faceId, 1);
        EXPECT_FLOAT_EQ(d.displacementMinimum, -1.f);
        EXPECT_FLOAT_EQ(d.displacementMaximum, 2.f);
        EXPECT_FLOAT_EQ(d.displacementWaterLevel, 0.5f);
        // Face 1 has vertices 0, 2, 3, so its corner 2 is vertex 3 at (0, 1, 0).
        EXPECT_FLOAT_EQ(d.corners[2].value.y, 1.f);
        EXPECT_EQ(group.triangles[0].materialSlot, 1);
    }
    checker->DeleteThis();
    GetCOREInterface()->SetRendDisplacement(displacementWas);
}

} // namespace
} // namespace scenetest

namespace scenetest {
namespace {

// Stopping early must still leave the scene with its background, so the finished flag skips the
// walk but not the environment.
TEST_F(SceneTranslation, AFinishedRenderTranslatesNoNodesButStillSetsTheEnvironment) {
    addNode(makeQuad());
    GetCOREInterface()->SetBackGround(0, Point3(0.1f, 0.2f, 0.3f));
    // The flag is set before parsing starts, so the listed quad must not produce a group.
    context.finished = true;
    SceneParser parser(context, params);
    parser.parseScene(root);
    EXPECT_TRUE(parser.groupsByNode().empty());
    EXPECT_FLOAT_EQ(context.scene->getEnvironment().colour.b, 0.3f);
}

// Four segments need five keys. Without camera blur the same moving camera must give none, even
// though the shutter still has a length.
TEST_F(CameraTranslation, MovingCameraGetsOneKeyPerSegmentOnlyWithCameraMotionBlur) {
    INode* node = addNode(makeCamera(0.8f, 100.f, false));
    node->SetLocalTMKey(0, TransMatrix(Point3(0.f, 0.f, 0.f)));
    node->SetLocalTMKey(4800, TransMatrix(Point3(4800.f, 0.f, 0.f)));
    params.viewNode = node;
    params.tmSegments = 4;
    params.time = 480;
    for (bool blur : {false, true}) {
        SCOPED_TRACE(blur);
        params.mbUseCamera = blur;
        parseCamera(params, context);
        const CameraParams& cam = context.scene->getCamera();
        ASSERT_EQ(cam.origin.keyCount(), blur ? 5 : 0);
        // Field of view and focus do not change in this test but must have as many keys as the
        // origin, so that one key index addresses all three.
        EXPECT_EQ(cam.fov.keyCount(), cam.origin.keyCount());
        EXPECT_EQ(cam.focalDist.keyCount(), cam.origin.keyCount());
        if (blur) {
            // Shutter 1/50 s centred on tick 480: ticks 432 to 528.
            EXPECT_NEAR(cam.origin.keys[0].x, 432.f, 1e-2f);
            EXPECT_NEAR(cam.origin.keys[2].x, 480.f, 1e-2f);
            EXPECT_NEAR(cam.origin.keys[4].x, 528.f, 1e-2f);
        }
    }
}

} // namespace
} // namespace scenetest

namespace scenetest {
namespace {

// A usable map becomes a square image of the requested side. A map too dark to serve as an
// aperture, and a null map, both give an image of width 0, which callers can test for.
TEST(BokehImage, MapsBecomeApertureImagesUnlessTheyAreDark) {
    host::registerNativeClasses();
    const struct {
        float colour;
        int expectedSide;
    } cases[] = {{0.5f, 8}, {0.005f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        auto* checker = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
        ASSERT_NE(checker, nullptr);
        // Both checker colours get the same value, so the result does not depend on which square a
        // pixel falls in, and the pixel (3, 5) can be checked without knowing the pattern.
        for (const wchar_t* name : {L"color1", L"color2"}) {
            IParamBlock2* pb = checker->GetParamBlock(0);
            const int index = pb->GetDesc()->NameToIndex(name);
            ASSERT_GE(index, 0);
            // NameToIndex gives a position in the block, whereas SetValue expects a parameter id,
            // so the index has to be converted first.
            pb->SetValue(pb->IndextoID(index), 0, Color(c.colour, c.colour, c.colour));
        }
        Nuvela::Bitmap<Rgb, 1> image;
        rasterizeBokehImage(checker, image, 8, 0);
        // Grey 0.5 keeps the full side of 8, while 0.005 counts as dark and gives 0. The height
        // and pixel are read only in the first case, since an empty image has no pixels.
        EXPECT_EQ(image.getWidth(), c.expectedSide);
        if (c.expectedSide) {
            EXPECT_EQ(image.getHeight(), 8);
            EXPECT_NEAR(image(3, 5).g, 0.5f, 1e-4f);
        }
        checker->DeleteThis();
    }
    Nuvela::Bitmap<Rgb, 1> image;
    rasterizeBokehImage(nullptr, image, 8, 0);
    EXPECT_EQ(image.getWidth(), 0);
}

} // namespace
} // namespace scenetest
