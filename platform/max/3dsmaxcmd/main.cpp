// 3dsmaxcmd: the host's command-line renderer. Loads the plug-ins and a scene, renders frames
// with the scene's production renderer and writes one image per frame.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "MaxCmd.h"
#include "MaxHost.h"
#include "MemoryLimit.h"
#include "PrintProgress.h"
#include "distributed/DrProtocol.h"

namespace maxcmd {
namespace {

std::string programFolder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        self = std::filesystem::absolute(argv0, ec);
    }
    return self.parent_path().string();
}

// Sends the messages of the host and the plug-ins to the console, sets what kind of run this
// is and loads the plug-ins.
void startHost(const Options& o, const char* argv0, PrintProgress& progress) {
    // Messages go to standard output; boxes never wait.
    host::setLogSink([&progress](host::LogLevel, const std::wstring& line) { progress.line(narrow(line)); });
    // Only a node's job runs as a network-render server: the renderer then joins the node and
    // writes no file beyond its output.
    host::setNetServer(!o.jobFolder.empty());
    // Every file the job writes lies in its folder (links followed).
    host::setJobFolder(wide(o.jobFolder));
    host::setQuietMode(true);
    if (!o.jobFolder.empty() && !o.nodeLink.empty()) {
        ::setenv(Nuvela::DR_NODE_LINK_VARIABLE, o.nodeLink.c_str(), 1);
    }
    installStopHandlers();
    host::registerNativeClasses();
    const std::string pluginDir = o.plugins.empty() ? programFolder(argv0) + "/plugins" : o.plugins;
    // The loader reports each module it skips through the log.
    const int loaded = host::PluginManager::instance().loadFolder(wide(pluginDir));
    std::printf("%d plug-in module(s) loaded from \"%s\"\n", loaded, pluginDir.c_str());
}

// Answers the exit code.
int loadSceneFile(const Options& o) {
    std::wstring error;
    std::error_code ec;
    const auto kind = std::filesystem::status(o.scene, ec).type();
    if (kind != std::filesystem::file_type::regular) {
        const bool missing = kind == std::filesystem::file_type::not_found || ec;
        return failWith(kExitScene, "cannot open scene \"" + o.scene + "\": " + (missing ? "no such file" : "not a regular file"));
    }
    bool loaded = false;
    try {
        loaded = host::loadScene(wide(o.scene), error);
    } catch (const std::bad_alloc&) {
        error = L"out of memory" + host::memoryLimitText();
    }
    return loaded ? kExitOk : failWith(kExitScene, "cannot load scene: " + narrow(error));
}

// Finds the scene's production renderer and gives it the -param settings; answers the exit code.
int prepareRenderer(const Options& o, Renderer*& renderer) {
    host::setCurrentFile(wide(o.scene));
    renderer = GetCOREInterface()->GetProductionRenderer();
    if (!renderer) {
        return failWith(kExitScene, "the scene has no production renderer and no renderer plug-in is loaded");
    }
    for (const auto& [name, value] : o.params) {
        std::wstring error;
        if (!host::setPropertyFromText(renderer, wide(name), wide(value), &error)) {
            return failWith(kExitUsage, "-param:" + name + "=" + value + ": " + narrow(error));
        }
    }
    return kExitOk;
}

} // namespace
} // namespace maxcmd

using namespace maxcmd;

int main(int argc, char** argv) {
    host::fitHeapToTheLimit();
    Options o;
    const std::string problem = parse(argc, argv, o);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!problem.empty()) {
        return failWith(kExitUsage, problem);
    }
    PrintProgress progress;
    startHost(o, argv[0], progress);
    Renderer* renderer = nullptr;
    int code = loadSceneFile(o);
    if (code == kExitOk) {
        code = prepareRenderer(o, renderer);
    }
    if (code == kExitOk) {
        code = runSetupAndCalls(o, renderer, progress);
    }
    // A render runs unattended: what it reports goes to the console and never waits.
    if (code == kExitOk && !o.output.empty()) {
        code = checkCallsAfter(o);
    }
    if (code == kExitOk && !o.output.empty()) {
        code = renderFrames(o, renderer, progress);
    }
    if (code == kExitOk) {
        code = runCalls(o.callsAfter, false, progress);
    }
    try {
        host::clearScene();
        host::resetRenderSettings();
        host::PluginManager::instance().unloadAll();
    } catch (const std::bad_alloc&) {
        // What the run wrote stands; the process's end releases what the teardown could not.
        progress.endLine();
        std::fflush(stdout);
        std::_Exit(code);
    }
    progress.endLine();
    host::setLogSink(nullptr);
    std::fflush(stdout);
    return code;
}
