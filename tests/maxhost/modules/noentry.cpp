// Test module without LibClassDesc: the loader reports it and goes on.
#include "MaxHost.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT const TCHAR* LibDescription() { return L"No entry"; }
EXPORT int LibNumberClasses() { return 0; }
EXPORT ULONG LibVersion() { return Get3DSMAXVersion(); }
EXPORT int LibInitialize() { return TRUE; }
EXPORT int LibShutdown() {
    host::log(host::LogLevel::Info, L"noentry shutdown");
    return TRUE;
}
