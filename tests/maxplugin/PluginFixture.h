#pragma once
// The renderer plug-in loaded through the host's loader, with its data folder in a fresh
// temporary folder; unloaded again after each test.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MaxHost.h"
#include "support/PluginLinks.h"

namespace plugtest {

namespace fs = std::filesystem;

inline const Class_ID kRendererId(0x62A85DCC, 0x523C3604);

// Mean green of each of regions x regions equal squares of a size x size render, row by row.
inline std::vector<double> greenRegionMeans(const host::RenderResult& result, int size, int regions) {
    std::vector<double> means(static_cast<size_t>(regions * regions), 0.0);
    std::vector<BMM_Color_fl> row(static_cast<size_t>(size));
    const int cell = size / regions;
    for (int y = 0; y < size; ++y) {
        result.bitmap->GetPixels(0, y, size, row.data());
        for (int x = 0; x < size; ++x)
            means[static_cast<size_t>((y / cell) * regions + x / cell)] += row[static_cast<size_t>(x)].g / double(cell * cell);
    }
    return means;
}

class PluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-plug-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        host::setPlugCfgDir(folder.wstring());
        host::clearMessageBoxes();
        prepare();
        load();
    }
    void TearDown() override {
        if (renderer && renderer->NumDependents() == 0) renderer->DeleteThis();
        renderer = nullptr;
        host::resetRenderSettings();
        host::clearScheduledEvents();
        host::PluginManager::instance().unloadAll();
        fs::remove_all(folder);
    }
    // Runs before the module loads (a test may write files into the data folder).
    virtual void prepare() {}
    void load() {
        host::PluginProblem problem;
        loaded = host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE), &problem);
        ASSERT_TRUE(loaded) << std::string(problem.reason.begin(), problem.reason.end());
    }
    DllDesc& module() {
        DllDir& dir = host::PluginManager::instance().dllDir();
        return dir[dir.Count() - 1];
    }
    fs::path dataDir() const { return folder / "nuvela"; }
    // The user-defaults file the plug-in wrote (the only Config-*.conf).
    fs::path defaultsFile() const {
        for (const auto& entry : fs::directory_iterator(dataDir()))
            if (entry.path().filename().string().rfind("Config-", 0) == 0) return entry.path();
        return {};
    }
    // A renderer whose user defaults end a render after a few passes.
    Renderer* makeRenderer(const std::string& defaults = "int progressive.maxPasses = 2\n") {
        std::ofstream(defaultsFile(), std::ios::trunc) << defaults;
        renderer = host::create<Renderer>(RENDERER_CLASS_ID, kRendererId);
        return renderer;
    }
    // Frame 0 seen by the camera, rendered by the renderer (made from the defaults when there is
    // none yet); a render that fails fails the test.
    host::RenderResult renderFrame(INode* camera, int width, int height, const std::string& defaults) {
        if (!renderer) makeRenderer(defaults);
        host::RenderJob job;
        job.width = width;
        job.height = height;
        job.camera = camera;
        job.frames = {0};
        host::RenderResult result = host::renderProduction(renderer, job);
        EXPECT_TRUE(result.ok()) << std::string(result.error.begin(), result.error.end());
        return result;
    }

    fs::path folder;
    bool loaded = false;
    Renderer* renderer = nullptr;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ```json block after "<!-- example: NAME -->" in docs/scenes.md; empty without one.
inline std::string docExample(const std::string& name) {
    const std::string doc = readFile(fs::path(NUVELA_TEST_DATA) / ".." / ".." / "docs" / "scenes.md");
    const size_t mark = doc.find("<!-- example: " + name + " -->");
    if (mark == std::string::npos) return "";
    const size_t begin = doc.find("```json\n", mark);
    const size_t end = doc.find("```", begin + 8);
    return doc.substr(begin + 8, end - begin - 8);
}

// The pixels of an EXR image's data window, row by row from the top, as floats.
struct ExrPixels {
    struct Rgba {
        float r = 0, g = 0, b = 0, a = 0;
    };
    int width = 0, height = 0;
    std::vector<Rgba> px;
};
ExrPixels readExrPixels(const fs::path& file);
// Mean colour of columns [x0, x1) of an EXR image.
ExrPixels::Rgba columnsMean(const fs::path& file, int x0, int x1);

#ifdef NUVELA_MAXCMD_FILE
// Renders the scene file with 3dsmaxcmd through camera Camera01 into `out`, with the plug-ins
// of dir/plugins and its data folder in dir, stopped after timeoutSeconds; its output and
// errors go to `log`. Answers its exit code, -1 when it did not exit.
inline int renderWithMaxCmd(const fs::path& dir, const fs::path& scene, const fs::path& out, const fs::path& log,
                            int timeoutSeconds) {
    const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout " + std::to_string(timeoutSeconds) + " '" +
                                NUVELA_MAXCMD_FILE "' '" + scene.string() + "' -o:'" + out.string() + "' -plugins:'" +
                                (dir / "plugins").string() + "' -camera:Camera01 >'" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

#ifdef NUVELA_MAXUTILS_FILE
// A fresh temporary folder `dir` with the two plug-ins linked into dir/plugins; removed with
// what the test wrote there.
class PluginFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-cmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        linkPlugins(dir);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    fs::path dir;
};

// The utility plug-in loaded beside the renderer (a test builds its scene in this process),
// and both linked into folder/plugins for 3dsmaxcmd; the scene is cleared after each test.
class BothPluginsHost : public PluginHost {
protected:
    void SetUp() override {
        PluginHost::SetUp();
        host::PluginProblem problem;
        ASSERT_TRUE(host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE), &problem));
        linkPlugins(folder);
    }
    void TearDown() override {
        host::clearScene();
        PluginHost::TearDown();
    }
};
#endif

} // namespace plugtest
