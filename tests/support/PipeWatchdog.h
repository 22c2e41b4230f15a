#pragma once
// Runs a reader that is given a named pipe, under a watchdog: when the reader has not returned
// within the limit, the test fails and the pipes are opened for writing and closed again, which
// lets a reader blocked in open() or read() go on (it then sees an empty file), so that the test
// ends either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace PipeWatchdog {

inline void makeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

template <class Reader>
auto run(const std::vector<std::string>& pipes, Reader reader, const std::string& what,
         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto result = std::async(std::launch::async, reader);
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << what << ": the reader waits on a named pipe";
        while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            for (const std::string& pipe : pipes) {
                const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
    }
    return result.get();
}

} // namespace PipeWatchdog
