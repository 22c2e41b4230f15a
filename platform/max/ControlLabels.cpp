/*
 * Keeps a table of captions keyed by module handle and dialog template id, guarded by one mutex.
 * Registering replaces the whole list of a key; a lookup scans that list, so the first entry for a
 * control wins.
 */
#include "ControlLabels.h"

#include <map>
#include <mutex>

namespace host {

namespace {
std::mutex gMutex;
std::map<std::pair<HINSTANCE, int>, std::vector<std::pair<int, std::wstring>>> gLabels;
} // namespace

void registerControlLabels(HINSTANCE hInst, int dialogId, std::vector<std::pair<int, std::wstring>> labels) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLabels[{hInst, dialogId}] = std::move(labels);
}

std::wstring controlLabel(HWND dialog, int id) {
    if (!dialog) return {};
    std::lock_guard<std::mutex> lock(gMutex);
    const auto it = gLabels.find({dialog->hInst, dialog->dialogId});
    if (it == gLabels.end()) return {};
    for (const auto& [control, label] : it->second) {
        if (control == id) return label;
    }
    return {};
}

} // namespace host
