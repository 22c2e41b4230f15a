/*
 * Loads the built utility plug-in through the host's plug-in loader and checks what the host sees
 * of it: the classes it registers, its exported entry points and the scenes that use its material.
 * The fixture loads the module before a test and unloads it afterwards, so scene objects have to
 * go first. A separate test starts fresh processes, because the developer-mode switch is read once
 * per process. The class table below holds literal values, so a changed identifier, name or
 * category shows up as a failure instead of breaking stored scenes.
 */
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ClassTable.h"
#include "UtilsTestSupport.h"
#include "base/WinApi.h"
#include <gtest/gtest.h>

namespace utilstest {
namespace {

// The module loaded through the host's loader, as 3ds Max loads its plug-in folder.
class UtilsModule : public ::testing::Test {
protected:
    // The native classes are registered first because the tests also create spheres and checker
    // maps. Clearing the message boxes lets a test treat a box it finds as raised since the module
    // began to load.
    void SetUp() override {
        host::registerNativeClasses();
        host::clearScene();
        host::clearMessageBoxes();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem))
            << narrow(problem.reason);
        // Takes the last directory entry as the module just loaded, which relies on loadFile
        // appending to the list.
        DllDir& dir = host::PluginManager::instance().dllDir();
        dll = &dir[dir.Count() - 1];
    }
    // The scene is cleared before the module is unloaded: its objects run code that lives in the
    // module, so deleting them afterwards would call into unmapped memory.
    void TearDown() override {
        host::clearScene();
        host::PluginManager::instance().unloadAll();
    }
    // Looks up an exported function and casts it to the signature the caller names. Nothing checks
    // that signature, and dlsym answers null for an absent name, so test the pointer before
    // calling it.
    template <class Fn>
    Fn entry(const char* name) {
        return reinterpret_cast<Fn>(dlsym(dll->GetHandle(), name));
    }

    // Borrowed from the plug-in manager; not to be used once TearDown has unloaded the modules.
    DllDesc* dll = nullptr;
};

// The class table: index, class name, super class, Class_ID, category.
struct ClassRow {
    // Position in the full table of 24. A module that leaves some classes out skips positions but
    // keeps the order.
    int index;
    const wchar_t* name;
    SClass_ID sclass;
    // Written out as a literal and compared with `shared`, so that an edit to the shared table
    // alone fails the test.
    Class_ID id;
    const wchar_t* category;
    Class_ID shared; // the value of the shared identifier table
    const wchar_t* block; // the internal name of its parameter block
};

namespace ids = Nuvela::ClassIdTable;

