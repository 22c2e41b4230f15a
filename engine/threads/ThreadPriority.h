#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace Nuvela {

// How far below the process a low-priority thread runs: a positive nice offset, so the thread
// gets a smaller share of a busy processor but is never starved as in the idle class.
constexpr int LOW_PRIORITY_NICE = 10;

namespace ThreadPriorityDetail {
// The process's own nice value (its main thread's), the level a normal thread runs at.
inline int processNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())); }
inline int lowNice() { return std::min(processNice() + LOW_PRIORITY_NICE, 19); }
inline int currentNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }
} // namespace ThreadPriorityDetail

// Low (nice raised by LOW_PRIORITY_NICE) or normal priority for the calling thread. Unprivileged
// processes may be refused the way back from a raised nice value: false then, and the thread
// keeps its priority.
inline bool setCurrentThreadPriority(bool low) {
    using namespace ThreadPriorityDetail;
    const int nice = low ? lowNice() : processNice();
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
}

// True when the calling thread runs below the process's priority.
inline bool isCurrentThreadLowPriority() {
    using namespace ThreadPriorityDetail;
    return currentNice() > processNice();
}

} // namespace Nuvela
