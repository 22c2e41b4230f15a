/*
 * Runs a modal dialog to its end and returns its result. Each run adds an entry to a shared list,
 * creates the window, lets a script or a display act on it, cancels it if still open, then removes
 * the entry and destroys the window. EndDialog only records the result in that entry, where
 * runModalDialog reads it.
 */
#include "ModalDialog.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "HostDialogs.h"

namespace host {
namespace {

struct Running {
    HWND dlg;
    bool ended;
    INT_PTR result;
};

std::mutex gModalMutex;
std::deque<ModalScript> gScripts;
std::vector<Running> gRunning; // innermost last

// The caller must hold gModalMutex; the pointer is good only until the lock is released or
// gRunning changes.
Running* findLocked(HWND dlg) {
    const auto it = std::find_if(gRunning.begin(), gRunning.end(), [dlg](const Running& r) { return r.dlg == dlg; });
    return it == gRunning.end() ? nullptr : &*it;
}

bool endedLocked(HWND dlg) {
    const Running* r = findLocked(dlg);
    return r && r->ended;
}

} // namespace

void queueModalScript(ModalScript script) {
    std::lock_guard<std::mutex> lock(gModalMutex);
    gScripts.push_back(std::move(script));
}

void clearModalScripts() {
    std::lock_guard<std::mutex> lock(gModalMutex);
    gScripts.clear();
}

INT_PTR runModalDialog(HINSTANCE hInst, int dialogId, HWND parent, MessageHandler handler, LPARAM initParam) {
    // The dialog is known as running before WM_INITDIALOG, so that it may end itself there.
    // Its window does not exist yet: it is registered under a placeholder and renamed.
    HWND dlg = nullptr;
    {
        std::lock_guard<std::mutex> lock(gModalMutex);
        gRunning.push_back({nullptr, false, IDCANCEL});
    }
    // The first message brings the real window handle, which replaces the null placeholder before
    // the handler runs. The lock is released by then, because the handler may call EndDialog,
    // which takes the same non-recursive mutex.
    MessageHandler wrapped = [&dlg, handler = std::move(handler)](HWND h, UINT msg, WPARAM w, LPARAM l) -> INT_PTR {
        if (!dlg) {
            std::lock_guard<std::mutex> lock(gModalMutex);
            dlg = h;
            findLocked(nullptr)->dlg = h;
        }
        return handler ? handler(h, msg, w, l) : 0;
    };
    createDialog(hInst, dialogId, parent, std::move(wrapped), initParam);
    ModalScript script;
    {
        std::lock_guard<std::mutex> lock(gModalMutex);
        // A dialog that ended during its creation takes no script, so the front one stays queued
        // for the next dialog.
        if (!endedLocked(dlg) && !gScripts.empty()) {
            script = std::move(gScripts.front());
            gScripts.pop_front();
        }
    }
    if (script) {
        script(dlg);
    } else if (HostDialogs* windowed = hostDialogs()) {
        // A person at the screen acts on it until it ends or they close it.
        windowed->presentModal(dlg, [dlg] {
            std::lock_guard<std::mutex> lock(gModalMutex);
            return endedLocked(dlg);
        });
    }
    bool ended;
    {
        std::lock_guard<std::mutex> lock(gModalMutex);
        ended = endedLocked(dlg);
    }
    if (!ended && IsWindow(dlg)) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    INT_PTR result;
    {
        std::lock_guard<std::mutex> lock(gModalMutex);
        result = findLocked(dlg)->result;
        // The entry goes before the window does, so an EndDialog call made during destruction gets
        // FALSE.
        std::erase_if(gRunning, [dlg](const Running& r) { return r.dlg == dlg; });
    }
    DestroyWindow(dlg);
    return result;
}

} // namespace host

BOOL EndDialog(HWND dlg, INT_PTR result) {
    std::lock_guard<std::mutex> lock(host::gModalMutex);
    host::Running* r = dlg ? host::findLocked(dlg) : nullptr;
    if (!r) {
        return FALSE;
    }
    // The first result wins: after EndDialog(dlg, IDOK), a later call with IDCANCEL returns TRUE
    // but changes nothing.
    if (!r->ended) {
        r->ended = true;
        r->result = result;
    }
    return TRUE;
}
