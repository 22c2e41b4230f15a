/*
 * Fills the HD cache before the render by sending camera paths through the scene.
 * runHdPrecomputation sets the limits and hands the handler to the particle tracer, whose start
 * picks a film position and whose trace follows one path, asking the solver at each vertex from
 * minDepth on. The solver answers from a record or makes one, and the first answer of a path goes
 * to the frame buffer as preview.
 */
#include "components/gi/hdCache/HdPrecomputation.h"

#include <algorithm>
#include <cmath>

#include "components/renderers/ParticlePaths.h"
#include "components/ShadingCore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/renderers/ParticleTracer.h"
#include "colors/ColorSpaces.h"
#include "math/Vector2.h"
#include "scene/cameras/Camera.h"
#include "scene/materials/Material.h"
#include "scene/materials/bsdf/Bsdf.h"

namespace Nuvela {

namespace {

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
        // The camera ray counts as a specular arrival; continueParticlePath then replaces the
        // value at each bounce.
        float arrivalPdf = SPECULAR_PDF;
        for (int i = 0;; ++i) {
            ShadeContext& v = state.vertices[i];
            // Must be set before the solver is asked: its lookup judges the hit and sizes the
            // search radius by it.
            v.pathSpread = arrivalPdf;
            const bool hit = traceSurfaceHit(v, session.geometry, session.geometry.rootMedia.forCamera());
            // With minDepth 1 the camera's own hit, i = 0, is traced but not looked up.
            if (i >= tracer.minDepth) {
                if (!hit) return;
                const WideRGB value = cache.evaluateForPrecomputation(v);
                if (cache.doPreviz() && state.film.x >= 0.0f && session.frameBuffer) {
                    // Weighted by what the path has lost on its way here, so the preview shows the
                    // cached light as seen from the camera.
                    WideRGB c = throughput * value;
                    c.a = 1.0f;
                    session.frameBuffer->addSample(state.film, toRgb(c), 1.0f, nullptr);
                    // Ends the preview for this path, while later vertices still make records.
                    state.film.x = -1.0f;
                }
            }
            if (!hit) return;
            const Abstract::Material* material = v.hit.material;
            if (!material || !material->bsdf || !v.bsdfHit.bsdfReady) return;
            Pos origin = v.hit.getPosition();
            origin.w = 1.0f;
            if (!continueParticlePath(state.vertices, i, tracer.maxDepth, *material->bsdf, origin, (-v.rayDirection).xyz0(),
                                      v.hit.getNormal().xyz0(), throughput, arrivalPdf))
                return;
            // A path that carries nothing more ends here, and makes no further records.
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