// Rows 22 and 23 are the two developer maps that the mode test below expects to be hidden outside
// developer mode. A class added to the module needs its row here, otherwise the registration test
// stops at "unknown class".
const ClassRow CLASSES[] = {
    {0, L"NuvelaMtl", 0xC00, Class_ID(0x70BE6506, 0x448931DD), L"Nuvela", ids::Mtl, L"NuvelaMtlPb"},
    {1, L"NuvelaLight", 0x30, Class_ID(0x423045E5, 0x294C5879), L"Nuvela", ids::Light, L"NuvelaLightPb"},
    {2, L"NuvelaShadows", 0x10D0, Class_ID(0x28704565, 0xCC151275), L"Nuvela", ids::Shadows, L"NuvelaShadowsPb"},
    {3, L"NFractal", 0x10, Class_ID(0xA81B220E, 0x7964D0A3), L"Nuvela", ids::FractalObject, L"NuvelaFractalPb"},
    {4, L"NuvelaSky", 0xC10, Class_ID(0x59577962, 0x4CAB7AC1), TEXMAP_CAT_ENV, ids::SkyTex, L"NuvelaSkyPb"},
    {5, L"NuvelaAO", 0xC10, Class_ID(0x26EA4249, 0x404B4B59), TEXMAP_CAT_3D, ids::AoTex, L"NuvelaAoPb"},
    {6, L"NuvelaSun", 0x30, Class_ID(0x7C3A3C80, 0x09CF576F), L"Nuvela", ids::SunObject, L"NuvelaSunPb"},
    {7, L"NuvelaFractal2D", 0xC10, Class_ID(0x4F64749D, 0x11711D2B), TEXMAP_CAT_2D, ids::FractalTex, L"NuvelaFractalMapPb"},
    {8, L"NuvelaVolumeMtl", 0xC00, Class_ID(0x39874782, 0x378CDE97), L"Nuvela", ids::VolumeMtl, L"VolumeMtlPb"},
    {9, L"NScatter", 0x10, Class_ID(0x63B20069, 0x325E5220), L"Nuvela", ids::Scatter, L"NuvelaScatterPb"},
    {10, L"NuvelaProxy", 0x10, Class_ID(0x2B0264BC, 0x05EC07F5), L"Nuvela", ids::Proxy, L"NuvelaProxyPb"},
    {11, L"NuvelaLightMtl", 0xC00, Class_ID(0x53B7717A, 0x500D5093), L"Nuvela", ids::LightMtl, L"LightMtlPb"},
    {12, L"NuvelaWireTex", 0xC10, Class_ID(0x6520786F, 0x321045B4), TEXMAP_CAT_3D, ids::WireTex, L"NuvelaWireTexPb"},
    {13, L"NuvelaMixTex", 0xC10, Class_ID(0x6847286F, 0x3FFFAAB4), TEXMAP_CAT_COMP, ids::MixTex, L"NuvelaMixTexPb"},
    {14, L"NuvelaSolidTex", 0xC10, Class_ID(0x68426DCA, 0x372362D4), TEXMAP_CAT_2D, ids::SolidTex, L"NuvelaSolidTexPb"},
    {15, L"NuvelaCamMod", 0x810, Class_ID(0xA387449C, 0x1DEDED8F), L"Camera Modifiers", ids::CameraMod, L"CameraModPb"},
    {16, L"NuvelaMapOutput", 0xC10, Class_ID(0x81426DC9, 0x37843900), TEXMAP_CAT_COLMOD, ids::OutputTex, L"NuvelaOutputTex"},
    {17, L"NuvelaPortalMtl", 0xC00, Class_ID(0x76666506, 0x448ADE9D), L"Nuvela", ids::PortalMtl, L"NuvelaPortalMtlPb"},
    {18, L"NuvelaFrontBackMap", 0xC10, Class_ID(0xABCD2067, 0x8723545D), TEXMAP_CAT_COMP, ids::FrontBackTex, L"NuvelaFrontBackMapPb"},
    {19, L"NuvelaNormalTex", 0xC10, Class_ID(0x2870CEAA, 0xCC18437C), TEXMAP_CAT_2D, ids::NormalTex, L"NuvelaNormalTexPb"},
    {20, L"NuvelaRaySwitchTex", 0xC10, Class_ID(0x26581A55, 0x5E138D35), TEXMAP_CAT_COMP, ids::RaySwitchTex, L"RaySwitchTexPb"},
    {21, L"NuvelaRaySwitchMtl", 0xC00, Class_ID(0x6816116A, 0xABE651DE), L"Nuvela", ids::RaySwitchMtl, L"RaySwitchMtlPb"},
    {22, L"NuvelaVizTex", 0xC10, Class_ID(0xACE84000, 0x0486165E), TEXMAP_CAT_2D, ids::VizTex, L"NuvelaVizTexCd"},
    {23, L"NuvelaColorMapper", 0xC10, Class_ID(0x768EC55B, 0xE1A705DE), TEXMAP_CAT_COLMOD, ids::ColorMapperTex, L"NuvelaColorMapperPb"},
};

