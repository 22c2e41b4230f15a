#pragma once
// The core interface: what plug-ins ask of the host as a whole.
#include <functional>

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
    // Processes pending window messages and the scheduled events that are due.
    virtual void ProcessPendingMessages();
};

// The host's core interface (one per process).
Interface* GetCOREInterface();

namespace host {
// Runs f at the given pump of the core interface (1: the next ProcessPendingMessages).
void scheduleEvent(int afterPumps, std::function<void()> f);
// Broadcasts a notification code at that pump.
void scheduleBroadcast(int afterPumps, int code, void* callParam = nullptr);
// Drops every scheduled event.
void clearScheduledEvents();
// Installs another core interface (null restores the host's own); answers the previous one.
Interface* setCoreInterface(Interface* ip);
} // namespace host
