#pragma once
// The utility plug-in's window tests: calls on the GUI thread (the core library's, which runs the
// toolkit) and waiting for what it shows.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <wx/app.h>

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

} // namespace mapgui
