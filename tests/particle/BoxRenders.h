#pragma once
// Whole renders through the core object of the closed diffuse box of support/DiffuseBox.h (lit
// by an emitting panel under its ceiling, seen from inside). Images are read without colour
// mapping; region means are compared with the noise measured from two seeds.
#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/CoreDoubles.h"
#include "core/CoreFixture.h"
#include "support/DiffuseBox.h"
#include "support/RandomGeometry.h"
#include "support/SceneDoubles.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/NativeMtl.h"

namespace Nuvela::Testing {

// Grey level per pixel, row-major from the bottom row.
struct BoxImage {
    int width = 0, height = 0;
    std::vector<double> value;
    std::vector<float> weight;

    // Mean over block (bx, by) of a grid of blocks of size b x b.
    double blockMean(int bx, int by, int b) const {
        double s = 0.0;
        for (int y = by * b; y < (by + 1) * b; ++y)
            for (int x = bx * b; x < (bx + 1) * b; ++x) s += value[static_cast<size_t>(y * width + x)];
        return s / static_cast<double>(b * b);
    }
    double mean() const {
        double s = 0.0;
        for (double v : value) s += v;
        return s / static_cast<double>(value.size());
    }
    // Per-pixel root mean square difference.
    double rmsTo(const BoxImage& o) const {
        double s = 0.0;
        for (size_t i = 0; i < value.size(); ++i) s += (value[i] - o.value[i]) * (value[i] - o.value[i]);
        return std::sqrt(s / static_cast<double>(value.size()));
    }
};

// One engine of a comparison: `passes` passes of engine `renderer` measured with seeds `seed`
// and seed + 1000; a VCM run (renderer 3) sets its mode first.
struct EngineRun {
    int renderer, passes, seed;
    int vcmMode = -1;
};
inline constexpr EngineRun PATH_TRACER{4, 512, 2};
inline constexpr EngineRun LIGHT_TRACER{1, 192, 3};
constexpr EngineRun vcmRun(int mode, int passes, int seed) { return {3, passes, seed, mode}; }

class BoxRenders : public CoreFixture {
protected:
    static constexpr int W = 32, H = 24;
    std::vector<IFrameBuffer*> frameBuffers;
    std::unique_ptr<Scene> box;

    void SetUp() override {
        CoreFixture::SetUp();
        putExactRenderSettings(W, H);
        settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
        settings.put(SettingId::RAYCASTER_MAX_DEPTH, 100);
        box = DiffuseBox::build();
    }
    void TearDown() override {
        for (IFrameBuffer* fb : frameBuffers) core->destroyFrameBuffer(fb);
        box.reset();
        CoreFixture::TearDown();
    }

