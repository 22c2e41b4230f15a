/*
 * Holds what the renderers share: listing and shuffling region pixels, the pass and time budget,
 * captions, and the path of one camera sample. cameraSample draws the time, lens and film position
 * from the pixel's sampler and turns them into a camera ray. traceCameraSamples then shades the
 * ray, or only finds its closest hit, lets the render passes evaluate the outcome and adds
 * everything to the frame buffer. The sampler moves on only after that, so all draws along the
 * path belong to one sample.
 */
#include "components/renderers/Renderer.h"

#include <algorithm>
#include <limits>
#include <string>

#include "api/Logger.h"
#include "api/Settings.h"
#include "components/ShadeResult.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderPasses/RenderPass.h"
#include "core/RenderSession.h"
#include "settings/SettingIds.h"
#include "colors/ColorSpaces.h"
#include "sampling/PixelSampler.h"
#include "sampling/SampleDimensions.h"
#include "scene/accel/AccStructure.h"
#include "scene/cameras/Camera.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

// Film positions stay inside their pixel.
constexpr float FILM_EDGE = 0.999f;
// A hit at least this transparent in red, green and blue reaches the passes as a miss.
constexpr float CLEAR_HIT_TRANSPARENCY = 0.999999f;

} // namespace

RenderRegion renderRegionOf(const Abstract::Settings& settings) {
    Pixel start, end;
    settings.getImageRegion(start, end);
    return RenderRegion{start.x, start.y, end.x, end.y};
}

// The list is emptied first, so an empty or oversized region answers 0 and leaves no old pixels
// behind. Both end coordinates are exclusive.
int shuffledRegionPixels(RenderSession& session, const RenderRegion& region, int dimension, Stack<SampledPixel>& pixels) {
    pixels.clear();
    const long long area = static_cast<long long>(std::max(region.width(), 0)) * std::max(region.height(), 0);
    if (area <= 0 || area > std::numeric_limits<int>::max()) return 0;
    const int n = static_cast<int>(area);
    pixels.reallocate(n);
    for (int x = region.x0; x < region.x1; ++x)
        for (int y = region.y0; y < region.y1; ++y)
            pixels.push(SampledPixel{Pixel(x, y), session.randomSampler->getPixelSampler(x, y)});
    shufflePixels(session, dimension, pixels);
    return n;
}

int shuffleSwapIndex(RenderSession& session, int dimension, int n) {
    float u;
    session.pixelSampler->get1D(dimension, 1, &u);
    // The clamp covers a product that reaches n: with n = 10, u = 0.57 gives 5 and u = 1 gives 9
    // instead of 10. n must be at least 1, as 0 would yield -1.
    return std::min(static_cast<int>(static_cast<float>(n) * u), n - 1);
}

// True tells the caller to give up. That answer does not depend on a logger being present; only
// the message does.
bool reportNoParticleLight(RenderSession& session, const char* what, const char* consequence) {
    if (session.directLighting.totalPower >= 1e-6f) return false;
    if (session.logger) {
        // The host's lights are lights to the user: say that they start no paths.
        const char* hostLights = session.directLighting.hostLights.size() > 0
                                     ? "; a standard or photometric light starts none"
                                     : "";
        session.logger->log(String(what) + ": the scene has no light with power to start paths from (paths start at lights, "
                                           "the sun, the environment and emitting NuvelaLightMtl surfaces; a material's "
                                           "self-illumination is seen but lights nothing" + hostLights + "); " + consequence,
                            Abstract::Logger::LOG_ERROR);
    }
    return true;
}

// n counts finished passes, so the caption names the next one: 0 gives the initial pass, 1 gives
// "2nd". The sum is 64-bit so that the largest int does not overflow.
String passCaption(int n) {
    const long long m = static_cast<long long>(n) + 1;
    if (m == 1) return String("Rendering initial pass");
    const long long tens = m % 100;
    const long long ones = m % 10;
    const char* suffix = "th";
    // Numbers ending in 11, 12 or 13 keep "th" whatever their last digit: 112 becomes "112th",
    // while 122 becomes "122nd".
    if (tens != 11 && tens != 12 && tens != 13) {
        if (ones == 1) suffix = "st";
        else if (ones == 2) suffix = "nd";
        else if (ones == 3) suffix = "rd";
    }
    return String("Rendering " + std::to_string(m) + suffix + " pass");
}

// The clock value is a parameter, and the time limit is counted from it; start passes the current
// time.
RunBudget RunBudget::fromSettings(const Abstract::Settings& settings, std::int64_t nowMs) {
    RunBudget b;
    b.maxPasses = settings.get(SettingId::PROGRESSIVE_MAX_PASSES).getInt();
    b.timeLimitMs = settings.get(SettingId::PROGRESSIVE_TIME_LIMIT).getInt();
    b.numThreads = settings.get(SettingId::NUM_THREADS).getInt();
    b.lowPriority = settings.get(SettingId::LOW_THREAD_PRIORITY).getBool();
    b.startMs = nowMs;
    return b;
}