// Walks the registered descriptors and looks up the row of each by Class_ID. Rows without a
// descriptor are accepted, a descriptor without a row is not.
TEST_F(UtilsModule, RegistersItsClassesInTableOrderWithTheirIdentifiers) {
    // The shared identifier table holds every row, built or not.
    for (const ClassRow& row : CLASSES) {
        EXPECT_EQ(row.shared, row.id) << narrow(row.name);
    }
    // The renderer has an entry in the shared identifiers but no row in CLASSES, so it is compared
    // on its own.
    EXPECT_EQ(ids::Renderer, Class_ID(0x62A85DCC, 0x523C3604));

    // Every class the module registers is its row of the table, in table order.
    ASSERT_GE(dll->NumberOfClasses(), 1);
    // Starts below the first index so that row 0 passes the "greater than previous" check.
    int previous = -1;
    for (int i = 0; i < dll->NumberOfClasses(); ++i) {
        ClassDesc* cd = (*dll)[i];
        ASSERT_NE(cd, nullptr);
        const ClassRow* row = nullptr;
        for (const ClassRow& r : CLASSES) {
            if (r.id == cd->ClassID()) {
                row = &r;
            }
        }
        // Stops here before the null row is dereferenced by the checks that follow.
        ASSERT_NE(row, nullptr) << "unknown class " << narrow(cd->ClassName());
        SCOPED_TRACE(narrow(row->name));
        // Strictly increasing, with gaps allowed: indices 0, 4, 5 pass, while 0, 5, 4 fails at the
        // last one. A class registered twice fails too, since its index is not greater than
        // itself.
        EXPECT_GT(row->index, previous);
        previous = row->index;
        EXPECT_EQ(std::wstring(cd->ClassName()), row->name);
        EXPECT_EQ(std::wstring(cd->InternalName()), row->name);
        EXPECT_EQ(cd->SuperClassID(), row->sclass);
        EXPECT_EQ(std::wstring(cd->Category()), row->category);
        EXPECT_EQ(cd->IsPublic(), TRUE);
        EXPECT_EQ(cd->InitialRollupPageState(), 0x7FFFFFFF);
        EXPECT_EQ(cd->HInstance(), dll->GetHandle());
        // Compares pointers: the host's directory must hold this module's own descriptor, not
        // another one with the same identifiers.
        EXPECT_EQ(host::classDirectory().find(row->sclass, row->id), cd);
        auto* cd2 = dynamic_cast<ClassDesc2*>(cd);
        ASSERT_NE(cd2, nullptr);
        // The block description is dereferenced on the next line, so a missing one has to end the
        // test here.
        ASSERT_NE(cd2->GetParamBlockDesc(0), nullptr);
        EXPECT_EQ(cd2->GetParamBlockDesc(0)->int_name, MSTR(row->block));
        // A new object answers its descriptor's identity.
        auto* obj = static_cast<Animatable*>(cd->Create(FALSE));
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->ClassID(), row->id);
        EXPECT_EQ(obj->SuperClassID(), row->sclass);
        // No node or other owner refers to the new object, so the test deletes it itself.
        obj->DeleteThis();
    }
    // The main material is built, and the host makes it by class id as scene files do.
    EXPECT_EQ((*dll)[0]->ClassID(), ids::Mtl);
    ::Mtl* mtl = host::create<::Mtl>(MATERIAL_CLASS_ID, ids::Mtl);
    ASSERT_NE(mtl, nullptr);
    EXPECT_NE(mtl->GetParamBlockByID(Nuvela::MTL_PB_ID), nullptr);
    mtl->DeleteMe();
}

// Calls the exported C functions directly, without the host's wrapper around them, and then asks
// for indices that have no class.
TEST_F(UtilsModule, EntryPointsAnswerAndAnUnknownIndexIsAnError) {
    EXPECT_EQ(std::wstring(dll->Description()), L"Nuvela renderer utilities library");
    auto libVersion = entry<ULONG (*)()>("LibVersion");
    auto canAutoDefer = entry<ULONG (*)()>("CanAutoDefer");
    auto numberClasses = entry<int (*)()>("LibNumberClasses");
    auto classDesc = entry<ClassDesc* (*)(int)>("LibClassDesc");
    // A missing export shows up as a null pointer here rather than as a crash in the calls below.
    ASSERT_TRUE(libVersion && canAutoDefer && numberClasses && classDesc);
    // The host uses this number to recognise plug-ins built for a different SDK, so it has to be
    // the version of the SDK in use.
    EXPECT_EQ(libVersion(), Get3DSMAXVersion());
    // Zero tells the host not to defer loading this module.
    EXPECT_EQ(canAutoDefer(), 0u);
    EXPECT_EQ(numberClasses(), dll->NumberOfClasses());
    EXPECT_TRUE(host::messageBoxes().empty());

    // Past the provided rows of all 24 (the developer maps are handed out in every mode).
    int provided = 0;
    // Counts the rows that have a descriptor. The result is the first index LibClassDesc must
    // refuse. LibNumberClasses would be the wrong bound: outside developer mode it can answer 22
    // while indices 22 and 23 still give descriptors.
    for (int row = 0; row < ids::CLASS_COUNT; ++row) {
        provided += Nuvela::classTableRow(row) ? 1 : 0;
    }
    // When all 24 rows are provided, the first two values are the same index and it is simply
    // tried twice.
    for (int bad : {provided, 24, 1000, -1}) {
        // Cleared for each index so that the count of one below belongs to this call alone.
        host::clearMessageBoxes();
        EXPECT_EQ(classDesc(bad), nullptr) << bad;
        const auto boxes = host::messageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << bad;
        EXPECT_EQ(boxes[0].text, L"STOP@LibClassDesc");
        EXPECT_EQ(boxes[0].caption, L"Nuvela error");
    }
}

