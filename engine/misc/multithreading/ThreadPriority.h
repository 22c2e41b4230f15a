#pragma once
#include <pthread.h>
#include <sched.h>

#include "win/Thread.h"

namespace Nuvela {

// Lowest (SCHED_IDLE) or normal priority for the calling thread. Unprivileged processes may be
// refused the way back from SCHED_IDLE: false then, and the thread keeps its priority.
inline bool setCurrentThreadPriority(bool lowest) {
    if (lowest) {
        return Win::setCurrentThreadLowestPriority();
    }
    sched_param param {};
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) == 0;
}

} // namespace Nuvela
