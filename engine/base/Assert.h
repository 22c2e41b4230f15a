#pragma once
#include <atomic>
#include <cstdint>

#include "api/Export.h"
#include "base/String.h"
#include "win/Debugger.h"

namespace Nuvela {

// Passed as a value of assertImpl when there is none (the smallest normalised double).
inline constexpr double ASSERT_NO_VALUE = 2.2250738585072014e-308;

// Enters the assertion lock and keeps it; assertImpl or assertImplS, called next on the
// same thread, leaves it. With all assertions ignored it sets ignoreThis and answers false;
// otherwise it answers whether a debugger is attached (the caller then breaks into it).
NUVELA_API bool preAssert(bool& ignoreThis);

// Reports a failed assertion: error beep, then the assertion dialog through the HostUi.
// ignoreThis becomes true when the user chose "Dismiss+ignore this", false otherwise.
// Leaves the assertion lock in every case.
NUVELA_API void assertImplS(const char* file, const char* line, const char* condition, bool& ignoreThis,
                            const String& extra);

// As assertImplS, with up to two values (ASSERT_NO_VALUE or NaN for none) as the extra text.
NUVELA_API void assertImpl(const char* file, const char* line, const char* condition, bool& ignoreThis,
                           double value1, double value2);

// Button ids of the assertion dialog.
enum AssertButton : int {
    ASSERT_DISMISS = 1003,
    ASSERT_IGNORE_THIS = 1004,
    ASSERT_KILL = 1005,
    ASSERT_CRASH = 1006,
    ASSERT_IGNORE_ALL = 1007,
};

// Acts on a button of the assertion dialog and answers the dialog's result: 0 for
// "Dismiss" and "Dismiss+ignore all" (which also ignores all later assertions), 1 for
// "Dismiss+ignore this", -1 for an id it does not handle. "Kill application" exits with
// status 1; "Crash app (to get dump)" aborts.
NUVELA_API int assertDialogProc(int command);

// Reads a site's ignore-this flag; sites may run on many threads at once.
inline bool isAssertSiteIgnored(bool& ignoreThis) {
    return std::atomic_ref<bool>(ignoreThis).load(std::memory_order_relaxed);
}

namespace detail {
// Clears the ignore-all state.
void resetAssertionsForTesting();
// True when no other thread holds the assertion lock (the lock is re-entrant, so call it
// from a thread that does not hold it).
bool tryAssertionLockForTesting();
} // namespace detail

} // namespace Nuvela

// Checks a condition and reports it when false. path and lineNumber identify the site as
// literals ("scene/GeometryCore", 125); each site keeps its own ignore-this flag.
#define NUVELA_ASSERT(path, lineNumber, condition) \
    NUVELA_ASSERT_VALUES(path, lineNumber, condition, ::Nuvela::ASSERT_NO_VALUE, ::Nuvela::ASSERT_NO_VALUE)

// As NUVELA_ASSERT, showing up to two values (ASSERT_NO_VALUE for none).
#define NUVELA_ASSERT_VALUES(path, lineNumber, condition, value1, value2)                                   \
    do {                                                                                                   \
        static bool nuvelaAssertIgnoreThis = false;                                                        \
        if (!::Nuvela::isAssertSiteIgnored(nuvelaAssertIgnoreThis) && !(condition)) {                      \
            if (::Nuvela::preAssert(nuvelaAssertIgnoreThis)) {                                             \
                ::Nuvela::Win::debugBreak();                                                               \
            }                                                                                              \
            ::Nuvela::assertImpl(path, #lineNumber, #condition, nuvelaAssertIgnoreThis,                    \
                                 static_cast<double>(value1), static_cast<double>(value2));               \
        }                                                                                                  \
    } while (false)
