#pragma once
#include <pthread.h>

#include "api/Export.h"
#include "base/String.h"
#include "win/Registry.h"

namespace Nuvela {

// The operating-system services that the library wraps for itself and the plug-ins.
class WinApi {
public:
    // Value of "developmentVer" that switches developer mode on.
    static constexpr int DEVELOPER_MODE_NUMBER = Win::DEVELOPER_MODE_NUMBER;

    // Reads a value as text. Key paths may use '/' in place of '\'. False when the key or
    // the value cannot be read; the value's type is not checked (a number reads as the
    // text of its bytes).
    NUVELA_API static bool readRegistryString(Win::RegistryRoot root, String keyPath, const String& valueName, String& output);

    // Reads a value of at most 4 bytes as a 32-bit number. False (output unchanged) when
    // the key or the value cannot be read or the value is longer.
    NUVELA_API static bool readRegistryInt(Win::RegistryRoot root, String keyPath, const String& valueName, int& output);

    // Developer mode: "developmentVer" under "SOFTWARE/Nuvela" of the local machine reads as
    // DEVELOPER_MODE_NUMBER (Win::developerModeOn). Read on the first call and kept for the
    // life of the process.
    NUVELA_API static bool isDevelopmentEnviro();

    // Names a thread for debuggers and logs (narrow text is UTF-8).
    NUVELA_API static void setThreadName(pthread_t thread, const char* name);
};

namespace detail {
// Forgets the developer-mode answer so that the next call reads the registry again.
void resetDevelopmentEnviroForTesting();
} // namespace detail

} // namespace Nuvela
