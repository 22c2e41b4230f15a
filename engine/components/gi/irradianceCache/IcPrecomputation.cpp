#include "components/gi/irradianceCache/IcPrecomputation.h"

#include <cmath>
#include <memory>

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
        ShadeContext& v = state.first();
        v.time = 0.5f;
        v.rayType = RAY_DIRECT;
        v.pathSpread = 1000.0f;
        Vector2 u(0.5f, 0.5f), lens(0.5f, 0.5f);
        if (v.sampler) {
            v.sampler->get2D(0, 1, &u);
            v.sampler->get2D(2, 1, &lens);
        }
        state.film = Vector2(static_cast<float>(state.start.x) + u.x * static_cast<float>(state.end.x - state.start.x),
                             static_cast<float>(state.start.y) + u.y * static_cast<float>(state.end.y - state.start.y));
        const Abstract::Camera* camera = tracer.session->camera;
        if (!camera) return false;
        RaySpan ray;
        const float time = 0.5f;
        camera->generateRays(&time, &state.film, &lens, 1, &throughput, &ray);
        if (throughput.r <= 0.0f && throughput.g <= 0.0f && throughput.b <= 0.0f) return false;
        v.setRay(ray.origin, ray.direction, ray.minDistance, ray.maxDistance);
        return true;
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
