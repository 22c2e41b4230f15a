#pragma once
// Problems told to the user by both plug-ins: each report goes to the host's log with its cause,
// and into a message box at most once per once-key.
#include <string>

#include "base/Exception.h"

namespace Nuvela {

enum class Severity { Warning, Error };

struct Report {
    Severity severity = Severity::Error;
    // Reports with the same non-empty key show one box per module; an empty key shows a box
    // every time. The log gets each distinct text of a key once.
    std::string onceKey;
    std::wstring what;  // the box's text
    std::wstring cause; // why; written after the text as "<what>: <cause>" when not empty
    const wchar_t* caption = L"Nuvela error"; // null: the log only, never a box
    unsigned boxStyle = 0;                    // MB_ flags of the box
};

// Logs the report and shows its box unless its key has shown one. Answers whether a box was shown.
bool report(const Report& r);

// "<what>" or "<what>: <cause>".
std::wstring reportText(const std::wstring& what, const std::wstring& cause);

// An exception in words: its message, and its reason after ": " when it carries one.
inline std::wstring describe(const Exception& e) { return reportText(e.getMessage().toWide(), e.getReason().toWide()); }
// The reason a file exception carries (empty for others).
inline std::wstring reasonOf(const Exception& e) { return e.getReason().toWide(); }

// An exception caught where a host callback must not throw: its words in a box captioned
// "Nuvela exception", once per key.
inline bool reportCaught(const char* onceKey, const Exception& e) {
    return report({Severity::Error, onceKey, describe(e), std::wstring(), L"Nuvela exception", 0});
}

// Forgets the keys seen so far (each test starts afresh).
void resetReports();

} // namespace Nuvela
