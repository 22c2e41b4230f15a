// The main material as the utility module makes it, translated by the renderer module's
// factory: the two modules meet only through the class id and the block's parameter ids.
#include <gtest/gtest.h>

#include <string>

#include "MaterialFixtures.h"
#include "api/ICore.h"
#include "maxApi/RenderParams.h"
#include "parsers/MaterialFactory.h"

namespace Nuvela {
namespace {

using namespace MtlPb;

// Checks that a main material created by the utility module is understood by the renderer's
// material factory. The fixture keeps the core library up for the whole suite, while each test
// registers the native classes, loads the module and then creates the material by class id. The
// tests read the material's parameter block, the translated record and the displacement slot
// through the factory. TearDown deletes the material before unloading the modules, because the
// material's code lives in the loaded module.
class UtilityMtl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ICore::initLib(false); }
    static void TearDownTestSuite() { ICore::shutdownLib(); }
    void SetUp() override {
        host::registerNativeClasses();
        host::clearMessageBoxes();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
        mtl = host::create<Mtl>(MATERIAL_CLASS_ID, Class_ID(MTL_CLASS_ID_A, MTL_CLASS_ID_B));
        ASSERT_NE(mtl, nullptr);
    }
    void TearDown() override {
        if (mtl) mtl->DeleteThis();
        host::PluginManager::instance().unloadAll();
    }
    // Stays null when an assertion in SetUp fails early; TearDown still runs then, hence its
    // check.
    Mtl* mtl = nullptr;
    RenderParams params;
    ObjState state;
};

TEST_F(UtilityMtl, TranslatesLikeTheStandIn) {
    ASSERT_EQ(MaterialFactory::kindOf(mtl), MaterialFactory::Kind::MAIN);
    // The stand-in the other tests use has the module's defaults.
    mtltest::MainMtlStandIn standIn;
    IParamBlock2* real = mtl->GetParamBlock(0);
    for (short id : {colorDiffuse, colorReflect, colorRefract, colorOpacity, colorTranslucency, colorSelfIllum, attenuationTint})
        EXPECT_EQ(real->GetColor(id), standIn.pblock->GetColor(id)) << id;
    // Floats are compared within a few units in the last place, while colours and integers must
    // match exactly. The id is printed because the loop hides which parameter differed.
    for (short id : {levelDiffuse, levelReflect, levelRefract, levelTranslucency, levelOpacity, levelSelfIllum,
                     reflectGlossiness, refractGlossiness, anisotropy, anisotropyRotation, ior, fresnelIor, attenuation,
                     texmapAmountBump, texmapAmountDiffuse, displacementMinimum, displacementMaximum, roundedCornersRadius})
        EXPECT_FLOAT_EQ(real->GetFloat(id), standIn.pblock->GetFloat(id)) << id;
    for (short id : {brdf, alphaMode, gBufferOverride, roundedCornersSamples, twosidedGlass, useCaustics, isPortal,
                     texmapOnDiffuse, texmapOnDisplace})
        EXPECT_EQ(real->GetInt(id), standIn.pblock->GetInt(id)) << id;

    // The node's visibility arrives in the record as opacity, so 0.5 here is expected back as 0.5
    // below.
    state.visibility = 0.5f;
    const NativeMtlData d = MaterialFactory::mainMaterialRecord(mtl, state, params);
    EXPECT_FLOAT_EQ(d.diffuse.colour.r, 0.5f);
    EXPECT_FLOAT_EQ(d.opacity.colour.r, 0.5f);
    EXPECT_NEAR(d.ior.colour.r, 0.52f, 1e-6f);
    EXPECT_EQ(d.twosidedGlass, 2);
    EXPECT_EQ(d.glossyModel, 2);

    // The caller owns the translated material, so the test destroys it itself.
    const IMaterialSet set = MaterialFactory::createFromMtl(mtl, state, params, nullptr);
    ASSERT_NE(set.main, nullptr);
    mtltest::destroyMaterial(set.main);
}

TEST_F(UtilityMtl, DisplacementSlot) {
    Texmap* height = host::create<Texmap>(TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    ASSERT_NE(height, nullptr);
    // Setting the slot's map switches it on.
    mtl->SetSubTexmap(MaterialFactory::DISPLACEMENT_SLOT, height);
    EXPECT_EQ(MaterialFactory::readDisplacement(mtl, 0).map, height);
    // The map stays in its slot; only the switch goes to 0, and that alone must make the factory
    // report no map.
    mtl->GetParamBlock(0)->SetValue(texmapOnDisplace, 0, 0);
    EXPECT_EQ(MaterialFactory::readDisplacement(mtl, 0).map, nullptr);
}

} // namespace
} // namespace Nuvela
