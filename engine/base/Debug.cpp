/*
 * Writes debug lines stamped with the local time, returning before any formatting is done outside
 * developer mode.
 */
#include "base/Debug.h"

#include <ctime>

#include "base/WinApi.h"
#include "win/Debugger.h"

namespace Nuvela {

void DEBUG_PRINT(const String& text) {
    if (!WinApi::isDevelopmentEnviro()) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // localtime_r fills this local struct, so concurrent calls share no buffer.
    localtime_r(&now, &local);
    String line = "#NUVELA (" + Str::fromInt(local.tm_hour) + ":" + Str::fromInt(local.tm_min) + ":" +
                  Str::fromInt(local.tm_sec) + ")  " + text + "\n";
    Win::outputDebugString(line.toWide());
}

} // namespace Nuvela