// The module loaded in a process of its own whose registry holds the given developer-mode
// switch (the switch is read once per process): 0 when it lists 24 classes in developer mode
// and 22 otherwise, hiding exactly the two developer maps from the host; else a failure code.
int checkClassCountInFreshProcess(bool developer) {
    // Runs in a child process whose exit code is the sole result passed back. Failures are
    // therefore returned as distinct numbers instead of being raised as test assertions, and
    // nothing is unloaded because the process ends right after.
    host::registerNativeClasses();
    host::PluginProblem problem;
    if (!host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem)) return 2;
    DllDesc& dll = host::PluginManager::instance().dllDir()[host::PluginManager::instance().dllDir().Count() - 1];
    auto numberClasses = reinterpret_cast<int (*)()>(dlsym(dll.GetHandle(), "LibNumberClasses"));
    auto classDesc = reinterpret_cast<ClassDesc* (*)(int)>(dlsym(dll.GetHandle(), "LibClassDesc"));
    if (!numberClasses || !classDesc) return 3;
    // The count depends on the mode: 24 with the developer maps, 22 without them.
    if (numberClasses() != (developer ? 24 : 22)) return 4;
    for (int i = 0; i < numberClasses(); ++i) {
        const Class_ID id = classDesc(i)->ClassID();
        if (!developer && (id == ids::VizTex || id == ids::ColorMapperTex)) return 5;
    }
    for (const Class_ID id : {ids::VizTex, ids::ColorMapperTex}) {
        // The lookup must succeed exactly when developer mode is on. A map found with `developer`
        // false gives true != false and returns 6, and so does a map missing with `developer`
        // true.
        if ((host::classDirectory().find(TEXMAP_CLASS_ID, id) != nullptr) != developer) return 6;
    }
    // The descriptors exist in every mode.
    if (classDesc(22)->ClassID() != ids::VizTex || classDesc(23)->ClassID() != ids::ColorMapperTex) return 7;
    return 0;
}

TEST(UtilsModuleModes, DeveloperModeAloneListsTheTwoDeveloperMaps) {
    // This style runs the test program again for the child instead of only forking. A forked child
    // could inherit a switch that an earlier test had already caused to be read. The new process
    // repeats this test body up to its own EXPECT_EXIT, so it sets the variable and writes the
    // file before checking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* old = std::getenv("NUVELA_REGISTRY");
    // Copied because the pointer from getenv may no longer be valid after setenv. Later on `old`
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() / ("nuvela-utils-registry-" + std::to_string(::getpid()));
    setenv("NUVELA_REGISTRY", registry.c_str(), 1);
    for (bool developer : {false, true}) {
        // Opening the stream empties the file, and the temporary is closed at the end of this
        // statement, so the value is on disk before the child reads it.
        std::ofstream(registry) << "HKLM\\SOFTWARE\\Nuvela\\developmentVer="
                                << (developer ? Nuvela::WinApi::DEVELOPER_MODE_NUMBER : 0) << "\n";
        // _Exit hands over the code without running static destructors or exit handlers, which
        // could otherwise disturb the result while the module is still loaded.
        EXPECT_EXIT(std::_Exit(checkClassCountInFreshProcess(developer)), ::testing::ExitedWithCode(0), "")
            << (developer ? "developer mode" : "release mode");
    }
    std::filesystem::remove(registry);
    if (old) setenv("NUVELA_REGISTRY", saved.c_str(), 1);
    else unsetenv("NUVELA_REGISTRY");
}

