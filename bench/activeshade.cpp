// ActiveShade's answer to a change: the time from moving one node of a scene of boxes to the
// first image of the restarted render (what the user sees), and to the start of that pass.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "MaxHost.h"

namespace fs = std::filesystem;

namespace {

// ActiveShade is offered in developer mode, read once per process: set before anything runs.
const bool gDeveloperMode = [] {
    // The process id in the name keeps runs at the same time from sharing a file.
    const fs::path registry = fs::temp_directory_path() / ("nuvela-bench-activeshade-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // variable points to it.
    std::ofstream(registry) << "HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n";
    return ::setenv("NUVELA_REGISTRY", registry.c_str(), 1) == 0;
}();

std::atomic<std::int64_t> gPassStart {0};
std::atomic<int> gPasses {0};
std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The time is stored before the count goes up, so a reader that sees the new count also finds a
// start time at least that recent.
void onPassStart(void*, NotifyInfo*) {
    gPassStart = nowNs();
    ++gPasses;
}

void BM_ChangeToRestartedImage(benchmark::State& state) {
    const int boxes = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/nuvela-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (!gDeveloperMode || !mkdtemp(pattern)) return;
    const fs::path folder = pattern;
    // Set before the plugin is loaded; the loop below then rewrites the Config- files found in
    // this folder.
    host::setPlugCfgDir(folder.wstring());
    host::registerNativeClasses();
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE));
    for (const auto& entry : fs::directory_iterator(folder / "nuvela"))
        if (entry.path().filename().string().rfind("Config-", 0) == 0)
            std::ofstream(entry.path(), std::ios::trunc) << "int progressive.maxPasses = 0\nint progressive.timeLimit = 0\n";
    Interface* ip = GetCOREInterface();
    std::vector<INode*> nodes;
    for (int i = 0; i < boxes; ++i) {
        INode* node = host::createNode(host::create<Object>(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        // Ten boxes to a row, 30 units apart: box 37 lands at (210, 90, -200).
        node->SetNodeTM(0, TransMatrix(Point3(static_cast<float>(i % 10) * 30.f, static_cast<float>(i / 10) * 30.f, -200.f)));
        nodes.push_back(node);
    }
    RegisterNotification(onPassStart, nullptr, NOTIFY_PRE_RENDERFRAME);
    double toPass = 0.0;
    {
        host::ActiveShadeSession session(ip->GetActiveShadeRenderer(), 320, 240);
        session.begin();
        // The first image is awaited before the loop, so start-up is not counted.
        session.waitForDisplayUpdates(1, 120000);
        int k = 0;
        for (auto _ : state) {
            // Read before the node moves, so a pass that starts in answer to the change always
            // raises the count above it.
            const int before = gPasses;
            const std::int64_t changed = nowNs();
            nodes[static_cast<size_t>(k % boxes)]->SetNodeTM(0, TransMatrix(Point3(0.f, static_cast<float>(k % 7), -200.f)));
            ++k;
            // Images of the old pass until the restarted pass begins, then its first image.
            while (gPasses.load() <= before && session.waitForDisplayUpdates(1, 120000)) {}
            session.waitForDisplayUpdates(1, 120000);
            const std::int64_t shown = nowNs();
            // Manual time is given in seconds, the other counter in milliseconds: 25,000,000 ns
            // become 0.025 here and 25 in toPass.
            state.SetIterationTime(static_cast<double>(shown - changed) * 1e-9);
            toPass += static_cast<double>(gPassStart.load() - changed) * 1e-6;
        }
        // The session ends before the callback is removed, the nodes are deleted and the plugin is
        // unloaded, since it renders with all of them.
        session.end();
    }
    UnRegisterNotification(onPassStart, nullptr);
    state.counters["ms_to_pass_start"] = benchmark::Counter(toPass / static_cast<double>(state.iterations()));
    for (INode* n : nodes) n->DeleteMe();
    host::resetRenderSettings();
    host::PluginManager::instance().unloadAll();
    fs::remove_all(folder);
}
// The same ten changes with 1 and 100 boxes show how the delay depends on scene size.
BENCHMARK(BM_ChangeToRestartedImage)->Arg(1)->Arg(100)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
