/*
 * Answers open and save requests from a queue of scripted answers or, when that is empty, from the
 * platform's dialog, and splits file-type text into filter pairs. Both requests go through run,
 * which logs the dialog before anything changes it. The queue and the log share gMutex.
 */
#include "FileDialogs.h"

#include <algorithm>
#include <cwctype>
#include <deque>
#include <mutex>

#include "win/HostUi.h"

namespace host {
namespace {
std::mutex gMutex;
std::deque<std::optional<std::pair<std::wstring, int>>> gAnswers;
std::vector<FileDialogChoice> gShown;

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return s;
}

// Whether a name matches one of the ';'-joined "*.ext" patterns (case-insensitive).
bool matches(const std::wstring& name, const std::wstring& patterns) {
    const std::wstring n = lower(name);
    size_t start = 0;
    while (start <= patterns.size()) {
        // Without a further separator find gives npos; the clamp to size() makes this the last
        // segment and keeps end + 1 from wrapping to 0 and restarting the loop.
        const size_t end = std::min(patterns.find(L';', start), patterns.size());
        std::wstring p = lower(patterns.substr(start, end - start));
        if (p.rfind(L"*", 0) == 0) {
            p.erase(0, 1);
        }
        // With the star gone, "*" is empty and "*.*" is ".*", and both accept any name, even one
        // without a dot. Anything else is compared as a suffix: "*.b" becomes ".b" and accepts
        // "X.B".
        if (p.empty() || p == L".*" || (n.size() >= p.size() && n.compare(n.size() - p.size(), p.size(), p) == 0)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::wstring run(FileDialogChoice& dialog, bool save) {
    std::optional<std::pair<std::wstring, int>> scripted;
    // A queued nullopt means cancel, so scripted alone cannot tell that from an empty queue.
    bool haveScript = false;
    {
        // The lock covers only the log and the queue. Held across chooseFile, it would block other
        // threads using them for as long as the user takes.
        std::lock_guard<std::mutex> lock(gMutex);
        gShown.push_back(dialog);
        if (!gAnswers.empty()) {
            scripted = gAnswers.front();
            gAnswers.pop_front();
            haveScript = true;
        }
    }
    if (haveScript) {
        if (!scripted || scripted->first.empty()) {
            dialog.filterIndex = -1;
            return {};
        }
        dialog.filterIndex = scripted->second;
        return scripted->first;
    }
    Nuvela::Win::FileDialogRequest req;
    req.caption = dialog.caption;
    req.fileName = dialog.initialName;
    req.filters = dialog.filters;
    req.save = save;
    req.owner = dialog.owner;
    std::wstring path;
    if (!Nuvela::Win::hostUi().chooseFile(req, path) || path.empty()) {
        dialog.filterIndex = -1;
        return {};
    }
    // The first matching filter wins, so a catch-all pattern placed early hides the later ones.
    for (size_t i = 0; i < dialog.filters.size(); ++i) {
        if (matches(path, dialog.filters[i].second)) {
            dialog.filterIndex = static_cast<int>(i);
            break;
        }
    }
    return path;
}
} // namespace

void queueFileDialogAnswer(std::optional<std::pair<std::wstring, int>> answer) {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.push_back(std::move(answer));
}

void clearFileDialogAnswers() {
    std::lock_guard<std::mutex> lock(gMutex);
    gAnswers.clear();
    gShown.clear();
}

std::vector<FileDialogChoice> fileDialogsShown() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gShown;
}
} // namespace host

std::wstring GetSaveFileName(FileDialogChoice& dialog) { return host::run(dialog, true); }
std::wstring GetOpenFileName(FileDialogChoice& dialog) { return host::run(dialog, false); }

std::vector<std::pair<std::wstring, std::wstring>> parseFileTypes(const std::wstring& types) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    // "A|*.a|" yields the parts "A" and "*.a": the loop stops at the end of the text, so a closing
    // bar adds no empty part. A description left without a pattern is dropped by the pairing
    // below.
    while (start < types.size()) {
        const size_t end = std::min(types.find(L'|', start), types.size());
        parts.push_back(types.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::wstring, std::wstring>> out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        out.emplace_back(parts[i], parts[i + 1]);
    }
    return out;
}
