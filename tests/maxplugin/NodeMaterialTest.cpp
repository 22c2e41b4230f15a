#include "SceneTranslationFixture.h"
#include "scene/materials/NativeMtl.h"

namespace scenetest {
namespace {

// What a node material shares and holds. The test program links the renderer as a shared
// library, which exports no type information of the native material: the type check of the
// undefined-behaviour sanitizer is left out here.
struct NodeMaterialLook {
    const void* record;
    Rgb diffuse;
    Rgb opacity;
    bool castsShadows;
};

__attribute__((no_sanitize("undefined"))) NodeMaterialLook lookOf(IMaterial* material) {
    // A node without material gets a native one.
    const auto* m = static_cast<const NativeMtl*>(material);
    return {&m->data(), m->data().diffuse.colour, m->data().opacity.colour, m->castsShadows};
}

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
        return record.materials[0].materials.main;
    };
    IMaterial* mA = materialOf(a);
    IMaterial* mB = materialOf(b);
    IMaterial* mC = materialOf(otherColour);
    IMaterial* mD = materialOf(halfVisible);
    IMaterial* mE = materialOf(noShadows);
    for (IMaterial* m : {mA, mB, mC, mD, mE}) ASSERT_NE(m, nullptr);
    EXPECT_NE(mA, mB);
    EXPECT_EQ(dynamic_cast<Resource*>(mA)->getName(), String("wire_A"));
    EXPECT_EQ(dynamic_cast<Resource*>(mB)->getName(), String("wire_B"));
    EXPECT_EQ(dynamic_cast<Resource*>(mC)->getName(), String("wire_C"));
    const NodeMaterialLook lA = lookOf(mA), lB = lookOf(mB), lC = lookOf(mC), lD = lookOf(mD), lE = lookOf(mE);
    EXPECT_EQ(lA.record, lB.record);
    EXPECT_NE(lA.record, lC.record);
    EXPECT_NE(lA.record, lD.record);
    EXPECT_NE(lA.record, lE.record);
    EXPECT_EQ(lB.diffuse.r, float(0x99) / 255.f);
    EXPECT_EQ(lC.diffuse.b, float(0x33) / 255.f);
    EXPECT_EQ(lD.opacity.g, 0.5f);
    EXPECT_FALSE(lE.castsShadows);
    EXPECT_TRUE(lB.castsShadows);
    EXPECT_EQ(parser.materialCacheSize(), 5);
}

} // namespace
} // namespace scenetest
