#include "components/gi/irradianceCache/IcPrecomputation.h"

#include <cmath>
#include <memory>

#include "components/renderers/ParticlePaths.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "components/gi/hdCache/SurfaceTrace.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/irradianceCache/IcRecordFactory.h"
#include "components/renderers/ParticleTracer.h"
#include "misc/colors/ColorSpaces.h"
#include "misc/math/Vector2.h"
#include "scene/cameras/Camera.h"

namespace Nuvela {

namespace {

// Camera paths over the region: at each first hit the cache adds the records the point needs.
struct IcPrecompHandler {
    struct ThreadState : TracerThreadState {
        std::unique_ptr<IcRecordFactory> factory;
        Pixel start{0, 0}, end{0, 0};
        Vector2 film{0.0f, 0.0f};
    };
    using Tracer = ParticleTracer<IcGiSolverBase, IcPrecompHandler>;

    static void setupThread(Tracer& tracer, ThreadState& state) {
        state.factory = std::make_unique<IcRecordFactory>(tracer.owner->params());
        tracer.session->settings->getImageRegion(state.start, state.end);
    }

    static bool start(Tracer& tracer, ThreadState& state, std::int64_t, WideRGB& throughput) {
        if (!startCameraPath(*tracer.session, state.first(), state.start, state.end, state.film, throughput)) return false;
        return throughput.r > 0.0f || throughput.g > 0.0f || throughput.b > 0.0f;
    }

    static void trace(Tracer& tracer, ThreadState& state, const WideRGB&) {
        ShadeContext& v = state.first();
        if (!traceSurfaceHit(v, tracer.session->geometry)) return;
        const WideRGB colour = tracer.owner->lookupIrradiance(v, *state.factory);
        if (tracer.owner->params().drawPreview && tracer.session->frameBuffer) {
            const Vector2 pixel(std::floor(state.film.x), std::floor(state.film.y));
            tracer.session->frameBuffer->addSample(pixel, toRgb(colour), 1.0f, nullptr);
        }
    }
};

} // namespace

void runIcPrecomputation(IcGiSolverBase& solver, std::uint64_t count) {
    ParticleTracerParams params;
    params.minDepth = 0;
    params.maxDepth = 1;
    params.count = static_cast<std::int64_t>(count);
    params.cameraPaths = true;
    params.evaluateEscaped = false;
    ParticleTracer<IcGiSolverBase, IcPrecompHandler> tracer(params, solver.session(), &solver);
    tracer.trace();
}

} // namespace Nuvela