// The values in the text differ from the defaults (ior 1.8 against 1.52, brdf 0 against 2), so a
// parameter the loader ignored would be noticed.
TEST_F(UtilsModule, JsonSceneMaterialIsReadableByParameterId) {
    const std::string text = R"({
      "materials": {
        "Glass": {"class": "NuvelaMtl", "name": "Glass",
                  "params": {"colorDiffuse": [0.8, 0.1, 0.1], "ior": 1.8, "brdf": 0, "twosidedGlass": true,
                             "texmapReflect": {"class": "Checker"}},
                  "maps": {"Diffuse color": {"class": "Checker"}}}
      },
      "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 10}}, "material": "Glass"}]
    })";
    std::wstring error;
    std::vector<INode*> top;
    ASSERT_TRUE(host::loadJsonSceneText(text.data(), text.size(), L"t.json", L"", error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 1u);

    // What the renderer plug-in does: recognise the class, read the block by id.
    auto check = [](::Mtl* mtl) {
        // A fatal assertion inside the lambda leaves the lambda only; the test goes on after the
        // call.
        ASSERT_NE(mtl, nullptr);
        EXPECT_EQ(mtl->ClassID(), ids::Mtl);
        IParamBlock2* pb = mtl->GetParamBlockByID(Nuvela::MTL_PB_ID);
        ASSERT_NE(pb, nullptr);
        using namespace Nuvela::MtlPb;
        EXPECT_FLOAT_EQ(pb->GetColor(colorDiffuse).r, 0.8f);
        EXPECT_FLOAT_EQ(pb->GetFloat(ior), 1.8f);
        EXPECT_EQ(pb->GetInt(brdf), BRDF_PHONG);
        EXPECT_EQ(pb->GetInt(twosidedGlass), 1);
        // A slot filled by slot name is switched on; a map set as a parameter is not.
        EXPECT_NE(pb->GetTexmap(texmapDiffuse), nullptr);
        // The two maps arrive by different routes. "Diffuse color" under "maps" goes to a slot,
        // which also sets the switch; "texmapReflect" under "params" writes just that parameter
        // and leaves the switch at 0.
        EXPECT_EQ(pb->GetInt(texmapOnDiffuse), 1);
        EXPECT_NE(pb->GetTexmap(texmapReflect), nullptr);
        EXPECT_EQ(pb->GetInt(texmapOnReflect), 0);
        EXPECT_EQ(mtl->GetName(), MSTR(L"Glass"));
    };
    check(top[0]->GetMtl());

    // Saved and loaded again through the module's class.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(host::saveSceneBytes(bytes, error)) << narrow(error);
    // Clearing the scene ensures that the second check sees a material rebuilt from the bytes. The
    // pointers in `top` are dead from here on, hence the clear that follows.
    host::clearScene();
    top.clear();
    ASSERT_TRUE(host::loadSceneBytes(bytes, error, &top)) << narrow(error);
    ASSERT_EQ(top.size(), 1u);
    check(top[0]->GetMtl());
}

// A refused value has to fail the whole load with an error that names the parameter, and must
// leave no nodes behind.
TEST_F(UtilsModule, JsonSceneValueOutsideItsRangeIsRefused) {
    const struct {
        const char* text;
        // Text that must occur somewhere in the error message; the rest of the wording is free.
        const wchar_t* named;
    } cases[] = {
        {R"({"nodes": [{"object": {"class": "Sphere"}, "material": {"class": "NuvelaMtl", "params": {"ior": 20}}}]})", L"ior"},
        // The sky knows three models; a fourth would stop the render inside the sky shader.
        {R"({"scene": {"environment": {"class": "NuvelaSky", "params": {"skyModel": 3}}},
            "nodes": [{"object": {"class": "Sphere"}}]})", L"skyModel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this, nodes left by an earlier load would upset the child count at the end.
        host::clearScene();
        std::wstring error;
        EXPECT_FALSE(host::loadJsonSceneText(c.text, std::strlen(c.text), L"t.json", L"", error));
        EXPECT_NE(error.find(c.named), std::wstring::npos) << narrow(error);
        // Both texts also describe a sphere node that is valid in itself, so zero children shows
        // that nothing was kept from a refused file.
        EXPECT_EQ(host::rootNode()->NumberOfChildren(), 0);
    }
}

} // namespace
} // namespace utilstest
