/*
 * Tests the host's meshes, nodes, modifier stacks and cameras directly, on scenes small enough to
 * work out the expected numbers by hand. The mesh tests follow normals from smoothing groups
 * through explicit corners and copies, then a mesh through save and load. The node tests cover
 * keyed transforms, links, targets, tree walks and cached evaluation. Nodes hang below one root
 * shared by the whole process, so these tests delete what they made or clear the scene; some of
 * them count the root's children.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "HostTestSupport.h"

namespace {

// Accepts a unit vector along an axis in either direction, such as (0, 0, -1). The length is
// checked too, because (1, 0.5, 0) has one component of size 1 but a length of about 1.118.
bool axisAligned(const Point3& n) {
    int ones = 0;
    for (int i = 0; i < 3; ++i) {
        ones += std::fabs(std::fabs(n[i]) - 1.f) < 1e-6f;
    }
    return ones == 1 && std::fabs(n.Length() - 1.f) < 1e-6f;
}

TEST(Meshes, NormalsFromSmoothingGroups) {
    Mesh box;
    host::buildBoxMesh(box, 2.f, 4.f, 6.f);
    // The first size runs along y and the second along x: 2 gives y from -1 to 1, 4 gives x from
    // -2 to 2. The height 6 starts at z = 0, so the box stands on its base.
    EXPECT_EQ(box.getBoundingBox().Min(), Point3(-2.f, -1.f, 0.f));
    EXPECT_EQ(box.getBoundingBox().Max(), Point3(2.f, 1.f, 6.f));
    EXPECT_EQ(box.faces[5].getMatID(), 2);
    EXPECT_EQ(box.faces[5].getEdgeVis(2), EDGE_INVIS);
    box.SpecifyNormals();
    MeshNormalSpec* given = box.GetSpecifiedNormals();
    given->CheckNormals();
    // One smoothing group per side: every vertex gets one normal per side it touches.
    EXPECT_EQ(given->GetNumNormals(), 24);
    for (int f = 0; f < 12; ++f) {
        box.buildNormals();
        for (int c = 0; c < 3; ++c) {
            const Point3 n = given->GetNormal(f, c);
            EXPECT_TRUE(axisAligned(n));
            // axisAligned accepts both directions; a dot product of 1 with the face normal also
            // settles the sign, so the normal points the same way as its face.
            EXPECT_NEAR(DotProd(n, box.getFaceNormal(f)), 1.f, 1e-6f) << f;
        }
    }
    // One group over the whole box: one normal per vertex, along the diagonal.
    for (int f = 0; f < 12; ++f) {
        box.faces[f].setSmGroup(1);
    }
    given->CheckNormals();
    // No corner is specified by hand so far, so CheckNormals computes the normals anew from the
    // changed groups, and the count falls from 24 to one for each of the 8 vertices.
    EXPECT_EQ(given->GetNumNormals(), 8);
    const Point3 n = given->GetNormal(0, 0);
    // Vertex 0 is the corner (-x, -y, 0): its smooth normal points out of all three sides.
    EXPECT_LT(n.x, 0.f);
    EXPECT_LT(n.y, 0.f);
    EXPECT_LT(n.z, 0.f);
    EXPECT_NEAR(n.Length(), 1.f, 1e-6f);
    // Group 0 is flat: each face its own normal at each corner.
    for (int f = 0; f < 12; ++f) {
        box.faces[f].setSmGroup(0);
    }
    given->CheckNormals();
    // 12 faces with 3 corners each give 36, since nothing is shared in group 0.
    EXPECT_EQ(given->GetNumNormals(), 36);
    // An explicit normal on a specified corner is kept.
    given->SetNumNormals(given->GetNumNormals() + 1);
    // The list grew from 36 to 37, so the new normal has id 36.
    const int id = given->GetNumNormals() - 1;
    given->SetNormal(id, Point3(0.f, 0.f, 1.f));
    given->Face(0).SetNormalID(0, id);
    // The mark tells CheckNormals that this corner was given by hand; an unmarked corner is
    // computed from the groups again.
    given->Face(0).SetSpecified(0);
    given->CheckNormals();
    EXPECT_EQ(given->GetNormal(0, 0), Point3(0.f, 0.f, 1.f));
    // Still 36: the computed normal that this corner used before is dropped, which leaves 35
    // computed ones and the explicit one.
    EXPECT_EQ(given->GetNumNormals(), 36);
    // Groups join through a face of two: a fan of groups 1, 2 and 1|2 shares one normal at its
    // centre, a fan of groups 1, 2 and 4 has one per face.
    Mesh fan;
    // Vertex 0 is the raised centre and vertices 1 to 4 lie round it. Face f uses 0, f + 1 and f +
    // 2, so neighbouring faces share an edge from the centre.
    fan.setNumVerts(5);
    fan.verts[0] = Point3(0.f, 0.f, 1.f);
    fan.verts[1] = Point3(1.f, 0.f, 0.f);
    fan.verts[2] = Point3(0.f, 1.f, 0.f);
    fan.verts[3] = Point3(-1.f, 0.f, 0.f);
    fan.verts[4] = Point3(0.f, -1.f, 0.f);
    fan.setNumFaces(3);
    for (int f = 0; f < 3; ++f) {
        fan.faces[f].setVerts(0, static_cast<DWORD>(f + 1), static_cast<DWORD>(f + 2));
    }
    // Groups are bits. 3 has a bit in common with 1 and with 2, so the last face joins two faces
    // that share no bit with each other; 4 has none in common with either.
    for (const DWORD last : {DWORD(3), DWORD(4)}) {
        fan.faces[0].setSmGroup(1);
        fan.faces[1].setSmGroup(2);
        fan.faces[2].setSmGroup(last);
        fan.SpecifyNormals();
        MeshNormalSpec* normals = fan.GetSpecifiedNormals();
        normals->CheckNormals();
        // Corner 0 of each face is the centre, so the number of distinct ids is the number of
        // normals there.
        std::set<int> centre;
        for (int f = 0; f < 3; ++f) {
            centre.insert(normals->Face(f).GetNormalID(0));
        }
        EXPECT_EQ(centre.size(), last == 3 ? 1u : 3u) << last;
    }
    // Copies own their normals.
    Mesh copy = box;
    copy.GetSpecifiedNormals()->CheckNormals();
    // The normals work from their parent mesh, so the copy's must point to the copy. A pointer to
    // the box would tie them to a mesh with a life of its own.
    EXPECT_EQ(copy.GetSpecifiedNormals()->GetParent(), &copy);
}

TEST(Meshes, MapChannelsAndChunkRoundTrip) {
    auto* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    host::buildBoxMesh(m, 1.f, 1.f, 1.f);
    m.faces[3].Hide();
    // Channel 1 gets four map vertices, and face f uses 0, 1 and f % 4. Face 6 therefore ends in 6
    // % 4 = 2, which is checked again after loading.
    m.setNumMapVerts(1, 4);
    for (int f = 0; f < 12; ++f) {
        m.mapFaces(1)[f].setTVerts(0, 1, static_cast<DWORD>(f % 4));
    }
    m.mapVerts(1)[3] = UVVert(1.f, 1.f, 0.f);
    // Turning on channel 3 raises the number of maps to 4, counting from channel 0, but leaves
    // channel 2 without support and without vertices.
    m.setMapSupport(3);
    m.setNumMapVerts(3, 1);
    EXPECT_EQ(m.getNumMaps(), 4);
    EXPECT_TRUE(m.mapSupport(3));
    EXPECT_FALSE(m.mapSupport(2));
    EXPECT_EQ(m.mapVerts(2), nullptr);
    m.SpecifyNormals();
    m.GetSpecifiedNormals()->CheckNormals();
    int faces = 0, verts = 0;
    EXPECT_TRUE(tri->PolygonCount(0, faces, verts));
    EXPECT_EQ(faces, 12);
    EXPECT_TRUE(tri->CanConvertToType(triObjectClassID));

    host::ChunkWriter w;
    tri->Save(&w);
    ASSERT_TRUE(w.ok());
    TriObject loaded;
    host::ChunkReader r(w.bytes());
    ASSERT_EQ(loaded.Load(&r), IO_OK) << std::string(r.ErrorMessage().begin(), r.ErrorMessage().end());
    Mesh& l = loaded.GetMesh();
    EXPECT_EQ(l.getNumFaces(), 12);
    EXPECT_TRUE(l.faces[3].Hidden());
    EXPECT_EQ(l.faces[7].getSmGroup(), m.faces[7].getSmGroup());
    EXPECT_EQ(l.mapVerts(1)[3], UVVert(1.f, 1.f, 0.f));
    EXPECT_EQ(l.mapFaces(1)[6].getTVert(2), 2u);
    EXPECT_TRUE(l.mapSupport(3));
    EXPECT_EQ(l.GetSpecifiedNormals()->GetNumNormals(), 24);
    // Saving the loaded object has to give the same bytes, so a field lost or changed on the way
    // shows even where no check names it.
    host::ChunkWriter again;
    loaded.Save(&again);
    EXPECT_EQ(again.bytes(), w.bytes());

    // A face using a vertex past the end is a clear error.
    std::vector<uint8_t> bad = w.bytes();
    // First face's first vertex index: tri chunk 6 + mesh chunk 6 + verts chunk (6 + 4 + 96) + faces chunk 6 + count 4.
    const size_t face0 = 6 + 6 + 6 + 4 + 8 * 12 + 6 + 4;
    // The offset adds up to 128, the low byte of the index. A box has 8 vertices, so the index's
    // higher bytes are zero and it now reads as 200.
    bad[face0] = 200;
    TriObject broken;
    host::ChunkReader br(bad);
    EXPECT_EQ(broken.Load(&br), IO_ERROR);
    EXPECT_NE(br.ErrorMessage().find(L"uses vertex 200 of 8"), std::wstring::npos);
    // This object was never given to a node, so the test has to delete it. The objects it loads
    // into are locals.
    tri->DeleteThis();
}

TEST(Nodes, KeyedTransformsParentsAndTargets) {
    auto* tri = CreateNewTriObject();
    host::buildBoxMesh(tri->GetMesh(), 1.f, 1.f, 1.f);
    INode* node = host::createNode(tri, L"Box01");
    EXPECT_STREQ(node->GetName(), L"Box01");
    EXPECT_EQ(node->GetParentNode(), host::rootNode());
    EXPECT_TRUE(host::rootNode()->IsRootNode());
    const TimeValue f10 = 10 * GetTicksPerFrame();
    Matrix3 end = RotateZMatrix(kPi / 2);
    end.SetTrans(Point3(10.f, 0.f, 0.f));
    // With animation on, setting a transform at frame 10 adds a key there and one at 0 for the
    // transform held so far, hence the two keys counted below.
    AnimateOn();
    node->SetNodeTM(f10, end);
    AnimateOff();
    EXPECT_EQ(node->NumTMKeys(), 2);
    Interval valid = FOREVER;
    const Matrix3 mid = node->GetNodeTM(f10 / 2, &valid);
    // The transform changes from moment to moment between keys, so the validity shrinks to the
    // single time that was asked for.
    EXPECT_EQ(valid, Interval(f10 / 2, f10 / 2));
    EXPECT_NEAR((mid.GetTrans() - Point3(5.f, 0.f, 0.f)).Length(), 0.f, 1e-5f);
    const Point3 xAxis = mid.GetRow(0);
    // Halfway through a quarter turn the axis stands at 45 degrees with its full length. Blending
    // the matrices entry by entry would give (0.5, 0.5, 0) instead.
    EXPECT_NEAR(xAxis.x, std::cos(kPi / 4), 1e-5f);
    EXPECT_NEAR(xAxis.y, std::sin(kPi / 4), 1e-5f);
    valid = FOREVER;
    EXPECT_TRUE(node->GetNodeTM(f10 * 3, &valid).Equals(end, 1e-5f));
    // Past the last key its transform holds, so the result is valid from that key onwards without
    // end.
    EXPECT_EQ(valid, Interval(f10, TIME_PosInfinity));
    // The object offset comes before the node transform.
    node->SetObjOffsetPos(Point3(0.f, 0.f, 1.f));
    // The offset lies along z, the axis of the rotation, so it is not turned: at frame 10 it
    // simply adds to the node's position and gives (10, 0, 1).
    EXPECT_NEAR((node->GetObjectTM(0).GetTrans() - Point3(0.f, 0.f, 1.f)).Length(), 0.f, 1e-6f);
    EXPECT_NEAR((node->GetObjTMAfterWSM(f10).GetTrans() - Point3(10.f, 0.f, 1.f)).Length(), 0.f, 1e-5f);
    // A child keeps its world position when linked.
    auto* child = host::createNode(nullptr, L"Child");
    child->SetNodeTM(0, TransMatrix(Point3(1.f, 1.f, 1.f)));
    node->AttachChild(child);
    EXPECT_NEAR((child->GetNodeTM(0).GetTrans() - Point3(1.f, 1.f, 1.f)).Length(), 0.f, 1e-5f);
    valid = FOREVER;
    child->GetNodeTM(f10 / 2, &valid);
    EXPECT_EQ(valid, Interval(f10 / 2, f10 / 2)); // moves with its parent
    EXPECT_EQ(node->NumberOfChildren(), 1);
    // Evaluation gives the object; the render mesh is the object's own.
    ObjectState os = node->EvalWorldState(0);
    ASSERT_EQ(os.obj, tri);
    // A target node turns -Z towards the target.
    auto* cam = host::createNode(nullptr, L"Camera01");
    auto* target = host::createNode(nullptr, L"Camera01.Target");
    cam->SetNodeTM(0, TransMatrix(Point3(0.f, -10.f, 0.f)));
    cam->SetTarget(target);
    const Matrix3 camTM = cam->GetNodeTM(0);
    // The camera at y = -10 looks at a target in the origin, so the view is +Y. The -Z axis must
    // point there, and the camera's own Y row points up.
    EXPECT_NEAR((-camTM.GetRow(2) - Point3(0.f, 1.f, 0.f)).Length(), 0.f, 1e-5f);
    EXPECT_NEAR(camTM.GetRow(1).z, 1.f, 1e-5f);
    node->DeleteMe(); // deletes the child and the object with it
    EXPECT_EQ(host::rootNode()->NumberOfChildren(), 2);
    target->DeleteMe();
    // Deleting the target clears the camera's reference to it, so no pointer to a deleted node
    // remains.
    EXPECT_EQ(cam->GetTarget(), nullptr);
    cam->DeleteMe();
    EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
}

} // namespace

namespace {

// Moves every vertex up by its amount.
class LiftModifier : public Modifier {
public:
    explicit LiftModifier(float amount) : amount_(amount) {}
    Class_ID ClassID() override { return Class_ID(0x7E57, 0x10); }
    Class_ID InputType() override { return triObjectClassID; }
    // Changes the mesh in the object state it is given and counts its runs, so that a test can
    // tell a cached result from a new evaluation. ASSERT_NE leaves the method on failure, which
    // works only in a function that returns void.
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override {
        ++calls;
        auto* tri = dynamic_cast<TriObject*>(os->obj);
        ASSERT_NE(tri, nullptr);
        for (int i = 0; i < tri->GetMesh().getNumVerts(); ++i) {
            tri->GetMesh().verts[i].z += amount_;
        }
    }
    int calls = 0;

private:
    float amount_;
};

// Walks over A(B(D, E), C): each order in child order, skipped children, a stop while entering
// or leaving, and findBelow leaving out its root.
TEST(Nodes, WalksBelowANodeInOrder) {
    host::clearScene();
    INode* a = host::createNode(nullptr, L"A");
    INode* b = host::createNode(nullptr, L"B");
    INode* c = host::createNode(nullptr, L"C");
    INode* d = host::createNode(nullptr, L"D");
    INode* e = host::createNode(nullptr, L"E");
    a->AttachChild(b);
    a->AttachChild(c);
    b->AttachChild(d);
    b->AttachChild(e);
    struct Case {
        const wchar_t* skipAt;  // enter answers skipChildren here
        const wchar_t* stopAt;  // ... or stop here, entering ('+') or leaving ('-')
        const char* trace;      // '+' entered, '-' left
        const wchar_t* stopped; // the node the walk answers
    } cases[] = {
        {L"", L"", "+A+B+D-D+E-E-B+C-C-A", nullptr},
        {L"B", L"", "+A+B-B+C-C-A", nullptr},
        {L"", L"+E", "+A+B+D-D+E", L"E"},
        {L"", L"-B", "+A+B+D-D+E-E-B", L"B"},
        {L"", L"+A", "+A", L"A"},
    };
    for (const Case& k : cases) {
        std::string trace;
        // Notes the step in the trace before it answers, so the step that stops the walk is still
        // recorded. Skipping applies on entering alone; on leaving there are no children left to
        // skip.
        auto step = [&](char how, INode* n) {
            trace += how;
            trace += static_cast<char>(n->GetName()[0]);
            if (std::wstring(1, how) + n->GetName() == k.stopAt) return host::WalkStep::stop;
            return how == '+' && k.skipAt == std::wstring(n->GetName()) ? host::WalkStep::skipChildren : host::WalkStep::next;
        };
        // A node whose children are skipped is still left, as "+B-B" shows. A stop ends the walk
        // at once: after "+E" neither E nor its parents are left.
        INode* stopped = host::walkBelow(a, [&](INode* n) { return step('+', n); }, [&](INode* n) { return step('-', n); });
        EXPECT_EQ(trace, k.trace) << k.trace;
        EXPECT_EQ(stopped ? std::wstring(stopped->GetName()) : L"", k.stopped ? k.stopped : L"") << k.trace;
    }
    // Here the start node takes part, first or last depending on the order, which differs from
    // findBelow further down.
    for (auto [order, expected] : {std::pair {host::NodeOrder::parentsFirst, "ABDEC"}, std::pair {host::NodeOrder::childrenFirst, "DEBCA"}}) {
        std::string names;
        host::forEachBelow(a, [&names](INode* n) { names += static_cast<char>(n->GetName()[0]); }, order);
        EXPECT_EQ(names, expected);
    }
    // A condition that holds for any node finds B first, not the start node A. Starting from B,
    // neither B itself nor its parent A can be found.
    EXPECT_EQ(host::findBelow(a, [](INode*) { return true; }), b);
    EXPECT_EQ(host::findBelow(b, [a, b](INode* n) { return n == a || n == b; }), nullptr);
    EXPECT_EQ(host::walkBelow(nullptr, [](INode*) { return host::WalkStep::stop; }), nullptr);
    host::clearScene();
}

TEST(Nodes, DerivedObjectsApplyTheirModifiersToACopy) {
    auto* tri = CreateNewTriObject();
    host::buildBoxMesh(tri->GetMesh(), 1.f, 1.f, 1.f);
    IDerivedObject* derived = CreateDerivedObject(tri);
    auto* lift = new LiftModifier(2.f);
    auto* more = new LiftModifier(0.5f);
    derived->AddModifier(lift);
    // The newest modifier is at index 0, which pushes the first one to index 1, the index deleted
    // at the end of the test.
    derived->AddModifier(more); // on top
    EXPECT_EQ(derived->GetModifier(0), more);
    INode* node = host::createNode(derived, L"Lifted");
    ObjectState os = node->EvalWorldState(0);
    auto* result = dynamic_cast<TriObject*>(os.obj);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, tri);
    // The two lifts add up: the base starts at z = 0 and rises by 2 and then 0.5.
    EXPECT_FLOAT_EQ(result->GetMesh().getBoundingBox().Min().z, 2.5f);
    EXPECT_FLOAT_EQ(tri->GetMesh().getBoundingBox().Min().z, 0.f); // the base object is untouched
    node->EvalWorldState(0); // cached
    // The modifier ran for the first evaluation alone; a second run would mean that the cached
    // result was not used.
    EXPECT_EQ(lift->calls, 1);
    lift->DisableMod();
    // Tells the dependents that the cached result is out of date. The next evaluation leaves out
    // the disabled modifier, so the base is at 0.5 and its run count stays at 1.
    lift->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    os = node->EvalWorldState(0);
    EXPECT_FLOAT_EQ(dynamic_cast<TriObject*>(os.obj)->GetMesh().getBoundingBox().Min().z, 0.5f);
    EXPECT_EQ(lift->calls, 1);
    derived->DeleteModifier(1);
    EXPECT_EQ(derived->NumModifiers(), 1);
    node->DeleteMe();
}

TEST(Nodes, BinaryScenesKeepAStackAndRefuseADamagedOne) {
    host::registerNativeClasses();
    host::clearScene();
    auto* tri = CreateNewTriObject();
    host::buildBoxMesh(tri->GetMesh(), 1.f, 1.f, 1.f);
    host::createNode(CreateDerivedObject(tri), L"Stacked");
    std::vector<uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error));
    host::clearScene();
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top));
    ASSERT_EQ(top.size(), 1u);
    auto* loaded = dynamic_cast<IDerivedObject*>(top[0]->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->NumModifiers(), 0);
    EXPECT_NE(dynamic_cast<TriObject*>(loaded->GetObjRef()), nullptr);
    // The stack's chunk (id 0x2500, four bytes: the modifier count 0) with a count no stack has.
    const uint8_t chunk[] = {0x00, 0x25, 4, 0, 0, 0, 0, 0, 0, 0};
    // The pattern is two bytes of id, four of length and four of count, each with the low byte
    // first, so the count starts 6 bytes after the match.
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(chunk), std::end(chunk));
    ASSERT_NE(at, bytes.end());
    // These are the nearest values on either side of the range from 0 to kMaxModifiers.
    for (int32_t count : {-1, IDerivedObject::kMaxModifiers + 1}) {
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(&damaged[static_cast<size_t>(at - bytes.begin()) + 6], &count, 4);
        EXPECT_FALSE(host::loadSceneBytes(damaged, error));
        EXPECT_NE(error.find(L"Derived"), std::wstring::npos) << std::string(error.begin(), error.end());
        // The one child is the node from the good load above; a refused file neither adds to the
        // scene nor removes from it.
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 1);
    }
    host::clearScene();
}

TEST(Nodes, TargetCameraParametersAndView) {
    host::registerNativeClasses();
    auto* cam = host::create<GenCamera>(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->Type(), TARGETED_CAMERA);
    // The default is pi / 4, an angle of 45 degrees in radians.
    EXPECT_NEAR(cam->GetFOV(0), 0.785398f, 1e-6f);
    std::wstring error;
    ASSERT_TRUE(host::setProperty(cam, L"fov", FPValue(1.0f), 0, 0, &error));
    // An angle of 1 radian is accepted, but 4 is more than pi and is refused.
    EXPECT_FALSE(host::setProperty(cam, L"fov", FPValue(4.0f)));
    cam->SetManualClip(TRUE);
    cam->SetClipDist(0, CAM_YON_CLIP, 50.f);
    EXPECT_FLOAT_EQ(cam->GetClipDist(0, CAM_YON_CLIP), 50.f);
    EXPECT_FLOAT_EQ(cam->GetClipDist(0, CAM_HITHER_CLIP), 1.f);
    INode* node = host::createNode(cam);
    EXPECT_STREQ(node->GetName(), L"Camera");
    INode* target = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, targetClassID), L"Camera.Target");
    node->SetNodeTM(0, TransMatrix(Point3(0.f, -30.f, 40.f)));
    node->SetTarget(target);
    cam->UpdateTargDistance(0, node);
    // The distance from (0, -30, 40) to the origin is the square root of 900 + 1600, which is 50.
    EXPECT_FLOAT_EQ(cam->GetTDist(0), 50.f);
    const Matrix3 tm = node->GetObjTMAfterWSM(0);
    // The way to the target is (0, 30, -40); divided by its length 50 that is (0, 0.6, -0.8).
    const Point3 view = -tm.GetRow(2);
    EXPECT_NEAR(view.y, 0.6f, 1e-5f);
    EXPECT_NEAR(view.z, -0.8f, 1e-5f);
    // Keyed field of view: validity narrows between keys.
    AnimateOn();
    cam->SetFOV(1600, 0.5f);
    AnimateOff();
    Interval valid = FOREVER;
    cam->GetFOV(800, valid);
    EXPECT_EQ(valid, Interval(800, 800));
    // The camera object as a whole can be no longer valid than its keyed field of view, so it
    // narrows to the same single time.
    EXPECT_EQ(cam->ObjectValidity(800), Interval(800, 800));
    node->DeleteMe();
    target->DeleteMe();
}

} // namespace
