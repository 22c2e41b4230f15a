#pragma once
#include <pthread.h>
#include <string>

namespace Nuvela::Win {

// Thread names. The system keeps at most 15 bytes of a name (cut at a UTF-8 character
// boundary); the full name is kept here for logs. Any thread may name any thread.
void setThreadName(pthread_t thread, const std::string& name);
inline void setCurrentThreadName(const std::string& name) { setThreadName(pthread_self(), name); }

// Full name given to the calling thread, or "" when it was never named here.
std::string currentThreadName();

// Name the system holds for the calling thread (at most 15 bytes).
std::string currentThreadSystemName();

// System form of a full name: cut to 15 bytes without splitting a character.
std::string systemThreadName(const std::string& name);

// Priorities of the calling thread. Lowest is SCHED_IDLE, normal is SCHED_OTHER.
// Return false when the system refuses the change.
bool setCurrentThreadLowestPriority();
bool setCurrentThreadNormalPriority();
bool isCurrentThreadLowestPriority();

// Flush-to-zero and denormals-are-zero for the calling thread's SSE unit.
void enableFlushToZero();
// True when both flush-to-zero and denormals-are-zero are on for the calling thread.
bool isFlushToZeroEnabled();

// Number of logical processors the process may run on (at least 1).
unsigned logicalProcessorCount();

} // namespace Nuvela::Win
