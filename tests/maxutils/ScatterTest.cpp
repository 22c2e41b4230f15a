// The scatter object: generators, weighted tables, instance generation, transforms, the weight
// lists following the node lists, and the refusal of counts that do not fit in memory.
#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <unistd.h>

#include "ClassIdTable.h"
#include "MaxHost.h"
#include "MeshFixtures.h"
#include "SceneFile.h"
#include "Scatter/Scatter.h"
#include "Scatter/ScatterRandom.h"
#include "base/Exception.h"
#include "Reporting.h"

using namespace Nuvela;

namespace {

using utilstest::meshNode;
using utilstest::squareMesh;

// Checks scattering at two levels. The tests without this fixture feed plain meshes, weights and
// records to the generators, the distribution and the instance transform. Those on the fixture go
// through a scatter object in a scene: nodes are appended to its parameter block, instances are
// generated from them, and the results are read from distribution(), the display calls and the
// bounding boxes. The scatter class is in the directory just for the length of a test, and the
// scene is emptied before the class is removed.
class ScatterObject : public ::testing::Test {
protected:
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        host::classDirectory().add(&scatterClassDesc());
    }
    void TearDown() override {
        host::clearScene();
        host::classDirectory().remove(&scatterClassDesc());
    }
    Scatter* newScatter() {
        auto* s = static_cast<Scatter*>(scatterClassDesc().Create(FALSE));
        // The object is held by a node of the scene from here on, so tests use the plain pointer
        // and do not delete it. It becomes invalid once the scene is cleared.
        host::createNode(s, L"scatter");
        return s;
    }
    // Appends through the parameter block, so the object learns of the new node as it would from
    // an edit, and its weight list can follow.
    static void add(Scatter* s, ParamID list, INode* node) { s->GetParamBlock(0)->Append(list, 1, &node); }
};

// Works out the fraction in double and rounds to float once, at the end.
float frac(double v) { return static_cast<float>(v); }

} // namespace

// The five numbers of a point are the digits of one index mirrored behind the point, in bases 2,
// 3, 5, 7 and 11. A new generator starts at index 1, which gives 1/2, 1/3, 1/5, 1/7 and 1/11.
TEST(ScatterRandomTest, HaltonSequences) {
    // The argument picks the generator: 1 is Halton, 0 the congruential one, and 2 is refused with
    // an exception at the end of this test.
    auto halton = createScatterRandom(1);
    float u[5];
    halton->next(u);
    EXPECT_FLOAT_EQ(u[0], 0.5f);
    EXPECT_FLOAT_EQ(u[1], frac(1.0 / 3));
    EXPECT_FLOAT_EQ(u[2], 0.2f);
    EXPECT_FLOAT_EQ(u[3], frac(1.0 / 7));
    EXPECT_FLOAT_EQ(u[4], frac(1.0 / 11));
    halton->next(u);
    // Index 2 is 10 in base 2, mirrored 0.01, which is 0.25; in bases 3 and 11 it is the single
    // digit 2, giving 2/3 and 2/11.
    EXPECT_FLOAT_EQ(u[0], 0.25f);
    EXPECT_FLOAT_EQ(u[1], frac(2.0 / 3));
    EXPECT_FLOAT_EQ(u[4], frac(2.0 / 11));
    halton->next(u);
    // Index 3 is 11 in base 2, mirrored 0.11, which is 0.75; in base 3 it is 10, mirrored 0.01,
    // which is 1/9.
    EXPECT_FLOAT_EQ(u[0], 0.75f);
    EXPECT_FLOAT_EQ(u[1], frac(1.0 / 9));
    // A seed starts every dimension at one index from 1 to 100000, the same for equal seeds.
    auto a = createScatterRandom(1), b = createScatterRandom(1);
    a->seed(77);
    // Moves b on before it is seeded, so the comparison shows that seeding discards the earlier
    // position.
    b->next(u);
    b->seed(77);
    float ua[5], ub[5];
    a->next(ua);
    b->next(ub);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ua[k], ub[k]);
    EXPECT_THROW(createScatterRandom(2), Exception);
}

