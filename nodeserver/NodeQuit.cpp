/*
 * Records the highest quit level asked for and wakes waiting threads through an eventfd. raise is
 * serialised by a lock, while the level and time are atomics read without it.
 */
#include "NodeQuit.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace Nuvela::Node {
namespace {

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QuitRequest::QuitRequest() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

QuitRequest::~QuitRequest() {
    if (fd_ >= 0) ::close(fd_);
}

void QuitRequest::raise(Level level, const std::string& text) {
    std::lock_guard<std::mutex> hold(lock_);
    // A repeated or lower request does nothing, so the hook runs at most once per level.
    if (level <= level_.load()) return;
    // The time is stored before the level, so msSinceRaised never sees a level without its time.
    if (level_.load() == NONE) raisedAt_.store(nowMs());
    level_.store(level);
    // Never read back: the descriptor stays readable for every later wait.
    const std::uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
    if (hook_) hook_(level, text);
}

std::int64_t QuitRequest::msSinceRaised() const {
    return level() == NONE ? 0 : nowMs() - raisedAt_.load();
}

void QuitRequest::setHook(std::function<void(Level, const std::string&)> hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
}

} // namespace Nuvela::Node
