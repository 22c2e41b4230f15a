#include "parsers/SkipReport.h"

#include <map>
#include <mutex>
#include <set>

#include "Notify.h"
#include "api/Logger.h"
#include "core/MaxEnvironment.h"
#include "nuvelaApi/MaxLogger.h"

namespace Nuvela {

namespace {

struct Reports {
    std::mutex mutex;
    std::set<std::wstring> seen;
    std::map<std::wstring, std::wstring> keys; // of the skips among seen
    bool enabled = true;
};

Reports& reports() {
    static Reports r;
    return r;
}

// Whether the text is new in this render (and reports are on); it counts as reported from now,
// about key when one is given.
bool firstReport(const std::wstring& text, const std::wstring& key = std::wstring()) {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.enabled || !r.seen.insert(text).second) return false;
    if (!key.empty()) r.keys.emplace(text, key);
    return true;
}

void toConsole(const std::wstring& text) { host::log(host::LogLevel::Warning, L"Nuvela: " + text); }

// asError: the line may be the render's first error, the reason a frame without samples fails.
bool reportOnce(const std::wstring& text, bool asError = true, const std::wstring& key = std::wstring()) {
    if (!firstReport(text, key)) return false;
    if (PluginState* state = pluginState())
        if (state->logger) {
            if (asError) state->logger->log(String(text), Abstract::Logger::LOG_ERROR);
            else state->logger->logNote(String(text));
        }
    toConsole(text);
    return true;
}

} // namespace

void resetSkipReports(bool enabled) {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.seen.clear();
    r.keys.clear();
    r.enabled = enabled;
}

void enableSkipReports(bool enabled) {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.enabled = enabled;
}

bool reportSkipped(const std::wstring& kind, const std::wstring& name, const std::wstring& why) {
    return reportOnce(kind + L" \"" + name + L"\" is skipped: " + why, true, kind + L" \"" + name + L"\"");
}

bool reportRenderWarning(const std::wstring& text) { return reportOnce(text); }

bool reportRenderNote(const std::wstring& text) { return reportOnce(text, false); }

int skipReportCount() {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.seen.size());
}

} // namespace Nuvela

namespace Nuvela {

std::vector<std::wstring> skipReportLines() {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    return std::vector<std::wstring>(r.seen.begin(), r.seen.end());
}

} // namespace Nuvela

namespace Nuvela {

std::vector<SkipReportItem> skipReportItems() {
    Reports& r = reports();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<SkipReportItem> items;
    for (const std::wstring& line : r.seen) {
        const auto key = r.keys.find(line);
        items.push_back(SkipReportItem{key == r.keys.end() ? line : key->second, line});
    }
    return items;
}

} // namespace Nuvela