TEST(ScatterRandomTest, CongruentGeneratorDependsOnTheSeedAlone) {
    // Golden numbers of seed 1 (computed apart from this code): a change of the generator or
    // of its seeding moves every instance of every saved scene.
    auto prng = createScatterRandom(0);
    prng->seed(1);
    float u[5];
    prng->next(u);
    const float golden[5] = {0.9973362684249878f, 0.13813817501068115f, 0.9717921018600464f, 0.5584151744842529f,
                             0.9790611267089844f};
    // Compared exactly, not within a tolerance, because the smallest drift already moves
    // instances.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(u[k], golden[k]);
    auto again = createScatterRandom(0);
    for (int i = 0; i < 3; ++i) again->next(u); // a used state...
    again->seed(1);                              // ...seeded again gives the same numbers
    again->next(u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(u[k], golden[k]);
    // The conversion of a step's output: the top 23 bits as the mantissa of [1, 2), minus 1.
    EXPECT_EQ(unitFloat(0u), 0.f);
    // The top 23 bits of this value are a one followed by zeros, which makes the mantissa of 1.5;
    // minus 1 that is 0.5.
    EXPECT_EQ(unitFloat(0x80000000u), 0.5f);
    // All 23 bits set give the largest float below 2, so the result stays below 1 and can pick
    // from a table without running past its end.
    EXPECT_LT(unitFloat(0xFFFFFFFFu), 1.f);
}

TEST(ScatterGeneration, MoreInstancesKeepTheFirstOnesAndTheGeneratorKeepsTheNumbers) {
    ScatterDistribution d;
    // One square of side 10 in the plane z = 0 with density 1; the range checks below rely on this
    // size.
    d.buildDistribution(squareMesh(10.f), AffineTm::IDENTITY, 1.f);
    ScatterObjectRecord a, b;
    a.frequency = 1.f;
    b.frequency = 3.f;
    d.addObject(a);
    d.addObject(b);
    ScatterParams p;
    p.count = 10;
    p.randomType = 1;
    d.generateInstances(p);
    // A copy, since each later generateInstances replaces the contents of d.instances.
    const auto ten = d.instances;
    // The second stream (seed + 1337) gives the previz key and the range numbers.
    EXPECT_EQ(ten[0].previzKey, 0.2265399694442749f);
    EXPECT_EQ(ten[0].uniformScaleNumber, 0.8248134851455688f);
    EXPECT_EQ(ten[0].scaleNumbers[0], 0.5939586162567139f);
    EXPECT_EQ(ten[0].rotationNumbers[0], 0.8721836805343628f);
    p.count = 11;
    d.generateInstances(p);
    // Eleven and not twenty-one: a second run starts over instead of appending.
    ASSERT_EQ(d.instances.size(), 11u);
    int objectOne = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(d.instances[i].position[0], ten[i].position[0]);
        EXPECT_EQ(d.instances[i].objectIndex, ten[i].objectIndex);
        EXPECT_GE(d.instances[i].position[0], 0.f);
        EXPECT_LE(d.instances[i].position[1], 10.f);
        EXPECT_EQ(d.instances[i].position[2], 0.f);
        EXPECT_FLOAT_EQ(d.instances[i].normal[2], 1.f);
        // The index is 0 or 1, so the sum counts the picks of the second object. It holds 3 of the
        // total weight 4, so about 7.5 of ten are expected, and the bound of more than 4 leaves
        // room for chance.
        objectOne += d.instances[i].objectIndex;
    }
    EXPECT_GT(objectOne, 4); // frequency 3 : 1
    p.count = 10;
    // Changes the generator of the first stream alone. Positions come from it and move, while the
    // previz key and the range numbers must stay equal.
    p.randomType = 0;
    d.generateInstances(p);
    bool moved = false;
    for (int i = 0; i < 10; ++i) {
        // One moved instance is enough, as a single coordinate could agree by chance.
        moved = moved || d.instances[i].position[0] != ten[i].position[0];
        EXPECT_EQ(d.instances[i].previzKey, ten[i].previzKey);
        EXPECT_EQ(d.instances[i].rotationNumbers[2], ten[i].rotationNumbers[2]);
        EXPECT_EQ(d.instances[i].scaleNumbers[0], ten[i].scaleNumbers[0]);
    }
    EXPECT_TRUE(moved);
}

