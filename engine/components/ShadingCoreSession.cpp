/*
 * Connects a render session to the session-independent initialisation: it packs the session's
 * parts into a setup, passes that to the other init overload, then gives the path tracer the
 * session. The setup borrows addresses inside the session, and its two factory functions receive
 * the session back as an untyped owner, so the session must outlive their use.
 */
#include "components/ShadingCore.h"
#include "components/gi/GiSolver.h"
#include "core/RenderSession.h"
#include "scene/cameras/Camera.h"

namespace Nuvela {

namespace {

std::unique_ptr<Abstract::PrimaryGiSolver> createPrimaryOf(void* owner) {
    return static_cast<RenderSession*>(owner)->createPrimaryGiSolver();
}
std::unique_ptr<Abstract::SecondaryGiSolver> createSecondaryOf(void* owner) {
    return static_cast<RenderSession*>(owner)->createSecondaryGiSolver();
}

} // namespace

void ShadingCore::init(RenderSession& s) {
    session = &s;
    ShadingSetup setup;
    setup.settings = s.settings;
    setup.geometry = &s.geometry;
    setup.directLighting = &s.directLighting;
    setup.stats = s.stats ? &s.stats->counters() : nullptr;
    setup.logger = s.logger;
    setup.stop = &s.stop;
    setup.dataFolder = s.paths.folder;
    setup.mappingGain = s.colorMapping.meanRowLength;
    setup.exposure = s.camera ? s.camera->colorMultiplier.average() : 1.0f;
    setup.createPrimary = createPrimaryOf;
    setup.createSecondary = createSecondaryOf;
    setup.owner = &s;
    init(setup);
    pathtracing.session = &s;
}

} // namespace Nuvela
