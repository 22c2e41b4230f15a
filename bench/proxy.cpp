// Proxy mesh files and scatter generation: read and write MB/s of each proxy format against
// the host's plain OBJ import of the same mesh, and instances generated per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "ObjImport.h"
#include "Proxy/ProxyFormats.h"
#include "Scatter/ScatterDistribution.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

// A sphere-like grid of about 2 x n x n triangles with texture coordinates.
Mesh gridMesh(int n) {
    // Vertices form (n + 1) rows of (n + 1), and each of the n x n cells gives two triangles: n =
    // 300 makes 90,601 vertices and 180,000 triangles, n = 32 makes 1,089 and 2,048.
    Mesh m;
    m.setNumVerts((n + 1) * (n + 1));
    m.setNumFaces(2 * n * n);
    m.setNumTVFaces(2 * n * n);
    m.setNumTVerts((n + 1) * (n + 1));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            // u runs around the sphere and v from pole to pole. Columns 0 and n meet at the seam
            // but stay separate vertices, since their texture coordinates differ (u = 0 and u =
            // 1).
            const float u = float(i) / float(n), v = float(j) / float(n);
            m.setVert(j * (n + 1) + i, std::cos(6.283f * u) * std::sin(3.1416f * v), std::sin(6.283f * u) * std::sin(3.1416f * v),
                      std::cos(3.1416f * v));
            m.tVerts()[j * (n + 1) + i] = Point3(u, v, 0.f);
        }
    int f = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Corners of the cell: b is next to a in the row, c and d lie one row further. With n
            // = 32, i = 0 and j = 1 this gives a = 33, b = 34, c = 66, d = 67.
            const DWORD a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            m.faces[f].setVerts(a, b, d);
            m.faces[f].setSmGroup(1);
            // f advances only here, after the geometry face is filled, so both face arrays stay in
            // step. Texture faces reuse the vertex indices because both grids have the same
            // layout.
            m.tvFace()[f++].setTVerts(a, b, d);
            m.faces[f].setVerts(a, d, c);
            m.faces[f].setSmGroup(1);
            m.tvFace()[f++].setTVerts(a, d, c);
        }
    return m;
}

// The process id keeps benchmark processes running side by side from overwriting each other's
// files.
fs::path benchFile(const char* ext) { return fs::temp_directory_path() / ("nuvela_bench_proxy_" + std::to_string(::getpid()) + ext); }

// The benchmark argument indexes this array, so DenseRange(0, 2) below must match its length.
const char* EXTENSIONS[] = {".nmesh", ".nbin", ".obj"};

void BM_ProxyWrite(benchmark::State& state) {
    const fs::path path = benchFile(EXTENSIONS[state.range(0)]);
    Mesh mesh = gridMesh(300);
    for (auto _ : state) writeProxyMesh(String(path.string()), mesh);
    // The size is read after the loop, when the file exists, and counts for every iteration
    // because the same mesh is written each time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(path)));
    state.SetLabel(std::string(EXTENSIONS[state.range(0)]) + ", 180k triangles");
    fs::remove(path);
}
BENCHMARK(BM_ProxyWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ProxyRead(benchmark::State& state) {
    const fs::path path = benchFile(EXTENSIONS[state.range(0)]);
    Mesh mesh = gridMesh(300);
    writeProxyMesh(String(path.string()), mesh);
    for (auto _ : state) {
        // A fresh mesh per iteration keeps earlier contents out of the read; its construction and
        // destruction are part of the measured time.
        Mesh read;
        Pos bounds[2];
        readProxyMesh(read, String(path.string()), bounds);
        benchmark::DoNotOptimize(read.getNumFaces());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(path)));
    state.SetLabel(std::string(EXTENSIONS[state.range(0)]) + ", 180k triangles");
    fs::remove(path);
}
BENCHMARK(BM_ProxyRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The host's own OBJ import of the file the proxy's OBJ writer made.
void BM_HostObjImport(benchmark::State& state) {
    const fs::path path = benchFile(".obj");
    Mesh mesh = gridMesh(300);
    // Same mesh and writer as the .obj case of BM_ProxyRead, so the two MB/s figures rest on equal
    // file sizes.
    writeProxyMesh(String(path.string()), mesh);
    for (auto _ : state) {
        Mesh read;
        std::wstring error;
        benchmark::DoNotOptimize(host::importObj(path.wstring(), read, error));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(fs::file_size(path)));
    fs::remove(path);
}
BENCHMARK(BM_HostObjImport)->Unit(benchmark::kMillisecond);

// Instances generated per second on a 2,000-triangle distribution, three objects.
void BM_ScatterGenerate(benchmark::State& state) {
    ScatterDistribution d;
    // Building the distribution stays outside the loop; only instance generation is timed.
    d.buildDistribution(gridMesh(32), AffineTm::IDENTITY, 1.f);
    for (int i = 0; i < 3; ++i) {
        ScatterObjectRecord r;
        r.frequency = float(i + 1);
        d.addObject(r);
    }
    ScatterParams p;
    p.count = static_cast<int>(state.range(0));
    p.randomType = static_cast<int>(state.range(1));
    for (auto _ : state) d.generateInstances(p);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * p.count);
    state.counters["bytes/instance"] = double(sizeof(ScatterInstance));
    state.SetLabel(p.randomType ? "Halton" : "Congruent");
}
// Each pair is the instance count and the random type.
BENCHMARK(BM_ScatterGenerate)->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

} // namespace
