/*
 * Holds the process-wide dialog implementation and a queue of scripted colour answers, and runs
 * the colour chooser over both: a queued answer wins, then the installed dialogs are asked, else
 * the choice is logged as cancelled. The pointer is atomic and the queue has its own lock, so
 * threads may use them at once.
 */
#include "HostDialogs.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "Notify.h"

namespace host {
namespace {
std::atomic<HostDialogs*> gDialogs {nullptr};
std::mutex gColorMutex;
std::deque<std::optional<COLORREF>> gColors;
} // namespace

HostDialogs* hostDialogs() { return gDialogs.load(std::memory_order_acquire); }

HostDialogs* setHostDialogs(HostDialogs* dialogs) { return gDialogs.exchange(dialogs, std::memory_order_acq_rel); }

void presentWindow(HWND window) {
    if (HostDialogs* d = hostDialogs()) {
        d->presentWindow(window);
    }
}

void queueColorChoice(std::optional<COLORREF> answer) {
    std::lock_guard<std::mutex> lock(gColorMutex);
    gColors.push_back(answer);
}

void clearColorChoices() {
    std::lock_guard<std::mutex> lock(gColorMutex);
    gColors.clear();
}

} // namespace host

BOOL HSVDlg_Do(HWND, COLORREF* color, const MCHAR* title) {
    if (!color) {
        return FALSE;
    }
    const std::wstring caption = title ? title : L"Color";
    {
        // Released at the end of this block, so the lock is not held while a chooser window is
        // open.
        std::lock_guard<std::mutex> lock(host::gColorMutex);
        if (!host::gColors.empty()) {
            const std::optional<COLORREF> answer = host::gColors.front();
            host::gColors.pop_front();
            if (!answer) {
                return FALSE;
            }
            *color = *answer;
            return TRUE;
        }
    }
    if (host::HostDialogs* d = host::hostDialogs()) {
        // The chooser works on a copy, so a cancelled one cannot alter *color.
        COLORREF chosen = *color;
        if (!d->chooseColor(caption, chosen)) {
            return FALSE;
        }
        *color = chosen;
        return TRUE;
    }
    host::log(host::LogLevel::Info, L"[" + caption + L"] no display, colour choice cancelled");
    return FALSE;
}
