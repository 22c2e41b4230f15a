/*
 * Maps table rows to the class descriptors of the module and answers the host's two questions: how
 * many classes there are, and which one sits at a given index. classTableRow is the single place
 * where a row number becomes a descriptor, and both the count and the lookup walk it from row 0
 * upwards and skip rows that yield null, so their numbering agrees. The module handle is kept here
 * too; it is set once the library is attached.
 */
#include "ClassTable.h"

#include "CameraModifier/CameraMod.h"
#include "ClassIdTable.h"
#include "Interface.h"
#include "MaxWin.h"
#include "FractalObject/FractalObject.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "Maps/AoTex.h"
#include "Maps/CompositeTex.h"
#include "Maps/DevMaps.h"
#include "Maps/FractalTex.h"
#include "Maps/NormalRaySwitchTex.h"
#include "Maps/WireSolidTex.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "Reporting.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"
#include "base/WinApi.h"

namespace Nuvela {

namespace {

// Null until DllMain stores the handle on process attach.
HINSTANCE gModule = nullptr;

int visibleRows() { return WinApi::isDevelopmentEnviro() ? ClassIdTable::CLASS_COUNT : ClassIdTable::RELEASE_CLASS_COUNT; }

// Provided descriptor with that position among the provided rows below `rows`, else null.
ClassDesc* nthProvided(int index, int rows) {
    // A null row is skipped without using up the index, so indices stay contiguous: if row 1 were
    // null, index 1 would give row 2. A negative index fails the loop condition at once and ends
    // in null.
    for (int row = 0; row < rows && index >= 0; ++row) {
        if (ClassDesc* cd = classTableRow(row)) {
            if (index-- == 0) {
                return cd;
            }
        }
    }
    return nullptr;
}

} // namespace

HINSTANCE moduleHandle() { return gModule; }
void setModuleHandle(HINSTANCE module) { gModule = module; }

ClassDesc* classTableRow(int row) {
    switch (row) {
    case 0: return &mtlClassDesc();
    case 1: return &lightClassDesc();
    case 2: return &shadowsClassDesc();
    case 3: return &fractalObjectClassDesc();
    case 4: return &skyTexClassDesc();
    case 5: return &aoTexClassDesc();
    case 6: return &sunObjectClassDesc();
    case 7: return &fractalTexClassDesc();
    case 8: return &volumeMtlClassDesc();
    case 9: return &scatterClassDesc();
    case 10: return &proxyClassDesc();
    case 11: return &lightMtlClassDesc();
    case 12: return &wireTexClassDesc();
    case 13: return &mixTexClassDesc();
    case 14: return &solidTexClassDesc();
    case 15: return &cameraModClassDesc();
    case 16: return &outputTexClassDesc();
    case 17: return &portalMtlClassDesc();
    case 18: return &frontBackTexClassDesc();
    case 19: return &normalTexClassDesc();
    case 20: return &raySwitchTexClassDesc();
    case 21: return &raySwitchMtlClassDesc();
    case 22: return &vizTexClassDesc();
    case 23: return &colorMapperTexClassDesc();
    default: return nullptr;
    }
}

int libNumberClasses() {
    int n = 0;
    for (int row = 0; row < visibleRows(); ++row) {
        n += classTableRow(row) ? 1 : 0;
    }
    return n;
}

ClassDesc* libClassDesc(int index) {
    // The walk covers the developer rows as well; since they come last, indices 0 to 21 name the
    // same classes in both modes.
    if (ClassDesc* cd = nthProvided(index, ClassIdTable::CLASS_COUNT)) {
        return cd;
    }
    report({Severity::Error, {}, L"STOP@LibClassDesc", {}, L"Nuvela error", MB_OK});
    return nullptr;
}

} // namespace Nuvela
