#pragma once
// The core interface: what plug-ins ask of the host as a whole.
#include "MaxWin.h"
#include "Notify.h"
#include "PluginLoader.h"

class FPInterface;

class Interface {
public:
    virtual ~Interface() = default;
    virtual DllDir& GetDllDir();
    virtual TimeValue GetTime();
    virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
    virtual void RegisterTimeChangeCallback(TimeChangeCallback* tc);
    virtual void UnRegisterTimeChangeCallback(TimeChangeCallback* tc);
    virtual HWND GetMAXHWnd();
    // Processes pending window messages.
    virtual void ProcessPendingMessages() { host::pumpMessages(); }
};

// The host's core interface (one per process).
Interface* GetCOREInterface();

namespace host {
// Installs another core interface (null restores the host's own); answers the previous one.
Interface* setCoreInterface(Interface* ip);
} // namespace host
