/*
 * Sends problem reports to the host's log and, where wanted, to a message box. A table shared by
 * the whole module remembers which keys have shown a box and which key and text pairs were logged.
 */
#include "Reporting.h"

#include <mutex>
#include <set>
#include <utility>

#include "Interface.h"
#include "MaxWin.h"
#include "Notify.h"

namespace Nuvela {

namespace {

struct Seen {
    std::mutex mutex;
    std::set<std::string> boxes;
    std::set<std::pair<std::string, std::wstring>> lines;
};

// Built at the first call, so a report made during static initialization also finds it ready.
Seen& seen() {
    static Seen s;
    return s;
}

} // namespace

std::wstring reportText(const std::wstring& what, const std::wstring& cause) {
    return cause.empty() ? what : what + L": " + cause;
}

bool report(const Report& r) {
    const std::wstring text = reportText(r.what, r.cause);
    bool log = true, box = r.caption != nullptr;
    if (!r.onceKey.empty()) {
        Seen& s = seen();
        // The lock ends with this block, before the log and the modal box: a report raised while
        // the box is open can still take the mutex.
        std::lock_guard<std::mutex> lock(s.mutex);
        log = s.lines.emplace(r.onceKey, text).second;
        box = box && s.boxes.insert(r.onceKey).second;
    }
    if (log) host::log(r.severity == Severity::Error ? host::LogLevel::Error : host::LogLevel::Warning, L"Nuvela: " + text);
    if (!box) return false;
    Interface* ip = GetCOREInterface();
    // The box repeats the logged line: without a display it is not printed again.
    host::loggedMessageBox(ip ? ip->GetMAXHWnd() : nullptr, text.c_str(), r.caption, r.boxStyle);
    return true;
}

void resetReports() {
    Seen& s = seen();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.boxes.clear();
    s.lines.clear();
}

} // namespace Nuvela
