#pragma once
// A small render session for the engines: an empty or tiny scene, a camera that looks straight
// down at the film position and counts the samples of every pixel, pixel samplers that notice
// being used by two threads at once, a recording logger and render passes that report what
// they saw.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "components/renderers/Renderer.h"
#include "core/RenderSession.h"
#include "components/ShadingCore.h"
#include "core/Stats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/PixelSampler.h"
#include "scene/CameraParams.h"
#include "scene/Scene.h"
#include "scene/cameras/Camera.h"

namespace Nuvela::Testing {

// Rays start at (film.x, film.y, 10) and point down -z; the film point of every ray is counted
// per pixel and, when recording, kept.
class FilmCamera : public Abstract::Camera {
public:
    FilmCamera(int width, int height)
        : Abstract::Camera(Pixel(width, height), ImageRegion{0, 0, width, height}, CameraParams()), width_(width),
          height_(height), counts_(static_cast<std::size_t>(width * height)) {}

    void generateRays(const float* times, const Vector2* filmPoints, const Vector2* lensSamples, int count,
                      WideRGB* weights, RaySpan* rays) const override {
        for (int i = 0; i < count; ++i) {
            const Vector2 f = filmPoints[i];
            const int x = static_cast<int>(std::floor(f.x)), y = static_cast<int>(std::floor(f.y));
            if (x >= 0 && y >= 0 && x < width_ && y < height_) counts_[static_cast<std::size_t>(x * height_ + y)]++;
            else outside_++;
            const int made = total_.fetch_add(1) + 1;
            if (stopFlag && made >= stopAfter) stopFlag->store(true);
            if (made == pauseAt) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            if (recording) {
                std::lock_guard<std::mutex> guard(mutex_);
                films_.push_back(f);
            }
            weights[i] = weight;
            rays[i].origin = Pos(f.x, f.y, 10.0f, 1.0f);
            rays[i].direction = Dir(0.0f, 0.0f, -1.0f);
            rays[i].minDistance = 0.0f;
            rays[i].maxDistance = 100.0f;
        }
    }
    Vector2 projectToFilm(float, const Pos& p, Vector2) const override { return Vector2(p.x, p.y); }
    WideRGB evalImportance(float, const Pos&, Vector2, CameraEndPoint&, Vector2&) const override { return WideRGB::BLACK; }
    bool isPerspective() const override { return false; }
    float getPixelWorldSize(float, const Pos&, const Dir*, float) const override { return 1.0f; }
    float getTrianglePixelWorldSize(float, const Pos&, const Dir&, const Dir&) const override { return 1.0f; }
    float getSegmentPixelWorldSize(float, const Pos&, const Pos&, const Dir&) const override { return 1.0f; }

    int samples(int x, int y) const { return counts_[static_cast<std::size_t>(x * height_ + y)].load(); }
    int outside() const { return outside_.load(); }
    std::vector<Vector2> films() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return films_;
    }
    bool recording = false;
    WideRGB weight = WideRGB::WHITE;
    // Set *stopFlag once stopAfter rays were generated.
    std::atomic<bool>* stopFlag = nullptr;
    int stopAfter = 0;
    // The thread that generates ray number pauseAt (counted from 1) sleeps pauseMs first.
    int pauseAt = 0;
    int pauseMs = 0;

private:
    int width_, height_;
    mutable std::vector<std::atomic<int>> counts_;
    mutable std::atomic<int> outside_{0};
    mutable std::atomic<int> total_{0};
    mutable std::mutex mutex_;
    mutable std::vector<Vector2> films_;
};

// Answers a fixed value, or values from a small generator, and notes when a second thread starts
// a sample (dimension 4) before the first one's nextSample.
class CheckedPixelSampler : public Abstract::PixelSampler {
public:
    explicit CheckedPixelSampler(std::uint32_t seed = 1, float fixed = -1.0f) : state_(seed * 2654435761u + 1u), fixed_(fixed) {}

    void get1D(int dimension, int count, float* out) override {
        if (dimension == 4 && inUse_.exchange(true, std::memory_order_acq_rel)) overlaps.fetch_add(1);
        for (int i = 0; i < count; ++i) out[i] = value();
    }
    void get2D(int, int count, Vector2* out) override {
        for (int i = 0; i < count; ++i) {
            const float a = value();
            out[i] = Vector2(a, value());
        }
    }
    void nextSample() override { inUse_.store(false, std::memory_order_release); }

    std::atomic<int> overlaps{0};

private:
    float value() {
        if (fixed_ >= 0.0f) return fixed_;
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
    }
    std::uint32_t state_;
    float fixed_;
    std::atomic<bool> inUse_{false};
};

class CheckedRandomSampler : public Abstract::RandomSampler {
public:
    CheckedRandomSampler(int width, int height, float fixed = -1.0f) : height_(height) {
        for (int i = 0; i < width * height; ++i)
            pixels_.push_back(std::make_unique<CheckedPixelSampler>(static_cast<std::uint32_t>(i + 7), fixed));
    }
    Abstract::PixelSampler* getPixelSampler(int x, int y) override { return pixels_[static_cast<std::size_t>(x * height_ + y)].get(); }
    Abstract::PixelSampler* createPixelSampler() override { return new CheckedPixelSampler(99); }
    int overlaps() const {
        int n = 0;
        for (const auto& p : pixels_) n += p->overlaps.load();
        return n;
    }

private:
    int height_;
    std::vector<std::unique_ptr<CheckedPixelSampler>> pixels_;
};

