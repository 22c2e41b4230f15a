// addSample throughput of the frame buffer for internal multipliers 1 to 4 (tent filter, two
// filtered passes and one unfiltered pass), from one thread and from all threads; and for no
// pass and eight passes (six filtered, two unfiltered) from one thread; and the beauty alone with
// samples of alpha 1 only, one in ten of alpha 0, and alpha 0 only.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

using namespace Nuvela;

namespace {

constexpr int W = 256, H = 256;

std::unique_ptr<FrameBuffer> makeFrameBuffer(int mult) {
    PropertyDescriptor::registerBuiltins(false);
    auto fb = std::make_unique<FrameBuffer>();
    {
        SettingsStore s;
        s.set(SettingId::IMAGE_WIDTH, W);
        s.set(SettingId::IMAGE_HEIGHT, H);
        s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, mult);
        s.set(SettingId::IMAGE_FILTER, 3);
        const FrameBufferPass passes[3] = {
            {String("a"), true, true}, {String("b"), true, false}, {String("c"), false, false}};
        fb->setup(s, passes, 3);
        const int region[4] = {0, 0, W, H};
        fb->clearRegion(region, false);
    }
    PropertyDescriptor::clearRegistry();
    return fb;
}

FrameBuffer* shared = nullptr;

void BM_AddSample(benchmark::State& state) {
    const int mult = int(state.range(0));
    if (state.thread_index() == 0) shared = makeFrameBuffer(mult).release();
    std::mt19937 rng(state.thread_index());
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const Rgb passes[3] = {Rgb(0.1f, 0.2f, 0.3f), Rgb(1.0f, 1.0f, 1.0f), Rgb(0.5f, 0.5f, 0.5f)};
    for (auto _ : state) {
        shared->addSample(Vector2(W * u(rng), H * u(rng)), Rgb(0.5f, 0.25f, 0.125f), 1.0f, passes);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (state.thread_index() == 0) {
        delete shared;
        shared = nullptr;
    }
}

BENCHMARK(BM_AddSample)->DenseRange(1, 4)->ArgName("mult")->UseRealTime();
BENCHMARK(BM_AddSample)->DenseRange(1, 4)->ArgName("mult")->UseRealTime()->ThreadPerCpu();

std::unique_ptr<FrameBuffer> makeFrameBuffer(int mult, int passCount) {
    PropertyDescriptor::registerBuiltins(false);
    auto fb = std::make_unique<FrameBuffer>();
    {
        SettingsStore s;
        s.set(SettingId::IMAGE_WIDTH, W);
        s.set(SettingId::IMAGE_HEIGHT, H);
        s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, mult);
        s.set(SettingId::IMAGE_FILTER, 3);
        FrameBufferPass passes[8];
        for (int i = 0; i < passCount; ++i) passes[i] = FrameBufferPass{String(std::to_string(i)), i < 6, i % 2 == 0};
        fb->setup(s, passes, passCount);
        const int region[4] = {0, 0, W, H};
        fb->clearRegion(region, false);
    }
    PropertyDescriptor::clearRegistry();
    return fb;
}

void BM_AddSamplePasses(benchmark::State& state) {
    const int mult = int(state.range(0));
    const int passCount = int(state.range(1));
    std::unique_ptr<FrameBuffer> fb = makeFrameBuffer(mult, passCount);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Rgb passes[8];
    for (int i = 0; i < 8; ++i) passes[i] = Rgb(0.1f * float(i), 0.5f, 1.0f);
    for (auto _ : state) {
        fb->addSample(Vector2(W * u(rng), H * u(rng)), Rgb(0.5f, 0.25f, 0.125f), 1.0f, passCount ? passes : nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AddSamplePasses)->ArgsProduct({{1, 2, 3, 4}, {0, 8}})->ArgNames({"mult", "passes"});

// The beauty alone with samples of alpha 0 among those of alpha 1 (one in `every`; 0: none),
// over the whole image: the alpha image is stored where they land.
void BM_AddSampleAlpha(benchmark::State& state) {
    const int every = int(state.range(0));
    std::unique_ptr<FrameBuffer> fb = makeFrameBuffer(2, 0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int i = 0;
    for (auto _ : state) {
        const float alpha = every && ++i % every == 0 ? 0.0f : 1.0f;
        fb->addSample(Vector2(W * u(rng), H * u(rng)), Rgb(0.5f, 0.25f, 0.125f), alpha, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_AddSampleAlpha)->Arg(0)->Arg(10)->Arg(1)->ArgName("zeroEvery");

} // namespace
