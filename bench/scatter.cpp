// A scatter of boxes over a ground rendered through the host and both plug-ins at 10^4, 10^6
// and 10^7 instances: render time, samples per second and the process's peak memory per
// instance (VmHWM over the run before the first render, divided by the count). Run one count
// per process (--benchmark_filter=.../1000000) so that the peaks do not mix; 10^7 instances
// need about 10 GB.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MaxHost.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 64, H = 48, PASSES = 2;

long peakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void BM_ScatterRender(benchmark::State& state) {
    char pattern[] = "/tmp/nuvela-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const fs::path folder = pattern;
    host::setPlugCfgDir(folder.wstring());
    host::registerNativeClasses();
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE));
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE));
    for (const auto& entry : fs::directory_iterator(folder / "nuvela"))
        if (entry.path().filename().string().rfind("Config-", 0) == 0)
            std::ofstream(entry.path(), std::ios::trunc) << "int progressive.maxPasses = " << PASSES << "\nint vfb.type = 1\n";
    const long count = state.range(0);
    const std::string json = R"({"nodes": [
      {"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}},
       "transform": {"position": [0, -9000, 3000], "rotationDegrees": [70, 0, 0]}},
      {"name": "Ground", "object": {"class": "Plane", "params": {"length": 20000, "width": 20000}}},
      {"name": "Tree", "hidden": true, "object": {"class": "Sphere", "params": {"radius": 8, "segs": 16}}},
      {"name": "Scatter", "object": {"class": "NScatter", "params": {"distributionObject": ["Ground"],
        "scatteredObject": ["Tree"], "count": )" + std::to_string(count) + R"(, "previzType": 0}}}]})";
    const long before = peakKb();
    std::wstring error;
    std::vector<INode*> top;
    if (!host::loadJsonSceneText(json.c_str(), json.size(), L"scatter.json", L".", error, &top)) {
        state.SkipWithError("scene");
        return;
    }
    GetCOREInterface()->SetBackGround(0, Point3(0.5f, 0.5f, 0.5f));
    auto* renderer = host::create<Renderer>(RENDERER_CLASS_ID, Class_ID(0x62A85DCC, 0x523C3604));
    host::RenderJob job;
    job.width = W;
    job.height = H;
    job.camera = top[0];
    job.frames = {0};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(host::renderProduction(renderer, job).ok());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["instances"] = double(count);
    state.counters["bytes/instance"] = double(peakKb() - before) * 1024.0 / double(count);
    // Samples over the whole render call: scene translation and structure build included.
    state.counters["samples/s"] = double(W) * H * PASSES * double(state.iterations()) / seconds;
    renderer->DeleteThis();
    host::clearScene();
    host::PluginManager::instance().unloadAll();
    fs::remove_all(folder);
}
BENCHMARK(BM_ScatterRender)->Arg(10000)->Arg(1000000)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
