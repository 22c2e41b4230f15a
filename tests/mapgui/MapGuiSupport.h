#pragma once
// The utility plug-in's window tests: calls on the GUI thread (the core library's, which runs the
// toolkit) and waiting for what it shows.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/window.h>

#include "window/RenderSetupWindow.h"
#include "api/ICore.h"

namespace mapgui {

// Runs f on the GUI thread and waits.
inline void onGui(const std::function<void()>& f) {
    std::promise<void> done;
    wxTheApp->CallAfter([&] {
        f();
        done.set_value();
    });
    done.get_future().get();
}

// Asks cond on the GUI thread until it holds (true) or ms pass (false).
inline bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        bool ok = false;
        onGui([&] { ok = cond(); });
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The modal dialog on screen, or null (GUI thread).
inline wxDialog* shownDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->IsModal()) return d;
    }
    return nullptr;
}

// The client area of w as it is on screen (GUI thread).
inline wxBitmap screenShot(wxWindow* w) {
    const wxSize size = w->GetClientSize();
    wxBitmap bmp(size.x, size.y, 24);
    wxMemoryDC mem(bmp);
    wxClientDC dc(w);
    mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    mem.SelectObject(wxNullBitmap);
    return bmp;
}

// Starts the core library for a window test: null when windows can be shown, else why not (the
// test skips). `started` tells whether the library was started (and must be shut down).
inline const char* startWindows(bool& started) {
    if (!std::getenv("DISPLAY")) return "no display (run under xvfb-run)";
    if (std::system("command -v xdotool >/dev/null") != 0) return "xdotool is missing (scripts/setup installs it)";
    Nuvela::ICore::initLib(false);
    started = true;
    return host::renderSetupWindowAvailable() ? nullptr : "the display cannot be opened";
}

} // namespace mapgui
