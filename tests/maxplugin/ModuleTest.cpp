#include <cstdlib>
#include <regex>

#include "PluginFixture.h"
#include "renderElements/RenderElements.h"

namespace plugtest {
namespace {

using Loaded = PluginHost;

TEST_F(Loaded, RegistersTheRendererAndAnswersTheEntryPoints) {
    DllDesc& dll = module();
    EXPECT_EQ(std::wstring(dll.Description()), L"Nuvela rendering core driver");
    ASSERT_GE(dll.NumberOfClasses(), 1);
    ClassDesc* desc = dll[0];
    EXPECT_EQ(std::wstring(desc->ClassName()), L"NuvelaRenderer");
    EXPECT_EQ(desc->SuperClassID(), RENDERER_CLASS_ID);
    EXPECT_EQ(desc->SuperClassID(), 0xF00u);
    EXPECT_EQ(desc->ClassID(), kRendererId);
    EXPECT_EQ(std::wstring(desc->Category()), L"Nuvela");
    EXPECT_EQ(desc->IsPublic(), 1);
    EXPECT_EQ(desc->HInstance(), dll.GetHandle());

    void* handle = dlopen(NUVELA_MAXPLUGIN_FILE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto canAutoDefer = reinterpret_cast<ULONG (*)()>(dlsym(handle, "CanAutoDefer"));
    auto libVersion = reinterpret_cast<ULONG (*)()>(dlsym(handle, "LibVersion"));
    ASSERT_NE(canAutoDefer, nullptr);
    EXPECT_EQ(canAutoDefer(), 0u);
    EXPECT_EQ(libVersion(), Get3DSMAXVersion());
    dlclose(handle);
}

// Class i > 0 of the module is render element i - 1 of the catalogue.
void expectElementClasses(DllDesc& dll, int count) {
    ASSERT_EQ(dll.NumberOfClasses(), 1 + count);
    for (int i = 1; i <= count; ++i) {
        SCOPED_TRACE(i);
        ClassDesc* desc = dll[i];
        ASSERT_NE(desc, nullptr);
        const Nuvela::RenderElementClassDescBase* expected = Nuvela::getRenderElementClassDesc(i - 1);
        EXPECT_EQ(desc->ClassID(), expected->classId);
        EXPECT_EQ(std::wstring(desc->ClassName()), expected->name.toWide());
        EXPECT_EQ(desc->SuperClassID(), RENDER_ELEMENT_CLASS_ID);
        EXPECT_EQ(desc->HInstance(), dll.GetHandle());
    }
}

TEST_F(Loaded, OffersTheReleaseRenderElementsCompatibleWithTheRenderer) {
    expectElementClasses(module(), Nuvela::RELEASE_RENDER_ELEMENT_COUNT);
    Renderer* r = makeRenderer();
    auto* compatible = static_cast<IRenderElementCompatible*>(r->GetInterface(IRENDERELEMENTCOMPATIBLE_INTERFACEID));
    ASSERT_NE(compatible, nullptr);
    auto* element = host::create<IRenderElement>(RENDER_ELEMENT_CLASS_ID, module()[1]->ClassID());
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(compatible->IsCompatible(element));
    element->DeleteThis();
}

// Developer mode is read once per process: the check runs in a fresh one.
TEST(DeveloperMode, OffersAllRenderElements) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/nuvela-plug-XXXXXX";
            if (!mkdtemp(pattern)) std::exit(2);
            const fs::path folder = pattern;
            std::ofstream(folder / "registry") << "HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n";
            ::setenv("NUVELA_REGISTRY", (folder / "registry").c_str(), 1);
            host::setPlugCfgDir(folder.wstring());
            host::PluginProblem problem;
            if (!host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE), &problem)) std::exit(3);
            DllDir& dir = host::PluginManager::instance().dllDir();
            expectElementClasses(dir[dir.Count() - 1], Nuvela::RENDER_ELEMENT_COUNT);
            const bool ok = !::testing::Test::HasFailure();
            host::PluginManager::instance().unloadAll();
            fs::remove_all(folder);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Loaded, StartUpCreatesTheDataFolderAndTheDefaultsFile) {
    EXPECT_TRUE(fs::is_directory(dataDir()));
    const fs::path conf = defaultsFile();
    ASSERT_FALSE(conf.empty());
    EXPECT_TRUE(std::regex_match(conf.filename().string(), std::regex("Config-[0-9]+\\.conf")));
    EXPECT_NE(readFile(conf).find("progressive.maxPasses"), std::string::npos);
    EXPECT_TRUE(fs::exists(dataDir() / "NuvelaMax_log.txt"));
    EXPECT_TRUE(fs::exists(dataDir() / "NuvelaMax_errors.txt"));
    EXPECT_TRUE(host::messageBoxes().empty());
}

TEST_F(Loaded, NotificationsAreWithdrawnAtShutdown) {
    // Without a render the handler returns at once.
    for (int code : {173, 5, 7, 9, 73}) BroadcastNotification(code);
    host::PluginManager::instance().unloadAll();
    // The module is gone: a registered handler would be called in unmapped code (and crash).
    for (int code : {173, 5, 7, 9, 73}) BroadcastNotification(code);
    EXPECT_TRUE(host::messageBoxes().empty());
}

// A defaults file that cannot be parsed.
class BrokenDefaults : public PluginHost {
protected:
    void prepare() override {
        // Learn the file name from a first start-up, then break the file.
        load();
        const fs::path conf = defaultsFile();
        host::PluginManager::instance().unloadAll();
        std::ofstream(conf, std::ios::trunc) << "int progressive.maxPasses = lots\n";
        host::clearMessageBoxes();
    }
};

TEST_F(BrokenDefaults, IsReportedAndThePluginStillLoads) {
    ASSERT_TRUE(loaded);
    const auto boxes = host::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Stop! Exceptiontime!");
    EXPECT_EQ(boxes[0].text.rfind(L"Error in .conf file. Correct/delete it and restart 3ds MAX:\n", 0), 0u);
    EXPECT_NE(boxes[0].text.find(L"line 1"), std::wstring::npos);
    EXPECT_EQ(std::wstring(module()[0]->ClassName()), L"NuvelaRenderer");
}

// The data folder cannot hold the log files: start-up fails whole and is reported.
class UnwritableData : public PluginHost {
protected:
    void prepare() override {
        fs::create_directories(dataDir());
        fs::create_directories(dataDir() / "NuvelaMax_log.txt"); // a folder where the file goes
    }
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-plug-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        host::setPlugCfgDir(folder.wstring());
        prepare();
        host::PluginProblem problem;
        loaded = host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE), &problem);
        reason = problem.reason;
    }
    std::wstring reason;
};

TEST_F(UnwritableData, StartUpFailsWithoutAHalfBuiltState) {
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(reason.empty());
    // Nothing of the failed start-up answers notifications.
    for (int code : {173, 5, 7, 9, 73}) BroadcastNotification(code);
}

} // namespace
} // namespace plugtest
