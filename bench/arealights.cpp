// Area lights of the utility plug-in through the renderer plug-in's scene translation:
// translation time of 10 and 1,000 rectangle lights, render samples/s of those scenes, and the
// cost per shading point of one light translated by the plug-in against the same light built
// directly through the core (both rendered by the core, 32 x 32 pixels, 8 passes, set-up excluded).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "ClassDesc.h"
#include "Light/NuvelaLight.h"
#include "MaxHost.h"
#include "api/ICore.h"
#include "maxplugin/CoreRender.h"
#include "api/IFrameBuffer.h"
#include "api/SettingsStore.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "parsers/SceneParser.h"
#include "scene/CameraParams.h"
#include "scene/materials/MaterialRecords.h"
#include "scene/primitives/Primitive.h"
#include "support/SilentLogger.h"

namespace {

using namespace Nuvela;

constexpr int SIZE = 32;
constexpr int PASSES = 8;

// A white floor quad of half width `half` in the z = 0 plane, facing up.
void addFloor(IScene* scene, float half) {
    NativeMtlData white;
    white.diffuse = ColorOrMap(Rgb(0.8f, 0.8f, 0.8f));
    plugtest::addQuad(*scene, {Pos(-half, -half, 0), Pos(half, -half, 0), Pos(half, half, 0), Pos(-half, half, 0)}, Dir(0, 0, 1),
                      white.createMaterial(), AffineTm::IDENTITY);
}

// The rectangle light the plug-in makes of a 10 x 10 light at (x, y, 10): two triangles facing
// down with an emissive material, unseen by the camera.
void addCoreLight(IScene* scene, float x, float y) {
    NativeMtlData light;
    light.emission.emission = ColorOrMap(Rgb(5.f, 5.f, 5.f));
    const AffineTm tm = AffineTm::translation(Dir(x, y, 10.f));
    light.emission.distributionTm = AnimatedValue<AffineTm>(tm);
    light.emission.distributionCenter = AnimatedValue<Pos>(Pos(x, y, 10.f));
    plugtest::addQuad(*scene, {Pos(-5, -5, 0), Pos(-5, 5, 0), Pos(5, 5, 0), Pos(5, -5, 0)}, Dir(0, 0, -1), light.createMaterial(), tm,
                      false);
}

// A core, the area light class and n lights on a grid of nodes, spaced 12 units apart.
class Fixture {
public:
    explicit Fixture(int lights) {
        ICore::initLib(false);
        core = ICore::createInstance();
        host::registerNativeClasses();
        host::classDirectory().add(&lightClassDesc());
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(lights))));
        for (int i = 0; i < lights; ++i) {
            auto* light = static_cast<Light*>(lightClassDesc().Create(FALSE));
            IParamBlock2* pb = light->paramBlock();
            pb->SetValue(LightPb::type, 0, LightPb::SHAPE_RECTANGLE);
            pb->SetValue(LightPb::intensity, 0, 5.f / static_cast<float>(lights));
            pb->SetValue(LightPb::visibleDirectly, 0, false);
            INode* n = host::createNode(light, nullptr);
            n->SetNodeTM(0, TransMatrix(Point3(static_cast<float>(i % side - side / 2) * 12.f, static_cast<float>(i / side - side / 2) * 12.f, 10.f)));
            nodes.push_back(n);
        }
        params.time = 0;
        settings.set(SettingId::IMAGE_WIDTH, PropertyValue(SIZE));
        settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(SIZE));
        settings.set(PropertyDescriptor::get(String("progressive.maxPasses"))->id, PropertyValue(PASSES));
    }
    ~Fixture() {
        for (INode* n : nodes) n->DeleteMe();
        host::classDirectory().remove(&lightClassDesc());
        ICore::destroyInstance(core);
        ICore::shutdownLib();
    }
    IScene* translate() {
        RenderContext context;
        context.core = core;
        context.scene = core->createScene();
        context.settings = &settings;
        SceneParser parser(context, params);
        parser.parseScene(host::rootNode());
        return context.scene;
    }
    // Seconds of the rendering proper (set-up excluded) of the scene seen from above.
    double render(IScene* scene) {
        scene->setEnvironment(ColorOrMap(Rgb::BLACK));
        scene->getCamera().setLookAt(AnimatedValue<Pos>(Pos(0, 0, 150)), AnimatedValue<Pos>(Pos(0, 0, 0)), AnimatedValue<Dir>(Dir(0, 1, 0)),
                                     AnimatedValue<float>(1.2f));
        IFrameBuffer* fb = core->createFrameBuffer();
        Stack<IRenderPass*> passes;
        fb->setup(&settings, &passes);
        const int region[4] = {0, 0, SIZE, SIZE};
        fb->clearRegion(region, false);
        Testing::SilentLogger logger;
        core->setupRender(scene, &settings, fb, &logger, RenderPaths {String("/tmp/"), String("arealights"), String("0")});
        const auto start = std::chrono::steady_clock::now();
        core->render();
        core->stopRender();
        core->endRender();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        core->destroyFrameBuffer(fb);
        return seconds;
    }

    ICore* core = nullptr;
    SettingsStore settings;
    RenderParams params;
    std::vector<INode*> nodes;
};

void BM_TranslateAreaLights(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        IScene* scene = f.translate();
        state.PauseTiming();
        f.core->destroyScene(scene);
        state.ResumeTiming();
    }
    state.counters["lights/s"] = benchmark::Counter(static_cast<double>(state.range(0) * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateAreaLights)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Render of the translated lights over a floor: samples (pixels x passes) per second.
void BM_RenderAreaLights(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        IScene* scene = f.translate();
        addFloor(scene, 400.f);
        state.ResumeTiming();
        seconds += f.render(scene);
        state.PauseTiming();
        f.core->destroyScene(scene);
        state.ResumeTiming();
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(SIZE * SIZE * PASSES * state.iterations()) / seconds);
}
BENCHMARK(BM_RenderAreaLights)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One light: translated by the plug-in (arg 0) or built through the core (arg 1); ns per
// sample, each sample one shading point of the floor lit by the light.
void BM_ShadingPointOneLight(benchmark::State& state) {
    const bool throughCore = state.range(0) == 1;
    Fixture f(throughCore ? 0 : 1);
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        IScene* scene = throughCore ? f.core->createScene() : f.translate();
        if (throughCore) addCoreLight(scene, 0.f, 0.f);
        addFloor(scene, 400.f);
        state.ResumeTiming();
        seconds += f.render(scene);
        state.PauseTiming();
        f.core->destroyScene(scene);
        state.ResumeTiming();
    }
    state.counters["ns/sample"] = benchmark::Counter(seconds * 1e9 / static_cast<double>(SIZE * SIZE * PASSES * state.iterations()));
}
BENCHMARK(BM_ShadingPointOneLight)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
