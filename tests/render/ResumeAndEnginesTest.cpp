// Whole renders through ICore: a render resumed from a frame buffer dump against a straight
// one, the bucket and progressive engines against each other and the analytic value, and a
// scene rendered twice.
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "api/ICore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Core.h"
#include "core/CoreDoubles.h"
#include "core/CoreFixture.h"
#include "gi/GiFixture.h"
#include "scene/GeometryGroup.h"
#include "scene/Scene.h"
#include "scene/materials/NativeMtl.h"

namespace fs = std::filesystem;

namespace Nuvela::Testing {
namespace {

constexpr int W = 32, H = 24;
constexpr float SKY = 0.5f;
constexpr float ALBEDO = 0.6f;
// A convex Lambert body sees only the constant environment: it reflects albedo x sky.
constexpr float EXPECTED = ALBEDO * SKY;

// Per-pixel beauty (grey level) and beauty weight of a frame buffer with multiplier 1.
struct Image {
    std::vector<double> value;
    std::vector<float> weight;
    std::vector<float> alpha;

    double mean() const {
        double s = 0.0;
        for (double v : value) s += v;
        return s / static_cast<double>(value.size());
    }
    // Root mean square of the per-pixel difference to another image.
    double rmsTo(const Image& o) const {
        double s = 0.0;
        for (size_t i = 0; i < value.size(); ++i) s += (value[i] - o.value[i]) * (value[i] - o.value[i]);
        return std::sqrt(s / static_cast<double>(value.size()));
    }
};

// Renders of a scene through the core object into frame buffers of W x H pixels, one sample
// per pixel and pass, each sample weighing 1 in its own pixel.
class PipelineRender : public CoreFixture {
protected:
    std::vector<IFrameBuffer*> frameBuffers;
    fs::path dir;

