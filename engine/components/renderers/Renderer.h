#pragma once
#include <cstdint>
#include <limits>
#include <utility>

#include "base/Object.h"
#include "base/Stack.h"
#include "base/String.h"
#include "math/Pixel.h"
#include "math/Rgb.h"
#include "math/Vector2.h"

namespace Nuvela {

class RenderSession;
class ShadeContext;
struct RaySpan;
namespace Abstract {
class PixelSampler;
class Settings;
} // namespace Abstract

// Image region of a render in output pixels, row 0 at the bottom; ends exclusive.
struct RenderRegion {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    long long area() const { return static_cast<long long>(x1 - x0) * (y1 - y0); }
};

// The render region of the settings: image.region.*, an end of 0 meaning the full size.
RenderRegion renderRegionOf(const Abstract::Settings& settings);

// A region pixel with its own pixel sampler.
struct SampledPixel {
    Pixel pixel;
    Abstract::PixelSampler* sampler;
};

// Fills pixels with the region's pixels and their samplers in an order shuffled by the
// session's pixel sampler at the given dimension. Answers the count: 0 for an empty region or
// one of more pixels than an int counts, which leaves the list empty.
int shuffledRegionPixels(RenderSession& session, const RenderRegion& region, int dimension, Stack<SampledPixel>& pixels);

// The entry that entry i of an n-entry list trades places with in shufflePixels (one draw of
// the session's pixel sampler at `dimension`).
int shuffleSwapIndex(RenderSession& session, int dimension, int n);

// Shuffles pixels in place by draws of the session's pixel sampler at `dimension`.
template <class T>
void shufflePixels(RenderSession& session, int dimension, Stack<T>& pixels) {
    const int n = pixels.size();
    for (int i = 0; i < n; ++i) {
        const int j = shuffleSwapIndex(session, dimension, n);
        std::swap(pixels[i], pixels[j]);
    }
}

// True when no light of the session has power to start particle paths from (an engine or
// solver that traces from the lights then adds nothing); logs one error naming `what` and
// what is missing, so that such a render never passes for a success.
bool reportNoParticleLight(RenderSession& session, const char* what, const char* consequence);

// The caption of the pass after n finished passes: "Rendering initial pass" for n = 0, else
// "Rendering <n + 1><st|nd|rd|th> pass".
String passCaption(int n);

// The limits of one engine run, read from the settings once when the run starts: the pass
// and time limits (0 meaning none, as the settings say), the pool's worker count and priority.
struct RunBudget {
    // "No limit" of a pass count, an item count or a deadline.
    static constexpr std::int64_t UNLIMITED = std::numeric_limits<std::int64_t>::max();

    int maxPasses = 0;
    int timeLimitMs = 0;
    int numThreads = 0;
    bool lowPriority = true;
    // Clock time at which the run started.
    std::int64_t startMs = 0;

    static RunBudget fromSettings(const Abstract::Settings& settings, std::int64_t nowMs);
    // The budget of a run starting now.
    static RunBudget start(const Abstract::Settings& settings);

    std::int64_t passLimit() const { return maxPasses > 0 ? maxPasses : UNLIMITED; }
    // Work items of the pass limit at perPass items a pass.
    std::int64_t items(std::int64_t perPass) const { return maxPasses > 0 ? maxPasses * perPass : UNLIMITED; }
    std::int64_t deadlineMs() const { return timeLimitMs > 0 ? startMs + timeLimitMs : UNLIMITED; }
    bool expired(std::int64_t nowMs) const { return nowMs > deadlineMs(); }
    // A pool deadline for the rest of the time limit: 0 (none) without one, else at least 1 ms.
    std::uint32_t poolMs(std::int64_t nowMs) const;
};

namespace Abstract {

// A render engine: created per render by the session, asked whether the GI precomputation
// must run first, then run once over the render region.
class Renderer : public Noncopyable, public Polymorphic {
public:
    explicit Renderer(RenderSession& session);

    virtual void render(const RenderRegion& region) = 0;
    virtual bool needsPrecomputation() const = 0;

    // One camera sample of pixel (x, y) with its pixel sampler: time, lens, jitter, camera ray,
    // traceCameraSamples, nextSample. ctx is the worker's context whose path head (services,
    // thread index) is set; passValues has one entry per render pass.
    void cameraSample(int x, int y, PixelSampler& sampler, ShadeContext& ctx, Rgb* passValues) const;
    // Traces one camera ray (with the camera's distance range) and adds its sample (beauty,
    // alpha, pass values) to the frame buffer. ctx.sampler, ctx.time and ctx.threadIndex hold the
    // sample's record; everything else of ctx is reset.
    void traceCameraSamples(const Vector2& film, const RaySpan& ray, const Rgb& cameraWeight, ShadeContext& ctx,
                            Rgb* passValues) const;

protected:
    RenderSession& session;
    bool doShading;
    bool doAa;
    // The limits of the current run; an engine sets it with RunBudget::start once as its run starts.
    RunBudget budget;
};

} // namespace Abstract
} // namespace Nuvela
