/*
 * Keeps the host's process-wide state behind free functions: notification handlers, the current
 * time and its callbacks, the animate switch, the frame rate and the log sink. Mutexes guard the
 * lists, the time and the sink; switches and counters are atomics. Broadcasts, time changes and
 * log lines copy what they need under the lock and call out after releasing it, so a handler can
 * call back into these functions without deadlock. SuspendAll raises the counters that Animating
 * and refMessagesSuspended read, and lowers them once.
 */
#include "Notify.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "win/CodePage.h"

namespace {

// The three fields together identify a registration, so one proc may be listed several times with
// a different param or code.
struct Registration {
    NOTIFYPROC proc;
    void* param;
    int code;
};

// Allocated once and never freed, so these objects stay usable while statics are destroyed at
// exit.
std::mutex& gNotifyMutex = *new std::mutex();
std::vector<Registration>& gRegistrations = *new std::vector<Registration>();

std::atomic<int> gAnimate {0};
std::atomic<int> gAnimateSuspend {0};
std::atomic<int> gRefMsgSuspend {0};
std::atomic<int> gSuspendDepth {0};
std::atomic<int> gFrameRate {30};

std::mutex& gTimeMutex = *new std::mutex();
TimeValue gTime = 0;
std::vector<TimeChangeCallback*>& gTimeCallbacks = *new std::vector<TimeChangeCallback*>();

std::mutex& gLogMutex = *new std::mutex();
host::LogSink& gLogSink = *new host::LogSink();

} // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
    std::lock_guard<std::mutex> lock(gNotifyMutex);
    for (const Registration& r : gRegistrations) {
        if (r.proc == proc && r.param == param && r.code == code) {
            return TRUE;
        }
    }
    gRegistrations.push_back({proc, param, code});
    return TRUE;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
    std::lock_guard<std::mutex> lock(gNotifyMutex);
    const auto before = gRegistrations.size();
    std::erase_if(gRegistrations, [&](const Registration& r) { return r.proc == proc && r.param == param && r.code == code; });
    // Nonzero when a registration was removed, 0 when none matched.
    return gRegistrations.size() != before;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param) {
    std::lock_guard<std::mutex> lock(gNotifyMutex);
    const auto before = gRegistrations.size();
    std::erase_if(gRegistrations, [&](const Registration& r) { return r.proc == proc && r.param == param; });
    return gRegistrations.size() != before;
}

void BroadcastNotification(int code) { BroadcastNotification(code, nullptr); }

void BroadcastNotification(int code, void* callParam) {
    // Handlers run from this copy, so one registered during the broadcast waits for the next
    // broadcast of its code.
    std::vector<Registration> regs;
    {
        std::lock_guard<std::mutex> lock(gNotifyMutex);
        for (const Registration& r : gRegistrations) {
            if (r.code == code) {
                regs.push_back(r);
            }
        }
    }
    for (const Registration& r : regs) {
        // A handler may withdraw a later one: skip registrations gone meanwhile.
        bool live;
        {
            std::lock_guard<std::mutex> lock(gNotifyMutex);
            live = std::any_of(gRegistrations.begin(), gRegistrations.end(), [&](const Registration& x) {
                return x.proc == r.proc && x.param == r.param && x.code == r.code;
            });
        }
        if (!live) {
            continue;
        }
        NotifyInfo info;
        info.intcode = code;
        info.callParam = callParam;
        r.proc(r.param, &info);
    }
}

BOOL Animating() { return gAnimate.load() > 0 && gAnimateSuspend.load() == 0; }
// On and off set a flag and do not nest, whereas suspensions count: two SuspendAnimate calls need
// two ResumeAnimate calls.
void AnimateOn() { gAnimate = 1; }
void AnimateOff() { gAnimate = 0; }
void SuspendAnimate() { ++gAnimateSuspend; }
void ResumeAnimate() {
    if (gAnimateSuspend.load() > 0) {
        --gAnimateSuspend;
    }
}

int GetFrameRate() { return gFrameRate.load(); }
void SetFrameRate(int fps) {
    // Other rates are ignored, so ticks per frame stay whole and the divisor is never zero. With
    // 4800 ticks a second, 30 gives 160 per frame, while 29 is refused.
    if (fps > 0 && TIME_TICKSPERSEC % fps == 0) {
        gFrameRate = fps;
    }
}
int GetTicksPerFrame() { return TIME_TICKSPERSEC / gFrameRate.load(); }

SuspendAll::SuspendAll(BOOL, BOOL, BOOL animate, BOOL, BOOL, BOOL, BOOL refMsgs) : active_(true), animate_(animate), refMsgs_(refMsgs) {
    ++gSuspendDepth;
    if (animate_) {
        SuspendAnimate();
    }
    if (refMsgs_) {
        ++gRefMsgSuspend;
    }
}

SuspendAll::~SuspendAll() { Resume(); }

void SuspendAll::Resume() {
    if (!active_) {
        return;
    }
    // Cleared first, so the destructor does nothing after an explicit Resume and each counter is
    // lowered once per scope.
    active_ = false;
    --gSuspendDepth;
    if (animate_) {
        ResumeAnimate();
    }
    if (refMsgs_) {
        --gRefMsgSuspend;
    }
}

namespace host {

bool refMessagesSuspended() { return gRefMsgSuspend.load(std::memory_order_relaxed) > 0; }
int suspendAllDepth() { return gSuspendDepth.load(); }

TimeValue currentTime() {
    std::lock_guard<std::mutex> lock(gTimeMutex);
    return gTime;
}

void setCurrentTime(TimeValue t) {
    std::vector<TimeChangeCallback*> callbacks;
    {
        std::lock_guard<std::mutex> lock(gTimeMutex);
        // Setting the time it already has calls nobody. Otherwise the callbacks are those
        // registered at the moment of the change.
        if (gTime == t) {
            return;
        }
        gTime = t;
        callbacks = gTimeCallbacks;
    }
    for (TimeChangeCallback* tc : callbacks) {
        tc->TimeChanged(t);
    }
}

void registerTimeChangeCallback(TimeChangeCallback* tc) {
    std::lock_guard<std::mutex> lock(gTimeMutex);
    if (std::find(gTimeCallbacks.begin(), gTimeCallbacks.end(), tc) == gTimeCallbacks.end()) {
        gTimeCallbacks.push_back(tc);
    }
}

void unregisterTimeChangeCallback(TimeChangeCallback* tc) {
    std::lock_guard<std::mutex> lock(gTimeMutex);
    std::erase(gTimeCallbacks, tc);
}

void log(LogLevel level, const std::wstring& text) {
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        sink = gLogSink;
    }
    // The sink runs outside the lock, so it may itself log or replace the sink.
    if (sink) {
        sink(level, text);
        return;
    }
    const char* prefix = level == LogLevel::Error ? "error: " : level == LogLevel::Warning ? "warning: " : "";
    const std::string line = prefix + Nuvela::Win::wideToMultiByte(text.data(), text.size()) + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Passing an empty sink brings back standard error; the answer lets a caller restore the earlier
// sink.
LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    LogSink previous = std::move(gLogSink);
    gLogSink = std::move(sink);
    return previous;
}

} // namespace host
