/*
 * Traces particles from the lights and adds what their vertices send to the camera as splats.
 * render sets the shared fields and runs a ParticleTracer with the Handler's static hooks:
 * setupThread prepares a thread's state, start emits a particle and connects its emission point,
 * and trace follows the path, calling connect at surface hits. The splats themselves are not
 * divided by the number of paths; updateScale supplies that factor for the whole image from
 * pathCount_, which all threads raise. The hooks read the other engine fields without a lock, so
 * render must set them before tracing.
 */
#include "components/renderers/LightTracerRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "components/directLighting/DirectLightingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/renderers/ParticleEmission.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "colors/ColorSpaces.h"
#include "sampling/SampleDimensions.h"
#include "scene/cameras/Camera.h"
#include "scene/lights/Light.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {
constexpr std::int64_t CAPTION_INTERVAL_MS = 3000;
constexpr std::int64_t SCALE_INTERVAL_MS = 100;

// Alpha is set to 1 on a copy, so whatever alpha the light value carries does not enter the
// conversion.
Rgb linear(const WideRGB& c) {
    WideRGB v = c;
    v.a = 1.0f;
    return toRgb(v);
}
} // namespace

struct LightTracerRenderer::Handler {
    struct ThreadState : TracerThreadState {
        bool isThread0 = false;
        std::int64_t captionClock = 0;
        std::int64_t captionInterval = 1000;
        std::int64_t scaleClock = 0;
        std::int64_t scaleInterval = 1000;
        // Shade context of the camera connection of the emission point.
        ShadeContext connection;
    };
    using Tracer = ParticleTracer<LightTracerRenderer, Handler>;

    // Only thread 0 refreshes the scale and caption in start, so only its intervals take effect.
    // connection is copied from the first context once; start then renews just its time and hit
    // for each particle.
    static void setupThread(Tracer&, ThreadState& s) {
        s.isThread0 = s.threadIndex == 0;
        if (s.isThread0) {
            s.captionInterval = CAPTION_INTERVAL_MS;
            s.scaleInterval = SCALE_INTERVAL_MS;
        }
        s.captionClock = s.scaleClock = Win::clockMs();
        s.connection = s.first();
        s.connection.rayType = RAY_DIRECT;
    }

    static bool start(Tracer& t, ThreadState& s, std::int64_t item, WideRGB& throughput) {
        LightTracerRenderer& engine = *t.owner;
        RenderSession& session = *t.session;
        // Items count from 0, so with 100 pixels items 99 and 199 each add a pass. The modulus
        // needs pixelCount_ to be at least 1, which the clamp in render ensures.
        if ((item + 1) % engine.pixelCount_ == 0) session.stats->add(0, STATS_PASSES);
        if (s.isThread0) {
            const std::int64_t now = Win::clockMs();
            if (now - s.scaleClock >= s.scaleInterval) {
                engine.updateScale();
                // Tested only when the scale is due, so the caption appears at the first scale
                // refresh after its own interval.
                if (now - s.captionClock >= s.captionInterval) {
                    std::uint64_t passes = 0;
                    for (int b = 0; b < session.stats->blockCount(); ++b) passes += session.stats->get(b, STATS_PASSES);
                    if (session.logger)
                        session.logger->log(passCaption(static_cast<int>(passes)), Abstract::Logger::LOG_PASS_CAPTION);
                    s.captionClock = now;
                }
                s.scaleClock = now;
            }
        }

        ShadeContext& v = s.first();
        EmittedParticle particle;
        if (!startLightParticle(session, v, {.time = true, .directionFirst = true}, particle, s.root)) return false;
        const float time = v.time;

        // The emission point seen by the camera.
        Vector2 lens;
        v.sampler->get2D(DIM_LENS, 1, &lens);
        CameraEndPoint cameraEnd;
        Vector2 film;
        const WideRGB importance = session.camera->evalImportance(time, particle.position, lens, cameraEnd, film);
        int x, y;
        // Camera rays see the emitting surface only when its instance shows it to them.
        if (particle.normalFinite && particle.light->directlyVisible && regionPixel(film.x, film.y, engine.region_, x, y)) {
            const Dir toCamera = (cameraEnd.point - particle.position).xyz0();
            const float L = toCamera.length();
            if (L > 0.0f) {
                const Dir w = toCamera * (1.0f / L);
                // The ray to the camera gets its own context, so that v keeps the state from which
                // trace continues. The reused hit is reduced to a position, since primitive and
                // material could stem from earlier use.
                ShadeContext& c = s.connection;
                c.time = time;
                c.hit.primitive = nullptr;
                c.hit.material = nullptr;
                c.hit.setPosition(particle.position);
                WideRGB tau;
                float portal;
                session.geometry.traceTransmission(tau, c, w, RAY_DIRECT, L, portal, s.root);
                if (anyPositive(tau)) {
                    WideRGB emitted;
                    float pdfDirect, pdfEmit;
                    particle.light->evalEmission(emitted, time, Ray{particle.position, w}, pdfDirect, pdfEmit);
                    float f = std::fabs(dot(cameraEnd.direction.xyz0(), particle.normal));
                    f /= cameraDistanceFalloff(engine.perspective_, L);
                    const WideRGB value = rgbOnly(emitted) * rgbOnly(importance) * (f / particle.pointPdf);
                    if (anyPositive(value) && std::isfinite(value.r + value.g + value.b))
                        addLightSplat(*engine.frameBuffer_, x, y, linear(value));
                }
            }
        }

        throughput = particle.throughput;
        // Counted once per emitted particle, whether or not its emission point reached the film; a
        // start that returned false above adds nothing.
        engine.pathCount_.fetch_add(1, std::memory_order_relaxed);
        session.stats->add(s.threadIndex, STATS_SAMPLES);
        return true;
    }

