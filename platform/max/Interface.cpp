#include "Interface.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace {
Interface& hostInterface() {
    static Interface ip;
    return ip;
}
std::atomic<Interface*> gInstalled {nullptr};
HWND gMainWindow = nullptr;

struct Scheduled {
    long due;
    std::function<void()> f;
};
std::mutex& gEventMutex = *new std::mutex();
std::vector<Scheduled>& gEvents = *new std::vector<Scheduled>();
long gPumps = 0;
} // namespace

void Interface::ProcessPendingMessages() {
    host::pumpMessages();
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(gEventMutex);
        ++gPumps;
        for (auto it = gEvents.begin(); it != gEvents.end();) {
            if (it->due <= gPumps) {
                due.push_back(std::move(it->f));
                it = gEvents.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& f : due) {
        f();
    }
}

DllDir& Interface::GetDllDir() { return host::PluginManager::instance().dllDir(); }
TimeValue Interface::GetTime() { return host::currentTime(); }
void Interface::SetTime(TimeValue t, BOOL) { host::setCurrentTime(t); }
void Interface::RegisterTimeChangeCallback(TimeChangeCallback* tc) { host::registerTimeChangeCallback(tc); }
void Interface::UnRegisterTimeChangeCallback(TimeChangeCallback* tc) { host::unregisterTimeChangeCallback(tc); }

HWND Interface::GetMAXHWnd() {
    if (!IsWindow(gMainWindow)) {
        gMainWindow = host::createDialog(nullptr, -1, nullptr, {}, 0);
        gMainWindow->kind = host::ControlKind::Window;
        gMainWindow->autoCreateChildren = false;
        gMainWindow->text = L"Nuvela host";
    }
    return gMainWindow;
}

Interface* GetCOREInterface() {
    Interface* ip = gInstalled.load();
    return ip ? ip : &hostInterface();
}

namespace host {
void scheduleEvent(int afterPumps, std::function<void()> f) {
    std::lock_guard<std::mutex> lock(gEventMutex);
    gEvents.push_back({gPumps + std::max(1, afterPumps), std::move(f)});
}

void scheduleBroadcast(int afterPumps, int code, void* callParam) {
    scheduleEvent(afterPumps, [code, callParam] { BroadcastNotification(code, callParam); });
}

void clearScheduledEvents() {
    std::lock_guard<std::mutex> lock(gEventMutex);
    gEvents.clear();
}

Interface* setCoreInterface(Interface* ip) { return gInstalled.exchange(ip); }
} // namespace host