    void SetUp() override {
        CoreFixture::SetUp();
        dir = fs::temp_directory_path() / ("nuvela_resume_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Every sample lands in its own pixel with weight 1: weights count samples.
        putOneSamplePerPixelSettings(W, H);
        settings.put(SettingId::GI_PRIMARY_SOLVER, 1);
        settings.put(SettingId::GI_SECONDARY_SOLVER, 1);
    }
    void TearDown() override {
        for (IFrameBuffer* fb : frameBuffers) core->destroyFrameBuffer(fb);
        CoreFixture::TearDown();
        fs::remove_all(dir);
    }

    // A Lambert sphere of radius 3 at the origin fills the whole view of the camera at
    // (0, 0, 5) inside a constant environment: every pixel expects the same value.
    void buildFurnace() {
        auto* s = static_cast<Scene*>(scene);
        s->setEnvironment(ColorOrMap(Rgb(SKY, SKY, SKY)));
        addSphere(3.0f, Dir(0, 0, 0), new ShadedMaterial(1.0f, WideRGB::BLACK, ALBEDO));
    }
    // A Lambert floor lit by a spherical emitter beside the view, in the dark: a gradient.
    void buildLitFloor() {
        auto* g = static_cast<GeometryGroup*>(static_cast<Scene*>(scene)->createGeometryGroup());
        addSquare(*g, 20.0f, 0);
        g->createInstance(staticTransform(), 1, nullptr)
            ->addMaterial(materialRecord(new ShadedMaterial(1.0f, WideRGB::BLACK, 0.5f)));
        NativeMtlData emitter;
        emitter.diffuse = ColorOrMap(Rgb(0.0f, 0.0f, 0.0f));
        emitter.emission.emission = ColorOrMap(Rgb(4.0f, 4.0f, 4.0f));
        addSphere(0.7f, Dir(3.5f, 0.0f, 1.0f), static_cast<NativeMtl*>(emitter.createMaterial()));
    }
    void addSphere(float radius, const Dir& centre, Abstract::Material* material) {
        auto* g = static_cast<GeometryGroup*>(static_cast<Scene*>(scene)->createGeometryGroup());
        SphereData sphere;
        sphere.materialSlot = 0;
        g->addPrimitive(sphere);
        const AffineTm tm(Matrix33::fromColumns(Dir(radius, 0, 0), Dir(0, radius, 0), Dir(0, 0, radius)), centre);
        g->createInstance(staticTransform(tm), nextNode++, nullptr)->addMaterial(materialRecord(material));
    }
    int nextNode = 2;

    // A cleared frame buffer set up for the current settings.
    FrameBuffer& newFrameBuffer() {
        IFrameBuffer* fb = core->createFrameBuffer();
        frameBuffers.push_back(fb);
        fb->setup(&settings, nullptr);
        const int region[4] = {0, 0, W, H};
        fb->clearRegion(region, false);
        return static_cast<FrameBuffer&>(*fb);
    }

    // Progressive passes (renderer 2) added to what fb holds.
    void progressive(FrameBuffer& fb, int passes, int seed) {
        settings.put(SettingId::RENDERER, 2);
        settings.put(SettingId::PROGRESSIVE_MAX_PASSES, passes);
        run(fb, seed);
    }
    // One bucket step of samples per pixel (renderer 0).
    void buckets(FrameBuffer& fb, int samples, int seed) {
        settings.put(SettingId::RENDERER, 0);
        settings.put(SettingId::BUCKETS_ADAPTIVE_STEPS, 1);
        settings.put(SettingId::BUCKETS_INITIAL_SAMPLES, samples);
        run(fb, seed);
    }
    void run(FrameBuffer& fb, int seed) {
        settings.put(SettingId::RANDOM_SEED, seed);
        core->setupRender(scene, &settings, &fb, &logger, RenderPaths{String("data"), String("s.max"), String("1")});
        core->render();
        core->endRender();
    }

    static Image read(const FrameBuffer& fb) {
        Image im;
        Rgb row[W];
        float alpha[W];
        const PassBuffer& beauty = fb.record(0);
        for (int y = 0; y < H; ++y) {
            fb.readPixels(Pixel(0, y), W, -1, false, false, row, alpha);
            for (int x = 0; x < W; ++x) {
                im.value.push_back((row[x].r + row[x].g + row[x].b) / 3.0);
                im.alpha.push_back(alpha[x]);
                im.weight.push_back(beauty.cells[static_cast<size_t>(beauty.pixelIndex(x, y))].w);
            }
        }
        return im;
    }
};

// Four passes dumped, loaded into a fresh frame buffer and continued for four more passes
// (with another seed, as a resumed render draws new samples) give the image of a straight
// eight-pass render: the same sample weight in every pixel, the same mean and a per-pixel
// difference at the level of two independent renders' difference.
TEST_F(PipelineRender, ResumedRenderMatchesStraightRender) {
    buildFurnace();
    const int first = 4, more = 4;
    FrameBuffer& straight = newFrameBuffer();
    progressive(straight, first + more, 11);
    FrameBuffer& other = newFrameBuffer();
    progressive(other, first + more, 31);

    FrameBuffer& partial = newFrameBuffer();
    progressive(partial, first, 21);
    const String dump((dir / "partial.exr").string().c_str());
    ASSERT_TRUE(partial.saveExr(dump));

    FrameBuffer& resumed = newFrameBuffer();
    ASSERT_TRUE(resumed.loadExr(dump));
    const Image loaded = read(resumed), before = read(partial);
    for (size_t i = 0; i < loaded.value.size(); ++i) {
        ASSERT_NEAR(loaded.value[i], before.value[i], 1e-6) << "pixel " << i;
        ASSERT_EQ(loaded.weight[i], static_cast<float>(first)) << "pixel " << i;
        ASSERT_NEAR(loaded.alpha[i], 1.0f, 1e-6f) << "pixel " << i;
    }
    progressive(resumed, more, 22);

    const Image s = read(straight), o = read(other), r = read(resumed);
    const double pixels = static_cast<double>(W * H);
    // Two independent eight-pass renders differ per pixel by sqrt(2) sigma8.
    const double noise = s.rmsTo(o);
    ASSERT_GT(noise, 0.01) << "the scene is noisy enough to tell renders apart";
    for (size_t i = 0; i < r.value.size(); ++i) {
        ASSERT_EQ(r.weight[i], static_cast<float>(first + more)) << "pixel " << i;
        ASSERT_EQ(r.weight[i], s.weight[i]) << "pixel " << i;
        ASSERT_NEAR(r.alpha[i], 1.0f, 1e-5f) << "pixel " << i;
    }
    const double meanTolerance = 5.0 * noise / std::sqrt(pixels);
    EXPECT_NEAR(r.mean(), s.mean(), meanTolerance);
    EXPECT_NEAR(r.mean(), EXPECTED, meanTolerance);
    EXPECT_NEAR(s.mean(), EXPECTED, meanTolerance);
    // The resumed image is as close to the straight one as an independent render is, and the
    // continuation added samples of its own: the image moved away from the dumped one by
    // about sigma8 (0 if the last passes had repeated the first ones, or been lost).
    EXPECT_LT(r.rmsTo(s), 1.3 * noise);
    EXPECT_GT(r.rmsTo(before), 0.4 * noise);
    EXPECT_LT(r.rmsTo(before), 1.0 * noise);
}

// The bucket engine (one step of k samples) and the progressive engine (k passes) render the
// same furnace: both put k samples in every pixel, agree on the mean within the noise, match
// the analytic value and are equally noisy.
TEST_F(PipelineRender, BucketAndProgressiveEnginesAgree) {
    buildFurnace();
    for (int k : {1, 4}) {
        SCOPED_TRACE(testing::Message() << k << " samples");
        FrameBuffer& bucketFb = newFrameBuffer();
        buckets(bucketFb, k, 5);
        FrameBuffer& progressiveFb = newFrameBuffer();
        progressive(progressiveFb, k, 6);
        const Image b = read(bucketFb), p = read(progressiveFb);

        const double noise = b.rmsTo(p);
        ASSERT_GT(noise, 0.01);
        for (size_t i = 0; i < b.value.size(); ++i) {
            ASSERT_EQ(b.weight[i], static_cast<float>(k)) << "pixel " << i;
            ASSERT_EQ(p.weight[i], static_cast<float>(k)) << "pixel " << i;
            ASSERT_NEAR(b.alpha[i], 1.0f, 1e-5f) << "pixel " << i;
            ASSERT_NEAR(p.alpha[i], 1.0f, 1e-5f) << "pixel " << i;
        }
        const double meanTolerance = 5.0 * noise / std::sqrt(static_cast<double>(W * H));
        EXPECT_NEAR(b.mean(), p.mean(), meanTolerance);
        EXPECT_NEAR(b.mean(), EXPECTED, meanTolerance);
        EXPECT_NEAR(p.mean(), EXPECTED, meanTolerance);

        Image flat = b;
        for (double& v : flat.value) v = EXPECTED;
        const double bucketNoise = b.rmsTo(flat), progressiveNoise = p.rmsTo(flat);
        EXPECT_LT(bucketNoise, 1.25 * progressiveNoise);
        EXPECT_LT(progressiveNoise, 1.25 * bucketNoise);
    }
}

// On a floor lit from the side the two engines give the same picture: per pixel they differ
// no more than two progressive renders of other seeds do, so no pixel is misplaced or
// mis-weighted by either engine.
TEST_F(PipelineRender, EnginesAgreePixelByPixelOnALitFloor) {
    buildLitFloor();
    const int k = 4;
    FrameBuffer& bucketFb = newFrameBuffer();
    buckets(bucketFb, k, 5);
    FrameBuffer& progressiveFb = newFrameBuffer();
    progressive(progressiveFb, k, 6);
    FrameBuffer& referenceFb = newFrameBuffer();
    progressive(referenceFb, k, 7);
    const Image b = read(bucketFb), p = read(progressiveFb), q = read(referenceFb);

    // The floor brightens towards the emitter (+x) by far more than the noise.
    double left = 0.0, right = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 4; ++x) {
            left += p.value[static_cast<size_t>(y * W + x)];
            right += p.value[static_cast<size_t>(y * W + W - 1 - x)];
        }
    ASSERT_GT(right, 4.0 * left);

    const double noise = p.rmsTo(q);
    ASSERT_GT(noise, 0.0);
    for (size_t i = 0; i < b.value.size(); ++i) ASSERT_EQ(b.weight[i], static_cast<float>(k)) << "pixel " << i;
    EXPECT_LT(b.rmsTo(p), 1.3 * noise);
    EXPECT_LT(b.rmsTo(q), 1.3 * noise);
    EXPECT_NEAR(b.mean(), p.mean(), 5.0 * noise / std::sqrt(static_cast<double>(W * H)));
}

// A scene outlives its renders: a second session over the unchanged scene lights it again
// from its emitting primitives and, with the same seed, gives the same image.
TEST_F(PipelineRender, SecondRenderOfTheSameSceneKeepsItsEmitters) {
    buildLitFloor();
    FrameBuffer& first = newFrameBuffer();
    progressive(first, 2, 9);
    FrameBuffer& second = newFrameBuffer();
    progressive(second, 2, 9);
    const Image a = read(first), b = read(second);
    EXPECT_GT(a.mean(), 0.01);
    for (size_t i = 0; i < a.value.size(); ++i) ASSERT_EQ(a.value[i], b.value[i]) << "pixel " << i;
}

} // namespace
} // namespace Nuvela::Testing
