#pragma once
// The utility plug-in's classes and dialog templates, registered with the host as the plug-in's
// start does (GUI thread): what every window test of the plug-in's rollouts opens from.
#include "CameraModifier/CameraMod.h"
#include "ClassIdTable.h"
#include "ClassTable.h"
#include "FractalObject/FractalObject.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "Maps/MapDesc.h"
#include "MaxHost.h"
#include "Mtl/Mtl.h"
#include "PluginTemplate.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"

namespace mapgui {

// An empty scene and every class of the plug-in with its dialogs.
inline void registerUtilityClasses() {
    using namespace Nuvela;
    host::registerNativeClasses();
    host::clearScene();
    for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
        if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().add(cd);
    const HINSTANCE module = moduleHandle();
    registerMtlDialogs(module);
    registerSkyTexDialogs(module);
    registerSunDialogs(module);
    registerLightDialogs(module);
    registerLightMtlDialogs(module);
    registerPortalMtlDialogs(module);
    registerVolumeMtlDialogs(module);
    registerRaySwitchMtlDialogs(module);
    registerMapDialogs(module);
    registerProxyDialogs(module);
    registerScatterDialogs(module);
    registerCameraModDialogs(module);
    registerShadowsDialogs(module);
    registerFractalObjectDialogs(module);
}

} // namespace mapgui
