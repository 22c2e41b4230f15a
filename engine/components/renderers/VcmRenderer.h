#pragma once
// VcmRenderer: progressive bidirectional rendering. Every pixel sample traces one light subpath
// and one camera subpath and combines them by the strategies of vcm.mode (emission, next-event
// estimation, light-vertex splats, vertex connection, vertex merging against the previous
// iteration's light vertices), weighted by multiple importance sampling.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "components/renderers/ParticleTracer.h"
#include "components/renderers/PointTree.h"
#include "components/renderers/Renderer.h"
#include "base/Stack.h"
#include "math/Pixel.h"
#include "math/WideRGB.h"
#include "scene/ShadeContext.h"
#include "settings/EngineKinds.h"

namespace Nuvela {

class FrameBuffer;

// A stored light-subpath vertex: four groups of four floats; the position is the third group,
// where the point tree reads it.
struct alignas(16) LightVertex {
    float throughput[3];
    float dVCM;
    float direction[3];
    float dVC;
    float position[3];
    float dVM;
    float normal[3];
    float distance;
};
static_assert(sizeof(LightVertex) == 64, "light vertices are point-tree records");

// One vertex of a subpath: its shade context and the quantities of the weights.
struct VcmVertex {
    static constexpr std::int32_t SPECULAR = 8458420;
    static constexpr std::int32_t NON_SPECULAR = 5613581;

    ShadeContext ctx;
    // Per-channel sum of the four BSDF component colours of the hit.
    WideRGB albedo;
    // Weight of the continuation sampled here; fourth lane its density.
    WideRGB sampleWeight;
    WideRGB whiteFactor;
    // Density of the continuation times its Russian-roulette probability.
    float forwardPdf;
    float cosNextOverDist2;
    float cosPrevOverDist2;
    float nonSpecularFraction;
    std::int32_t kind;
    float dVCM, dVM, dVC;
    // dVC with the merge densities of the next iteration, whose camera paths merge against this
    // light vertex (light subpaths of merging modes).
    float dVCNext;
    // Merge density lightPathsPerIteration x pi x r^2 at the vertex (0 outside merging modes).
    float eta;
    // Throughput of the subpath arriving at the vertex (light subpaths).
    WideRGB throughput;
    // What the media did along the ray that reached the vertex (past the last surface for an
    // escaped vertex): transmittance and emitted light.
    WideRGB mediumTransmittance;
    WideRGB mediumEmitted;
    bool hasHit;
};

class VcmRenderer final : public Abstract::Renderer, public Abstract::Runnable {
public:
    // Largest range of samples a worker takes at once.
    static constexpr int CHUNK = 5000;
    // Initial room of a worker's merge answers (every vertex within the radius counts).
    static constexpr int MERGE_RESULTS = 1000;

    struct ThreadState;
    // The subpath routine; the two tracers only carry its parameters.
    struct VcmHandler {
        using ThreadState = TracerThreadState;
        using Tracer = ParticleTracer<VcmRenderer, VcmHandler>;
        // Extends the subpath from its last vertex with the tracer's minDepth and maxDepth.
        static void extend(const Tracer& tracer, const VcmRenderer& engine, Stack<VcmVertex>& stack, WideRGB throughput,
                           const PathRecord* root);
        // The tracers never run on the pool.
        static bool start(Tracer&, ThreadState&, std::int64_t, WideRGB&) { return false; }
        static void trace(Tracer&, ThreadState&, const WideRGB&) {}
    };

    explicit VcmRenderer(RenderSession& session);
    ~VcmRenderer() override;

    void render(const RenderRegion& region) override;
    bool needsPrecomputation() const override { return false; }
    void run(int threadIndex) override;

    // Passes per iteration: ceil(emitted / region area).
    static int passesPerIteration(std::int64_t emitted, std::int64_t area);
    // Radius factor after iterations 0..n with R passes each.
    static float radiusAfter(float initial, float alpha, int iterations);

    // Inspection.
    VcmMode mode() const { return mode_; }
    float radiusFactor() const { return radiusFactor_; }
    float lightPathsPerIteration() const { return lightPathsPerIteration_; }
    std::int64_t samples() const { return sampleCount_.load(std::memory_order_relaxed); }
    int iterations() const { return iterations_; }
    // Wall time of the last render spent tracing (pool runs) and rebuilding the tree, in ms.
    double tracingMs() const { return tracingMs_; }
    double treeMs() const { return treeMs_; }
    const Stack<LightVertex>& mergeVertices() const { return mergeVertices_; }
    const PointTree& tree() const { return tree_; }
    // Largest number of light vertices one iteration may collect (the tree's entry limit).
    std::int64_t vertexLimit = PointTree::MAX_ENTRIES - 1;
    // Largest number of light vertices one merge takes, the nearest (0: every vertex within the
    // radius, the sound estimate); benchmarks set it to compare with a capped query.
    int mergeLimit = 0;

