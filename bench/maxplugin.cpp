// Overhead of the renderer plug-in's path (host driver, Open/Render/Close, render thread,
// polling loop, window copy) against the core alone, for one pass of an empty 32 x 24 scene.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "MaxHost.h"
#include "api/ICore.h"
#include "api/SettingsStore.h"
#include "settings/SettingIds.h"
#include "scene/CameraParams.h"
#include "scene/IScene.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// Two benchmarks time a frame of the same size: one makes the core's calls itself, the other goes
// through the host's renderProduction, so the gap between their times is what the plug-in path
// adds. One-time work stays outside both timed loops and is undone after them. W and H feed both
// sides, but the one-pass limit is given twice, as a core setting and as configuration text, and
// the two have to agree.
constexpr int W = 32, H = 24;

void BM_CoreAlone(benchmark::State& state) {
    ICore::initLib(false);
    ICore* core = ICore::createInstance();
    SettingsStore settings;
    settings.set(SettingId::IMAGE_WIDTH, PropertyValue(W));
    settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(H));
    settings.set(SettingId::PROGRESSIVE_MAX_PASSES, PropertyValue(1));
    IFrameBuffer* fb = core->createFrameBuffer();
    // The scene and the render set-up are made anew in each iteration and so are timed; the core
    // and frame buffer are kept.
    for (auto _ : state) {
        IScene* scene = core->createScene();
        scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0.f, -100.f, 0.f, 1.f)), AnimatedValue<Pos>(Pos(0.f, 0.f, 0.f, 1.f)),
                                     AnimatedValue<Dir>(Dir(0.f, 0.f, 1.f, 0.f)), AnimatedValue<float>(0.785398f));
        scene->setEnvironment(ColorOrMap(Rgb(0.2f, 0.4f, 0.6f)));
        Stack<IRenderPass*> passes;
        fb->setup(&settings, &passes);
        const int region[4] = {0, 0, W, H};
        fb->clearRegion(region, false);
        core->setupRender(scene, &settings, fb, nullptr, RenderPaths {});
        core->render();
        core->stopRender();
        core->endRender();
        core->destroyScene(scene);
    }
    core->destroyFrameBuffer(fb);
    ICore::destroyInstance(core);
    ICore::shutdownLib();
}
BENCHMARK(BM_CoreAlone)->Unit(benchmark::kMillisecond);

void BM_PluginFrame(benchmark::State& state) {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/nuvela-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const fs::path folder = pattern;
    // Set before the load: the loop below needs the nuvela subfolder to exist by then, as
    // directory_iterator throws on a missing folder.
    host::setPlugCfgDir(folder.wstring());
    host::PluginManager::instance().loadFile(std::wstring(L"" NUVELA_MAXPLUGIN_FILE));
    for (const auto& entry : fs::directory_iterator(folder / "nuvela"))
        if (entry.path().filename().string().rfind("Config-", 0) == 0)
            std::ofstream(entry.path(), std::ios::trunc) << "int progressive.maxPasses = 1\nint vfb.type = 1\n";
    auto* renderer = host::create<Renderer>(RENDERER_CLASS_ID, Class_ID(0x62A85DCC, 0x523C3604));
    host::RenderJob job;
    job.width = W;
    job.height = H;
    job.frames = {0};
    for (auto _ : state) benchmark::DoNotOptimize(host::renderProduction(renderer, job).ok());
    // The renderer goes before unloadAll, while the plug-in's code is still loaded.
    renderer->DeleteThis();
    host::PluginManager::instance().unloadAll();
    fs::remove_all(folder);
}
BENCHMARK(BM_PluginFrame)->Unit(benchmark::kMillisecond);

} // namespace
