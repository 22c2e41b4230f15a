#pragma once
// Whether the primary GI solver the settings choose hands the later bounces to the secondary
// solver: what Render Setup shows, the host-light gaps and the solvers the session makes agree
// on it.
#include "api/Settings.h"
#include "settings/EngineKinds.h"
#include "settings/SettingIds.h"

namespace Nuvela {

inline bool handsOnToSecondary(const Abstract::Settings& settings) {
    return handsOnToSecondary(static_cast<GiSolverKind>(settings.get(SettingId::GI_PRIMARY_SOLVER).getInt()));
}

} // namespace Nuvela