TEST(ScatterGeneration, EmptyAndZeroWeightTables) {
    ScatterObjectRecord object;
    object.frequency = 1.f;
    // The density weighs the surface or box, the frequency weighs the object. If either table adds
    // up to zero there is nothing to pick, in both scatter types.
    struct Row {
        const char* name;
        float density, frequency;
        bool faces;
        int type;
        bool expectInstances;
    } rows[] = {
        {"surfaces", 1.f, 1.f, true, SCATTER_ON_SURFACES, true},
        {"box", 1.f, 1.f, true, SCATTER_IN_BOX, true},
        {"density 0", 0.f, 1.f, true, SCATTER_ON_SURFACES, false},
        {"density 0 in box", 0.f, 1.f, true, SCATTER_IN_BOX, false},
        {"frequency 0", 1.f, 0.f, true, SCATTER_ON_SURFACES, false},
        {"faceless mesh", 1.f, 1.f, false, SCATTER_ON_SURFACES, false},
        {"faceless mesh in box", 1.f, 1.f, false, SCATTER_IN_BOX, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScatterDistribution d;
        // The empty mesh has no vertices either, so the corner below is lifted just when there are
        // faces.
        Mesh mesh = row.faces ? squareMesh(2.f) : Mesh();
        if (row.faces) {
            // A box needs height: lift one corner.
            mesh.setVert(2, 2.f, 2.f, 1.f);
        }
        d.buildDistribution(mesh, AffineTm::IDENTITY, row.density);
        object.frequency = row.frequency;
        d.addObject(object);
        ScatterParams p;
        p.type = row.type;
        p.count = 20;
        d.generateInstances(p);
        // All or nothing: a table without weight gives an empty list, not an error and not a
        // shorter list.
        EXPECT_EQ(d.instances.size(), row.expectInstances ? 20u : 0u);
    }
}

// Picks must skip entries that add nothing to the running total, wherever they stand in the table.
TEST(ScatterGeneration, ZeroWeightRecordsAreNeverPicked) {
    ScatterDistribution d;
    d.buildDistribution(squareMesh(1.f), AffineTm::IDENTITY, 0.f);
    AffineTm moved = AffineTm::IDENTITY;
    // Column 3 holds the translation, so this moves the second square to x from 100 to 101. An
    // instance below 100 would have come from the square with density 0.
    moved.m[0][3] = 100.f;
    d.buildDistribution(squareMesh(1.f), moved, 2.f);
    ScatterObjectRecord zero, one;
    zero.frequency = 0.f;
    one.frequency = 1.f;
    // The weighted object stands between two zero ones, so a pick that slips by one entry in
    // either direction is caught.
    d.addObject(zero);
    d.addObject(one);
    d.addObject(zero);
    ScatterParams p;
    p.count = 500;
    d.generateInstances(p);
    for (const ScatterInstance& i : d.instances) {
        // Fatal, so that a broken pick reports once and not up to 500 times.
        ASSERT_EQ(i.objectIndex, 1);
        ASSERT_GE(i.position[0], 100.f);
    }
}

TEST(ScatterGeneration, MirroredBoxesKeepTheirWeight) {
    ScatterDistribution d;
    Mesh m = squareMesh(1.f);
    // Lifting one corner to height 1 makes the bounding box 1 by 1 by 1, so each box weighs 1 at
    // density 1.
    m.setVert(2, 1.f, 1.f, 1.f);
    AffineTm mirror = AffineTm::IDENTITY;
    // The mirror has a negative determinant. A volume taken with its sign would be -1 and would
    // cancel the second box's weight, where the running total has to go from 1 to 2.
    mirror.m[0][0] = -1.f;
    d.buildDistribution(m, mirror, 1.f);
    d.buildDistribution(m, AffineTm::IDENTITY, 1.f);
    ASSERT_EQ(d.boxes.size(), 2u);
    EXPECT_FLOAT_EQ(d.boxes[0].weightedVolume, 1.f);
    EXPECT_FLOAT_EQ(d.boxes[1].cumulativeVolume, 2.f);
    ScatterObjectRecord o;
    o.frequency = 1.f;
    d.addObject(o);
    ScatterParams p;
    p.type = SCATTER_IN_BOX;
    p.count = 400;
    d.generateInstances(p);
    int mirrored = 0;
    // The mirrored box spans x from -1 to 0 and the other from 0 to 1, so the sign of x tells
    // which box an instance came from.
    for (const ScatterInstance& i : d.instances) mirrored += i.position[0] < 0.f;
    // Both boxes get about half of the instances.
    EXPECT_GT(mirrored, 120);
    // Half of 400 is 200, and the two bounds allow 80 either way.
    EXPECT_LT(mirrored, 280);
}

TEST(ScatterGeneration, CountsThatDoNotFitAreRefusedWithTheMemoryNeeded) {
    try {
        // A thousand million instances against 8e9 bytes, which would leave 8 bytes for each.
        checkScatterMemory(1000000000, 8e9);
        FAIL();
    } catch (const Exception& e) {
        const std::string text = e.getMessage().toNarrow();
        // The expected figure comes from scatterMemoryNeeded, cut to whole gigabytes, so it
        // follows a change in the size of an instance.
        EXPECT_NE(text.find("needs " + std::to_string(static_cast<int>(scatterMemoryNeeded(1000000000) / 1e9))), std::string::npos) << text;
        EXPECT_NE(text.find("this process can get 8.0 GB"), std::string::npos) << text;
    }
    EXPECT_NO_THROW(checkScatterMemory(1000, 8e9));
}

TEST(ScatterTransform, DefaultsKeepTheNodeAndAlignToTheNormal) {
    ScatterInstance inst;
    inst.position[0] = 3.f;
    inst.position[1] = 4.f;
    inst.position[2] = 5.f;
    ScatterParams p;
    ScatterObjectRecord r;
    // The node's rotation (90 degrees about z), scale 2 and its object offset (1, 0, 0).
    r.placement = AffineTm(0.f, -2.f, 0.f, 1.f, 2.f, 0.f, 0.f, 0.f, 0.f, 0.f, 2.f, 0.f);
    for (bool align : {false, true}) {
        // The instance's normal is still the default, which leaves the object's z axis where it
        // is, so both settings must give the same matrix.
        p.alignNormals = align;
        const AffineTm a = scatterInstanceTransform(inst, p, r);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(a.m[i][j], r.placement.m[i][j]);
        // The instance's position is added to the offset: 3 + 1 = 4, while y and z stay 4 and 5.
        EXPECT_FLOAT_EQ(a.m[0][3], 4.f); // pivot offset kept
        EXPECT_FLOAT_EQ(a.m[1][3], 4.f);
        EXPECT_FLOAT_EQ(a.m[2][3], 5.f);
    }
    // A normal along x turns the object's z onto x; the offset turns with it.
    inst.normal[0] = 1.f;
    inst.normal[2] = 0.f;
    p.alignNormals = true;
    r.placement = AffineTm::IDENTITY;
    // An offset of 1 along z. When z turns onto x, the offset points along x too, and the position
    // becomes 3 + 1 = 4.
    r.placement.m[2][3] = 1.f;
    const AffineTm a = scatterInstanceTransform(inst, p, r);
    EXPECT_NEAR(a.m[0][2], 1.f, 1e-6f);
    EXPECT_NEAR(a.m[2][2], 0.f, 1e-6f);
    EXPECT_NEAR(a.m[0][3], 4.f, 1e-6f);
    // Ranges: rotation about z by 90 degrees, translation and uniform scale.
    ScatterInstance plain;
    // An instance carries its drawn numbers and the parameters carry the ranges they are applied
    // to. Here the number 1 takes the full quarter turn about z, 0.5 of the range 4 moves y by 2,
    // and the number 1 with range 1 doubles the size.
    plain.rotationNumbers[2] = 1.f;
    plain.translationNumbers[1] = 0.5f;
    plain.uniformScaleNumber = 1.f;
    ScatterParams q;
    q.alignNormals = false;
    q.rotationRange[2] = 1.5707964f;
    q.translationRange[1] = 4.f;
    q.uniformScaleRange = 1.f;
    const AffineTm b = scatterInstanceTransform(plain, q, ScatterObjectRecord());
    EXPECT_NEAR(b.m[0][0], 0.f, 1e-6f);
    EXPECT_NEAR(b.m[1][0], -2.f, 1e-6f); // x axis turned towards -y (rows of Rz) and scaled by 2
    EXPECT_FLOAT_EQ(b.m[1][3], 2.f);
}

TEST_F(ScatterObject, NodeListsWeightsAndRegeneration) {
    Scatter* s = newScatter();
    IParamBlock2* pb = s->GetParamBlock(0);
    INode* ground = meshNode(squareMesh(10.f), L"ground");
    Mesh boxMesh;
    host::buildBoxMesh(boxMesh, 1.f, 1.f, 2.f);
    INode* tree = meshNode(boxMesh, L"tree");
    // Nothing is generated until both lists have a node.
    add(s, ScatterPb::scatteredObject, tree);
    // The first node was added, but the other list is still empty.
    EXPECT_TRUE(s->distribution().instances.empty());
    add(s, ScatterPb::distributionObject, ground);
    add(s, ScatterPb::distributionObject, meshNode(squareMesh(1.f), L"second"));
    add(s, ScatterPb::distributionObject, meshNode(squareMesh(1.f), L"third"));
    // The test appends no densities; the list grows with the node list, and a new entry gets the
    // weight 1, as the frequency below shows.
    ASSERT_EQ(pb->Count(ScatterPb::distributionObjectDensity), 3);
    EXPECT_EQ(pb->GetFloat(ScatterPb::scatteredObjectFrequency, 0, 0), 1.f);
    pb->SetValue(ScatterPb::distributionObjectDensity, 0, 5.f, 2);
    // Removes the second node. The third moves from index 2 to index 1 and has to bring its
    // density of 5 along, not take over the weight of the removed one.
    pb->Delete(ScatterPb::distributionObject, 1, 1);
    ASSERT_EQ(pb->Count(ScatterPb::distributionObjectDensity), 2);
    EXPECT_EQ(pb->GetFloat(ScatterPb::distributionObjectDensity, 0, 1), 5.f); // stays with its node
    // count regenerates at once.
    pb->SetValue(ScatterPb::count, 0, 25);
    EXPECT_EQ(s->distribution().instances.size(), 25u);
    // A range change moves no instance.
    const float x0 = s->distribution().instances[0].position[0];
    // The three axes have consecutive ids, so adding 2 to the x parameter reaches z.
    pb->SetValue(static_cast<ParamID>(ScatterPb::rotationMaxX + 2), 0, 90.f);
    EXPECT_EQ(s->distribution().instances[0].position[0], x0);
    s->update(0);
    // The block holds degrees and params() radians, so 90 becomes half of pi, under index 2 for z.
    EXPECT_NEAR(s->params().rotationRange[2], 1.5707964f, 1e-6f);
    // Lights and cameras are refused; a node whose object becomes triangles is taken.
    EXPECT_EQ(scatterClassDesc().ClassID(), ClassIdTable::Scatter);
    EXPECT_TRUE(scatterOpsUpdate(s, 0));
    // An object of another class is answered with false.
    EXPECT_FALSE(scatterOpsUpdate(static_cast<::Object*>(ground->GetObjectRef()), 0));
}

TEST_F(ScatterObject, ADistributionNodeTransformPlacesTheInstances) {
    Scatter* s = newScatter();
    INode* ground = meshNode(squareMesh(1.f), L"ground");
    Matrix3 tm;
    tm.SetTrans(Point3(50.f, 0.f, 7.f));
    // Set before the node is listed, so the generation that follows the second add already sees
    // the transform. The unit square then spans x from 50 to 51 at z = 7.
    ground->SetNodeTM(0, tm);
    Mesh boxMesh;
    host::buildBoxMesh(boxMesh, 1.f, 1.f, 1.f);
    add(s, ScatterPb::scatteredObject, meshNode(boxMesh, L"tree"));
    add(s, ScatterPb::distributionObject, ground);
    for (const ScatterInstance& i : s->distribution().instances) {
        EXPECT_GE(i.position[0], 50.f);
        EXPECT_LE(i.position[0], 51.f);
        EXPECT_FLOAT_EQ(i.position[2], 7.f);
    }
    // Ten is the count of a new scatter object. The check also keeps the loop above from passing
    // on an empty list.
    EXPECT_EQ(s->distribution().instances.size(), 10u);
}

TEST_F(ScatterObject, AHugeCountLeavesNoInstancesAndSaysWhy) {
    // The refusal depends on the memory this process can get, so the test has no meaning where the
    // instances would fit.
    if (processMemoryAvailable() >= scatterMemoryNeeded(1000000000)) GTEST_SKIP() << "this process could hold the instances";
    Scatter* s = newScatter();
    add(s, ScatterPb::scatteredObject, meshNode(squareMesh(1.f), L"tree"));
    add(s, ScatterPb::distributionObject, meshNode(squareMesh(1.f), L"ground"));
    s->GetParamBlock(0)->SetValue(ScatterPb::count, 0, 1000000000);
    // Both lists had a node before the count was raised, so instances existed; a refused count
    // clears them too and does not keep the old ones.
    EXPECT_TRUE(s->distribution().instances.empty());
    // The reason is stored on the object for its caller to show, which is why no message box is
    // expected.
    EXPECT_NE(s->generationError().find(L"needs"), std::wstring::npos);
    EXPECT_TRUE(host::messageBoxes().empty()); // nothing thrown into the host
}

TEST_F(ScatterObject, DisplayModesDrawCountAndBoundTheVisibleInstances) {
    Scatter* s = newScatter();
    IParamBlock2* pb = s->GetParamBlock(0);
    Mesh boxMesh;
    host::buildBoxMesh(boxMesh, 1.f, 1.f, 1.f);
    add(s, ScatterPb::scatteredObject, meshNode(boxMesh, L"tree"));
    add(s, ScatterPb::distributionObject, meshNode(squareMesh(10.f), L"ground"));
    INode* scatterNode = nullptr;
    // newScatter returns the object and not its node, so the node is found by the object it refers
    // to.
    for (int i = 0; i < GetCOREInterface()->GetRootNode()->NumberOfChildren(); ++i)
        if (GetCOREInterface()->GetRootNode()->GetChildNode(i)->GetObjectRef() == s) scatterNode = GetCOREInterface()->GetRootNode()->GetChildNode(i);
    ASSERT_NE(scatterNode, nullptr);
    Matrix3 away;
    away.SetTrans(Point3(0.f, 0.f, -50.f));
    // Instances are placed by the ground node, not by the scatter's own. Moving this node 50 down
    // separates the icon from the instances, so each box below shows which of the two it holds.
    scatterNode->SetNodeTM(0, away);
    ASSERT_EQ(s->distribution().instances.size(), 10u);
    constexpr size_t ICON = 4; // the square and three circles
    // Ten instances of a box with 12 triangles and 8 vertices explain the numbers. Type 1 draws a
    // marker for each and adds 10 vertices, type 3 one polyline each with 80 vertices, and types 2
    // and 4 draw 120 triangles with 80 vertices. The icon adds 4 polylines and 100 vertices in
    // each row, and a percentage of 0 leaves it alone.
    struct Row {
        int type;
        float percent;
        size_t polylines, markers;
        int faces, verts;
    } rows[] = {
        {.type = 0, .percent = 100.f, .polylines = ICON, .markers = 0, .faces = 0, .verts = 100},
        {.type = 1, .percent = 100.f, .polylines = ICON, .markers = 10, .faces = 0, .verts = 110},
        {.type = 1, .percent = 0.f, .polylines = ICON, .markers = 0, .faces = 0, .verts = 100},
        {.type = 2, .percent = 100.f, .polylines = ICON + 120, .markers = 0, .faces = 120, .verts = 180},
        {.type = 3, .percent = 100.f, .polylines = ICON + 10, .markers = 0, .faces = 0, .verts = 180},
        {.type = 4, .percent = 100.f, .polylines = ICON + 120, .markers = 0, .faces = 120, .verts = 180},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        pb->SetValue(ScatterPb::previzType, 0, row.type);
        pb->SetValue(ScatterPb::previzFraction, 0, row.percent);
        // A new viewport for each row, so the recorder counts this one drawing.
        host::Viewport vp;
        s->Display(0, scatterNode, &vp, 0);
        EXPECT_EQ(vp.recorder().polylines().size(), row.polylines);
        EXPECT_EQ(vp.recorder().markers().size(), row.markers);
        // Started at -1 so that an expected 0 proves the call wrote the value.
        int faces = -1, verts = -1;
        s->PolygonCount(0, faces, verts);
        EXPECT_EQ(faces, row.faces);
        EXPECT_EQ(verts, row.verts);
        // The instances stand on the ground at z = 0; the icon sits at the node, 50 below.
        Box3 world;
        s->GetWorldBoundBox(0, scatterNode, nullptr, world);
        EXPECT_FLOAT_EQ(world.pmin.z, -50.f);
        // The top is 1 where the unit boxes are shown and 0 where they are markers on the ground.
        // With the icon alone it is -49, one unit above the node.
        EXPECT_FLOAT_EQ(world.pmax.z, row.markers || row.type >= 2 ? (row.type >= 2 ? 1.f : 0.f) : -49.f);
        Box3 local;
        s->GetLocalBoundBox(0, scatterNode, nullptr, local);
        // The same heights measured from the node, which lies 50 below the ground: 51, 50 and 1.
        EXPECT_FLOAT_EQ(local.pmax.z, row.markers || row.type >= 2 ? (row.type >= 2 ? 51.f : 50.f) : 1.f);
    }
    EXPECT_EQ(s->distribution().instances.size(), 10u); // display settings never regenerate
    // A display type outside 0 to 4 set from code stops the instances' box (STOP 127) and the
    // polygon count (STOP 284), as it stops the drawing (393); the host callbacks report the
    // STOP once and leave the instances out.
    for (int type : {7, -1}) {
        SCOPED_TRACE(type);
        pb->SetValue(ScatterPb::previzType, 0, type);
        try {
            // Called directly, the function lets the exception through; the calls in the table
            // below must catch it before it reaches the host.
            s->instancesBoundingBox(0);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.getMessage().toNarrow(), "STOP@Scatter/Scatter(127)");
        }
        struct Call {
            const char* stop;
            std::function<void()> call;
        };
        // Declared outside the calls, because the values they leave behind are checked after the
        // loop.
        Box3 world, local;
        int faces = -1, verts = -1;
        host::Viewport vp;
        const Call calls[] = {
            {"STOP@Scatter/Scatter(393)", [&] { s->Display(0, scatterNode, &vp, 0); }},
            {"STOP@Scatter/Scatter(127)", [&] { s->GetWorldBoundBox(0, scatterNode, nullptr, world); }},
            {"STOP@Scatter/Scatter(127)", [&] { s->GetLocalBoundBox(0, scatterNode, nullptr, local); }},
            {"STOP@Scatter/Scatter(284)", [&] { s->PolygonCount(0, faces, verts); }},
        };
        for (const Call& c : calls) {
            SCOPED_TRACE(c.stop);
            // Two of the calls stop with the same text, so without a reset the second would be
            // taken for a repeat and show no box.
            resetReports();
            host::clearMessageBoxes();
            EXPECT_NO_THROW(c.call());
            const auto boxes = host::messageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, L"Nuvela exception");
            EXPECT_NE(boxes[0].text.find(String(c.stop).toWide()), std::wstring::npos) << String(boxes[0].text).toNarrow();
        }
        EXPECT_FLOAT_EQ(world.pmax.z, -49.f); // the icon alone
        // The count goes on without the instances: no faces, and the icon's 100 vertices.
        EXPECT_EQ(faces, 0);
        EXPECT_EQ(verts, 100);
    }
    // Leaves no remembered report or box of these stops to a later test.
    resetReports();
    host::clearMessageBoxes();
}