    // A clear slab over the box's whole cross-section between heights z0 and z1, below the
    // panel, bounding a medium with the given attenuation and emission per unit length.
    TestMaterial* addMediumSlab(float z0, float z1, const WideRGB& attenuation, const WideRGB& emission = WideRGB::BLACK) {
        auto* m = new TestMaterial(Rgb::BLACK, true, true);
        m->hasMedium = true;
        m->mediumAttenuation = attenuation;
        m->mediumEmission = emission;
        auto* g = static_cast<GeometryGroup*>(box->createGeometryGroup());
        addCube(*g, Pos(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
        const float h = 0.99f;
        const AffineTm place = AffineTm::translation(Dir(0.0f, 0.0f, 0.5f * (z0 + z1))) * AffineTm::scaling(Dir(h, h, 0.5f * (z1 - z0)));
        g->createInstance(staticTransform(place), 0, nullptr)->addMaterial(materialRecord(m));
        return m;
    }

    FrameBuffer& newFrameBuffer() {
        IFrameBuffer* fb = core->createFrameBuffer();
        frameBuffers.push_back(fb);
        fb->setup(&settings, nullptr);
        const int region[4] = {0, 0, W, H};
        fb->clearRegion(region, false);
        return *static_cast<FrameBuffer*>(fb);
    }

    // A render of engine `renderer` with `passes` passes; returns its frame buffer.
    FrameBuffer& render(int renderer, int passes, int seed) {
        settings.put(SettingId::RENDERER, renderer);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        settings.put(SettingId::RANDOM_SEED, seed);
        FrameBuffer& fb = newFrameBuffer();
        core->setupRender(box.get(), &settings, &fb, &logger, RenderPaths{String("data"), String("box.max"), String("1")});
        core->render();
        core->endRender();
        return fb;
    }

    // A prepared render session over the box (one progressive pass rendered and cleared again)
    // for driving an engine directly; end it with core->endRender().
    RenderSession& openSession(FrameBuffer& fb) {
        const PropertyValue renderer = settings.get(SettingId::RENDERER);
        const PropertyValue passes = settings.get(SettingId::PROGRESSIVE_MAX_PASSES);
        settings.put(SettingId::RENDERER, 2);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, 1);
        core->setupRender(box.get(), &settings, &fb, &logger, RenderPaths{String("data"), String("box.max"), String("1")});
        core->render();
        settings.set(SettingId::RENDERER, renderer);
        settings.set(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        const int region[4] = {0, 0, W, H};
        fb.clearRegion(region, false);
        return *core->currentSession();
    }

    // Sum of the beauty weights (the samples of a render with one sample per cell).
    static double weightSum(const FrameBuffer& fb) {
        double s = 0.0;
        for (const FrameBufferCell& c : fb.record(0).cells) s += c.w;
        return s;
    }

    static BoxImage read(const FrameBuffer& fb) {
        BoxImage im;
        im.width = W;
        im.height = H;
        Rgb row[W];
        const PassBuffer& beauty = fb.record(0);
        for (int y = 0; y < H; ++y) {
            fb.readPixels(Pixel(0, y), W, -1, false, false, row, nullptr);
            for (int x = 0; x < W; ++x) {
                im.value.push_back((row[x].r + row[x].g + row[x].b) / 3.0);
                im.weight.push_back(beauty.cells[static_cast<size_t>(beauty.pixelIndex(x, y))].w);
            }
        }
        return im;
    }

    // Renders twice with two seeds; the mean image and the per-pixel noise of that mean.
    struct Measured {
        BoxImage image;
        double pixelSigma = 0.0; // standard deviation of one pixel of the mean image
    };
    Measured measure(int renderer, int passes, int seed) {
        const BoxImage a = read(render(renderer, passes, seed));
        const BoxImage b = read(render(renderer, passes, seed + 1000));
        Measured m;
        m.image = a;
        for (size_t i = 0; i < a.value.size(); ++i) m.image.value[i] = 0.5 * (a.value[i] + b.value[i]);
        // Each render's pixel sigma is rms(a - b) / sqrt(2); the mean of two halves it again.
        m.pixelSigma = a.rmsTo(b) / 2.0;
        return m;
    }

    // Measures each run in order; its block means agree with the reference's within 4.5 sigma.
    void expectRunsAgree(const Measured& reference, std::initializer_list<EngineRun> runs) {
        for (const EngineRun& run : runs) {
            if (run.vcmMode >= 0) settings.put(SettingId::VCM_MODE, run.vcmMode);
            const std::string what = run.renderer == 4   ? std::string("path tracer")
                                     : run.renderer == 1 ? std::string("light tracer")
                                                         : "vcm mode " + std::to_string(run.vcmMode);
            expectBlocksAgree(reference, measure(run.renderer, run.passes, run.seed), 4.5, what.c_str());
        }
    }

    // Block means of two measured images agree within k combined standard deviations.
    static void expectBlocksAgree(const Measured& a, const Measured& b, double k, const char* what) {
        constexpr int B = 8;
        const double sigma = std::sqrt(a.pixelSigma * a.pixelSigma + b.pixelSigma * b.pixelSigma) / B;
        for (int by = 0; by < H / B; ++by)
            for (int bx = 0; bx < W / B; ++bx)
                EXPECT_NEAR(a.image.blockMean(bx, by, B), b.image.blockMean(bx, by, B), k * sigma)
                    << what << ": block " << bx << "," << by << " (sigma " << sigma << ")";
    }
};

} // namespace Nuvela::Testing
