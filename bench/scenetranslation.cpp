// Scene translation of the renderer plug-in: many instanced nodes, one large mesh, and the time
// from starting the command-line renderer to its first finished pass beside the core-only
// renderer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "MaxHost.h"
#include "api/ICore.h"
#include "api/SettingsStore.h"
#include "maxApi/RenderContext.h"
#include "maxApi/RenderParams.h"
#include "maxplugin/InstancerStandIns.h"
#include "parsers/SceneParser.h"

namespace {

using namespace Nuvela;

// A grid of n x n quads (2 n^2 triangles) in the z = 0 plane, smoothing group 1.
TriObject* gridObject(int n) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts((n + 1) * (n + 1));
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) m.setVert(y * (n + 1) + x, static_cast<float>(x), static_cast<float>(y), 0.f);
    m.setNumFaces(2 * n * n);
    int f = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const DWORD a = static_cast<DWORD>(y * (n + 1) + x), b = a + 1, c = a + static_cast<DWORD>(n) + 2, d = a + static_cast<DWORD>(n) + 1;
            m.faces[f].setVerts(a, b, c);
            m.faces[f++].setSmGroup(1);
            m.faces[f].setVerts(a, c, d);
            m.faces[f++].setSmGroup(1);
        }
    return tri;
}

class Translation {
public:
    explicit Translation(const std::vector<std::pair<::Object*, int>>& objects) {
        ICore::initLib(false);
        core_ = ICore::createInstance();
        int i = 0;
        for (const auto& [object, count] : objects)
            for (int k = 0; k < count; ++k, ++i) {
                INode* n = host::createNode(object, nullptr);
                n->SetNodeTM(0, TransMatrix(Point3(static_cast<float>(i % 100) * 3.f, static_cast<float>(i / 100) * 3.f, 0.f)));
                nodes_.push_back(n);
            }
        params_.time = 0;
    }
    ~Translation() {
        for (INode* n : nodes_) n->DeleteMe();
        ICore::destroyInstance(core_);
        ICore::shutdownLib();
    }
    void run(benchmark::State& state) {
        for (auto _ : state) {
            state.PauseTiming();
            RenderContext context;
            context.core = core_;
            context.scene = core_->createScene();
            context.settings = &settings_;
            state.ResumeTiming();
            {
                SceneParser parser(context, params_);
                parser.parseScene(host::rootNode());
            }
            state.PauseTiming();
            benchmark::DoNotOptimize(context.scene->getGeometryGroupCount());
            core_->destroyScene(context.scene);
            state.ResumeTiming();
        }
    }

private:
    ICore* core_ = nullptr;
    SettingsStore settings_;
    RenderParams params_;
    std::vector<INode*> nodes_;
};

// 10,000 nodes sharing 100 meshes of 200 triangles: 100 groups of 100 instances.
void BM_Translate10kNodes100Meshes(benchmark::State& state) {
    std::vector<std::pair<::Object*, int>> objects;
    for (int i = 0; i < 100; ++i) objects.emplace_back(gridObject(10), 100);
    Translation t(objects);
    t.run(state);
    state.counters["nodes/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Translate10kNodes100Meshes)->Unit(benchmark::kMillisecond)->UseRealTime();

// One node with a mesh of 2 x 708^2 = 1,002,528 triangles.
void BM_Translate1MTriangleMesh(benchmark::State& state) {
    Translation t({{gridObject(708), 1}});
    t.run(state);
    state.counters["triangles/s"] = benchmark::Counter(1002528.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Translate1MTriangleMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes of the heap in use (allocated, not yet freed).
double heapInUse() { return static_cast<double>(mallinfo2().uordblks); }

// Another maker's instancer handing back n instances of one 200-triangle mesh, translated into
// records and one geometry group: kind 0 places a node (node instancer), kind 1 a mesh that the
// object owns (mesh instancer). Memory: heap held by the translated scene, per instance (the
// core's instances, their data and material slots).
void BM_TranslateInstancer(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    ICore::initLib(false);
    ICore* core = ICore::createInstance();
    TriObject* grid = gridObject(10);
    INode* source = host::createNode(grid, L"Source");
    source->Hide(TRUE);
    ::Object* instancer = nullptr;
    if (kind == 0) {
        auto* o = new standin::NodeInstancer();
        for (int i = 0; i < count; ++i)
            o->elements.push_back(standin::nodeElement(source, TransMatrix(Point3(static_cast<float>(i % 1000) * 12.f,
                                                                                  static_cast<float>(i / 1000) * 12.f, 0.f))));
        instancer = o;
    } else {
        auto* o = new standin::MeshInstancer();
        Mesh* mesh = o->addMesh(grid->GetMesh());
        for (int i = 0; i < count; ++i)
            o->add(mesh, TransMatrix(Point3(static_cast<float>(i % 1000) * 12.f, static_cast<float>(i / 1000) * 12.f, 0.f)));
        instancer = o;
    }
    INode* node = host::createNode(instancer, L"Instancer");
    SettingsStore settings;
    RenderParams params;
    params.time = 0;
    double bytes = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        RenderContext context;
        context.core = core;
        context.scene = core->createScene();
        context.settings = &settings;
        const double before = heapInUse();
        state.ResumeTiming();
        {
            SceneParser parser(context, params);
            parser.parseScene(host::rootNode());
        }
        state.PauseTiming();
        bytes = (heapInUse() - before) / double(count);
        benchmark::DoNotOptimize(context.scene->getGeometryGroupCount());
        core->destroyScene(context.scene);
        state.ResumeTiming();
    }
    state.counters["instances/s"] = benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/instance"] = bytes;
    node->DeleteMe();
    source->DeleteMe();
    ICore::destroyInstance(core);
    ICore::shutdownLib();
}
BENCHMARK(BM_TranslateInstancer)->ArgsProduct({{0, 1}, {10000, 100000, 1000000}})->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(NUVELA_MAXCMD_FILE) && defined(NUVELA_RENDER_FILE) && defined(NUVELA_SCENES_DIR)
// Start of the process to the end of its first pass (one pass, small image): the command-line
// renderer with both plug-ins on the room scene, and the core-only renderer on its own preview
// scene at the same size.
void runCommand(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            break;
        }
    }
}

void BM_FirstPass3dsmaxcmd(benchmark::State& state) {
    const std::string cfg = "/tmp/nuvela-bench-plugcfg";
    const std::string scene = "/tmp/nuvela-bench-room.json";
    // The room scene with one pass.
    const std::string prepare = "sed 's/\"progressivemaxPasses\": [0-9]*/\"progressivemaxPasses\": 1/' " NUVELA_SCENES_DIR
                                "/room.json > " + scene;
    if (std::system(prepare.c_str()) != 0) {
        state.SkipWithError("cannot prepare the scene");
        return;
    }
    runCommand(state, "NUVELA_MAX_PLUGCFG=" + cfg + " " NUVELA_MAXCMD_FILE " " + scene +
                          " -o:/tmp/nuvela-bench-room.png -camera:Camera -width:160 -height:120 -plugins:" NUVELA_PLUGINS_DIR
                          " > /dev/null 2>&1");
}
BENCHMARK(BM_FirstPass3dsmaxcmd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_FirstPassNuvelaRender(benchmark::State& state) {
    runCommand(state, NUVELA_RENDER_FILE " --size 160x120 -D progressive.maxPasses=1 -o /tmp/nuvela-bench-preview.png > /dev/null 2>&1");
}
BENCHMARK(BM_FirstPassNuvelaRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif

} // namespace
