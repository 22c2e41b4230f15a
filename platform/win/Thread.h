#pragma once
#include <string>

namespace Nuvela::Win {

// Names the calling thread. The system name is cut to 15 bytes (at a UTF-8 character
// boundary); the full name is kept for logs. An empty name clears the kept name.
void setCurrentThreadName(const std::string& name);

// Full name given to the calling thread, or "" when it was never named.
std::string currentThreadName();

// Name the system holds for the calling thread (at most 15 bytes).
std::string currentThreadSystemName();

// System name for a full name: the name cut to 15 bytes without splitting a character.
std::string systemThreadName(const std::string& name);

// Runs the calling thread at the lowest priority (SCHED_IDLE). Returns false when refused.
bool setCurrentThreadLowestPriority();

// True when the calling thread runs under SCHED_IDLE.
bool isCurrentThreadLowestPriority();

// Flush-to-zero and denormals-are-zero for the calling thread's SSE unit.
void enableFlushToZero();

// True when both flush-to-zero and denormals-are-zero are on for the calling thread.
bool isFlushToZeroEnabled();

// Number of logical processors the process may run on (at least 1).
unsigned logicalProcessorCount();

} // namespace Nuvela::Win
