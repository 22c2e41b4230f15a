/*
 * Checks how displaced-triangle records are split, moved, given normals and written into a
 * geometry group. The tests built on Rig hand records straight to a displacer and then read the
 * group's vertices, normals and primitives, so they see the mesh without a full build. The last
 * two run the whole geometry preparation through GeometryHarness and follow map lifetime with a
 * DeletionLog. That log has to outlive the scene, because maps may report their deletion while the
 * scene is being torn down. Height maps are constant or simple functions of position, so the
 * expected geometry can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DisplacementDoubles.h"
#include "settings/SettingIds.h"
#include "cameras/CameraTestSupport.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// One group with the given instances, displaced directly by a displacer.
struct Rig {
    // Before the scene: maps still queued in its groups are deleted with it.
    DeletionLog log;
    Scene scene;
    // Created by the scene in the constructor's initialiser list, so scene must stay declared
    // above it. Rig doesn't delete this pointer itself.
    GeometryGroup* group;
    std::unique_ptr<Displacer> displacer;

    // Takes over the camera: the raw pointer goes straight into a unique_ptr handed to the
    // displacer, so callers pass a fresh object from new, or null when edges are split by world
    // size.
    Rig(const DisplacementSettings& settings, std::vector<AffineTm> instances, Abstract::Camera* camera = nullptr)
        : group(static_cast<GeometryGroup*>(scene.createGeometryGroup())),
          displacer(std::make_unique<Displacer>(settings, std::unique_ptr<Abstract::Camera>(camera), Pos(0, 0, 50, 1))) {
        for (const AffineTm& tm : instances) group->createInstance(staticTransform(tm), 0, nullptr);
    }

    // Tessellates one record without the group's pass.
    void tessellate(const DisplacedTriangleData& record) {
        // An empty instance list is a valid case and gives a transform count of zero. Each
        // instance contributes its midTransform.
        Stack<AffineTm> transforms;
        for (SceneInstance* instance : group->instances) transforms.push(instance->midTransform);
        // Output is appended to the group, so the vertex count between two calls tells which
        // record a vertex came from. SharedEdgesStayWatertight relies on that.
        displacer->tessellate(record, transforms.data(), transforms.size(), *group);
    }

    // Queues the records and runs the group's pass.
    void displace(std::initializer_list<DisplacedTriangleData> records) {
        // Records are only queued here; their triangles appear in the group once displaceGroup has
        // run, and the queue is expected to be empty afterwards.
        for (const DisplacedTriangleData& r : records) group->addPrimitive(r);
        displacer->displaceGroup(*group);
    }

    // Takes a plain function pointer, so a predicate can't capture anything. A position stored
    // twice counts twice, which makes a duplicated edge vertex show up as a wrong count.
    int countVertices(bool (*on)(const Pos&)) const {
        int n = 0;
        for (const Pos& p : group->vertices) n += on(p) ? 1 : 0;
        return n;
    }
};

// Exact comparison is intended: both ends of this source edge have y = 0 and the displacement in
// these tests runs along z, so vertices on the edge keep y at zero. The corner at the origin
// satisfies both edge predicates.
bool onEdge01(const Pos& p) { return p.y == 0.0f; }
bool onEdge20(const Pos& p) { return p.x == 0.0f; }

// Faces cover the source triangle once, all facing +z, every inner edge shared by exactly two
// faces (same vertex indices, opposite directions), and no position appears twice.
void expectSoundMesh(const GeometryGroup& g, float area, const std::string& name) {
    // Area, edge and position checks work together: the total area catches gaps and overlaps, the
    // directed edges catch cracks between neighbours, and the position set catches vertices stored
    // twice.
    float total = 0.0f;
    std::map<std::pair<int, int>, int> directed;
    for (const Abstract::Primitive* p : g.primitives) {
        IndexTriple c = cornersOf(p);
        // The cross product of two sides points to the front of the face and is twice as long as
        // its area. A flipped face has negative z, and a degenerate one has zero, so both fail the
        // check below.
        Dir n = cross(g.vertices[c[1]] - g.vertices[c[0]], g.vertices[c[2]] - g.vertices[c[0]]);
        EXPECT_GT(n.z, 0.0f) << name;
        total += n.length() * 0.5f;
        // Edges are counted with their direction. Two neighbours with the same winding walk their
        // common edge in opposite directions, so a count above one means overlapping or
        // inconsistently wound faces.
        for (int k = 0; k < 3; ++k) ++directed[{c[k], c[(k + 1) % 3]}];
    }
    EXPECT_NEAR(total, area, area * 1e-5f) << name;
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << name;
        // An edge whose reverse is missing has a face on one side only, which is allowed just on
        // the outline of the source triangle.
        bool inner = directed.count({edge.second, edge.first}) != 0;
        // The outline tests are written for the triangle (0,0,0), (10,0,0), (0,10,0), so this
        // helper can't be used with another shape. Both ends must lie on the same side.
        bool boundary = g.vertices[edge.first].y == 0.0f && g.vertices[edge.second].y == 0.0f;
        boundary = boundary || (g.vertices[edge.first].x == 0.0f && g.vertices[edge.second].x == 0.0f);
        // Points on the slanted side satisfy x + y = 10 only up to rounding, hence the slack of
        // 0.001, while the two axis sides can be compared exactly.
        boundary = boundary || (g.vertices[edge.first].x + g.vertices[edge.first].y > 9.999f &&
                                g.vertices[edge.second].x + g.vertices[edge.second].y > 9.999f);
        EXPECT_TRUE(inner || boundary) << name << " open edge " << edge.first << "-" << edge.second;
    }
    std::set<std::tuple<float, float, float>> unique;
    for (const Pos& p : g.vertices) unique.insert({p.x, p.y, p.z});
    // Compares exact float positions, so two vertices with the same coordinates but different
    // indices make the set smaller than the vertex array and fail.
    EXPECT_EQ(static_cast<int>(unique.size()), g.vertices.size()) << name;
}

} // namespace

// An edge gets int(length / limit) - 1 inner vertices, held between 0 and maxSubdiv, and the table
// adds the two corners. For length 10 and limit 3 that is 3 - 1 = 2 inner vertices and 4 in total.
// The length is taken under the largest instance scale: scales 1, 3 and 1 give 30 - 1 + 2 = 31. In
// screen mode the limit is pixels times pixel size, so 2 pixels of 0.25 give 0.5 units and 21
// vertices.
TEST(Displacement, EdgeSplitsByWorldOrScreenSize) {
    const AffineTm one = AffineTm::IDENTITY;
    struct Case {
        const char* name;
        DisplacementSettings settings;
        float pixelSize;
        std::vector<AffineTm> instances;
        int onEdge;     // vertices on each 10-unit source edge, corners included
        int triangles;  // -1: not checked
    } cases[] = {
        {"world 1: 9 interior vertices", worldSettings(1.0f), 0.0f, {one}, 11, -1},
        {"capped by maxSubdiv", worldSettings(1.0f, 4), 0.0f, {one}, 6, -1},
        {"world 3: int(3.33) - 1", worldSettings(3.0f), 0.0f, {one}, 4, -1},
        {"longer than every limit: no split", worldSettings(11.0f), 0.0f, {one}, 2, 1},
        {"maxSubdiv 0 keeps one triangle", worldSettings(0.1f, 0), 0.0f, {one}, 2, 1},
        {"instance scale 2 doubles the length", worldSettings(1.0f), 0.0f, {AffineTm::scaling(2.0f)}, 21, -1},
        {"largest instance decides", worldSettings(1.0f), 0.0f, {one, AffineTm::scaling(3.0f), one}, 31, -1},
        {"no instance: one triangle", worldSettings(0.1f), 0.0f, {}, 2, 1},
        {"screen: 2 pixels of 0.5", projectionSettings(2.0f), 0.5f, {one}, 11, -1},
        {"screen: 2 pixels of 0.25", projectionSettings(2.0f), 0.25f, {one}, 21, -1},
        {"screen: capped", projectionSettings(2.0f, 3), 0.25f, {one}, 5, -1},
    };
    for (const Case& c : cases) {
        // A pixel size of zero marks the world-size cases, which run without a camera. Otherwise
        // the rig's displacer becomes the owner of the new camera.
        Rig rig(c.settings, c.instances, c.pixelSize > 0.0f ? new FixedPixelCamera(c.pixelSize) : nullptr);
        // Height 0 over the default range [0, 0] leaves the surface in its plane, so the counts
        // and the area depend on the splitting alone.
        rig.displace({rightTriangle(std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, 0.0f))});
        EXPECT_EQ(rig.countVertices(onEdge01), c.onEdge) << c.name;
        EXPECT_EQ(rig.countVertices(onEdge20), c.onEdge) << c.name;
        if (c.triangles >= 0) {
            EXPECT_EQ(rig.group->getPrimitiveCount(), c.triangles) << c.name;
        }
        EXPECT_TRUE(rig.group->displacedQueue.empty()) << c.name;
        // The source triangle covers 10 * 10 / 2 = 50 square units, and splitting it must not
        // change that.
        expectSoundMesh(*rig.group, 50.0f, c.name);
        for (const Abstract::Primitive* p : rig.group->primitives) {
            // Corners with a single position and no motion keys must give plain triangles.
            // MotionKeysGiveAnimatedTriangles covers the other kind.
            ASSERT_NE(dynamic_cast<const Triangle*>(p), nullptr) << c.name;
            EXPECT_EQ(p->faceId, 7);
            EXPECT_EQ(p->materialSlot, 0);
        }
    }
}

// The expected offset is (minimum + height * (maximum - minimum)) divided by the mean instance
// scale. For 0.5 of [-1, 2] that is -1 + 1.5 = 0.5; for 0.5 of [0, 2] with scales 1 and 3 it is 1
// / 2 = 0.5. The mean is used here, whereas the splitting goes by the largest scale.
TEST(Displacement, FlatMapMovesAlongNormalScaledByInstances) {
    struct Case {
        const char* name;
        std::vector<AffineTm> instances;
        float minimum, maximum, height, offset;
    } cases[] = {
        {"0.5 of [0, 2]", {AffineTm::IDENTITY}, 0.0f, 2.0f, 0.5f, 1.0f},
        {"0.5 of [-1, 2]", {AffineTm::IDENTITY}, -1.0f, 2.0f, 0.5f, 0.5f},
        {"values used unclamped", {AffineTm::IDENTITY}, 0.0f, 2.0f, 1.5f, 3.0f},
        {"instance scale 2 halves it", {AffineTm::scaling(2.0f)}, 0.0f, 2.0f, 0.5f, 0.5f},
        {"mean scale of two instances", {AffineTm::scaling(1.0f), AffineTm::scaling(3.0f)}, 0.0f, 2.0f, 0.5f, 0.5f},
        {"no instance: unscaled", {}, 0.0f, 2.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        Rig rig(worldSettings(2.0f), c.instances);
        rig.displace({rightTriangle(std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, c.height), c.minimum, c.maximum)});
        // Without this the loops below would pass on an empty mesh.
        ASSERT_GE(rig.group->vertices.size(), 3) << c.name;
        for (const Pos& p : rig.group->vertices) EXPECT_NEAR(p.z, c.offset, 1e-5f) << c.name;
        for (const Dir& n : rig.group->normals) EXPECT_NEAR(n.z, 1.0f, 1e-6f) << c.name;
    }
}

TEST(Displacement, NormalsFollowTheDisplacedSurfaceAndTheSourceNormals) {
    // Height x / 10 over [0, 1] tilts the surface to the normal (-0.1, 0, 1).
    {
        Rig rig(worldSettings(1.0f), {AffineTm::IDENTITY});
        // With the range [0, 1] the map value is the height itself, so z must equal x / 10 at each
        // vertex.
        auto ramp = std::make_shared<FunctionMap>(&rig.log, [](const IShadeContext& ctx) { return ctx.getPosition().x / 10.0f; });
        rig.displace({rightTriangle(ramp, 0.0f, 1.0f)});
        Dir expected = normalize(Dir(-0.1f, 0.0f, 1.0f));
        for (const Pos& p : rig.group->vertices) EXPECT_NEAR(p.z, p.x / 10.0f, 1e-5f);
        for (const Dir& n : rig.group->normals) EXPECT_NEAR(dot(n, expected), 1.0f, 1e-5f);
    }
    // A flat surface turned by the rotation from the face normal to the source normal; a
    // normal leaning more than 85.5 degrees from the face normal is limited first.
    struct Case {
        // The three normals lean about 16.7, 89.4 and 63.4 degrees from the +z face normal. Just
        // the second exceeds the limit, so it alone is expected to come out at 85.5 degrees, which
        // is 1.4922565 radians; the others come back unchanged.
        Dir sourceNormal;
        Dir expected;
    } cases[] = {
        {normalize(Dir(0.3f, 0.0f, 1.0f)), normalize(Dir(0.3f, 0.0f, 1.0f))},
        {normalize(Dir(1.0f, 0.0f, 0.01f)), Dir(std::sin(1.4922565f), 0.0f, std::cos(1.4922565f))},
        {normalize(Dir(0.0f, -2.0f, 1.0f)), normalize(Dir(0.0f, -2.0f, 1.0f))},
    };
    for (const Case& c : cases) {
        Rig rig(worldSettings(3.0f), {AffineTm::IDENTITY});
        // A constant map and one normal for the three corners shift the surface without tilting
        // it, so the result shows the turn towards the source normal and nothing of the map's
        // slope.
        rig.displace({makeRecord(Pos(0, 0, 0, 1), Pos(10, 0, 0, 1), Pos(0, 10, 0, 1), c.sourceNormal,
                                 std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, 0.5f), 0.0f, 1.0f)});
        // More than three normals means the edges really were split, so inner vertices are covered
        // as well as the source corners.
        ASSERT_GT(rig.group->normals.size(), 3);
        for (const Dir& n : rig.group->normals) {
            EXPECT_NEAR(n.x, c.expected.x, 1e-4f);
            EXPECT_NEAR(n.y, c.expected.y, 1e-4f);
            EXPECT_NEAR(n.z, c.expected.z, 1e-4f);
        }
    }
}

// Two neighbouring records are tessellated separately, without knowing of each other, and must
// still place the same points on their common edge. Any difference would open a crack in the
// surface.
TEST(Displacement, SharedEdgesStayWatertight) {
    struct Case {
        const char* name;
        bool constant;
        DisplacementSettings settings;
        float pixelSize;
    } cases[] = {
        {"constant map, world size", true, worldSettings(0.7f), 0.0f},
        {"varying map, world size", false, worldSettings(0.7f), 0.0f},
        {"varying map, screen size", false, projectionSettings(2.0f), 0.13f},
    };
    for (const Case& c : cases) {
        Rig rig(c.settings, {AffineTm::rotation(Dir::UNIT_X, 0.3f)}, c.pixelSize > 0.0f ? new FixedPixelCamera(c.pixelSize) : nullptr);
        auto wave = [](const IShadeContext& ctx) { return 0.5f + 0.25f * std::sin(ctx.getPosition().x); };
        std::shared_ptr<Abstract::Map> map;
        if (c.constant)
            map = std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, 0.3f);
        else
            map = std::make_shared<FunctionMap>(&rig.log, wave);
        // The shared edge (0,0,0)-(10,0,0) runs in opposite directions in the two records.
        DisplacedTriangleData a = makeRecord(Pos(0, 0, 0, 1), Pos(10, 0, 0, 1), Pos(3, 10, 0, 1), Dir::UNIT_Z, map, -0.5f, 1.0f);
        // The corners run the other way along the common edge but still wind towards +z, because
        // the third corner lies at negative y. Both records therefore displace to the same side.
        DisplacedTriangleData b = makeRecord(Pos(10, 0, 0, 1), Pos(0, 0, 0, 1), Pos(6, -9, 0, 1), Dir::UNIT_Z, map, -0.5f, 1.0f);
        rig.tessellate(a);
        // Vertices below this index belong to the first record, the later ones to the second.
        int split = rig.group->vertices.size();
        rig.tessellate(b);
        const Stack<Pos>& v = rig.group->vertices;
        std::vector<Pos> fromA, fromB;
        for (int i = 0; i < v.size(); ++i)
            if (v[i].y == 0.0f) (i < split ? fromA : fromB).push_back(v[i]);
        auto byX = [](const Pos& p, const Pos& q) { return p.x < q.x; };
        // The records walk the edge in opposite directions, so their vertices are brought into the
        // same order before being compared in pairs.
        std::sort(fromA.begin(), fromA.end(), byX);
        std::sort(fromB.begin(), fromB.end(), byX);
        // More than the two corners must be present, or the comparison would say nothing about
        // split points. With a limit of 0.7 a 10-unit edge has int(14.28) - 1 = 13 inner vertices.
        ASSERT_GT(fromA.size(), 2u) << c.name;
        ASSERT_EQ(fromA.size(), fromB.size()) << c.name;
        for (std::size_t i = 0; i < fromA.size(); ++i) {
            // Exact equality: the split positions must not depend on the direction in which the
            // edge is walked. The displacement along z leaves x alone.
            EXPECT_EQ(fromA[i].x, fromB[i].x) << c.name;
            if (c.constant) {
                EXPECT_EQ(fromA[i].z, fromB[i].z) << c.name;
            } else {
                // The varying map is evaluated separately for each record, so a rounding
                // difference in height is tolerated here, unlike with the constant map.
                EXPECT_NEAR(fromA[i].z, fromB[i].z, 1e-6f) << c.name;
            }
        }
    }
}

TEST(Displacement, MotionKeysGiveAnimatedTriangles) {
    Rig rig(worldSettings(4.0f), {AffineTm::IDENTITY});
    DisplacedTriangleData r = rightTriangle(std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, 0.0f));
    for (int i = 0; i < 3; ++i) {
        // The second key moves the three corners by the same (1, 0, 2), so each split vertex must
        // make that same step, whatever its place in the triangle.
        Pos keys[2] = {r.corners[i].value, r.corners[i].value + Dir(1.0f, 0.0f, 2.0f)};
        r.corners[i].setKeys(keys, 2);
    }
    rig.displace({r});
    const GeometryGroup& g = *rig.group;
    ASSERT_GT(g.getPrimitiveCount(), 1);
    // Vertices come in pairs, one per motion key: the first key at an even index and the second
    // right after it. Code that reads the group's vertices as single positions would mix the two
    // keys.
    EXPECT_EQ(g.vertices.size() % 2, 0);
    EXPECT_EQ(g.normals.size(), g.vertices.size());
    for (const Abstract::Primitive* p : g.primitives) {
        auto* t = dynamic_cast<const AnimatedTriangle*>(p);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->vertexIndices.keyCount(), 2);
        ASSERT_EQ(t->normalIndices.keyCount(), 2);
        for (int k = 0; k < 3; ++k) {
            int first = t->vertexIndices.keys[0][k];
            EXPECT_EQ(first % 2, 0);
            EXPECT_EQ(t->vertexIndices.keys[1][k], first + 1);
            EXPECT_EQ(t->normalIndices.keys[1][k], t->normalIndices.keys[0][k] + 1);
            Dir step = g.vertices[first + 1] - g.vertices[first];
            EXPECT_NEAR(step.x, 1.0f, 1e-5f);
            EXPECT_NEAR(step.z, 2.0f, 1e-5f);
        }
    }
}

TEST(Displacement, EdgeVisibilityAndMappingCoordinates) {
    Rig rig(worldSettings(1.0f), {AffineTm::IDENTITY});
    DisplacedTriangleData r = rightTriangle(std::make_shared<CountedMap>(&rig.log, Rgb::WHITE, 0.0f));
    r.edgeVisible[0] = 0; // edge 1-2
    r.edgeVisible[1] = 0; // edge 2-0
    r.edgeVisible[2] = 1; // edge 0-1, along y = 0
    PosTriple uv{{Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}};
    PosTriple other{{Pos(5, 5, 5), Pos(5, 5, 5), Pos(5, 5, 5)}};
    // Channel 0 is constant and channel 1 varies, so a swapped channel order can't go unnoticed.
    r.cornerMapCoords.push(other);
    r.cornerMapCoords.push(uv);
    // Entries of an earlier triangle stay in place.
    rig.group->mapIndices.push(0);
    // With one entry already in both arrays, starts and indices that ignore what the group holds
    // would point at this (-1, -1, -1) and fail the checks below.
    rig.group->mapCoords.push(Pos(-1, -1, -1));
    rig.displace({r});
    const GeometryGroup& g = *rig.group;
    int visible = 0;
    for (const Abstract::Primitive* p : g.primitives) {
        IndexTriple c = cornersOf(p);
        auto* t = dynamic_cast<const Triangle*>(p);
        for (int k = 0; k < 3; ++k) {
            if (!edgeVisible(p, k)) continue;
            ++visible;
            // Flag k belongs to the edge opposite corner k, so the other two corners are checked.
            // Edges created by the splitting must stay hidden, as must the pieces of the two
            // hidden source edges; a visible one would have a corner off y = 0.
            EXPECT_EQ(g.vertices[c[(k + 1) % 3]].y, 0.0f);
            EXPECT_EQ(g.vertices[c[(k + 2) % 3]].y, 0.0f);
        }
        for (int k = 0; k < 3; ++k) {
            // The top bit is masked off before the value is used as an index into mapIndices.
            int start = static_cast<int>(t->mapStarts[k] & 0x7FFFFFFFu);
            ASSERT_GE(start, 1);
            const Pos& position = g.vertices[c[k]];
            EXPECT_NEAR(g.mapCoords[g.mapIndices[start]].y, 5.0f, 1e-5f);
            // Channels follow each other from the start, so start + 1 is channel 1. Its corners
            // are the source positions divided by 10, and interpolation must keep that ratio: a
            // vertex at x = 3 gets 0.3.
            const Pos& coords = g.mapCoords[g.mapIndices[start + 1]];
            EXPECT_NEAR(coords.x, position.x / 10.0f, 1e-6f);
            EXPECT_NEAR(coords.y, position.y / 10.0f, 1e-6f);
        }
    }
    EXPECT_EQ(visible, 10); // the ten pieces of the split source edge
    // One entry was there before, and each vertex adds one index for each of the two channels.
    // Triangles that share a vertex share its entries too.
    EXPECT_EQ(g.mapIndices.size(), 1 + 2 * g.vertices.size());

    // Without channels the triangles have no mapping coordinates of their own.
    Rig bare(worldSettings(5.0f), {AffineTm::IDENTITY});
    bare.displace({rightTriangle(std::make_shared<CountedMap>(&bare.log, Rgb::WHITE, 0.0f))});
    for (const Abstract::Primitive* p : bare.group->primitives) {
        HitRecord hit{};
        hit.baryU = hit.baryV = 0.3f;
        p->fillHit(0.5f, *bare.group, hit);
        EXPECT_EQ(hit.mapStarts[0], -1);
    }
    EXPECT_TRUE(bare.group->mapIndices.empty());
}

// The pairs cover equal directions, a right angle, a general pair and two nearly opposite
// directions about 174 degrees apart.
TEST(Displacement, RotationBetweenCarriesFromOntoTo) {
    const Dir cases[][2] = {
        {Dir::UNIT_Z, Dir::UNIT_Z},
        {Dir::UNIT_Z, Dir::UNIT_X},
        {normalize(Dir(1, 2, 3)), normalize(Dir(-3, 1, 0.5f))},
        {Dir::UNIT_Y, normalize(Dir(0.1f, -1.0f, 0.0f))},
    };
    for (const auto& c : cases) {
        Matrix33 r = rotationBetween(c[0], c[1]);
        Dir to = r * c[0];
        EXPECT_NEAR(dot(to, c[1]), 1.0f, 1e-5f);
        // A matrix times its transpose gives the identity when it keeps lengths and angles; the
        // determinant of +1 then rules out a mirroring.
        Matrix33 rtr = r.transposed() * r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(rtr(i, j), i == j ? 1.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(r.determinant(), 1.0f, 1e-5f);
    }
    // Equal directions must give exactly the identity, not a matrix close to it.
    EXPECT_EQ(rotationBetween(Dir::UNIT_X, Dir::UNIT_X), Matrix33::IDENTITY);
}

// A record in the plane y = 100 facing the level camera, displaced towards it.
DisplacedTriangleData facingRecord(float x, float z, std::shared_ptr<Abstract::Map> map, float maximum = 0.0f) {
    // The corner order makes the face normal point along -y like the given normal, so a positive
    // displacement lowers y from 100.
    return makeRecord(Pos(x, 100, z, 1), Pos(x + 10, 100, z, 1), Pos(x, 100, z + 10, 1), Dir(0, -1, 0), std::move(map), 0.0f,
                      maximum);
}

// Edges split by their size on a 200 x 100 image: at most 3 pixels.
void splitByScreenSize(TestSettings& settings) {
    settings.values[SettingId::DISPLACE_USE_PROJECTION_SIZE] = PropertyValue(true);
    settings.values[SettingId::DISPLACE_MAX_PROJECT_SIZE] = PropertyValue(3.0f);
    // Set to a value that would give 9 inner vertices per 10-unit edge, where the 3-pixel limit
    // gives 2, so the vertex count shows which limit was applied.
    settings.values[SettingId::DISPLACE_MAX_WORLD_SIZE] = PropertyValue(1.0f);
    settings.values[SettingId::DISPLACE_MAX_SUBDIV] = PropertyValue(100);
    settings.values[SettingId::IMAGE_WIDTH] = PropertyValue(200);
    settings.values[SettingId::IMAGE_HEIGHT] = PropertyValue(100);
    for (int id : {SettingId::IMAGE_REGION_START_X, SettingId::IMAGE_REGION_START_Y, SettingId::IMAGE_REGION_END_X,
                   SettingId::IMAGE_REGION_END_Y})
        settings.values[id] = PropertyValue(0);
}

// Through the geometry preparation: maps deleted once, queues emptied, displaced triangles kept
// by later builds, and screen sizes from the scene camera.
TEST(Displacement, GeometryBuildDisplacesChangedGroupsAndDeletesEachMapOnce) {
    DeletionLog log;
    Scene scene;
    scene.camera = levelCamera(); // one scene unit per pixel at distance 100
    auto shared = std::make_shared<CountedMap>(&log, Rgb::WHITE, 0.0f);
    auto own = std::make_shared<CountedMap>(&log, Rgb::WHITE, 0.0f);
    auto lonely = std::make_shared<CountedMap>(&log, Rgb::WHITE, 0.0f);
    // The addresses serve as keys into the log after the maps are gone; they are not dereferenced.
    const void* maps[3] = {shared.get(), own.get(), lonely.get()};
    auto* g1 = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    auto* g2 = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    auto* g3 = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    g1->createInstance(staticTransform(), 1, nullptr);
    g2->createInstance(staticTransform(), 2, nullptr);
    g1->addPrimitive(facingRecord(0, 0, shared));
    g1->addPrimitive(facingRecord(-20, -20, shared));
    g2->addPrimitive(facingRecord(0, 0, shared));
    g2->addPrimitive(facingRecord(-20, -20, own));
    g3->addPrimitive(facingRecord(0, 0, lonely)); // no instance
    // The records hold the maps from here.
    shared.reset();
    own.reset();
    lonely.reset();

    GeometryHarness h(scene);
    splitByScreenSize(h.settings);
    h.build();

    // The map of the group without instances must be released as well, and the one shared by three
    // records in two groups must not be reported more than once.
    for (const void* map : maps) EXPECT_EQ(log.count(map), 1);
    for (GeometryGroup* g : {g1, g2, g3}) EXPECT_TRUE(g->displacedQueue.empty());
    // About 3.3 pixel-limits per 10-unit edge: 2 new vertices on it.
    int onEdge = 0;
    // The second record of this group spans z from -20 to -10, so the vertices at z = 0 come from
    // the first one: two corners and two split points.
    for (const Pos& p : g1->vertices) onEdge += (p.z == 0.0f) ? 1 : 0;
    EXPECT_EQ(onEdge, 4);
    // Without an instance there is no size to measure, so the record becomes a single unsplit
    // triangle.
    EXPECT_EQ(g3->getPrimitiveCount(), 1);
    EXPECT_GT(g1->getPrimitiveCount(), 2);
    EXPECT_GE(h.core.geometryBoxMax.x, 10.0f);

    const int counts[3] = {g1->getPrimitiveCount(), g2->getPrimitiveCount(), g3->getPrimitiveCount()};
    // Forces another build of groups whose queues are already empty. Their displaced triangles are
    // now ordinary contents and must be neither dropped nor split again.
    g1->invalidate();
    g2->invalidate();
    h.build();
    EXPECT_EQ(g1->getPrimitiveCount(), counts[0]);
    EXPECT_EQ(g2->getPrimitiveCount(), counts[1]);
    EXPECT_EQ(g3->getPrimitiveCount(), counts[2]);
    for (const void* map : maps) EXPECT_EQ(log.count(map), 1);
}

// Groups deleted while their records still wait for displacement: a map that only they use goes
// with them, one that another group's records share stays until the last of those goes (in the
// next build, which still displaces by it, or with that group), and every map goes once.
TEST(Displacement, QueuedMapsGoOnceWithTheirLastRecordWhenGroupsAreDeleted) {
    // Both orders are run because the shared map has two ways to go: after the build has displaced
    // the second group's record, or together with that group while the record is still queued.
    for (const bool buildBetween : {true, false}) {
        SCOPED_TRACE(buildBetween ? "built between the deletions" : "no build between the deletions");
        DeletionLog log;
        Scene scene;
        scene.camera = levelCamera();
        auto shared = std::make_shared<CountedMap>(&log, Rgb::WHITE, 0.5f);
        auto own = std::make_shared<CountedMap>(&log, Rgb::WHITE, 0.5f);
        const void* sharedMap = shared.get();
        const void* ownMap = own.get();
        auto* first = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        auto* second = static_cast<GeometryGroup*>(scene.createGeometryGroup());
        first->createInstance(staticTransform(), 1, nullptr);
        second->createInstance(staticTransform(), 2, nullptr);
        first->addPrimitive(facingRecord(0, 0, shared, 2.0f));
        first->addPrimitive(facingRecord(-20, -20, own, 2.0f));
        second->addPrimitive(facingRecord(0, 0, shared, 2.0f));
        // Leaves the queued records as the remaining owners, so the log shows when the last record
        // lets go.
        shared.reset();
        own.reset();
        GeometryHarness h(scene);
        splitByScreenSize(h.settings);

        scene.deleteGeometryGroup(first);
        if (buildBetween) {
            h.build();
            // Displaced by the shared map: 0.5 of [0, 2] towards the camera.
            ASSERT_GT(second->vertices.size(), 3);
            for (const Pos& p : second->vertices) EXPECT_NEAR(p.y, 99.0f, 1e-4f);
            EXPECT_EQ(log.count(sharedMap), 1);
        } else {
            // Carries out the pending group deletion without displacing anything. The second
            // group's queued record still holds the shared map, so its count stays at 0.
            scene.flushDeletedGroups();
            EXPECT_EQ(log.count(sharedMap), 0);
        }
        EXPECT_EQ(log.count(ownMap), 1);
        scene.deleteGeometryGroup(second);
        scene.flushDeletedGroups();
        // After a build in between, the count was already 1 and must not rise; without one, it
        // goes from 0 to 1 here.
        EXPECT_EQ(log.count(sharedMap), 1);
        EXPECT_EQ(log.count(ownMap), 1);
    }
}
