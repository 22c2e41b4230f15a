// Samples per second of the material gallery scene through the host and both plug-ins, against
// the same scene with every special material replaced by a plain grey Nuvela material.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "JsonScene.h"
#include "MaxHost.h"

namespace fs = std::filesystem;

namespace {

// PASSES goes both into the rewritten configuration and into the samples/s counter, so the rate is
// right only while both use this constant.
constexpr int W = 96, H = 72, PASSES = 4;

std::string galleryText(bool plain) {
    std::ifstream in(NUVELA_SCENES_DIR "/gallery.json");
    std::stringstream ss;
    ss << in.rdbuf();
    if (!plain) return ss.str();
    nlohmann::json doc = nlohmann::json::parse(ss.str());
    // `mtl` refers into `doc`, so the assignment edits the document in place. The material keeps
    // its name as key, so whatever refers to it by name now gets the grey one. Entries whose class
    // is already NuvelaMtl keep their own parameters.
    for (auto& [name, mtl] : doc["materials"].items())
        if (mtl["class"] != "NuvelaMtl") mtl = {{"class", "NuvelaMtl"}, {"params", {{"colorDiffuse", {0.5, 0.5, 0.5}}}}};
    return doc.dump();
}

void renderGallery(benchmark::State& state, bool plain) {
    char pattern[] = "/tmp/nuvela-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const fs::path folder = pattern;
    host::setPlugCfgDir(folder.wstring());
    host::registerNativeClasses();
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE));
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXUTILS_FILE));
    // This has to follow the loading of the plug-ins: it rewrites only Config- files already
    // present in the folder, and the directory iterator throws if the folder does not exist.
    // Truncation drops the previous contents, leaving just these two settings.
    for (const auto& entry : fs::directory_iterator(folder / "nuvela"))
        if (entry.path().filename().string().rfind("Config-", 0) == 0)
            std::ofstream(entry.path(), std::ios::trunc) << "int progressive.maxPasses = " << PASSES << "\nint vfb.type = 1\n";
    const std::string text = galleryText(plain);
    std::wstring error;
    std::vector<INode*> top;
    // `top` receives the scene's nodes, which serve twice: to find the camera by name below, and
    // to delete the scene at the end.
    if (!host::loadJsonSceneText(text.data(), text.size(), L"gallery.json", L"" NUVELA_SCENES_DIR, error, &top)) {
        state.SkipWithError("the gallery scene does not load");
        return;
    }
    INode* camera = nullptr;
    for (INode* n : top)
        if (std::wstring(n->GetName()) == L"Camera") camera = n;
    auto* renderer = host::create<Renderer>(RENDERER_CLASS_ID, Class_ID(0x62A85DCC, 0x523C3604));
    host::RenderJob job;
    job.width = W;
    job.height = H;
    job.camera = camera;
    job.frames = {0};
    for (auto _ : state) benchmark::DoNotOptimize(host::renderProduction(renderer, job).ok());
    // The value is the work of one iteration, 96 x 72 x 4 = 27648 samples; the flag makes the
    // library multiply it by the iteration count before dividing by the time.
    state.counters["samples/s"] = benchmark::Counter(double(W) * H * PASSES, benchmark::Counter::kIsIterationInvariantRate);
    // The renderer and the nodes go before unloadAll, because objects whose classes come from a
    // plug-in need its code to still be loaded when they are destroyed.
    renderer->DeleteThis();
    for (INode* n : top) n->DeleteMe();
    host::PluginManager::instance().unloadAll();
    fs::remove_all(folder);
}

void BM_GallerySpecialMaterials(benchmark::State& state) { renderGallery(state, false); }
void BM_GalleryPlainMaterials(benchmark::State& state) { renderGallery(state, true); }
// Rates are taken over wall time, as the CPU time of the benchmark's own thread would leave out
// work done on other threads.
BENCHMARK(BM_GallerySpecialMaterials)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GalleryPlainMaterials)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
