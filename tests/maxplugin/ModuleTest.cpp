#include <dirent.h>
#include <pthread.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "PluginFixture.h"
#include "SceneFile.h"
#include "renderElements/RenderElements.h"

// The threads started while tracking is on and not yet joined. The two entry points below
// stand in for the C library's (and reach it through RTLD_NEXT), for the modules' calls too: a
// thread that is only told to end, and not waited for, may still run a module's code when it
// is unloaded, however rarely that shows.
namespace threadtrack {
std::mutex lock;
bool on = false;
std::set<pthread_t> unjoined;
} // namespace threadtrack

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const int result = next(thread, attributes, start, argument);
    if (result == 0) {
        std::lock_guard<std::mutex> guard(threadtrack::lock);
        if (threadtrack::on) threadtrack::unjoined.insert(*thread);
    }
    return result;
}

extern "C" int pthread_join(pthread_t thread, void** value) {
    using Join = int (*)(pthread_t, void**);
    static const Join next = reinterpret_cast<Join>(dlsym(RTLD_NEXT, "pthread_join"));
    const int result = next(thread, value);
    if (result == 0) {
        std::lock_guard<std::mutex> guard(threadtrack::lock);
        threadtrack::unjoined.erase(thread);
    }
    return result;
}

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

// The ids of the process's threads.
std::set<long> threadIds() {
    std::set<long> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
        ::closedir(dir);
    }
    return ids;
}

// A thread a module started that outlives it runs unmapped code (or objects already destroyed)
// at its next step. After both modules have rendered and been unloaded, with the render's
// worker pool, the acceleration builder's workers and the image threads all having worked,
// every thread they started has been joined and the process holds the threads it held before
// loading them. In a fresh process of its own, without a display (whose toolkit keeps threads
// of its own).
// Stops the render at its first progress report of a pass: its workers are busy then.
class StopInAPass : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override {
        inPass = inPass || (title && std::wstring(title).find(L"pass") != std::wstring::npos);
    }
    int Progress(int, int) override { return inPass ? RENDPROG_ABORT : RENDPROG_CONTINUE; }
    bool inPass = false;
};

// Loads both modules, renders two frames of a scene with them (or, with stop, one that is
// stopped while it renders) and unloads them. Answers the number of threads they started that
// were not joined by then plus those still running 5 s later (or the negative number of the
// step that failed).
int threadsLeftAfterUnload(bool stop) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    char pattern[] = "/tmp/nuvela-unload-XXXXXX";
    if (!mkdtemp(pattern)) return -1;
    const fs::path folder = pattern;
    host::setPlugCfgDir(folder.wstring());
    host::registerNativeClasses();
    // A sanitizer's runtime starts a thread of its own with the process's first new thread: let
    // that happen before counting.
    std::thread([] {}).join();
    const std::set<long> before = threadIds();
    {
        std::lock_guard<std::mutex> guard(threadtrack::lock);
        threadtrack::on = true;
    }
    auto& plugins = host::PluginManager::instance();
    if (!plugins.loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE)) || !plugins.loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE)))
        return -2;
    // Enough geometry for the builder to share its work out.
    std::string nodes;
    for (int i = 0; i < 16; ++i)
        nodes += R"({"name": "Ball)" + std::to_string(i) + R"(", "object": {"class": "Sphere", "params": {"radius": 4, "segs": 48}},
                      "transform": {"position": [)" + std::to_string((i % 8) * 10 - 35) + ", " + std::to_string((i / 8) * 10) + R"(, 4]}},)";
    const fs::path scene = folder / "balls.json";
    std::ofstream(scene) << R"({"scene": {"width": 64, "height": 48, "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": )"
                         << (stop ? 0 : 2) << R"(}}},
        "nodes": [)" << nodes << R"(
          {"name": "Key", "object": {"class": "Omnilight"}, "transform": {"position": [0, -100, 200]}},
          {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.9}},
           "transform": {"position": [0, -150, 60], "rotationDegrees": [70, 0, 0]}}]})";
    std::wstring error;
    if (!host::loadScene(scene.wstring(), error)) return -3;
    Renderer* renderer = GetCOREInterface()->GetProductionRenderer();
    if (!renderer) return -4;
    host::RenderJob job;
    job.width = 64;
    job.height = 48;
    job.camera = host::findCameraNode(L"Camera01");
    job.frames = {0, 1};
    StopInAPass stopper;
    if (stop) {
        job.frames = {0};
        job.progress = &stopper;
        if (!host::renderProduction(renderer, job).aborted) return -5;
    } else if (!host::renderProduction(renderer, job).ok()) {
        return -5;
    }
    host::clearScene();
    host::resetRenderSettings();
    plugins.unloadAll();
    std::size_t unjoined = 0;
    {
        std::lock_guard<std::mutex> guard(threadtrack::lock);
        threadtrack::on = false;
        unjoined = threadtrack::unjoined.size();
    }
    std::fprintf(stderr, "not joined: %zu\n", unjoined);
    // A joined thread leaves the process's list a moment later: a short, bounded grace.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int left = 0;
    do {
        left = 0;
        for (long id : threadIds()) left += before.count(id) == 0;
        if (left == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    fs::remove_all(folder);
    return static_cast<int>(unjoined) + left;
}

// A thread a module started that outlives it runs unmapped code (or objects already destroyed)
// at its next step. After both modules have rendered and been unloaded, with the render's
// worker pool, the acceleration builder's workers and the image threads all having worked,
// every thread they started has been joined and the process holds the threads it held before
// loading them. In a fresh process of its own, without a display (whose toolkit keeps threads
// of its own).
TEST(ModuleUnload, EveryThreadTheModulesStartedHasEndedWhenTheyAreUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "a render stopped while it renders" : "two frames rendered to their end");
        EXPECT_EXIT(
            {
                const int left = threadsLeftAfterUnload(stop);
                std::fprintf(stderr, "threads left: %d\n", left);
                std::exit(left == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "threads left: 0");
    }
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
