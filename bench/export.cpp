// The scene export of a one-million-triangle mesh (one group placed once, one material): the
// time of ObjExporter::exportScene with its files on the temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/CoreDoubles.h"
#include "core/RenderSession.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "io/ObjExporter.h"
#include "threads/Scheduler.h"
#include "wx/WxLibrary.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/MaterialRecords.h"
#include "support/RandomGeometry.h"
#include "support/SceneDoubles.h"

using namespace Nuvela;
using namespace Nuvela::Testing;

namespace {

// A grid of n x n quads (2 n^2 triangles) sharing vertices and one normal.
void addGrid(GeometryGroup& g, int n) {
    // Pushes (n + 1) x (n + 1) vertices row by row, the order the index formula below relies on.
    // The remainder by 11 varies the heights between 0 and 0.010, so the grid is not flat.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) g.vertices.push(Pos(float(x), float(y), 0.001f * float((x * 7 + y * 3) % 11), 1));
    g.normals.push(Dir(0, 0, 1));
    // Index of the vertex at column x, row y. A row has n + 1 vertices, so with n = 708 the vertex
    // (0, 1) has index 709.
    auto at = [&](int x, int y) { return y * (n + 1) + x; };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            TriangleData t;
            t.materialSlot = 0;
            t.normalIndices.value = {{0, 0, 0}};
            // Both triangles share the diagonal from (x, y) to (x + 1, y + 1) and wind
            // counter-clockwise seen from +z, which agrees with the shared normal.
            t.vertexIndices.value = {{at(x, y), at(x + 1, y), at(x + 1, y + 1)}};
            g.addPrimitive(t);
            t.vertexIndices.value = {{at(x, y), at(x + 1, y + 1), at(x, y + 1)}};
            g.addPrimitive(t);
        }
    }
}

void BM_Export1MTriangles(benchmark::State& state) {
    // Fills a registry that outlives this function, hence the matching clearRegistry at the end.
    PropertyDescriptor::registerBuiltins(false);
    initWxLibrary();
    Scene scene;
    auto* group = static_cast<GeometryGroup*>(scene.createGeometryGroup());
    addGrid(*group, 708); // 1,002,528 triangles
    NativeMtlData d;
    d.name = "Mesh";
    group->createInstance(staticTransform(AffineTm::translation(Dir(1, 2, 3))), 1, nullptr)
        ->addMaterial(materialRecord(d.createMaterial()));
    lookAtOrigin(scene.camera);
    LooseSettings settings;
    settings.put(SettingId::LOW_THREAD_PRIORITY, false);
    StageLogger logger;
    Stats stats(1);
    Scheduler scheduler(2);
    // The process id keeps the folders of benchmark processes running at the same time apart.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("nuvela_bench_export_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The session is given the addresses of the locals above; being declared last, it is destroyed
    // before them.
    RenderSession session(&scene, &settings, nullptr, &logger, RenderPaths{String(folder.string()), String(), String()}, &stats,
                          &scheduler);
    for (auto _ : state) {
        ObjExporter exporter;
        // Each pass writes under the same name, so the folder holds one export at the end and the
        // size read below is that of a single export, not a sum.
        exporter.exportScene(session, String(folder.string() + "/"), "export");
    }
    const auto bytes = std::filesystem::file_size(folder / "export.obj");
    state.counters["obj_MB"] = double(bytes) / 1e6;
    state.counters["triangles"] = double(group->primitives.size());
    state.counters["Mtriangles/s"] =
        benchmark::Counter(double(state.iterations()) * double(group->primitives.size()) * 1e-6, benchmark::Counter::kIsRate);
    // Has to come after the file size is read.
    std::filesystem::remove_all(folder);
    PropertyDescriptor::clearRegistry();
}
// Wall-clock time is used because the main thread's CPU time would leave out time spent waiting on
// files or on other threads.
BENCHMARK(BM_Export1MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