    // Follows one particle until its throughput is zero, it escapes, it meets a surface without a
    // BSDF or continueParticlePath declines. T is what the particle carries at the current vertex.
    static void trace(Tracer& t, ThreadState& s, const WideRGB& initial) {
        LightTracerRenderer& engine = *t.owner;
        RenderSession& session = *t.session;
        const GeometryCore& geometry = session.geometry;
        WideRGB T = initial;
        float arrivalPdf = SPECULAR_PDF;
        for (int d = 0;; ++d) {
            if (T.r == 0.0f && T.g == 0.0f && T.b == 0.0f) return;
            // Looked up again in each round, because continueParticlePath works on the vertex
            // stack and the last vertex changes.
            ShadeContext& v = s.vertices.last();
            v.pathSpread = arrivalPdf;
            SegmentMedia media;
            const bool hit = traceToSurface(geometry, v, s.outermost, media, s.root);
            if (!hit) return;
            // Loss in the media along the segment enters T before connect, so both this splat and
            // the rest of the path carry it.
            T = T * media.transmittance;
            v.prepareBsdf();
            if (!hasBsdf(v)) return;
            const Abstract::Bsdf& bsdf = *v.hit.material->bsdf;
            const Dir rayDir = v.rayDirection.xyz0();
            const Dir outgoing = -rayDir;
            const Dir normal = v.getNormal().xyz0();
            Pos H = v.hit.getPosition();
            H.w = 1.0f;

            // render sets minDepth to 0, so each hit with a BSDF is connected, including the one
            // at which the path then ends.
            if (d >= t.minDepth) connect(engine, session, v, bsdf, T, H, outgoing, normal);

            if (!continueParticlePath(s.vertices, d, t.maxDepth, bsdf, H, outgoing, normal, T, arrivalPdf)) return;
        }
    }

