#include "RendParams.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "Interface.h"

namespace host {

RenderSetupRollups::RenderSetupRollups() {
    window_ = createDialog(nullptr, 0, nullptr, nullptr, 0);
}

RenderSetupRollups::~RenderSetupRollups() {
    DestroyWindow(window_);
}

TimeValue RenderSetupRollups::GetTime() {
    return GetCOREInterface()->GetTime();
}

HWND RenderSetupRollups::AddTabRollupPage(const Class_ID& id, HINSTANCE hInst, int dialogId, DLGPROC proc, const MCHAR* title,
                                          LPARAM param, DWORD flags, int category) {
    Page p;
    p.id = id;
    p.title = title ? title : L"";
    p.category = category;
    p.sequence = nextSequence_++;
    p.open = (flags & APPENDROLL_CLOSED_PAGE) == 0;
    auto at = std::upper_bound(pages_.begin(), pages_.end(), p, [](const Page& a, const Page& b) {
        return a.category != b.category ? a.category < b.category : a.sequence < b.sequence;
    });
    const size_t index = static_cast<size_t>(at - pages_.begin());
    pages_.insert(at, p);
    // The page is listed before its dialog starts, so that WM_INITDIALOG sees it.
    pages_[index].dialog = CreateDialogParam(hInst, dialogId, window_, proc, param);
    return pages_[index].dialog;
}

void RenderSetupRollups::DeleteTabRollupPage(const Class_ID& id, HWND hwnd) {
    auto it = std::find_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.id == id && p.dialog == hwnd; });
    if (it == pages_.end()) {
        return;
    }
    HWND dialog = it->dialog;
    pages_.erase(it);
    DestroyWindow(dialog);
}

void RenderSetupRollups::addDialogPage(const Class_ID& id, HWND dialog, const std::wstring& title, int category, bool open) {
    Page p;
    p.id = id;
    p.dialog = dialog;
    p.title = title;
    p.category = category;
    p.sequence = nextSequence_++;
    p.open = open;
    auto at = std::upper_bound(pages_.begin(), pages_.end(), p, [](const Page& a, const Page& b) {
        return a.category != b.category ? a.category < b.category : a.sequence < b.sequence;
    });
    pages_.insert(at, p);
}

void RenderSetupRollups::removeDialogPage(HWND dialog) {
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [&](const Page& p) { return p.dialog == dialog; }), pages_.end());
}

HWND RenderSetupRollups::GetPanelDlg(int index) {
    return index >= 0 && index < GetNumPanels() ? pages_[static_cast<size_t>(index)].dialog : nullptr;
}

BOOL RenderSetupRollups::IsPanelOpen(int index) {
    return index >= 0 && index < GetNumPanels() && pages_[static_cast<size_t>(index)].open;
}

void RenderSetupRollups::SetPanelOpen(int index, BOOL open) {
    if (index >= 0 && index < GetNumPanels()) {
        pages_[static_cast<size_t>(index)].open = open != FALSE;
    }
}

std::vector<std::wstring> RenderSetupRollups::titles() const {
    std::vector<std::wstring> out;
    for (const Page& p : pages_) {
        out.push_back(p.title);
    }
    return out;
}

const RenderSetupRollups::Page* RenderSetupRollups::page(const std::wstring& title) const {
    for (const Page& p : pages_) {
        if (p.title == title) {
            return &p;
        }
    }
    return nullptr;
}

namespace {
std::mutex gBrowserMutex;
std::deque<std::optional<MtlBase*>> gChoices;
std::vector<DWORD> gCalls;
} // namespace

void queueBrowserChoice(std::optional<MtlBase*> choice) {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    gChoices.push_back(choice);
}

void clearBrowserChoices() {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    gChoices.clear();
    gCalls.clear();
}

std::vector<DWORD> browserCalls() {
    std::lock_guard<std::mutex> lock(gBrowserMutex);
    return gCalls;
}

} // namespace host

MtlBase* DoMaterialBrowseDlg(HWND, DWORD flags, BOOL& newMat, BOOL& cancel) {
    std::lock_guard<std::mutex> lock(host::gBrowserMutex);
    host::gCalls.push_back(flags);
    newMat = FALSE;
    if (host::gChoices.empty() || !host::gChoices.front().has_value()) {
        if (!host::gChoices.empty()) {
            host::gChoices.pop_front();
        }
        cancel = TRUE;
        return nullptr;
    }
    MtlBase* choice = *host::gChoices.front();
    host::gChoices.pop_front();
    cancel = FALSE;
    return choice;
}
