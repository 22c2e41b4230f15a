// EXR dumps at 1920 x 1080: writing the whole image and merging it from memory, for
// internal resolution multipliers 1 and 2, the beauty alone or with one filtered and one
// unfiltered pass, with OpenEXR's global thread count 0 (the caller's thread only) and 4.
// Noisy data: ZIP compresses it little, as it does a render's early passes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <OpenEXR/ImfThreading.h>

#include "components/frameBuffer/ExrDump.h"

using namespace Nuvela;
namespace fs = std::filesystem;

namespace {

constexpr int W = 1920, H = 1080;

// Random frame buffer contents that own the memory a view points into. Entry 0 of cells is the
// beauty; with passes, entry 1 has the same multiplier and entry 2 has multiplier 1.
struct Image {
    int m;
    bool passes;
    std::vector<std::vector<FrameBufferCell>> cells;
    std::vector<float> alpha;

    Image(int mult, bool withPasses) : m(mult), passes(withPasses) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int mu : {m, m, 1}) {
            // Without passes, stops once the beauty is filled, leaving a single entry.
            if (!passes && !cells.empty()) break;
            // A multiplier of 2 means 3840 x 2160 = 8,294,400 cells, against 2,073,600 for
            // multiplier 1.
            cells.emplace_back(size_t(mu) * mu * W * H);
            for (auto& c : cells.back()) c = {u(rng), u(rng), u(rng), 1.0f + u(rng)};
        }
        alpha.resize(cells[0].size());
        for (auto& a : alpha) a = u(rng);
    }
    // Copies no pixels: the view holds pointers into cells and alpha, so the image must outlive it
    // and the vectors must not be resized meanwhile.
    ExrBufferView view() {
        ExrBufferView v;
        v.width = W;
        v.height = H;
        v.multiplier = m;
        v.records = {{"BEAUTY", m, cells[0].data()}};
        if (passes) {
            v.records.push_back({"diffuse", m, cells[1].data()});
            v.records.push_back({"id", 1, cells[2].data()});
        }
        v.alpha = alpha.data();
        return v;
    }
};

std::string dumpPath() { return (fs::temp_directory_path() / ("nuvela_bench_" + std::to_string(getpid()) + ".exr")).string(); }

void BM_DumpWrite(benchmark::State& state) {
    Image image(int(state.range(0)), state.range(2) != 0);
    // The thread count is global to the process and would carry over from the previous case, so
    // every run sets it.
    Imf::setGlobalThreadCount(int(state.range(1)));
    const std::string path = dumpPath();
    for (auto _ : state) {
        if (!writeExrDump(image.view(), path, nullptr, {})) state.SkipWithError("write failed");
    }
    state.counters["MB"] = double(fs::file_size(path)) / 1e6;
    // Counted per output pixel, W x H, whatever the multiplier, so at multiplier 2 one pixel
    // accounts for four beauty cells.
    state.counters["bytes/pixel"] = double(fs::file_size(path)) / (W * H);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(W) * H * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    fs::remove(path);
}

void BM_DumpMerge(benchmark::State& state) {
    // Source and target are built from the same arguments, so their records agree in name,
    // multiplier and size.
    Image source(int(state.range(0)), state.range(2) != 0);
    Imf::setGlobalThreadCount(int(state.range(1)));
    const std::string path = dumpPath();
    writeExrDump(source.view(), path, nullptr, {});
    std::ifstream in(path, std::ios::binary);
    // The whole file is read into memory and then deleted before the loop, which keeps disk access
    // out of the merge time.
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    fs::remove(path);
    Image target(int(state.range(0)), state.range(2) != 0);
    // One view serves all iterations, so every merge is given the same target buffers.
    ExrBufferView view = target.view();
    for (auto _ : state) {
        if (!mergeExrDumpBytes(view, bytes.data(), bytes.size())) state.SkipWithError("merge failed");
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(W) * H * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

// Eight combinations, read as range(0) to range(2) in the order of the names. Real time is
// measured so that the effect of OpenEXR's worker threads shows.
BENCHMARK(BM_DumpWrite)->ArgsProduct({{1, 2}, {0, 4}, {0, 1}})->ArgNames({"m", "threads", "passes"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DumpMerge)->ArgsProduct({{1, 2}, {0, 4}, {0, 1}})->ArgNames({"m", "threads", "passes"})->Unit(benchmark::kMillisecond)->UseRealTime();
