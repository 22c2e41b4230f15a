// The module's entry points.
#include "CameraModifier/CameraMod.h"
#include "ClassTable.h"
#include "FractalObject/FractalObject.h"
#include "Maps/MapDesc.h"
#include "MaxWin.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "PluginLoader.h"
#include "PluginTemplate.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"

// C linkage keeps the names unmangled, so the host can look them up by plain name; default
// visibility keeps them exported even if the build hides symbols.
#define NUVELA_EXPORT extern "C" __attribute__((visibility("default")))

// Does its work only on process attach and returns TRUE for each other reason.
NUVELA_EXPORT BOOL DllMain(HINSTANCE module, ULONG reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        // The handle is stored before any registration, so code reached from there can already use
        // moduleHandle().
        Nuvela::setModuleHandle(module);
        // Thread attach and detach notices are not needed, because only process attach is handled.
        DisableThreadLibraryCalls(static_cast<HMODULE>(module));
        // The rollouts' dialog templates are resources of the module.
        Nuvela::registerMtlDialogs(module);
        Nuvela::registerSkyTexDialogs(module);
        Nuvela::registerSunDialogs(module);
        Nuvela::registerLightDialogs(module);
        Nuvela::registerLightMtlDialogs(module);
        Nuvela::registerPortalMtlDialogs(module);
        Nuvela::registerVolumeMtlDialogs(module);
        Nuvela::registerRaySwitchMtlDialogs(module);
        Nuvela::registerMapDialogs(module);
        Nuvela::registerProxyDialogs(module);
        Nuvela::registerScatterDialogs(module);
        Nuvela::registerCameraModDialogs(module);
        Nuvela::registerShadowsDialogs(module);
        Nuvela::registerFractalObjectDialogs(module);
    }
    return TRUE;
}

NUVELA_EXPORT const TCHAR* LibDescription() { return L"Nuvela renderer utilities library"; }

NUVELA_EXPORT int LibNumberClasses() { return Nuvela::libNumberClasses(); }

// Valid indices run from 0 to LibNumberClasses() - 1.
NUVELA_EXPORT ClassDesc* LibClassDesc(int i) { return Nuvela::libClassDesc(i); }

// The host compares this with its own version to decide whether it can load the module.
NUVELA_EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }

NUVELA_EXPORT int LibInitialize() { return TRUE; }

NUVELA_EXPORT int LibShutdown() { return TRUE; }

// Zero asks the host to load the module at startup instead of deferring it until one of its
// classes is needed.
NUVELA_EXPORT ULONG CanAutoDefer() { return 0; }
