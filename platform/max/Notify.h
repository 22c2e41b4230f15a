#pragma once
// Broadcast notifications, time-change callbacks, the animate switch, SuspendAll and the
// host's log.
#include <functional>
#include <string>

#include "MaxTypes.h"

// Notification codes broadcast by the host.
constexpr int NOTIFY_UNITS_CHANGE = 0x01;
constexpr int NOTIFY_TIMEUNITS_CHANGE = 0x02;
constexpr int NOTIFY_SYSTEM_PRE_RESET = 0x05;
constexpr int NOTIFY_SYSTEM_POST_RESET = 0x06;
constexpr int NOTIFY_SYSTEM_PRE_NEW = 0x07;
constexpr int NOTIFY_SYSTEM_POST_NEW = 0x08;
constexpr int NOTIFY_FILE_PRE_OPEN = 0x09;
constexpr int NOTIFY_FILE_POST_OPEN = 0x0A;
constexpr int NOTIFY_FILE_PRE_SAVE = 0x0B;
constexpr int NOTIFY_FILE_POST_SAVE = 0x0C;
constexpr int NOTIFY_PRE_RENDER = 0x14;       // 20, call parameter: RendParams*
constexpr int NOTIFY_POST_RENDER = 0x15;      // 21
constexpr int NOTIFY_PRE_RENDERFRAME = 0x16;  // 22, call parameter: RenderGlobalContext*
constexpr int NOTIFY_POST_RENDERFRAME = 0x17; // 23
constexpr int NOTIFY_SCENE_ADDED_NODE = 0x23;        // 35, call parameter: INode*
constexpr int NOTIFY_SCENE_PRE_DELETED_NODE = 0x3D;  // 61, call parameter: INode*
constexpr int NOTIFY_SCENE_POST_DELETED_NODE = 0x3E; // 62
constexpr int NOTIFY_SYSTEM_SHUTDOWN = 0x49;         // 73
constexpr int NOTIFY_FILE_PRE_OPEN_PROCESS = 0xAD;   // 173
constexpr int NOTIFY_SYSTEM_STARTUP = 0x50;

struct NotifyInfo {
    int intcode = 0;
    void* callParam = nullptr;
};
typedef void (*NOTIFYPROC)(void* param, NotifyInfo* info);

// Registers proc for one code; a second identical registration is ignored. Answers TRUE.
int RegisterNotification(NOTIFYPROC proc, void* param, int code);
int UnRegisterNotification(NOTIFYPROC proc, void* param, int code);
// Withdraws proc with that parameter from every code.
int UnRegisterNotification(NOTIFYPROC proc, void* param);
// Calls every registration of code, in registration order.
void BroadcastNotification(int code);
void BroadcastNotification(int code, void* callParam);

class TimeChangeCallback {
public:
    virtual ~TimeChangeCallback() = default;
    virtual void TimeChanged(TimeValue t) = 0;
};

// The animate switch: while on, setting an animatable parameter makes a key.
BOOL Animating();
void AnimateOn();
void AnimateOff();
void SuspendAnimate();
void ResumeAnimate();

// Frame rate (frames per second) and ticks per frame.
int GetFrameRate();
void SetFrameRate(int fps);
int GetTicksPerFrame();

// Suspends host services for its lifetime. The animate switch and reference messages are
// honoured; the other switches are recorded.
class SuspendAll {
public:
    SuspendAll(BOOL holdSuspend = FALSE, BOOL macroRecorder = FALSE, BOOL animate = FALSE, BOOL setKeyMode = FALSE,
               BOOL autoBackup = FALSE, BOOL saveRequired = FALSE, BOOL refMsgs = FALSE);
    ~SuspendAll();
    void Resume();
    SuspendAll(const SuspendAll&) = delete;
    SuspendAll& operator=(const SuspendAll&) = delete;

private:
    bool active_ = false;
    bool animate_ = false;
    bool refMsgs_ = false;
};

namespace host {

// Whether reference messages are suspended (a SuspendAll with refMsgs is active).
bool refMessagesSuspended();
// Number of SuspendAll scopes active on any thread.
int suspendAllDepth();

// The host's current time and its callbacks.
TimeValue currentTime();
void setCurrentTime(TimeValue t);
void registerTimeChangeCallback(TimeChangeCallback* tc);
void unregisterTimeChangeCallback(TimeChangeCallback* tc);

// Host log: loader reports, message boxes, warnings. Without a sink, lines go to standard
// error. setLogSink answers the previous sink.
enum class LogLevel { Info, Warning, Error };
using LogSink = std::function<void(LogLevel, const std::wstring&)>;
void log(LogLevel level, const std::wstring& text);
LogSink setLogSink(LogSink sink);

} // namespace host