RunBudget RunBudget::start(const Abstract::Settings& settings) { return fromSettings(settings, Win::clockMs()); }

std::uint32_t RunBudget::poolMs(std::int64_t nowMs) const {
    if (timeLimitMs <= 0) return 0;
    // Zero already means "no limit", so a deadline that has passed must not produce it: 1000 ms
    // too late gives max(-1000, 1) = 1.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(deadlineMs() - nowMs, 1));
}

namespace Abstract {

// Both switches are read once, at construction; a later change of the settings does not reach this
// renderer.
Renderer::Renderer(RenderSession& s)
    : session(s), doShading(s.settings->get(SettingId::DO_SHADING).getBool()),
      doAa(s.settings->get(SettingId::DO_AA).getBool()) {}

void Renderer::cameraSample(int x, int y, PixelSampler& sampler, ShadeContext& ctx, Rgb* passValues) const {
    float time;
    sampler.get1D(DIM_TIME, 1, &time);
    Vector2 lens;
    sampler.get2D(DIM_LENS, 1, &lens);
    // Without anti-aliasing each sample goes through the pixel centre, and the jitter dimension is
    // not drawn.
    Vector2 jitter(0.5f, 0.5f);
    if (doAa) sampler.get2D(DIM_JITTER, 1, &jitter);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    // For x = 10, a jitter of 1 would land on 11, the neighbouring pixel; the limit holds it at
    // 10.999.
    const Vector2 film(std::min(fx + jitter.x, fx + FILM_EDGE), std::min(fy + jitter.y, fy + FILM_EDGE));

    WideRGB weight;
    RaySpan ray;
    session.camera->generateRays(&time, &film, &lens, 1, &weight, &ray);

    // Set before tracing, because traceCameraSamples restarts the path with the sampler and time
    // it finds in ctx.
    ctx.sampler = &sampler;
    ctx.time = time;
    traceCameraSamples(film, ray, Rgb(weight.m), ctx, passValues);
    sampler.nextSample();
}

void Renderer::traceCameraSamples(const Vector2& film, const RaySpan& ray, const Rgb& cameraWeight, ShadeContext& ctx,
                                  Rgb* passValues) const {
    // Requested early, so the memory can load while the ray is traced; addSample uses it at the
    // end.
    session.frameBuffer->prefetchSample(film);
    ctx.session = &session;
    ctx.startPath(&session.services, ctx.sampler, ctx.time, ctx.threadIndex, RAY_DIRECT);
    ctx.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
    ShadeResult result;
    result.clear();
    session.stats->counters().add(ctx.threadIndex, STATS_SAMPLES);

    Rgb beauty = Rgb::BLACK;
    float alpha = 1.0f;
    if (doShading) {
        session.shading.shadeHits(ctx, result);
        // Lanes x, y, z of the shadow and emission vectors; the shadow's fourth lane (1 - alpha)
        // keeps its value. All four lanes of the components.
        const WideRGB weight4(cameraWeight.m);
        const WideRGB weight3(cameraWeight.r, cameraWeight.g, cameraWeight.b, 1.0f);
        result.shadow = result.shadow * weight3;
        result.emission = result.emission * weight3;
        result.indirect *= weight4;
        result.direct *= weight4;
        // The beauty colour is emission plus each indirect and direct component. The shadow stays
        // out of the sum and supplies only alpha: a fourth lane of 0.25 gives 0.75.
        WideRGB radiance = result.emission;
        for (int i = 0; i < BsdfComponents::COUNT; ++i) radiance = radiance + result.indirect[i] + result.direct[i];
        beauty = toRgb(WideRGB(Simd::withW(radiance.m, 1.0f)));
        alpha = 1.0f - result.shadow.a;
    } else {
        // With shading off, the beauty stays black and alpha 1, but the passes still need the
        // closest surface and its BSDF.
        HitList hits = HitList::closestHit();
        session.geometry.intersect(ctx, hits);
        if (ctx.hit.primitive) {
            HitRecord found = ctx.hit;
            session.geometry.completeRecordedHit(ctx, found, ctx.rayType);
            ctx.prepareBsdf();
        }
    }

    // Comes after shading, so the beauty colour is unaffected, and before the passes, which would
    // otherwise see the surface. All three channels must qualify: (1, 1, 0.5) remains a hit.
    if (ctx.hit.primitive) {
        const WideRGB& t = ctx.hit.transmission;
        if (t.r >= CLEAR_HIT_TRANSPARENCY && t.g >= CLEAR_HIT_TRANSPARENCY && t.b >= CLEAR_HIT_TRANSPARENCY)
            ctx.hit.primitive = nullptr;
    }

    const int passCount = session.passes.size();
    // passValues needs room for one colour per session pass; the workers size it so before
    // sampling.
    for (int i = 0; i < passCount; ++i) session.passes[i]->evaluate(passValues[i], film, ctx, result);
    session.frameBuffer->addSample(film, beauty, alpha, passCount > 0 ? passValues : nullptr);
}

} // namespace Abstract
} // namespace Nuvela
