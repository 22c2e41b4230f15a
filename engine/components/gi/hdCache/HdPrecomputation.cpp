#include "components/gi/hdCache/HdPrecomputation.h"

#include <algorithm>
#include <cmath>

#include "components/renderers/ParticlePaths.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/renderers/ParticleTracer.h"
#include "misc/colors/ColorSpaces.h"
#include "misc/math/Vector2.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {

constexpr float MAX_UNIT = 0.99999988f;

float meanOf(const WideRGB& c) { return (c.r + c.g + c.b) * (1.0f / 3.0f); }

// Camera paths over the region; every vertex from the first bounce on looks the cache up and
// makes a record where none answers, and the first such vertex shows in the preview.
struct HdPrecompHandler {
    struct ThreadState : TracerThreadState {
        Pixel start{0, 0}, end{0, 0};
        // Film position of the current path; x below 0 once the path has shown its preview.
        Vector2 film{0.0f, 0.0f};
    };
    using Tracer = ParticleTracer<HdCacheGiSolver, HdPrecompHandler>;

    static void setupThread(Tracer& tracer, ThreadState& state) {
        tracer.session->settings->getImageRegion(state.start, state.end);
    }

    static bool start(Tracer& tracer, ThreadState& state, std::int64_t, WideRGB& throughput) {
        return startCameraPath(*tracer.session, state.first(), state.start, state.end, state.film, throughput);
    }

    static void trace(Tracer& tracer, ThreadState& state, const WideRGB& initial) {
        HdCacheGiSolver& cache = *tracer.owner;
        RenderSession& session = *tracer.session;
        WideRGB throughput = initial;
        float arrivalPdf = 1000.0f;
        for (int i = 0;; ++i) {
            ShadeContext& v = state.vertices[i];
            v.pathSpread = arrivalPdf;
            const bool hit = traceSurfaceHit(v, session.geometry);
            if (i >= tracer.minDepth) {
                if (!hit) return;
                const WideRGB value = cache.evaluateForPrecomputation(v);
                if (cache.doPreviz() && state.film.x >= 0.0f && session.frameBuffer) {
                    WideRGB c = throughput * value;
                    c.a = 1.0f;
                    session.frameBuffer->addSample(state.film, toRgb(c), 1.0f, nullptr);
                    state.film.x = -1.0f;
                }
            }
            if (!hit) return;
            const Abstract::Material* material = v.hit.material;
            if (!material || !material->bsdf || !v.bsdfHit.bsdfReady) return;
            const BsdfHitRecord& b = v.bsdfHit;
            const float m = meanOf(b.diffuse + b.translucency + b.reflect + b.refract);
            if (m < 2e-6f) return;
            const WideRGB specular = b.reflect * (b.reflectRoughness < 1e-6f ? 1.0f : 0.0f) +
                                     b.refract * (b.refractRoughness < 1e-6f ? 1.0f : 0.0f);
            const float f = meanOf(specular) / m;
            Vector2 uv(0.5f, 0.5f);
            if (v.sampler) v.sampler->get2D(i < 10 ? 2 * i + 51 : 45, 1, &uv);
            float u = uv.x;
            const bool isSpecular = !(f <= u);
            u = isSpecular ? u / f : (u - f) / (1.0f - f);
            u = std::min(u, MAX_UNIT);
            if (i >= tracer.maxDepth - 1) return;

            const Abstract::Bsdf& bsdf = *material->bsdf;
            const Dir wo = (-v.rayDirection).xyz0();
            const Dir normal = v.hit.getNormal().xyz0();
            const Dir geometric = v.hit.getGeometricNormal().xyz0();
            Dir d;
            WideRGB c;
            float pdf = 1.0f;
            if (isSpecular) {
                const float random[2] = {uv.y, u};
                Dir dirs[2];
                WideRGB weights[2];
                if (bsdf.sampleSpecular(b, wo, random, 1, dirs, weights) < 1) return;
                d = dirs[0].xyz0();
                c = weights[0] * (1.0f / f);
                arrivalPdf = 1000.0f;
            } else {
                const Vector2 sample(u, uv.y);
                Dir dirs[1];
                BsdfComponents values[1];
                float pdfs[1];
                bsdf.sampleBatch(b, wo, v.sampler, &sample, 1, dirs, values, pdfs);
                pdf = pdfs[0];
                const float cosine = std::fabs(dot(dirs[0].xyz0(), normal));
                const float side = dirs[0].w >= 0.0f ? 1.0f : -1.0f;
                d = bsdf.correctGrazing(dirs[0], side, geometric, normal).xyz0();
                if (!(pdf >= 1e-6f) || !(cosine >= 1e-6f)) return;
                const BsdfComponents& vc = values[0];
                c = (vc.diffuse + vc.translucency + vc.reflect + vc.refract) * (cosine / (1.0f - f));
                if (!(meanOf(c) > 0.0f)) return;
                arrivalPdf = pdf;
            }
            RayType next = RAY_OTHER;
            if (v.rayType != RAY_OTHER && (isSpecular || pdf > 0.32830986f))
                next = dot(d, normal) < 0.0f ? RAY_REFRACT : RAY_REFLECT;

            // Russian roulette.
            const WideRGB t = c * (1.0f / pdf);
            const WideRGB bound = max(b.diffuse + b.translucency + b.reflect + b.refract, t);
            const float q = std::min(std::max({bound.r, bound.g, bound.b}), 1.0f);
            float r = 0.0f;
            if (v.sampler) v.sampler->get1D(45, 1, &r);
            if (q < 1.0f && q <= r) return;
            throughput = throughput * t * (1.0f / q);

            state.vertices.resize(i + 2);
            ShadeContext& child = state.vertices[i + 1];
            ShadeContext& parent = state.vertices[i];
            child.spawnFrom(parent, next, parent.sampleMultiplier);
            child.setRay(parent.hit.getPosition(), d, 0.0f, std::numeric_limits<float>::infinity());
            if (throughput.r == 0.0f && throughput.g == 0.0f && throughput.b == 0.0f) return;
        }
    }
};

} // namespace

void runHdPrecomputation(HdCacheGiSolver& solver, std::uint64_t count) {
    if (!solver.session()) return;
    ParticleTracerParams params;
    params.minDepth = 1;
    params.maxDepth = 5;
    params.count = static_cast<std::int64_t>(count);
    params.cameraPaths = true;
    params.evaluateEscaped = false;
    ParticleTracer<HdCacheGiSolver, HdPrecompHandler> tracer(params, *solver.session(), &solver);
    tracer.trace();
}

} // namespace Nuvela
