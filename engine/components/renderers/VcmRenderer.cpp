/*
 * Drives a progressive bidirectional render: render reads the settings, shuffles the region's
 * pixels and hands iterations to the pool, whose workers enter run, trace samples through
 * estimateSample and add them to the frame buffer. In merging modes the first iteration only
 * gathers light vertices; after an iteration they are swapped into mergeVertices_ and built into
 * the tree that the next one queries. Workers share the busy flags, the sample counter and the
 * locked vertex list. The tree, the radius and the waiting flag change in render between pool
 * runs, so workers see them constant during an iteration.
 */
#include "components/renderers/VcmRenderer.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "components/directLighting/DirectLightingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/VcmThreadState.h"
#include "scene/cameras/Camera.h"
#include "base/Exception.h"
#include "colors/ColorSpaces.h"
#include "sampling/SampleDimensions.h"

namespace Nuvela {

namespace {

// Both intervals are checked by thread 0 when it takes new work, so a long chunk can stretch them.
constexpr std::int64_t SCALE_INTERVAL_MS = 99;
constexpr std::int64_t PROGRESS_INTERVAL_MS = 999;

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

VcmRenderer::VcmRenderer(RenderSession& session) : Abstract::Renderer(session) {
    cameraTracer_.session = &session;
    cameraTracer_.owner = this;
    lightTracer_.session = &session;
    lightTracer_.owner = this;
}

VcmRenderer::~VcmRenderer() = default;

// Rounds up so that an iteration starts at least `emitted` light paths, one per pixel and pass:
// 1,000,000 paths over 640 x 480 = 307,200 pixels is 3.26, hence 4 passes. An empty area answers
// 1, which also avoids the division by zero.
int VcmRenderer::passesPerIteration(std::int64_t emitted, std::int64_t area) {
    if (area <= 0) return 1;
    const float v = std::ceil(static_cast<float>(emitted) / static_cast<float>(area));
    return static_cast<int>(std::clamp(v, 1.0f, 2147483647.0f));
}

// The closed schedule that render applies step by step. With initial 2 and alpha 0.666, one
// iteration gives 2 x sqrt(0.666) = 1.632 and a second 1.632 x sqrt(1.666 / 2) = 1.490.
float VcmRenderer::radiusAfter(float initial, float alpha, int iterations) {
    float r = initial;
    for (int n = 0; n < iterations; ++n)
        r *= std::sqrt((static_cast<float>(n) + alpha) / (static_cast<float>(n) + 1.0f));
    return r;
}

// Also resets what a run changes, the shrunken radiusFactor_ and the sample count, so a second
// render starts from the configured radius. It must come before any use of merging() or
// splatting(), which read mode_.
void VcmRenderer::readSettings(const RenderRegion& region) {
    const Abstract::Settings& settings = *session.settings;
    frameBuffer_ = session.frameBuffer;
    region_ = region;
    cameraMaxDepth_ = std::max(1, settingInRange(settings, SettingId::RAYCASTER_MAX_DEPTH));
    lightMaxDepth_ = cameraMaxDepth_;
    doMis_ = settings.get(SettingId::BIDIR_DO_MIS).getBool();
    perspective_ = !session.camera || session.camera->isPerspective();
    // The full image's pixels, not the region's; widened before multiplying so that large sizes do
    // not overflow int.
    const long long pixels = static_cast<long long>(settings.get(SettingId::IMAGE_WIDTH).getInt()) *
                             settings.get(SettingId::IMAGE_HEIGHT).getInt();
    pixelCount_ = static_cast<int>(std::clamp<long long>(pixels, 1, std::numeric_limits<int>::max()));
    mode_ = static_cast<VcmMode>(settings.get(SettingId::VCM_MODE).getInt());
    alpha_ = settings.get(SettingId::PPM_ALPHA).getFloat();
    radiusFactor_ = settings.get(SettingId::PPM_INITIAL_RADIUS).getFloat();
    sampleCount_.store(0);
    outermost_ = session.geometry.defaultMedium();

    ParticleTracerParams camera;
    camera.maxDepth = cameraMaxDepth_;
    camera.cameraPaths = true;
    camera.evaluateEscaped = true;
    cameraTracer_.setParams(camera);
    ParticleTracerParams light;
    light.maxDepth = lightMaxDepth_;
    light.cameraPaths = false;
    light.evaluateEscaped = false;
    lightTracer_.setParams(light);
}

// Leaves the waiting flag clear, so estimateSample answers colours at once, and a scale of 1 keeps
// the next iteration's merge densities equal to the current ones.
void VcmRenderer::prepare(const RenderRegion& region) {
    readSettings(region);
    const long long area = std::max(region.width(), 0) * static_cast<long long>(std::max(region.height(), 0));
    const int v = passesPerIteration(session.settings->get(SettingId::GI_PHOTONS_EMITTED).getInt(), area);
    lightPathsPerIteration_ = merging() ? static_cast<float>(area) * static_cast<float>(v) : 0.0f;
    etaScaleNext_ = 1.0f;
    waitingForMergeData_.store(false);
}

// Normalises the light splats by image pixels per sample taken: 2,000,000 pixels after 4,000,000
// samples give 0.5. With no samples yet the old scale stays, which avoids dividing by zero.
void VcmRenderer::updateScale() {
    const std::int64_t n = sampleCount_.load(std::memory_order_relaxed);
    if (splatting() && n >= 1 && frameBuffer_)
        frameBuffer_->setLightSplatScale(static_cast<float>(pixelCount_) / static_cast<float>(n));
}

void VcmRenderer::render(const RenderRegion& region) {
    readSettings(region);
    iterations_ = 0;
    tracingMs_ = treeMs_ = 0.0;
    overflow_.store(false);
    const Abstract::Settings& settings = *session.settings;
    // The sides are clamped before multiplying; otherwise two negative ones, say -2 and -3, would
    // pass as an area of 6.
    const long long area = std::max(region.width(), 0) * static_cast<long long>(std::max(region.height(), 0));
    if (area <= 0 || area > std::numeric_limits<int>::max()) return;
    const int n = static_cast<int>(area);
    const int v = passesPerIteration(settings.get(SettingId::GI_PHOTONS_EMITTED).getInt(), area);
    lightPathsPerIteration_ = merging() ? static_cast<float>(area) * static_cast<float>(v) : 0.0f;
    if (reportNoParticleLight(session, "VCM", "the image stays empty")) return;

    pixels_.clear();
    pixels_.reallocate(n);
    for (int x = region.x0; x < region.x1; ++x)
        for (int y = region.y0; y < region.y1; ++y) pixels_.push(Pixel(x, y));
    shufflePixels(session, DIM_PIXEL_SHUFFLE, pixels_);
    // The flags are reallocated when the pixel count changes; the stores below are needed either
    // way, as new flags hold no set value.
    if (busyCount_ != n) {
        busy_.reset(new std::atomic<std::uint8_t>[static_cast<std::size_t>(n)]);
        busyCount_ = n;
    }
    for (int j = 0; j < n; ++j) busy_[j].store(0, std::memory_order_relaxed);

    if (session.logger) session.logger->progress(0.0f);
    budget = RunBudget::start(*session.settings);
    const std::int64_t passLimit = budget.passLimit();
    waitingForMergeData_.store(merging());
    mergeVertices_.clear();
    tree_.clear();

    const auto finished = [&] { return budget.expired(Win::clockMs()) || session.stopRequested(); };
    // sum: passes traced, the collecting iteration of a merging mode included (it adds no
    // samples); it numbers the captions, counts the passes and drives the radius schedule.
    std::int64_t sum = 0;
    while (!session.stopRequested() && sum < passLimit && !budget.expired(Win::clockMs())) {
        // The last iteration is cut to the passes left: v = 4 under a limit of 10 runs 4, 4 and 2.
        // The loop condition keeps R at 1 or more, so the division by R below is defined.
        const std::int64_t R = std::min<std::int64_t>(v, passLimit - sum);
        collectedVertices_.resize(0);
        if (finished()) break;
        if (session.logger) {
            session.logger->progress(0.0f);
            session.logger->log(passCaption(static_cast<int>(std::min<std::int64_t>(sum, std::numeric_limits<int>::max()))),
                                Abstract::Logger::LOG_PASS_CAPTION);
        }
        // The radius of the next iteration, whose camera paths merge against this one's
        // light vertices: their weights are computed with its merge densities.
        const std::int64_t k = sum / R;
        // Ratio of the squared radii, next over current: with alpha 0.666 it is 0.666 for k = 0
        // and 0.833 for k = 1. The radius itself therefore takes the square root further down.
        const float shrink = (static_cast<float>(k) + alpha_) / (static_cast<float>(k) + 1.0f);
        etaScaleNext_ = shrink;
        const auto t0 = std::chrono::steady_clock::now();
        // An iteration once started runs to its end; the time limit is checked between them.
        const std::int64_t items = static_cast<std::int64_t>(n) * R;
        // Items run over R rounds of the n pixels, item i standing for pixel i % n, so a completed
        // iteration samples every pixel R times.
        session.scheduler->run(budget.lowPriority, this, items,
                               balancedChunk(*session.scheduler, items, budget.numThreads, CHUNK, n), budget.numThreads, 0);
        tracingMs_ += millisecondsSince(t0);
        ++iterations_;
        // Must precede the finished() test: flushVertices also sets the session's stop flag on
        // overflow, and the loop would otherwise end as an ordinary stop without this error.
        if (overflow_.load())
            throw Exception(String("VCM: one iteration collected more light vertices than the merge tree can hold (" +
                                   std::to_string(vertexLimit) + "); lower gi.photons.emitted"),
                            Exception::CODE_STOP, ErrorKind::Refusal);
        if (finished()) break;
        if (merging()) {
            const auto t1 = std::chrono::steady_clock::now();
            // The old merge vertices' storage becomes the next collecting list, emptied at the top
            // of the loop. The waiting flag is cleared only after the build, so no sample is
            // counted before there is a tree to merge against.
            std::swap(collectedVertices_, mergeVertices_);
            tree_.build(mergeVertices_.begin(), mergeVertices_.end(),
                        PointTreeWorkers{session.scheduler, budget.numThreads, budget.lowPriority});
            treeMs_ += millisecondsSince(t1);
            waitingForMergeData_.store(false);
        }
        radiusFactor_ *= std::sqrt(shrink);
        sum += R;
        if (finished()) break;
        session.stats->add(0, STATS_PASSES, static_cast<std::uint64_t>(R));
        if (session.stopRequested()) break;
    }
    collectedVertices_.resize(0);
    // Workers refresh the scale only now and then, so the last samples need this final update.
    updateScale();
    if (sampleCount_.load() == 0 && session.logger)
        session.logger->log(String(noSamplesText(passLimit, v, n).c_str()), Abstract::Logger::LOG_ERROR);
}

std::string VcmRenderer::noSamplesText(std::int64_t passLimit, int v, int n) const {
    if (!merging()) return "VCM: the render ended before its first samples";
    std::string text = "VCM: the render ended during its first iteration, which only collects light vertices; the image has no samples";
    if (session.stopRequested()) return text;
    // What to change: the iteration's length against the limit that cut it.
    const std::string iteration = std::to_string(v) + " passes (gi.photons.emitted " +
                                  std::to_string(session.settings->get(SettingId::GI_PHOTONS_EMITTED).getInt()) +
                                  " light paths over the region's " + std::to_string(n) + " pixels)";
    // With passLimit <= v the first iteration uses up every pass: v = 4 and a limit of 3 collects
    // for 3 passes and stops. A limit of 5 would leave one pass that adds samples.
    if (passLimit <= v)
        return text + ": an iteration takes " + iteration + " and progressive.maxPasses is " + std::to_string(passLimit) +
               "; lower gi.photons.emitted or allow more than " + std::to_string(v) + " passes";
    return text + ": the time limit ended it within an iteration of " + iteration + "; lower gi.photons.emitted";
}

// Appends a worker's vertices to the shared list under the lock. A batch that would exceed
// vertexLimit is dropped whole and the session stopped, leaving render to throw; the local list is
// emptied in both cases.
void VcmRenderer::flushVertices(Stack<LightVertex>& local) {
    if (local.empty()) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Summed in 64 bits, since the two int sizes could overflow before the comparison.
        if (static_cast<std::int64_t>(collectedVertices_.size()) + local.size() > vertexLimit) {
            overflow_.store(true);
            session.stop.store(true);
        } else {
            const int base = collectedVertices_.size();
            collectedVertices_.resize(base + local.size());
            std::copy(local.begin(), local.end(), collectedVertices_.begin() + base);
        }
    }
    local.resize(0);
}

// Pool entry of one worker: takes ranges until getWork answers true or a stop is requested. Its
// thread state is its own, so light vertices gather without locking between flushes.
void VcmRenderer::run(int threadIndex) {
    std::unique_ptr<ThreadState> state = newThreadState(threadIndex, nullptr);
    ThreadState& s = *state;
    const int n = pixels_.size();
    Scheduler& scheduler = *session.scheduler;
    Abstract::RandomSampler& randomSampler = *session.randomSampler;
    std::int64_t scaleClock = Win::clockMs(), progressClock = scaleClock;
    const bool collect = merging();
    while (!session.stopRequested()) {
        std::int64_t begin, end;
        if (scheduler.getWork(begin, end)) break;
        // Position within the current pass: for n = 1000, begin = 2500 gives 500, reported as
        // progress 0.5.
        const int b = static_cast<int>(begin % n);
        if (threadIndex == 0) {
            const std::int64_t now = Win::clockMs();
            if (now - scaleClock > SCALE_INTERVAL_MS) {
                updateScale();
                scaleClock = now;
            }
            if (now - progressClock > PROGRESS_INTERVAL_MS) {
                if (session.logger) session.logger->progress(static_cast<float>(b) / static_cast<float>(n));
                progressClock = now;
            }
        }
        for (std::int64_t i = 0; i < end - begin && !session.stopRequested(); ++i) {
            // A range may cross into the next pass: with n = 1000, items 900 to 1099 visit indices
            // 900 to 999, then 0 to 99.
            const int index = static_cast<int>((b + i) % n);
            const Pixel pixel = pixels_[index];
            std::atomic<std::uint8_t>& busy = busy_[index];
            // Items n apart share a pixel, so two workers can meet here. The inner loop waits on
            // plain reads, sparing the cache line repeated writes; the acquire pairs with the
            // release below, so the next holder sees the sampler as the last one left it.
            while (busy.exchange(1, std::memory_order_acquire) != 0)
                while (busy.load(std::memory_order_relaxed) != 0) _mm_pause();
            // Frees the pixel when the loop body ends, also by an exception; otherwise another
            // worker could spin on it forever.
            struct Release {
                std::atomic<std::uint8_t>& flag;
                ~Release() { flag.store(0, std::memory_order_release); }
            } release{busy};
            Abstract::PixelSampler* sampler = randomSampler.getPixelSampler(pixel.x, pixel.y);
            s.sampler = sampler;
            const WideRGB colour = estimateSample(pixel.x, pixel.y, s);
            // While vertices are being collected the colour is NaN and must not reach the frame
            // buffer. Nothing is counted either, which is how render recognises an image without
            // samples.
            if (!waitingForMergeData_.load(std::memory_order_relaxed)) {
                WideRGB c = colour;
                c.a = 1.0f;
                session.stats->add(threadIndex, STATS_SAMPLES);
                frameBuffer_->addSample(s.film, toRgb(c), 1.0f, nullptr);
                sampler->nextSample();
                sampleCount_.fetch_add(1, std::memory_order_relaxed);
            }
            // Modes without merging discard their vertices; the others flush above a batch size,
            // so the lock is taken seldom.
            if (!collect) s.local.resize(0);
            else if (s.local.size() > PARTICLE_RESULTS_BATCH) flushVertices(s.local);
        }
    }
    // Hands over the remainder below the batch size, which the next iteration's tree would
    // otherwise lack.
    if (collect) flushVertices(s.local);
}

} // namespace Nuvela