class RecordingLogger : public Abstract::Logger {
public:
    void setStage(int) override {}
    void log(const String& text, int kind) override {
        std::lock_guard<std::mutex> guard(mutex);
        lines.emplace_back(text.toNarrow(), kind);
    }
    void progress(float fraction) override {
        std::lock_guard<std::mutex> guard(mutex);
        progressValues.push_back(fraction);
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> lines;
    std::vector<float> progressValues;
};

// Writes (1, 0, 0) for a sample whose context holds a hit, (0, 1, 0) for a miss.
class HitPass : public Abstract::RenderPass {
public:
    HitPass() : Abstract::RenderPass(String("hit"), false, false) {}
    void evaluate(Rgb& out, const Vector2&, const ShadeContext& ctx, const ShadeResult&) const override {
        out = ctx.hit.primitive ? Rgb(1.0f, 0.0f, 0.0f) : Rgb(0.0f, 1.0f, 0.0f);
    }
    void writeScene(std::FILE*) const override {}
};

// A session of width x height pixels over a scene, with doShading off so that the samples are
// geometry-only, and the statistics and pool sized for threads workers.
class EngineFixture {
public:
    EngineFixture(int width, int height, int threads = 2, float fixedRandom = -1.0f)
        : width(width), height(height), stats(threads), scheduler(threads), camera(new FilmCamera(width, height)),
          random(new CheckedRandomSampler(width, height, fixedRandom)), engineRandom(new CheckedPixelSampler(5)) {
        PropertyDescriptor::registerBuiltins(false);
        settings = std::make_unique<SettingsStore>();
        set(SettingId::IMAGE_WIDTH, width);
        set(SettingId::IMAGE_HEIGHT, height);
        set(SettingId::DO_SHADING, false);
        set(SettingId::LOW_THREAD_PRIORITY, false);
        set(SettingId::ACCELERATION_STRUCTURE, 1);
        // Each sample lands in its own pixel only.
        set(SettingId::IMAGE_FILTER, 0);
        frameBuffer.setup(*settings, nullptr, 0);
    }
    ~EngineFixture() {
        if (session) {
            session->camera = nullptr;
            session->randomSampler = nullptr;
            session->pixelSampler = nullptr;
        }
        session.reset();
        PropertyDescriptor::clearRegistry();
    }

    template <class T>
    void set(int id, T value) {
        settings->set(id, PropertyValue(value));
    }

    // Builds the session (after the settings are final) with the given passes; the frame buffer
    // gets one unfiltered record per pass.
    RenderSession& start(const std::vector<Abstract::RenderPass*>& passes = {}) {
        std::vector<FrameBufferPass> records;
        for (Abstract::RenderPass* p : passes) records.push_back(FrameBufferPass{p->name, p->filtered, p->colorMapped});
        frameBuffer.setup(*settings, records.data(), static_cast<int>(records.size()));
        session = std::make_unique<RenderSession>(&scene, settings.get(), &frameBuffer, &logger, RenderPaths{}, &stats,
                                                  &scheduler);
        RenderSession& s = *session;
        s.passes.clear();
        for (Abstract::RenderPass* p : passes) s.passes.push(p);
        s.camera = camera.get();
        s.randomSampler = random.get();
        s.pixelSampler = engineRandom.get();
        geometryContext.scene = &scene;
        geometryContext.settings = settings.get();
        geometryContext.stats = &stats.counters();
        s.geometry.build(geometryContext);
        s.services.settings = settings.get();
        s.services.scene = &scene;
        s.services.geometry = &s.geometry;
        s.services.camera = camera.get();
        s.services.stats = &stats.counters();
        return s;
    }

    // The shading integrator without GI solvers or lights (path tracing finds nothing to add).
    void initShading() {
        ShadingSetup setup;
        setup.settings = settings.get();
        setup.geometry = &session->geometry;
        setup.stats = &stats.counters();
        session->shading.init(setup);
    }

    std::uint64_t counterSum(int index) const {
        std::uint64_t n = 0;
        for (int b = 0; b < stats.blockCount(); ++b) n += stats.get(b, index);
        return n;
    }

    // Beauty and pass values of one pixel (no colour mapping).
    Rgb read(int x, int y, int channel, float* alpha = nullptr) const {
        Rgb out;
        frameBuffer.readPixels(Pixel(x, y), 1, channel, false, false, &out, alpha);
        return out;
    }

    int width, height;
    std::unique_ptr<SettingsStore> settings;
    Scene scene;
    FrameBuffer frameBuffer;
    RecordingLogger logger;
    Stats stats;
    Scheduler scheduler;
    std::unique_ptr<FilmCamera> camera;
    std::unique_ptr<CheckedRandomSampler> random;
    std::unique_ptr<CheckedPixelSampler> engineRandom;
    GeometryContext geometryContext;
    std::unique_ptr<RenderSession> session;
};

} // namespace Nuvela::Testing