// Moving a listed node regenerates at the next update while interactive updates are on, also
// in a scene loaded from a file; a change of a range or of a display setting does not, and with
// interactive updates off the instances stay where they were.
TEST_F(ScatterObject, ChangesOfListedNodesRegenerateAtTheNextUpdate) {
    Scatter* s = newScatter();
    INode* ground = meshNode(squareMesh(1.f), L"ground");
    Mesh boxMesh;
    host::buildBoxMesh(boxMesh, 1.f, 1.f, 1.f);
    INode* tree = meshNode(boxMesh, L"tree");
    add(s, ScatterPb::scatteredObject, tree);
    add(s, ScatterPb::distributionObject, ground);
    ground->SetNodeTM(0, TransMatrix(Point3(100.f, 0.f, 0.f)));
    // The move alone is not enough; the new instances are made in this call.
    s->update(0);
    EXPECT_GE(s->distribution().instances[0].position[0], 100.f);
    // The scattered node's scale is read at a regeneration too.
    tree->SetNodeTM(0, ScaleMatrix(Point3(3.f, 3.f, 3.f)));
    s->update(0);
    // The first diagonal entry of the placement holds the node's scale along x.
    EXPECT_FLOAT_EQ(s->distribution().objects[0].placement.m[0][0], 3.f);

    s->GetParamBlock(0)->SetValue(static_cast<ParamID>(ScatterPb::rotationMaxX + 2), 0, 90.f);
    s->GetParamBlock(0)->SetValue(ScatterPb::previzFraction, 0, 50.f);
    // Neither setting marks the object as needing a regeneration, so the next update has nothing
    // to rebuild.
    EXPECT_FALSE(s->isDirty());

    std::vector<uint8_t> bytes;
    std::wstring error;
    // The message shows just the length of the error, since a wide string cannot be written to the
    // narrow stream.
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << error.size();
    // From here on s, ground and tree point to deleted objects; the loaded scene has new ones.
    host::clearScene();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error)) << error.size();
    INode* root = GetCOREInterface()->GetRootNode();
    Scatter* loaded = nullptr;
    INode* loadedGround = nullptr;
    for (int i = 0; i < root->NumberOfChildren(); ++i) {
        INode* child = root->GetChildNode(i);
        // The loaded objects are found by type and by name, so the order of the nodes in the scene
        // does not matter.
        if (auto* found = dynamic_cast<Scatter*>(child->GetObjectRef())) loaded = found;
        if (std::wstring(child->GetName()) == L"ground") loadedGround = child;
    }
    ASSERT_TRUE(loaded && loadedGround);
    // Settles whatever the load left to do, so that the regeneration checked below comes from the
    // move that follows.
    loaded->update(0);
    loadedGround->SetNodeTM(0, TransMatrix(Point3(300.f, 0.f, 0.f)));
    loaded->update(0);
    // The ground was saved at x = 100, so a position of 300 or more proves that the loaded object
    // still follows its listed nodes.
    EXPECT_GE(loaded->distribution().instances[0].position[0], 300.f);

    loaded->GetParamBlock(0)->SetValue(ScatterPb::interactiveUpdate, 0, 0);
    loadedGround->SetNodeTM(0, TransMatrix(Point3(500.f, 0.f, 0.f)));
    loaded->update(0);
    // The instances stay between 300 and 301, where the last regeneration put them, although the
    // ground now begins at 500.
    EXPECT_LT(loaded->distribution().instances[0].position[0], 500.f);
}
