// The module's entry points.
#include "ClassDesc.h"
#include "Interface.h"
#include "PluginLoader.h"
#include "core/MaxEnvironment.h"
#include "core/NuvelaFp.h"
#include "renderElements/RenderElements.h"
#include "maxApi/NuvelaMax.h"

#define NUVELA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Set when the process attaches the module, which comes before the host can call LibInitialize,
// where it is needed.
HINSTANCE gModule = nullptr;
}

NUVELA_EXPORT BOOL DllMain(HINSTANCE module, ULONG reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) gModule = module;
    return TRUE;
}

NUVELA_EXPORT const TCHAR* LibDescription() { return L"Nuvela rendering core driver"; }

NUVELA_EXPORT int LibNumberClasses() { return 1 + Nuvela::renderElementClassCount(); }

NUVELA_EXPORT ClassDesc* LibClassDesc(int i) {
    if (i == 0) return Nuvela::nuvelaClassDesc();
    if (i < 0 || i >= LibNumberClasses()) return nullptr;
    // Index 0 is taken by the class above, so element indices are shifted by one: with 10 elements
    // the count is 11 and index 10 answers element 9.
    return Nuvela::getRenderElementClassDesc(i - 1);
}

NUVELA_EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }

NUVELA_EXPORT int LibInitialize() {
    Nuvela::registerNuvelaFpDescriptions(gModule);
    Nuvela::publishNuvelaFp();
    return Nuvela::initializePlugin(gModule) ? TRUE : FALSE;
}

NUVELA_EXPORT int LibShutdown() {
    Nuvela::shutdownPlugin();
    return TRUE;
}

// Answering 0 keeps the host from deferring the load, so LibInitialize runs at start-up.
NUVELA_EXPORT ULONG CanAutoDefer() { return 0; }
