/*
 * Copies test plug-in modules into a scratch folder, has the host's plug-in manager load them, and
 * checks what loads, what is reported as a problem and what is left after unloading. The first
 * test also uses the loaded classes, passing an object from one module to a function of another.
 * Log lines are captured in memory, so the tests can check messages and their order. The plug-in
 * manager is shared by the whole process, so each test ends with unloadAll, and the first one's
 * exact module count relies on starting with none loaded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "GlowLight.h"
#include "HostTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Widens byte by byte without decoding, so the text has to be ASCII.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A plug-in folder holding copies of the chosen test modules.
fs::path pluginFolder(const std::string& name, const std::vector<std::string>& modules) {
    // The process id keeps test runs going on at once apart; the name keeps folders within one run
    // apart.
    const fs::path dir = fs::path(::testing::TempDir()) / ("maxhost_" + std::to_string(::getpid()) + "_" + name);
    // Leftovers would be loaded along with the chosen modules, and copy_file throws when its
    // target exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& m : modules) {
        fs::copy_file(fs::path(MAXHOST_TEST_PLUGINS) / m, dir / m);
    }
    return dir;
}

// Collects log lines for as long as it lives. The sink it installs captures this object, so the
// destructor has to put the previous sink back before the members go away.
class LogCapture {
public:
    LogCapture() {
        previous_ = host::setLogSink([this](host::LogLevel, const std::wstring& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { host::setLogSink(previous_); }
    // Returns a copy made under the lock, so callers can walk it while further lines arrive.
    std::vector<std::wstring> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Index of the first captured line containing the text, or -1. Indexes compare as order of
    // logging.
    int indexOf(const std::wstring& text) {
        const auto l = lines();
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i].find(text) != std::wstring::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    std::mutex mutex_;
    std::vector<std::wstring> lines_;
    host::LogSink previous_;
};

TEST(PluginLoader, LoadsGoodModulesAndReportsBrokenOnesByName) {
    const fs::path dir = pluginFolder("mixed", {"alpha.dlr", "beta.dlt", "noentry.dlr", "failinit.dlo"});
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // folder is loaded.
    std::ofstream(dir / "garbage.dlr") << "not a shared object";
    std::ofstream(dir / "readme.txt") << "ignored";
    LogCapture log;
    auto& pm = host::PluginManager::instance();
    std::vector<host::PluginProblem> problems;
    // Of the six files two load and three are problems; readme.txt counts as neither.
    EXPECT_EQ(pm.loadFolder(wide(dir.string()), &problems), 2);
    ASSERT_EQ(problems.size(), 3u);
    // Problems are expected in file name order, not in the order the files were created above.
    EXPECT_EQ(problems[0].file, L"failinit.dlo");
    EXPECT_EQ(problems[0].reason, L"LibInitialize failed");
    EXPECT_EQ(problems[1].file, L"garbage.dlr");
    EXPECT_NE(problems[1].reason.find(L"cannot load"), std::wstring::npos);
    EXPECT_EQ(problems[2].file, L"noentry.dlr");
    EXPECT_EQ(problems[2].reason, L"missing entry point LibClassDesc");
    EXPECT_GE(log.indexOf(L"plug-in \"noentry.dlr\" skipped: missing entry point LibClassDesc"), 0);

    DllDir& dlls = GetCOREInterface()->GetDllDir();
    ASSERT_EQ(dlls.Count(), 2);
    EXPECT_STREQ(dlls[0].GetFileName(), L"alpha.dlr");
    EXPECT_STREQ(dlls[1].GetFileName(), L"beta.dlt");
    EXPECT_STREQ(dlls[0].Description(), L"Alpha test module");
    EXPECT_EQ(dlls[0].NumberOfClasses(), 2);
    EXPECT_NE(GetProcAddress(static_cast<HMODULE>(dlls[1].GetHandle()), "LibVersion"), nullptr);
    EXPECT_EQ(GetProcAddress(static_cast<HMODULE>(dlls[1].GetHandle()), "NoSuchSymbol"), nullptr);

    // Classes are created by id; the host reads the alpha class through the shared header.
    auto* light = host::create<TestShared::GlowLight>(LIGHT_CLASS_ID, TestShared::kGlowLightClassID);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->brightness(), 2.5f);
    auto* mtl = host::create<Mtl>(MATERIAL_CLASS_ID, Class_ID(0x51A70002, 0xBEEF));
    ASSERT_NE(mtl, nullptr);
    ASSERT_NE(mtl->GetParamBlock(0), nullptr);
    EXPECT_FLOAT_EQ(mtl->GetParamBlock(0)->GetFloat(1), 1.5f);
    // Local names come from the module's string table.
    EXPECT_EQ(mtl->GetParamBlock(0)->GetLocalName(1), L"Multiplier");
    EXPECT_EQ(CreateInstance(MATERIAL_CLASS_ID, Class_ID(1, 2)), nullptr);
    EXPECT_EQ(host::classDirectory().findByName(L"alphamtl"), host::classDirectory().find(MATERIAL_CLASS_ID, Class_ID(0x51A70002, 0xBEEF)));

    // The beta module casts an alpha object to the shared class.
    FPParams args;
    FPValue arg;
    arg.LoadRef(light);
    args.params.Append(1, &arg);
    FPValue result;
    std::wstring error;
    ASSERT_EQ(host::callFunction(L"BetaOps", L"glow", args, result, &error), FPS_OK) << std::string(error.begin(), error.end());
    EXPECT_FLOAT_EQ(result.f, 2.5f);
    // A change made through the host's pointer shows up in the next call, so beta works on the
    // same object and not on a copy.
    light->setBrightness(4.f);
    ASSERT_EQ(host::callFunction(L"betaops", L"GLOW", args, result), FPS_OK);
    EXPECT_FLOAT_EQ(result.f, 4.f);
    FPValue notLight;
    // The material is a valid reference but no GlowLight, and the function answers -1 while the
    // call itself still succeeds.
    notLight.LoadRef(mtl);
    FPParams other {notLight};
    ASSERT_EQ(host::callFunction(L"BetaOps", L"glow", other, result), FPS_OK);
    EXPECT_FLOAT_EQ(result.f, -1.f);
    FPParams two {FPValue(2), FPValue(40)};
    ASSERT_EQ(host::callFunction(L"BetaOps", L"add", two, result), FPS_OK);
    EXPECT_EQ(result.i, 42);
    // Answers of the dispatcher and the host for what cannot be called.
    EXPECT_EQ(host::callFunction(L"BetaOps", L"internalOnly", two, result, &error), FPS_NO_SUCH_FUNCTION);
    EXPECT_EQ(host::callFunction(L"BetaOps", L"nope", two, result, &error), FPS_NO_SUCH_FUNCTION);
    FPParams one {FPValue(2)};
    EXPECT_EQ(host::callFunction(L"BetaOps", L"add", one, result, &error), FPS_FAIL);
    EXPECT_NE(error.find(L"out of range"), std::wstring::npos);
    EXPECT_EQ(host::callFunction(L"NoSuchInterface", L"x", one, result, &error), FPS_FAIL);
    FPInterface* ops = GetInterface(REF_TARGET_CLASS_ID, Class_ID(0x5BE7A001, 1), Interface_ID(0x5BE7A0F0, 1));
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(ops->FindFn(L"add"), 1);

    // Both objects come from classes of a loaded module, so they are deleted while its code is
    // still there.
    light->DeleteMe();
    mtl->DeleteMe();
    pm.unloadAll();
    EXPECT_EQ(dlls.Count(), 0);
    // Shutdown in reverse order of loading; modules that failed are never shut down.
    const int beta = log.indexOf(L"beta shutdown");
    const int alpha = log.indexOf(L"alpha shutdown");
    // Both lines must be found before they are compared: a missing beta line would give -1 and
    // pass the order check.
    ASSERT_GE(beta, 0);
    ASSERT_GE(alpha, 0);
    EXPECT_LT(beta, alpha);
    EXPECT_EQ(log.indexOf(L"failinit shutdown"), -1);
    EXPECT_EQ(log.indexOf(L"noentry shutdown"), -1);
    EXPECT_EQ(CreateInstance(LIGHT_CLASS_ID, TestShared::kGlowLightClassID), nullptr);
    EXPECT_EQ(host::findInterface(L"BetaOps"), nullptr);
}

TEST(PluginLoader, MissingFolderAndReloadAreReported) {
    auto& pm = host::PluginManager::instance();
    std::vector<host::PluginProblem> problems;
    EXPECT_EQ(pm.loadFolder(L"/nonexistent/plugins", &problems), 0);
    ASSERT_EQ(problems.size(), 1u);
    const fs::path dir = pluginFolder("single", {"alpha.dlr"});
    // Has to be in place before unloadAll, since the shutdown line is logged during it.
    LogCapture log;
    ASSERT_TRUE(pm.loadFile(wide((dir / "alpha.dlr").string())));
    host::PluginProblem p;
    EXPECT_FALSE(pm.loadFile(wide((dir / "alpha.dlr").string()), &p));
    EXPECT_EQ(p.reason, L"already loaded");
    pm.unloadAll();
    EXPECT_GE(log.indexOf(L"alpha shutdown"), 0);
}

} // namespace
