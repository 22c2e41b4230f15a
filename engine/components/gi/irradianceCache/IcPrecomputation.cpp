/*
 * Traces single-hit camera paths over the render region to fill the irradiance cache before
 * rendering. The tracer sets up a state for each thread, then starts and traces paths through the
 * handler's static functions, which reach the shared cache through the solver that owns the
 * tracer. At each hit the solver looks up or adds records, and its answer may be drawn as a
 * preview.
 */
#include "components/gi/irradianceCache/IcPrecomputation.h"

#include <cmath>
#include <memory>

#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "components/renderers/ParticlePaths.h"
#include "components/renderers/ParticleTracer.h"
#include "core/RenderSession.h"
#include "colors/ColorSpaces.h"
#include "math/Vector2.h"
#include "scene/ShadeContext.h"

namespace Nuvela {

namespace {

// One camera path per work item over the render region: at its first hit the cache gains the
// records the point needs (at once, for the paths that follow), and the preview shows what the
// lookup answered.
struct IcPrecompHandler {
    // Each thread has its own factory, so making a record shares no factory state. The film
    // position is set when a path starts and read again when its colour is drawn.
    struct ThreadState : TracerThreadState {
        Pixel start{0, 0}, end{0, 0};
        Vector2 film{0.0f, 0.0f};
        std::unique_ptr<IcRecordFactory> factory;
    };
    using Tracer = ParticleTracer<IcGiSolverBase, IcPrecompHandler>;

    static void setupThread(Tracer& tracer, ThreadState& state) {
        tracer.session->settings->getImageRegion(state.start, state.end);
        state.factory = std::make_unique<IcRecordFactory>(tracer.owner->params());
    }

    // The work item's number is not used; the position comes from the camera path itself.
    static bool start(Tracer& tracer, ThreadState& state, std::int64_t, WideRGB& throughput) {
        return startCameraPath(*tracer.session, state.first(), state.start, state.end, state.film, throughput);
    }

    static void trace(Tracer& tracer, ThreadState& state, const WideRGB& weight) {
        if (weight.r == 0.0f && weight.g == 0.0f && weight.b == 0.0f) return;
        RenderSession& session = *tracer.session;
        ShadeContext& v = state.first();
        // A path that finds no surface adds neither a record nor a preview sample.
        if (!traceSurfaceHit(v, session.geometry, session.geometry.rootMedia.forCamera())) return;
        WideRGB colour = tracer.owner->lookupIrradiance(v, *state.factory);
        if (tracer.owner->params().drawPreview && session.frameBuffer) {
            colour.a = 1.0f;
            // Flooring gives the pixel's corner: film position (12.7, 3.2) draws at (12, 3). The
            // path's weight is not applied to the colour.
            session.frameBuffer->addSample(Vector2(std::floor(state.film.x), std::floor(state.film.y)), toRgb(colour), 1.0f,
                                           nullptr);
        }
    }
};

} // namespace

void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count) {
    ParticleTracerParams params;
    // With a depth limit of 1 the paths end at their first hit; later bounces are left to the
    // record factory.
    params.minDepth = 0;
    params.maxDepth = 1;
    params.count = static_cast<std::int64_t>(count);
    params.timeLimitMs = 0;
    params.cameraPaths = true;
    params.evaluateEscaped = false;
    ParticleTracer<IcGiSolverBase, IcPrecompHandler> tracer(params, solver.session(), &solver);
    tracer.trace();
}

} // namespace Nuvela