    // Splats the light that the hit of v sends toward the camera.
    static void connect(LightTracerRenderer& engine, RenderSession& session, const ShadeContext& v,
                        const Abstract::Bsdf& bsdf, const WideRGB& T, const Pos& H, const Dir& outgoing, const Dir& normal) {
        // The tests run before the costlier work: a hit that falls outside the region needs no
        // BSDF evaluation, and one whose BSDF sends nothing toward the camera needs no
        // transmission ray.
        Vector2 lens;
        v.sampler->get2D(DIM_LENS, 1, &lens);
        CameraEndPoint cameraEnd;
        Vector2 film;
        const WideRGB importance = session.camera->evalImportance(v.time, H, lens, cameraEnd, film);
        int x, y;
        if (!regionPixel(film.x, film.y, engine.region_, x, y)) return;
        const Dir toCamera = (cameraEnd.point - H).xyz0();
        const float distance = toCamera.length();
        // The negated form rejects a NaN distance as well as zero, before the division below. A
        // toCamera of (0, 3, 4) gives distance 5 and w (0, 0.6, 0.8).
        if (!(distance > 0.0f)) return;
        const Dir w = toCamera * (1.0f / distance);
        BsdfComponents values;
        float pdf;
        bsdf.evalBatch(v.bsdfHit, outgoing, &w, 1, &values, &pdf);
        const WideRGB B = rgbOnly(values.diffuse + values.translucency + values.reflect + values.refract);
        const Dir rayDir = -outgoing;
        // Drops arrivals exactly along the surface, judged by both the shading and the geometric
        // normal; NaN fails these tests too.
        if (!(std::fabs(dot(rayDir, normal)) > 0.0f) || !(std::fabs(dot(rayDir, v.getGeometricNormal().xyz0())) > 0.0f) ||
            !(mean3(B) > 0.0f))
            return;
        WideRGB tau;
        float portal;
        session.geometry.traceTransmission(tau, v, w, RAY_DIRECT, distance, portal, &v.pathRecord);
        if (!anyPositive(tau)) return;
        float f = std::fabs(dot(normal, w));
        f /= cameraDistanceFalloff(engine.perspective_, distance);
        const WideRGB value = T * B * rgbOnly(importance) * rgbOnly(tau) * f;
        // Testing the sum catches a NaN or infinity in any channel, which would otherwise enter
        // the splat image.
        if (anyPositive(value) && std::isfinite(value.r + value.g + value.b))
            addLightSplat(*engine.frameBuffer_, x, y, linear(value));
    }
};

LightTracerRenderer::LightTracerRenderer(RenderSession& session) : Abstract::Renderer(session) {}
LightTracerRenderer::~LightTracerRenderer() = default;

// An image of 1000000 pixels with 4000000 paths gets the scale 0.25. Nothing is set before the
// first counted path, which avoids a division by zero.
void LightTracerRenderer::updateScale() {
    const std::int64_t n = pathCount_.load(std::memory_order_relaxed);
    if (n >= 1 && frameBuffer_)
        frameBuffer_->setLightSplatScale(static_cast<float>(pixelCount_) / static_cast<float>(n));
}

void LightTracerRenderer::render(const RenderRegion& region) {
    if (reportNoParticleLight(session, "Light tracer", "the image stays empty")) return;
    const long long area = std::max(region.width(), 0) * static_cast<long long>(std::max(region.height(), 0));
    if (area <= 0) return;
    const Abstract::Settings& settings = *session.settings;
    frameBuffer_ = session.frameBuffer;
    pathCount_.store(0);
    region_ = region;
    perspective_ = session.camera->isPerspective();
    const long long pixels = static_cast<long long>(settings.get(SettingId::IMAGE_WIDTH).getInt()) *
                             settings.get(SettingId::IMAGE_HEIGHT).getInt();
    // Taken from the whole image even when only a region is rendered, because the splat scale
    // refers to image pixels.
    pixelCount_ = static_cast<int>(std::clamp<long long>(pixels, 1, std::numeric_limits<int>::max()));

    budget = RunBudget::start(*session.settings);
    ParticleTracerParams params;
    params.minDepth = 0;
    params.maxDepth = settingInRange(settings, SettingId::RAYCASTER_MAX_DEPTH);
    params.count = budget.items(area);
    params.timeLimitMs = budget.timeLimitMs;
    params.cameraPaths = false;
    params.evaluateEscaped = false;
    ParticleTracer<LightTracerRenderer, Handler> tracer(params, session, this);
    tracer.trace();
    // During tracing the scale is renewed only at intervals; this call accounts for the paths
    // counted since the last one.
    updateScale();
}

} // namespace Nuvela
