// Test module whose LibInitialize fails: reported, skipped, never shut down.
#include "MaxHost.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const TCHAR* LibDescription() { return L"Fails to initialize"; }
EXPORT int LibNumberClasses() { return 0; }
EXPORT ClassDesc* LibClassDesc(int) { return nullptr; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() { return FALSE; }
// The log line exists to be missed: if it turns up, the host has shut down a module whose
// LibInitialize returned FALSE.
EXPORT int LibShutdown() {
    host::log(host::LogLevel::Info, L"failinit shutdown");
    return TRUE;
}
EXPORT ULONG CanAutoDefer() { return 0; }
