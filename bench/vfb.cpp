// The frame buffer window's reads: readPixels of whole rows (megapixels per second, colour
// mapping and render stamp on) and the draw pane's paint into its backing bitmap ("VFB refresh
// time") of a 1920 x 1080 image at 1:1, 1:4 and 4:1. The paint cases need a display
// (xvfb-run -a -s "-screen 0 2560x1600x24" bench_vfb).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "api/ICore.h"
#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "vfb/DrawPane.h"
#include "vfb/VfbFrame.h"
#include "wx/GuiThread.h"

using namespace Nuvela;

namespace {

constexpr int W = 1920, H = 1080;

// A 1920 x 1080 image with one sample per pixel and two colour-mapped passes.
std::unique_ptr<FrameBuffer> makeImage() {
    auto fb = std::make_unique<FrameBuffer>();
    SettingsStore s;
    s.set(SettingId::IMAGE_WIDTH, W);
    s.set(SettingId::IMAGE_HEIGHT, H);
    s.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, 1);
    s.set(SettingId::IMAGE_FILTER, 0);
    const FrameBufferPass passes[2] = {{String("a"), true, true}, {String("b"), true, true}};
    fb->setup(s, passes, 2);
    const int region[4] = {0, 0, W, H};
    fb->clearRegion(region, false);
    const Rgb values[2] = {Rgb(0.2f, 0.2f, 0.2f), Rgb(0.7f, 0.1f, 0.1f)};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            fb->addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(x / float(W), y / float(H), 0.5f), 1.0f, values);
    return fb;
}

struct Library {
    Library() { ICore::initLib(false); }
    ~Library() { ICore::shutdownLib(); }
};

Library& library() {
    static Library lib;
    return lib;
}

void BM_ReadPixels(benchmark::State& state) {
    library();
    auto fb = makeImage();
    fb->applyRenderStamp("Nuvela %fw x %fh", true);
    std::vector<Rgb> row(W);
    std::vector<float> alpha(W);
    const bool map = state.range(0) != 0;
    int y = 0;
    for (auto _ : state) {
        fb->readPixels(Pixel(0, y), W, -1, map, true, row.data(), alpha.data());
        benchmark::DoNotOptimize(row.data());
        y = (y + 1) % H;
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * W * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPixels)->Arg(0)->Arg(1)->ArgName("colorMap");

void BM_PaintPane(benchmark::State& state) {
    library();
    if (!Gui::isAvailable()) {
        state.SkipWithError("no display");
        return;
    }
    auto fb = makeImage();
    auto* core = static_cast<Core*>(ICore::createInstance());
    IWxVfb::EnviroConfig config;
    core->vfb.show(fb.get(), nullptr, config);
    const int zoom = int(state.range(0));
    wxSize client;
    Gui::call([&] {
        VfbFrame* frame = core->vfb.frame();
        DrawPane* pane = frame->drawPane();
        pane->SetMinClientSize(wxSize(W, H));
        frame->Fit();
        pane->setZoom(zoom);
        pane->updateVirtualSize();
        client = pane->GetClientSize();
    });
    for (auto _ : state) {
        Gui::call([&] { core->vfb.frame()->drawPane()->paintImage(); });
    }
    state.counters["client_w"] = client.x;
    state.counters["client_h"] = client.y;
    ICore::destroyInstance(core);
}
BENCHMARK(BM_PaintPane)->Arg(0)->Arg(-2)->Arg(2)->ArgName("zoom")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
