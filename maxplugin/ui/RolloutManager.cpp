/*
 * Decides which rollouts the render dialog shows and keeps them in step with the settings. The
 * constructor adds the fixed rollouts, then sends change codes through refresh, which adds the
 * ones that depend on the chosen solvers and engine. Each refresh reads the settings afresh, so a
 * new value has to be stored before its code is sent. The keys of the exchangeable rollouts stay
 * in members, with -1 for an empty slot, and tell the next change what to remove.
 */
#include "ui/Rollouts.h"

#include "base/Exception.h"
#include "settings/MaxSettings.h"
#include "settings/SecondaryBounces.h"
#include "settings/SettingIds.h"
#include "ui/NuvelaRendParamDlg.h"

namespace Nuvela {

using namespace SettingId;

// Throws for a number outside None to IrradianceCache, so a bad stored value does not pass for "no
// rollout", which is -1.
int giRolloutKey(int solver) {
    if (solver < settingValue(GiSolverKind::None) || solver > settingValue(GiSolverKind::IrradianceCache)) {
        throw makeStopException("settings\\DebugTabManager", 30);
    }
    switch (static_cast<GiSolverKind>(solver)) {
    case GiSolverKind::PhotonMap: return RolloutKey::PHOTON_MAP;
    case GiSolverKind::HdCache: return RolloutKey::HD_CACHE;
    case GiSolverKind::Vpl: return RolloutKey::VPL;
    case GiSolverKind::IrradianceCache: return RolloutKey::IRRADIANCE_CACHE;
    default: return -1; // none, and path tracing: no solver of its own
    }
}

int engineRolloutKey(int renderer) {
    if (renderer < settingValue(RendererKind::Bucket) || renderer > settingValue(RendererKind::Ppm)) {
        throw makeStopException("settings\\DebugTabManager", 44);
    }
    switch (static_cast<RendererKind>(renderer)) {
    case RendererKind::Vcm: return RolloutKey::VCM;
    case RendererKind::Vpl: return RolloutKey::PROGRESSIVE_VPL;
    case RendererKind::Ppm: return RolloutKey::PPM;
    default: return -1;
    }
}

int samplingRolloutKey(int renderer) {
    if (renderer < settingValue(RendererKind::Bucket) || renderer > settingValue(RendererKind::Ppm)) {
        throw makeStopException("settings\\DebugTabManager", 58);
    }
    // All engines but Bucket share one sampling rollout, so going from Vcm to Ppm swaps the
    // engine's rollout and leaves this one open.
    return renderer == settingValue(RendererKind::Bucket) ? RolloutKey::BUCKET : RolloutKey::PROGRESSIVE;
}

namespace {

// Adds the rollout of a key in the category its table gives.
void addRollout(NuvelaRendParamDlg& dialog, int key, bool primary = true) {
    // createRollout throws for a key it does not know, before the layout's category is read.
    std::unique_ptr<Abstract::Tab> tab = createRollout(key, dialog.settings(), &dialog, primary);
    dialog.addRollout(std::move(tab), rolloutLayout(key)->category);
}

} // namespace

DebugTabManager::DebugTabManager(NuvelaRendParamDlg& dialog, bool hide, bool interactive) : hideDevelopment(hide), dialog_(dialog) {
    using namespace RolloutKey;
    if (interactive) {
        addRollout(dialog, INTERACTIVE);
    }
    addRollout(dialog, ABOUT);
    addRollout(dialog, MAIN);
    if (!hideDevelopment) {
        addRollout(dialog, DEVEL);
    }
    addRollout(dialog, ENVIRONMENT);
    for (int key : {POSTPROCESS, CAMERA, VFB, ACTIONS}) {
        addRollout(dialog, key);
    }
    if (!interactive) {
        addRollout(dialog, DR);
    }
    // The first two codes add the solver and engine rollouts; the others only update which
    // controls are enabled.
    for (int code : {PRIMARY_GI_CHANGED, ENGINE_CHANGED, MAIN_CHANGED, VFB_CHANGED, EXPOSURE_CHANGED}) {
        refresh(code);
    }
}

void DebugTabManager::updateEnabled(int key) {
    // A rollout that is not open is skipped, such as DEVEL when development is hidden.
    if (Abstract::Tab* t = dialog_.rollout(key)) {
        t->updateEnabledState();
    }
}

void DebugTabManager::refresh(int code) {
    using namespace RolloutKey;
    MaxSettings& s = dialog_.settings();
    switch (code) {
    case PRIMARY_GI_CHANGED:
    case SECONDARY_GI_CHANGED:
        rebuildGiRollouts();
        updateEnabled(MAIN);
        break;
    case ENGINE_CHANGED: {
        const int engine = s.get(RENDERER).getInt();
        // The shown rollout of a slot (-1: none) replaced by the engine's own.
        auto show = [&](int& shown, int wanted) {
            // An unchanged key keeps the open rollout as it is.
            if (wanted == shown) return;
            if (shown != -1) dialog_.removeRollout(shown, true);
            if (wanted != -1) addRollout(dialog_, wanted);
            shown = wanted;
        };
        show(engineKey, engineRolloutKey(engine));
        show(samplingKey, samplingRolloutKey(engine));
        updateEnabled(MAIN);
        updateEnabled(DEVEL);
        break;
    }
    case CAMERA_CHANGED: updateEnabled(CAMERA); break;
    case MAIN_CHANGED: updateEnabled(MAIN); break;
    case VFB_CHANGED: updateEnabled(VFB); break;
    case EXPOSURE_CHANGED:
        updateEnabled(POSTPROCESS);
        updateEnabled(CAMERA);
        break;
    default: break;
    }
}

void DebugTabManager::rebuildGiRollouts() {
    // Removal goes by the remembered keys, so it has to come before they are overwritten with the
    // new solvers' keys.
    if (primaryGiKey != -1) {
        dialog_.removeRollout(primaryGiKey, true);
    }
    if (secondaryGiKey != -1 && secondaryGiKey != primaryGiKey) {
        dialog_.removeRollout(secondaryGiKey, true);
    }
    MaxSettings& s = dialog_.settings();
    const int primary = s.get(GI_PRIMARY_SOLVER).getInt();
    const int secondary = s.get(GI_SECONDARY_SOLVER).getInt();
    primaryGiKey = giRolloutKey(primary);
    secondaryGiKey = giRolloutKey(secondary);
    const bool usesSecondary = handsOnToSecondary(s);
    if (primaryGiKey != -1) {
        addRollout(dialog_, primaryGiKey, true);
    }
    if (secondaryGiKey != -1) {
        if (secondaryGiKey != primaryGiKey && usesSecondary) {
            addRollout(dialog_, secondaryGiKey, false);
        } else {
            // Forgets a rollout that was not added, so the next rebuild does not try to remove it.
            // With the same solver in both roles, only the primary rollout is shown.
            secondaryGiKey = -1;
        }
    }
}

} // namespace Nuvela
