/*
 * Opens files for reading in a way that cannot hang on a pipe or device. openRegularFile does the
 * work and the other two functions build on it, one wrapping the descriptor in a stream and one
 * closing it at once. On failure errno and the optional reason describe the same error.
 */
#include "win/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Nuvela::Win {

int openRegularFile(const std::string& path, std::string* reason, std::uint64_t* size) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int e = errno;
        if (reason) *reason = std::strerror(e);
        // Restored because strerror may change errno, and callers such as RegistryStore::load test
        // it.
        errno = e;
        return -1;
    }
    struct stat info {};
    int failure = 0;
    if (::fstat(fd, &info) != 0)
        failure = errno;
    else if (S_ISDIR(info.st_mode))
        failure = EISDIR;
    else if (!S_ISREG(info.st_mode))
        failure = EINVAL;
    if (failure == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        // O_NONBLOCK was needed only so that the open returns at once; it is cleared for the reads
        // that follow.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) failure = errno;
    }
    if (failure != 0) {
        ::close(fd);
        if (reason) *reason = failure == EISDIR || failure == EINVAL ? NOT_A_REGULAR_FILE : std::strerror(failure);
        errno = failure;
        return -1;
    }
    if (size) *size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::FILE* fopenRegularFile(const std::string& path, std::string* reason, std::uint64_t* size) {
    const int fd = openRegularFile(path, reason, size);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor, and fclose closes both.
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int e = errno;
        ::close(fd);
        if (reason) *reason = std::strerror(e);
        errno = e;
    }
    return file;
}

bool isRegularFileToRead(const std::string& path, std::string* reason) {
    const int fd = openRegularFile(path, reason);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace Nuvela::Win
