/*
 * Starts and ends the thread that runs wx's event loop, and hands other threads' work to that
 * loop. The start hook sets loopRunning, which the other functions consult before they queue
 * anything with CallAfter. When the library has no thread of its own, the same functions use a wx
 * GUI application that already exists in the process.
 */
#include "wx/GuiThread.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <wx/init.h>

#include "base/Exception.h"
#include "wx/VfbApp.h"

namespace Nuvela::Gui {

namespace {

// Never destroyed: a process that ends without stopping the thread must not terminate on a
// joinable thread object at exit.
std::thread& guiThread = *new std::thread;
std::atomic<bool> loopRunning{false};

wxAppConsole* createVfbApp() { return new VfbApp; }

} // namespace

// A repeated call while the thread exists reports the loop's state and does not run the new
// startUp.
bool startThread(const std::function<void()>& startUp) {
    if (guiThread.joinable()) return loopRunning.load();
    struct Start {
        std::promise<bool> ready;
        std::atomic<bool> answered{false};
        // Both the hook and the end of wxEntry answer; a second set_value would throw, so the
        // first answer counts.
        void answer(bool ok) {
            if (!answered.exchange(true)) ready.set_value(ok);
        }
    };
    auto ready = std::make_shared<Start>();
    std::future<bool> started = ready->ready.get_future();
    VfbApp::startHook() = [startUp, ready] {
        if (startUp) startUp();
        loopRunning.store(true);
        ready->answer(true);
    };
    wxApp::SetInitializerFunction(createVfbApp);
    guiThread = std::thread([ready] {
        int argc = 1;
        char name[] = "nuvela";
        char* argv[] = {name, nullptr};
        wxEntry(argc, argv);
        // Without a display wxEntry returns before OnInit.
        ready->answer(false);
    });
    // The failed thread is joined so that guiThread is free for a later attempt.
    if (started.get()) return true;
    guiThread.join();
    VfbApp::startHook() = nullptr;
    wxApp::SetInitializerFunction(nullptr);
    return false;
}

// Call it from another thread, since a thread cannot join itself.
void stopThread(const std::function<void()>& shutDown) {
    if (!guiThread.joinable()) return;
    if (loopRunning.load()) {
        try {
            // This must come before loopRunning is cleared, because call refuses work once
            // isAvailable is false.
            call(shutDown);
        } catch (...) {
        }
        loopRunning.store(false);
        wxAppConsole::GetInstance()->CallAfter([] { wxAppConsole::GetInstance()->ExitMainLoop(); });
    }
    guiThread.join();
    VfbApp::startHook() = nullptr;
    wxApp::SetInitializerFunction(nullptr);
}

bool isAvailable() {
    if (guiThread.joinable()) return loopRunning.load();
    // Without a display the application object is wx's console one: ask through its own type.
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

bool isGuiThread() { return isAvailable() && wxThread::IsMain(); }

void call(const std::function<void()>& f) {
    if (isGuiThread()) {
        f();
        return;
    }
    if (!isAvailable()) throw Exception("No display: the frame buffer window cannot be shown", Exception::CODE_STOP, ErrorKind::Refusal);
    // Shared because CallAfter copies its functor and a packaged_task can only be moved.
    auto task = std::make_shared<std::packaged_task<void()>>(f);
    std::future<void> done = task->get_future();
    wxAppConsole::GetInstance()->CallAfter([task] { (*task)(); });
    done.get();
}

bool post(std::function<void()> f) {
    if (!isAvailable()) return false;
    wxAppConsole::GetInstance()->CallAfter([f = std::move(f)] {
        try {
            f();
        } catch (...) {
        }
    });
    return true;
}

} // namespace Nuvela::Gui
