/*
 * Turns numbered work items into camera paths, one film sample each. render fills the pixel list
 * and the busy bytes, then hands a ParticleTracer its item budget and depth range. The Handler's
 * start locks the item's pixel entry, draws time, film and lens positions from that pixel's
 * sampler and sets up the camera ray. Its trace follows the path, adds the result to the frame
 * buffer and unlocks the entry. The lock spans both calls, so a start must be followed by trace on
 * the same thread state.
 */
#include "components/renderers/PathtracingRenderer.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "components/directLighting/DirectLightingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "colors/ColorSpaces.h"
#include "sampling/SampleDimensions.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {
// Keeps a jittered position inside its pixel: at x = 4096 a jitter of 0.99999994 would round to
// 4097, the next pixel.
constexpr float FILM_EDGE = 0.999f;
} // namespace

struct PathtracingRenderer::Handler {
    struct ThreadState : TracerThreadState {
        Vector2 film;
        WideRGB radiance;
        bool lastSpecular = false;
        int entry = -1;
    };
    using Tracer = ParticleTracer<PathtracingRenderer, Handler>;

    static bool start(Tracer& t, ThreadState& s, std::int64_t item, WideRGB& throughput) {
        PathtracingRenderer& engine = *t.owner;
        RenderSession& session = *t.session;
        const int n = engine.pixels_.size();
        // Counts a pass when its last item starts, so earlier items may still be running; with n =
        // 100 these are items 99, 199 and so on.
        if ((item + 1) % n == 0) session.stats->add(s.threadIndex, STATS_PASSES);
        const int index = static_cast<int>(item % n);
        engine.lockEntry(index);
        s.entry = index;
        const PixelEntry& entry = engine.pixels_[index];
        ShadeContext& v = s.first();
        Abstract::PixelSampler& sampler = *entry.sampler;
        v.sampler = &sampler;
        v.rayType = RAY_DIRECT;
        s.radiance = WideRGB::BLACK;
        s.lastSpecular = false;
        sampler.nextSample();
        float time;
        sampler.get1D(DIM_TIME, 1, &time);
        v.time = time;
        Vector2 jitter;
        sampler.get2D(DIM_JITTER, 1, &jitter);
        const float fx = static_cast<float>(entry.pixel.x), fy = static_cast<float>(entry.pixel.y);
        s.film = Vector2(std::min(fx + jitter.x, fx + FILM_EDGE), std::min(fy + jitter.y, fy + FILM_EDGE));
        Vector2 lens;
        sampler.get2D(DIM_LENS, 1, &lens);
        WideRGB weight;
        RaySpan ray;
        session.camera->generateRays(&time, &s.film, &lens, 1, &weight, &ray);
        v.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
        session.stats->add(s.threadIndex, STATS_SAMPLES);
        throughput = weight;
        return true;
    }

    static void trace(Tracer& t, ThreadState& s, const WideRGB& initial) {
        RenderSession& session = *t.session;
        // Unlocks on every way out of trace, exceptions included; a byte left set would make the
        // next item of this pixel spin forever.
        struct Release {
            PathtracingRenderer& engine;
            int entry;
            ~Release() { engine.unlockEntry(entry); }
        } release{*t.owner, s.entry};
        const GeometryCore& geometry = session.geometry;
        const DirectLightingCore& lighting = session.directLighting;
        WideRGB throughput = initial;
        float arrivalPdf = SPECULAR_PDF;
        int depth = 0;
        const PathRecord* root = geometry.rootMedia.forCamera();
        // Alpha is not tested. A camera weight of zero skips the loop, yet the sample is still
        // added below.
        while (throughput.r != 0.0f || throughput.g != 0.0f || throughput.b != 0.0f) {
            ShadeContext& v = s.vertices.last();
            v.pathSpread = arrivalPdf;
            SegmentMedia media;
            const bool hit = traceToSurface(geometry, v, s.outermost, media, root);
            if (hit) v.prepareBsdf();
            if (depth >= t.minDepth) {
                if (!hit && !t.evaluateEscaped) break;
                const WideRGB e = hit ? lighting.hitEmission(v) : lighting.escapeEmission(v, 0.0f);
                // Uses the throughput from before this segment: light from the medium is added as
                // it stands, and only the surface or escape light is scaled by the transmittance.
                // Multiplying the throughput first would attenuate both once more.
                s.radiance += throughput * (media.emitted + rgbOnly(e) * media.transmittance);
            }
            throughput = throughput * media.transmittance;
            if (!hit || !hasBsdf(v)) break;
            Pos origin = v.hit.getPosition();
            origin.w = 1.0f;
            bool specular = false;
            if (!continueParticlePath(s.vertices, depth, t.maxDepth, *v.hit.material->bsdf, origin, -v.rayDirection.xyz0(),
                                      v.getNormal().xyz0(), throughput, arrivalPdf, &specular))
                break;
            if (depth >= t.minDepth) s.lastSpecular = specular;
            ++depth;
        }
        WideRGB radiance = s.radiance;
        radiance.a = 1.0f;
        // Black paths are added with weight 1 too; leaving them out would bias the pixel.
        session.frameBuffer->addSample(s.film, toRgb(radiance), 1.0f, nullptr);
    }
};

PathtracingRenderer::PathtracingRenderer(RenderSession& session) : Abstract::Renderer(session) {}
PathtracingRenderer::~PathtracingRenderer() = default;

void PathtracingRenderer::lockEntry(int i) {
    std::atomic<std::uint8_t>& flag = busy_[i];
    // The acquire pairs with the release in unlockEntry, so the new holder sees the sampler as the
    // last one left it. The inner loop only reads, which spares the cache line while waiting.
    while (flag.exchange(1, std::memory_order_acquire) != 0) {
        while (flag.load(std::memory_order_relaxed) != 0) _mm_pause();
    }
}

void PathtracingRenderer::render(const RenderRegion& region) {
    if (reportNoParticleLight(session, "Path tracer", "the image stays empty")) return;
    const int n = shuffledRegionPixels(session, region, DIM_PIXEL_SHUFFLE, pixels_);
    // start takes the item number modulo n, so an empty list must not reach the tracer.
    if (n == 0) return;
    if (busyCount_ != n) {
        busy_.reset(new std::atomic<std::uint8_t>[static_cast<std::size_t>(n)]);
        busyCount_ = n;
    }
    for (int i = 0; i < n; ++i) busy_[i].store(0, std::memory_order_relaxed);

    budget = RunBudget::start(*session.settings);
    ParticleTracerParams params;
    params.minDepth = 0;
    params.maxDepth = settingInRange(*session.settings, SettingId::RAYCASTER_MAX_DEPTH);
    params.count = budget.items(n);
    params.timeLimitMs = budget.timeLimitMs;
    params.cameraPaths = true;
    params.evaluateEscaped = true;
    ParticleTracer<PathtracingRenderer, Handler> tracer(params, session, this);
    tracer.trace();
}

} // namespace Nuvela
