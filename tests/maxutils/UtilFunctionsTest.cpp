/*
 * Checks four helpers on small inputs whose answers can be worked out by hand: building a sphere
 * mesh, getting a triangle object from a node, choosing a node's viewport colour and drawing mesh
 * edges. The sphere and edge tests need only a Mesh; the edge test reads its result back from a
 * graphics window that records the calls made on it. The node tests share a fixture because they
 * create their nodes and objects through the host.
 */
#include <cmath>
#include <map>
#include <tuple>
#include <utility>

#include "GraphicsWindow.h"
#include "INode.h"
#include "UtilFunctions.h"
#include "UtilsTestSupport.h"

namespace utilstest {
namespace {

// For a triangle a, b, c the product of b - a and c - a points to the side from which the corners
// run counterclockwise. The outward check below rests on that sign.
Point3 cross(const Point3& a, const Point3& b) { return Point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
float dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Vertices 0 and 1 are the poles; the rings follow from the top, at index 2 + ring * segments +
// segment. Here that gives 2 + 2 * 4 = 10 vertices, and 8 side faces plus 2 * 4 cap faces make 16.
TEST(SphereMesh, FourSegmentsTwoRings) {
    Mesh mesh;
    const float r = 2.f;
    Nuvela::buildSphereMesh(mesh, r, 4, 2);
    ASSERT_EQ(mesh.getNumVerts(), 10);
    ASSERT_EQ(mesh.getNumFaces(), 16);
    // Two rings divide the way from pole to pole into three steps of 60 degrees, so the upper ring
    // lies at height 2 * 0.5 = 1 with a radius of about 2 * 0.866 = 1.732.
    const float s60 = std::sin(3.14159265f / 3.f), c60 = 0.5f;
    struct Vertex {
        int i;
        Point3 p;
    };
    // Vertices 2 and 3 pin the start on the x axis and the turn towards y. Vertex 9 = 2 + 1 * 4 +
    // 3 is the last of the lower ring, at 270 degrees.
    const Vertex expected[] = {{0, Point3(0.f, 0.f, r)},
                               {1, Point3(0.f, 0.f, -r)},
                               {2, Point3(r * s60, 0.f, r * c60)},
                               {3, Point3(0.f, r * s60, r * c60)},
                               {9, Point3(0.f, -r * s60, -r * c60)}};
    for (const Vertex& v : expected) {
        const Point3 p = mesh.getVert(v.i);
        EXPECT_NEAR(p.x, v.p.x, 1e-5) << v.i;
        EXPECT_NEAR(p.y, v.p.y, 1e-5) << v.i;
        EXPECT_NEAR(p.z, v.p.z, 1e-5) << v.i;
    }
    // The first side face shows its first and last edge; its partner shows none; caps all three.
    const Face& side = mesh.faces[0];
    // An upper ring vertex, the one below it (2 + 4 = 6) and the next one on the upper ring.
    EXPECT_EQ(side.v[0], 2u);
    EXPECT_EQ(side.v[1], 6u);
    EXPECT_EQ(side.v[2], 3u);
    // Packs the three flags into one number: 4 + 0 + 1 = 5 means that edges 2-6 and 3-2 show and
    // the diagonal 6-3 is hidden.
    EXPECT_EQ(side.getEdgeVis(0) * 4 + side.getEdgeVis(1) * 2 + side.getEdgeVis(2), 5);
    EXPECT_EQ(mesh.faces[1].flags & EDGE_ALL, 0u);
    EXPECT_EQ(mesh.faces[15].flags & EDGE_ALL, EDGE_ALL);
    // The last cap face joins the bottom pole to the closing segment, where the ring wraps from
    // vertex 9 back to its first vertex, 6.
    EXPECT_EQ(mesh.faces[15].v[0], 1u);
    EXPECT_EQ(mesh.faces[15].v[1], 6u);
    EXPECT_EQ(mesh.faces[15].v[2], 9u);
}

// Every vertex lies on the sphere, every face faces outwards, and the surface is closed:
// each directed edge is used once and its reverse once.
TEST(SphereMesh, IsAClosedOutwardSurfaceForAnyResolution) {
    // 3x1 is the case without side faces: both caps meet at the single ring. 5x7 has more rings
    // than segments, which would expose a mix-up of the two counts.
    for (auto [segments, rings] : {std::pair {4, 2}, {3, 1}, {8, 4}, {24, 12}, {5, 7}}) {
        SCOPED_TRACE(std::to_string(segments) + "x" + std::to_string(rings));
        Mesh mesh;
        const float r = 3.f;
        Nuvela::buildSphereMesh(mesh, r, segments, rings);
        ASSERT_EQ(mesh.getNumVerts(), segments * rings + 2);
        ASSERT_EQ(mesh.getNumFaces(), 2 * segments * rings);
        for (int i = 0; i < mesh.getNumVerts(); ++i) {
            const Point3 p = mesh.getVert(i);
            ASSERT_NEAR(std::sqrt(dot(p, p)), r, 1e-4) << i;
        }
        std::map<std::pair<DWORD, DWORD>, int> edges;
        for (int f = 0; f < mesh.getNumFaces(); ++f) {
            const Face& face = mesh.faces[f];
            for (DWORD v : face.v) {
                // Fatal, because the corner indices are used to fetch vertices just below.
                ASSERT_LT(v, static_cast<DWORD>(mesh.getNumVerts())) << f;
            }
            EXPECT_EQ(face.smGroup, 1u) << f;
            EXPECT_EQ(face.getMatID(), 0) << f;
            const Point3 a = mesh.getVert(face.v[0]), b = mesh.getVert(face.v[1]), c = mesh.getVert(face.v[2]);
            // The sphere is centred on the origin, so a + b + c points outwards from it through
            // the face. A face without area gives 0 and fails as well.
            EXPECT_GT(dot(cross(b - a, c - a), a + b + c), 0.f) << "face " << f << " faces inwards";
            for (int e = 0; e < 3; ++e) {
                // Edges are stored with their direction: two neighbours that wind the same way run
                // along their shared edge in opposite directions, so a flipped face shows up as a
                // count of 2.
                ++edges[{face.v[e], face.v[(e + 1) % 3]}];
            }
        }
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second << " is open";
        }
    }
}

// The mesh is filled with a valid sphere first, so the test also shows that a bad count clears old
// contents instead of leaving them in place.
TEST(SphereMesh, NoSegmentOrRingLeavesAnEmptyMesh) {
    for (auto [segments, rings] : {std::pair {0, 2}, {4, 0}, {-3, 2}, {4, -1}}) {
        Mesh mesh;
        Nuvela::buildSphereMesh(mesh, 1.f, 4, 2);
        Nuvela::buildSphereMesh(mesh, 1.f, segments, rings);
        EXPECT_EQ(mesh.getNumVerts(), 0) << segments << " " << rings;
        EXPECT_EQ(mesh.getNumFaces(), 0) << segments << " " << rings;
    }
}

class TriObjects : public LinkedMtl {};

TEST_F(TriObjects, FromNodesOfEveryKind) {
    // A triangle object is answered itself.
    TriObject* tri = CreateNewTriObject();
    INode* triNode = host::createNode(tri, L"Tri");
    // Starts as the opposite of the expected answer, so the check fails if the function leaves the
    // flag alone.
    bool mustDelete = true;
    EXPECT_EQ(Nuvela::getTriObjectFromNode(triNode, mustDelete, 0), tri);
    EXPECT_FALSE(mustDelete);

    // A sphere is converted into a new object the caller deletes.
    auto* sphere = host::create<Object>(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID);
    ASSERT_NE(sphere, nullptr);
    INode* sphereNode = host::createNode(sphere, L"Ball");
    TriObject* converted = Nuvela::getTriObjectFromNode(sphereNode, mustDelete, 0);
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(static_cast<Object*>(converted), sphere);
    EXPECT_TRUE(mustDelete);
    EXPECT_GT(converted->GetMesh().getNumFaces(), 0);
    converted->DeleteThis();

    // Neither convertible nor a mesh: nothing.
    auto* camera = host::create<Object>(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID);
    ASSERT_NE(camera, nullptr);
    INode* cameraNode = host::createNode(camera, L"Camera");
    EXPECT_EQ(Nuvela::getTriObjectFromNode(cameraNode, mustDelete, 0), nullptr);
    EXPECT_FALSE(mustDelete);
    INode* empty = host::createNode(nullptr, L"Empty");
    EXPECT_EQ(Nuvela::getTriObjectFromNode(empty, mustDelete, 0), nullptr);
    EXPECT_FALSE(mustDelete);
    EXPECT_EQ(Nuvela::getTriObjectFromNode(nullptr, mustDelete, 0), nullptr);
}

// A node's viewport colour: selection wins over freezing, which wins over the wire colour.
TEST_F(TriObjects, NodeLineColourBySelectionFreezingAndWireColour) {
    struct Case {
        const char* what;
        bool selected, frozen;
        Point3 colour;
    };
    // The plain colour is the wire colour's bytes divided by 255: 128 becomes about 0.502, which
    // the float comparison still tells apart from the frozen grey of 0.5.
    const Case cases[] = {
        {"plain", false, false, Point3(255 / 255.f, 128 / 255.f, 0.f)},
        {"frozen", false, true, Point3(0.5f, 0.5f, 0.5f)},
        {"selected", true, false, Point3(1.f, 1.f, 1.f)},
        {"selected and frozen", true, true, Point3(1.f, 1.f, 1.f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        INode* node = host::createNode(nullptr, L"Node");
        node->SetWireColor(RGB(255, 128, 0));
        node->SetSelected(c.selected);
        node->Freeze(c.frozen);
        const Point3 colour = Nuvela::nodeLineColour(node);
        EXPECT_FLOAT_EQ(colour.x, c.colour.x);
        EXPECT_FLOAT_EQ(colour.y, c.colour.y);
        EXPECT_FLOAT_EQ(colour.z, c.colour.z);
    }
    const Point3 none = Nuvela::nodeLineColour(nullptr);
    EXPECT_EQ(std::make_tuple(none.x, none.y, none.z), std::make_tuple(1.f, 1.f, 1.f));
}

// A face's hidden edge is left out unless every edge is asked for.
TEST(MeshEdges, OneTrianglePerFaceWithItsEdgeFlagsOrAll) {
    // A unit square cut along the diagonal 0-2. That diagonal is the third edge of face 0 and the
    // first edge of face 1, and is hidden in both.
    Mesh mesh;
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    const Point3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) mesh.verts[i] = corners[i];
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[0].setEdgeVisFlags(1, 1, 0);
    mesh.faces[1].setVerts(0, 2, 3);
    mesh.faces[1].setEdgeVisFlags(0, 1, 1);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all edges" : "visible edges");
        host::RecordingGraphicsWindow gw;
        Nuvela::drawMeshEdges(&gw, mesh, all);
        // The triangles are recorded as closed polylines in both modes; only the number of
        // separate lines depends on the flag.
        ASSERT_EQ(gw.polylines().size(), 2u);
        for (const host::PolylineCall& call : gw.polylines()) {
            EXPECT_EQ(call.points.size(), 3u);
            EXPECT_TRUE(call.closed);
        }
        EXPECT_EQ(gw.polylines()[0].points[2], corners[2]);
        EXPECT_EQ(gw.polylines()[1].points[2], corners[3]);
        // Four outline edges, and the shared diagonal twice when every edge is drawn.
        EXPECT_EQ(gw.lines().size(), all ? 6u : 4u);
    }
}

} // namespace
} // namespace utilstest
