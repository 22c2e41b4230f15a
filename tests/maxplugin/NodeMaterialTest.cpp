#include "SceneTranslationFixture.h"
#include "scene/materials/NativeMtl.h"

namespace scenetest {
namespace {

// Nodes without material each get a material of their own name; those of one wire colour and
// state share its record.
TEST_F(SceneTranslation, NodesWithoutMaterialShareTheRecordOfTheirLookUnderTheirOwnNames) {
    INode* a = addNode(makeQuad(), Point3(0.f, 0.f, 0.f), L"A");
    INode* b = addNode(makeQuad(), Point3(1.f, 0.f, 0.f), L"B");
    INode* otherColour = addNode(makeQuad(), Point3(2.f, 0.f, 0.f), L"C");
    INode* halfVisible = addNode(makeQuad(), Point3(3.f, 0.f, 0.f), L"D");
    INode* noShadows = addNode(makeQuad(), Point3(4.f, 0.f, 0.f), L"E");
    for (INode* n : {a, b, halfVisible, noShadows}) n->SetWireColor(0x336699);
    otherColour->SetWireColor(0x336698);
    halfVisible->SetVisibility(0, 0.5f);
    noShadows->SetCastShadows(FALSE);
    SceneParser parser(context, params);
    auto materialOf = [&](INode* n) {
        NodeRecord record;
        parser.makeNodeRecord(n, 0, record);
        parser.fillMaterials(record);
        EXPECT_EQ(record.materials.size(), 1);
        // The scene owns the materials of its instances.
        context.scene->createGeometryGroup()->createInstance(record.transform, 0, nullptr)->addMaterial(record.materials[0].materials);
        // A node without material gets a native one.
        return static_cast<NativeMtl*>(record.materials[0].materials.main);
    };
    NativeMtl* mA = materialOf(a);
    NativeMtl* mB = materialOf(b);
    NativeMtl* mC = materialOf(otherColour);
    NativeMtl* mD = materialOf(halfVisible);
    NativeMtl* mE = materialOf(noShadows);
    for (NativeMtl* m : {mA, mB, mC, mD, mE}) ASSERT_NE(m, nullptr);
    EXPECT_NE(mA, mB);
    EXPECT_EQ(mA->getName(), String("wire_A"));
    EXPECT_EQ(mB->getName(), String("wire_B"));
    EXPECT_EQ(mC->getName(), String("wire_C"));
    EXPECT_EQ(&mA->data, &mB->data);
    EXPECT_NE(&mA->data, &mC->data);
    EXPECT_NE(&mA->data, &mD->data);
    EXPECT_NE(&mA->data, &mE->data);
    EXPECT_EQ(mB->data.diffuse.colour.r, float(0x99) / 255.f);
    EXPECT_EQ(mC->data.diffuse.colour.b, float(0x33) / 255.f);
    EXPECT_EQ(mD->data.opacity.colour.g, 0.5f);
    EXPECT_FALSE(mE->castsShadows);
    EXPECT_TRUE(mB->castsShadows);
    EXPECT_EQ(parser.materialCacheSize(), 5);
}

} // namespace
} // namespace scenetest
