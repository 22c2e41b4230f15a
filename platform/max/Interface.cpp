#include "Interface.h"

#include <atomic>

namespace {
Interface& hostInterface() {
    static Interface ip;
    return ip;
}
std::atomic<Interface*> gInstalled {nullptr};
HWND gMainWindow = nullptr;
} // namespace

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
Interface* setCoreInterface(Interface* ip) { return gInstalled.exchange(ip); }
} // namespace host
