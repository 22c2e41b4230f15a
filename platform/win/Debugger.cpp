/*
 * Detects an attached tracer and routes debug messages. A message goes to the installed sink if
 * there is one, otherwise to standard error as UTF-8. The sink is shared state behind a mutex,
 * which is held only while the pointer is copied or swapped.
 */
#include "win/Debugger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "win/CodePage.h"

namespace Nuvela::Win {

namespace {

std::mutex gSinkMutex;
std::shared_ptr<const DebugOutputSink> gSink;

// Repeats after partial writes and interrupted calls; other errors drop the rest of the message
// silently.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

} // namespace

bool isDebuggerPresent() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    std::size_t size = 0;
    // One read may return only part of the file, so reading goes on to its end or until the buffer
    // is full, with one byte kept for the terminator.
    while (size < sizeof(buffer) - 1) {
        const ssize_t got = ::read(fd, buffer + size, sizeof(buffer) - 1 - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    buffer[size] = 0;
    // The leading newline ties the match to the start of a line. The value is the tracer's process
    // id, and 0 means none.
    const char* field = std::strstr(buffer, "\nTracerPid:");
    if (!field) {
        return false;
    }
    return std::strtol(field + std::strlen("\nTracerPid:"), nullptr, 10) != 0;
}

void outputDebugString(const std::wstring& text) {
    // The sink is called outside the lock through its own reference. It may therefore send
    // messages or replace the sink without deadlock, and a replaced one lives until this call
    // returns.
    std::shared_ptr<const DebugOutputSink> sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
    }
    if (sink && *sink) {
        (*sink)(text);
        return;
    }
    const std::string narrow = wideToMultiByte(text.data(), text.size());
    writeAll(STDERR_FILENO, narrow.data(), narrow.size());
}

DebugOutputSink setDebugOutputSink(DebugOutputSink sink) {
    // An empty function is stored as null, which selects standard error.
    auto next = sink ? std::make_shared<const DebugOutputSink>(std::move(sink)) : nullptr;
    std::lock_guard<std::mutex> lock(gSinkMutex);
    std::shared_ptr<const DebugOutputSink> previous = std::move(gSink);
    gSink = std::move(next);
    return previous ? *previous : DebugOutputSink();
}

} // namespace Nuvela::Win