    // One pixel sample (Part of the worker loop, public for tests): the colour, NaN while the
    // engine waits for merge data.
    WideRGB estimateSample(int x, int y, ThreadState& state);
    // The multiple-importance weight; a < 0: no camera vertex. kind: 0 emission, 1 next-event,
    // 2 light vertex. For emission c = pA, d = pW.
    float weight(const VcmVertex* a, int aIndex, int kind, const VcmVertex* b, int bIndex, float c, float d,
                 float pA, const Dir& w) const;
    std::unique_ptr<ThreadState> newThreadState(int threadIndex, Abstract::PixelSampler* sampler);
    // Setting-up for estimateSample without render (tests): reads the settings as render does.
    void prepare(const RenderRegion& region);

private:
    friend struct VcmHandler;
    void readSettings(const RenderRegion& region);
    void updateScale();
    bool merging() const { return mergesVertices(mode_); }
    bool splatting() const { return splatsToFrameBuffer(mode_); }
    void flushVertices(Stack<LightVertex>& local);
    // Why a render ended without a sample, and in a merging mode what to change: passLimit and
    // v the pass limit and the passes of an iteration over the region's n pixels.
    std::string noSamplesText(std::int64_t passLimit, int v, int n) const;

    // Subpaths (VcmSample.cpp).
    bool traceLightSubpath(ThreadState& s, float time);
    WideRGB traceCameraSubpath(ThreadState& s, int x, int y, Vector2& film);
    // dVM follows the merging-only recurrence; full VCM weighs a merge by dVC over the merge
    // vertex's own density (the densities vary over the scene with the pixel footprint).
    // etaScaleNext: the next iteration's merge densities over the current ones.
    void computeVertexQuantities(Stack<VcmVertex>& stack, float dVCM0, float dVC0, float etaScaleNext) const;
    float etaAt(const VcmVertex& v) const;
    // The strategies of one pixel sample at camera vertex `index` (position and normal set
    // where it can be shaded); each adds its estimate to L.
    struct CameraVertex {
        const VcmVertex& vertex;
        int index;
        Dir direction;
        Pos position;
        Dir normal;
    };
    void addSeenEmission(const VcmVertex& a, int ai, const Dir& Da, const WideRGB& T, WideRGB& L) const;
    void addNextEvent(const CameraVertex& v, const WideRGB& T, WideRGB& L) const;
    void addMerges(const CameraVertex& v, const WideRGB& T, ThreadState& s, WideRGB& L) const;
    void addConnection(const CameraVertex& v, const WideRGB& T, const VcmVertex& b, int bi, WideRGB& L) const;
    void splatLightVertex(const VcmVertex& b, int bi);
    float reverseDensity(const VcmVertex& v, const Dir& towardOther) const;
    float rrFactor(const VcmVertex& v, const Dir& w, const WideRGB& F, float p) const;
    void evalAt(const VcmVertex& v, const Dir& viewer, const Dir* directions, int count, BsdfComponents* values,
                float* pdfs, bool mirror) const;

    RenderRegion region_;
    int cameraMaxDepth_ = 25;
    int lightMaxDepth_ = 25;
    int pixelCount_ = 1;
    bool doMis_ = true;
    // The camera's answer to isPerspective: its connections fall off with the squared distance.
    bool perspective_ = true;
    VcmMode mode_ = VcmMode::Bdpt;
    std::atomic<std::int64_t> sampleCount_{0};
    std::atomic<bool> waitingForMergeData_{false};
    ParticleTracer<VcmRenderer, VcmHandler> cameraTracer_;
    ParticleTracer<VcmRenderer, VcmHandler> lightTracer_;
    Stack<Pixel> pixels_;
    FrameBuffer* frameBuffer_ = nullptr;
    Stack<LightVertex> mergeVertices_;
    PointTree tree_;
    std::mutex lock_;
    float alpha_ = 0.666f;
    float lightPathsPerIteration_ = 0.0f;
    float radiusFactor_ = 2.0f;
    // The next iteration's merge densities over the current ones: (radius factor ratio)^2.
    float etaScaleNext_ = 1.0f;
    Stack<LightVertex> collectedVertices_;
    // Set when an iteration collected more vertices than vertexLimit.
    std::atomic<bool> overflow_{false};
    int iterations_ = 0;
    double tracingMs_ = 0.0;
    double treeMs_ = 0.0;
    // Busy byte per region pixel (index into pixels_): a pixel's sampler serves one thread.
    std::unique_ptr<std::atomic<std::uint8_t>[]> busy_;
    int busyCount_ = 0;
    // The medium around the subpaths' first vertices.
    MediumEntry outermost_ = MediumEntry::vacuum();
};

} // namespace Nuvela
