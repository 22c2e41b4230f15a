/*
 * Wraps a recursive mutex, so the owning thread may enter again, and must leave once for each
 * successful enter or tryEnter.
 */
#pragma once
#include <mutex>

namespace Nuvela::Win {

// Re-entrant lock with enter/leave semantics.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter() { mutex_.lock(); }
    void leave() { mutex_.unlock(); }
    bool tryEnter() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

} // namespace Nuvela::Win
