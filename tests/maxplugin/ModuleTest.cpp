#include <regex>

#include "PluginFixture.h"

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
    // The module is gone: a registered handler would be called in unmapped code.
    for (int code : {173, 5, 7, 9, 73}) BroadcastNotification(code);
    SUCCEED();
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
