/*
 * Maps the integer settings of a render to concrete component classes. The session's create
 * methods are defined here, apart from its life cycle, so that code needing a solver or renderer
 * names just the abstract type. GI solvers and renderers are constructed on the session itself,
 * while the acceleration builder, direct solver and random sampler are chosen from the settings by
 * free functions of the same names. A kind without a case ends in the STOP exception instead of
 * falling back to a default component.
 */
#include "core/ComponentsFactory.h"

#include <string>

#include "api/Settings.h"
#include "components/directLighting/ChoiceSolver.h"
#include "components/gi/NoGiSolver.h"
#include "components/gi/hdCache/HdCacheGiSolver.h"
#include "components/gi/photonMap/PhotonMapGiSolver.h"
#include "components/gi/irradianceCache/IcGiSolver.h"
#include "components/gi/vpl/VplGiSolver.h"
#include "components/renderers/BucketRenderer.h"
#include "components/renderers/LightTracerRenderer.h"
#include "components/renderers/PathtracingRenderer.h"
#include "components/renderers/PpmRenderer.h"
#include "components/renderers/ProgressiveRenderer.h"
#include "components/renderers/VcmRenderer.h"
#include "components/renderers/VplRenderer.h"
#include "core/RenderSession.h"
#include "base/Exception.h"
#include "settings/EngineKinds.h"
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/RandomSamplerFactory.h"
#include "scene/Scene.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "scene/lights/EnviroLights.h"

namespace Nuvela {


// The size and export tests come before the setting is read, so a small group never reaches the
// switch: with a setting of 7, a group of 15 primitives still gets the brute-force builder, while
// one of 16 stops.
std::unique_ptr<Abstract::StructureBuilder> createAccelerationBuilder(const Abstract::Settings& settings, std::int32_t primitiveCount) {
    if (primitiveCount <= 15 || settings.get(SettingId::EXPORT_ONLY).getBool()) return std::make_unique<NaiveStructureBuilder>();
    switch (settings.get(SettingId::ACCELERATION_STRUCTURE).getInt()) {
    case 0: return std::make_unique<NaiveStructureBuilder>();
    case 1: return std::make_unique<SahBvhBuilder>();
    default: NUVELA_STOP("core/ComponentsFactory", 125);
    }
}

// A null result is a valid choice here, not a failure: path tracing has no solver object, whereas
// None yields a real NoGiSolver. Callers must keep the two apart.
std::unique_ptr<Abstract::PrimaryGiSolver> RenderSession::createPrimaryGiSolver() {
    const auto kind = static_cast<GiSolverKind>(settings->get(SettingId::GI_PRIMARY_SOLVER).getInt());
    switch (kind) {
    case GiSolverKind::None: return std::make_unique<NoGiSolver>(*this);
    case GiSolverKind::PathTracing: return nullptr;
    case GiSolverKind::PhotonMap: return std::make_unique<PhotonMapGiSolver>(*this);
    case GiSolverKind::HdCache: return std::make_unique<HdCacheGiSolver>(*this, true);
    case GiSolverKind::Vpl: return std::make_unique<VplGiSolver>(*this, false);
    // The search structure is a template argument of the solver, so each value of the setting
    // instantiates its own class; the setting is read in this case alone.
    case GiSolverKind::IrradianceCache:
        switch (settings->get(SettingId::GI_IC_SEARCH_STRUCTURE).getInt()) {
        case 0: return std::make_unique<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(*this);
        case 1: return std::make_unique<IcGiSolver<IrradianceCache<IcMultirefKdTree>>>(*this);
        case 2: return std::make_unique<IcGiSolver<IrradianceCache<IcBvh>>>(*this);
        default: NUVELA_STOP("core/ComponentsFactory", 64);
        }
    default: NUVELA_STOP("core/ComponentsFactory", 67);
    }
}

// Accepts the same kinds as the primary solver except the irradiance cache, which lands in the
// default case and stops. The HD cache receives false here and true as the primary.
std::unique_ptr<Abstract::SecondaryGiSolver> RenderSession::createSecondaryGiSolver() {
    const auto kind = static_cast<GiSolverKind>(settings->get(SettingId::GI_SECONDARY_SOLVER).getInt());
    switch (kind) {
    case GiSolverKind::None: return std::make_unique<NoGiSolver>(*this);
    case GiSolverKind::PathTracing: return nullptr;
    case GiSolverKind::PhotonMap: return std::make_unique<PhotonMapGiSolver>(*this);
    case GiSolverKind::HdCache: return std::make_unique<HdCacheGiSolver>(*this, false);
    case GiSolverKind::Vpl: return std::make_unique<VplGiSolver>(*this, false);
    default: NUVELA_STOP("core/ComponentsFactory", 85);
    }
}

// The qualified name is needed: inside this member the plain name finds the member itself, which
// hides the free function and takes no settings.
std::unique_ptr<Abstract::StructureBuilder> RenderSession::createAccelerationBuilder(std::int32_t primitiveCount) {
    return Nuvela::createAccelerationBuilder(*settings, primitiveCount);
}

// renderStages calls this before it looks at the export setting, so an unknown renderer kind stops
// an export as well.
std::unique_ptr<Abstract::Renderer> RenderSession::createRenderer() {
    const auto kind = static_cast<RendererKind>(settings->get(SettingId::RENDERER).getInt());
    switch (kind) {
    case RendererKind::Bucket: return std::make_unique<BucketRenderer>(*this);
    case RendererKind::LightTracer: return std::make_unique<LightTracerRenderer>(*this);
    case RendererKind::Progressive: return std::make_unique<ProgressiveRenderer>(*this);
    case RendererKind::Vcm: return std::make_unique<VcmRenderer>(*this);
    case RendererKind::PathTracing: return std::make_unique<PathtracingRenderer>(*this);
    case RendererKind::Vpl: return std::make_unique<VplRenderer>(*this);
    case RendererKind::Ppm: return std::make_unique<PpmRenderer>(*this);
    default: NUVELA_STOP("core/ComponentsFactory", 147);
    }
}

// Hands over the address of the session's own lighting context, which the constructor fills and
// prepare completes.
std::unique_ptr<Abstract::DirectLightingSolver> RenderSession::createDirectSolver() {
    return Nuvela::createDirectSolver(*settings, &lightingContext);
}

std::unique_ptr<Abstract::EnviroLight> RenderSession::createEnviroLight() {
    return directLighting.createEnvironmentLight(lightingContext);
}

std::unique_ptr<Abstract::RandomSampler> RenderSession::createRandomSampler() { return Nuvela::createRandomSampler(*settings); }

} // namespace Nuvela
