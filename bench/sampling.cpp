// Random generators and pixel samplers: cost per draw and per path sample of every
// random.sampler kind, construction time and memory per pixel at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "api/Settings.h"
#include "sampling/RandomSamplerFactory.h"
#include "sampling/Random.h"

namespace {

using namespace Nuvela;

class BenchSettings : public Abstract::Settings {
public:
    BenchSettings(int kind, int width, int height) : kind_(kind), width_(width), height_(height) {}
    PropertyValue get(int id) const override {
        switch (id) {
        case 174: return kind_;
        case 175: return 1234;
        case 110: return width_;
        case 111: return height_;
        case 124: case 125: case 126: case 127: return 0; // no region: the whole image
        default: return PropertyValue();
        }
    }
    void set(int, const PropertyValue&) override {}

private:
    int kind_, width_, height_;
};

std::unique_ptr<Abstract::RandomSampler> makeSampler(int kind, int width, int height) {
    BenchSettings settings(kind, width, height);
    return std::unique_ptr<Abstract::RandomSampler>(createRandomSampler(settings));
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Peak resident memory of the process so far, in bytes.
std::size_t peakResident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

template <class R>
void BM_GeneratorFloat(benchmark::State& state) {
    R random(1234);
    for (auto _ : state) benchmark::DoNotOptimize(floatFromBits(random.next()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneratorFloat<MultiplyWithCarryRandom>);
BENCHMARK(BM_GeneratorFloat<ShirleyRng>);
BENCHMARK(BM_GeneratorFloat<TeaTemplate<6>>);

// One path sample of a pixel (pixels visited in turn): camera, lens and time, then five
// bounces of a direction pair, a shading value and a shading pair. 18 requests, 31 floats.
void BM_PathSample(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    constexpr int W = 64, H = 64;
    auto sampler = makeSampler(kind, W, H);
    int pixel = 0;
    Vector2 pair;
    float value;
    for (auto _ : state) {
        Abstract::PixelSampler* p = sampler->getPixelSampler(pixel / H, pixel % H);
        pixel = (pixel + 1) % (W * H);
        p->get2D(0, 1, &pair);
        benchmark::DoNotOptimize(pair);
        p->get2D(2, 1, &pair);
        benchmark::DoNotOptimize(pair);
        p->get1D(4, 1, &value);
        benchmark::DoNotOptimize(value);
        for (int depth = 0; depth < 5; ++depth) {
            p->get2D(2 * depth + 5, 1, &pair);
            benchmark::DoNotOptimize(pair);
            p->get1D(45, 1, &value);
            benchmark::DoNotOptimize(value);
            p->get2D(45, 1, &pair);
            benchmark::DoNotOptimize(pair);
        }
        p->nextSample();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ns/request"] = benchmark::Counter(double(state.iterations()) * 18.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PathSample)->DenseRange(0, 7);

// One dimension-0 pair and the advance to the next sample, on one pixel.
void BM_PixelPosition(benchmark::State& state) {
    auto sampler = makeSampler(static_cast<int>(state.range(0)), 64, 64);
    Abstract::PixelSampler* p = sampler->getPixelSampler(17, 9);
    Vector2 pair;
    for (auto _ : state) {
        p->get2D(0, 1, &pair);
        benchmark::DoNotOptimize(pair);
        p->nextSample();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixelPosition)->DenseRange(0, 7);

// Construction of the random sampler of a 1920 x 1080 render, with the heap it holds per
// pixel and the process's peak resident memory afterwards.
void BM_Construct1080p(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    constexpr int W = 1920, H = 1080;
    double bytes = 0.0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto sampler = makeSampler(kind, W, H);
        bytes = double(heapInUse() - before);
        benchmark::DoNotOptimize(sampler.get());
        state.PauseTiming();
        sampler.reset();
        state.ResumeTiming();
    }
    state.counters["bytes/pixel"] = bytes / (double(W) * H);
    state.counters["MB"] = bytes / (1024.0 * 1024.0);
    state.counters["peakRSS_MB"] = double(peakResident()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Construct1080p)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(3);

// For comparison: the per-pixel record of the path-tracing kind with its 72 scramble words and
// 72 flag bytes stored in full.
struct StoredScramblesRecord {
    virtual ~StoredScramblesRecord() = default;
    MultiplyWithCarryRandom random{0};
    std::uint32_t sampleIndex = 0;
    std::uint32_t scrambles[72] = {};
    bool used[72] = {};
};

void BM_StoredScramblesLayout(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
    state.counters["bytes/pixel"] = double(sizeof(StoredScramblesRecord));
    state.counters["MB_1080p"] = double(sizeof(StoredScramblesRecord)) * 1920.0 * 1080.0 / (1024.0 * 1024.0);
}
BENCHMARK(BM_StoredScramblesLayout)->Iterations(1);

} // namespace
