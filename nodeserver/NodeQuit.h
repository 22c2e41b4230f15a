#pragma once
// A request to end the node made from outside its threads (SIGINT or SIGTERM). SOON ends the
// job in progress instead of waiting for it: the master's connection is cut, the renderer's link
// closed and the renderer given a short time to exit before its process group is stopped. NOW
// stops the renderer's group at once. A request is never taken back.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace Nuvela::Node {

class QuitRequest {
public:
    enum Level { NONE = 0, SOON = 1, NOW = 2 };

    QuitRequest();
    ~QuitRequest();
    QuitRequest(const QuitRequest&) = delete;
    QuitRequest& operator=(const QuitRequest&) = delete;

    // Raises the level to at least level and calls the hook with it and the text (a line for the
    // log). Not for signal handlers: it takes a lock.
    void raise(Level level, const std::string& text);
    Level level() const { return static_cast<Level>(level_.load()); }
    // Milliseconds since the first request (0 before it).
    std::int64_t msSinceRaised() const;
    // Readable from the first request on, for waits that should end with it.
    int wakeFd() const { return fd_; }
    // Called by raise on the raising thread, under the request's lock; an empty hook removes it,
    // and once that returns no call of the old hook is running.
    void setHook(std::function<void(Level, const std::string&)> hook);

private:
    std::atomic<int> level_{NONE};
    std::atomic<std::int64_t> raisedAt_{0}; // steady clock, milliseconds
    int fd_ = -1;
    std::mutex lock_;
    std::function<void(Level, const std::string&)> hook_;
};

} // namespace Nuvela::Node
