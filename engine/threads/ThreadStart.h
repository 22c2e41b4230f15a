#pragma once
#include <cerrno>
#include <new>
#include <system_error>

namespace Nuvela {

// A thread that the system did not start (pthread_create's error): no room for its stack under
// the process's limits is running out of memory (std::bad_alloc), which the caller reports with
// its step; any other error is the system's, named by what.
[[noreturn]] inline void failThreadStart(int error, const char* what) {
    if (error == EAGAIN || error == ENOMEM) throw std::bad_alloc();
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace Nuvela
