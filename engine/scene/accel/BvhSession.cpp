/*
 * Forwards a session-based build to the overload that takes settings, stop flag and logger
 * directly; without the session header that entry point ends in NUVELA_STOP.
 */
#include "scene/accel/Bvh.h"

#if __has_include("core/RenderSession.h")
#include "core/RenderSession.h"
#define NUVELA_HAS_RENDER_SESSION 1
#else
#include "base/Exception.h"
#endif

namespace Nuvela {

Abstract::AccStructure* SahBvhBuilder::build(RenderSession& session, GeometryGroup& group) {
#ifdef NUVELA_HAS_RENDER_SESSION
    return build(group, *session.settings, &session, &session.stop, session.logger);
#else
    NUVELA_STOP("scene/accel/SahBvhBuilder", 1);
#endif
}

} // namespace Nuvela
