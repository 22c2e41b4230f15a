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
#include "settings/SettingIds.h"
#include "threads/Scheduler.h"
#include "sampling/RandomSamplerFactory.h"
#include "scene/Scene.h"
#include "scene/accel/Bvh.h"
#include "scene/accel/NaiveAccStructure.h"
#include "scene/lights/EnviroLights.h"

namespace Nuvela {


std::unique_ptr<Abstract::StructureBuilder> createAccelerationBuilder(const Abstract::Settings& settings, std::int32_t primitiveCount) {
    if (primitiveCount <= 15 || settings.get(SettingId::EXPORT_ONLY).getBool()) return std::make_unique<NaiveStructureBuilder>();
    switch (settings.get(SettingId::ACCELERATION_STRUCTURE).getInt()) {
    case 0: return std::make_unique<NaiveStructureBuilder>();
    case 1: return std::make_unique<SahBvhBuilder>();
    default: NUVELA_STOP("core/ComponentsFactory", 125);
    }
}

std::unique_ptr<Abstract::PrimaryGiSolver> RenderSession::createPrimaryGiSolver() {
    const int kind = settings->get(SettingId::GI_PRIMARY_SOLVER).getInt();
    switch (kind) {
    case 0: return std::make_unique<NoGiSolver>(*this);
    case 1: return nullptr;
    case 2: return std::make_unique<PhotonMapGiSolver>(*this);
    case 3: return std::make_unique<HdCacheGiSolver>(*this, true);
    case 4: return std::make_unique<VplGiSolver>(*this, false);
    case 5:
        switch (settings->get(SettingId::GI_IC_SEARCH_STRUCTURE).getInt()) {
        case 0: return std::make_unique<IcGiSolver<IrradianceCache<IcMultirefOctree>>>(*this);
        case 1: return std::make_unique<IcGiSolver<IrradianceCache<IcMultirefKdTree>>>(*this);
        case 2: return std::make_unique<IcGiSolver<IrradianceCache<IcBvh>>>(*this);
        default: NUVELA_STOP("core/ComponentsFactory", 64);
        }
    default: NUVELA_STOP("core/ComponentsFactory", 67);
    }
}

std::unique_ptr<Abstract::SecondaryGiSolver> RenderSession::createSecondaryGiSolver() {
    const int kind = settings->get(SettingId::GI_SECONDARY_SOLVER).getInt();
    switch (kind) {
    case 0: return std::make_unique<NoGiSolver>(*this);
    case 1: return nullptr;
    case 2: return std::make_unique<PhotonMapGiSolver>(*this);
    case 3: return std::make_unique<HdCacheGiSolver>(*this, false);
    case 4: return std::make_unique<VplGiSolver>(*this, false);
    default: NUVELA_STOP("core/ComponentsFactory", 85);
    }
}

std::unique_ptr<Abstract::StructureBuilder> RenderSession::createAccelerationBuilder(std::int32_t primitiveCount) {
    return Nuvela::createAccelerationBuilder(*settings, primitiveCount);
}

std::unique_ptr<Abstract::Renderer> RenderSession::createRenderer() {
    const int kind = settings->get(SettingId::RENDERER).getInt();
    switch (kind) {
    case 0: return std::make_unique<BucketRenderer>(*this);
    case 1: return std::make_unique<LightTracerRenderer>(*this);
    case 2: return std::make_unique<ProgressiveRenderer>(*this);
    case 3: return std::make_unique<VcmRenderer>(*this);
    case 4: return std::make_unique<PathtracingRenderer>(*this);
    case 5: return std::make_unique<VplRenderer>(*this);
    case 6: return std::make_unique<PpmRenderer>(*this);
    default: NUVELA_STOP("core/ComponentsFactory", 147);
    }
}

std::unique_ptr<Abstract::DirectLightingSolver> RenderSession::createDirectSolver() {
    return Nuvela::createDirectSolver(*settings, &lightingContext);
}

std::unique_ptr<Abstract::EnviroLight> RenderSession::createEnviroLight() {
    return directLighting.createEnvironmentLight(lightingContext);
}

std::unique_ptr<Abstract::RandomSampler> RenderSession::createRandomSampler() { return Nuvela::createRandomSampler(*settings); }

} // namespace Nuvela
