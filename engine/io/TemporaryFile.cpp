#include "io/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Nuvela {

namespace {

// Longest file name of the file systems we write to, and the bytes kept free in it for the
// ".tmp-<pid>-<count>" suffix (at most 5 + 10 + 1 + 10 characters).
constexpr std::size_t NAME_LIMIT = 255;
constexpr std::size_t SUFFIX_ROOM = 32;
const char* const MARK = ".tmp-";

struct SplitPath {
    std::string folder; // with its trailing '/', empty for the current folder
    std::string name;
};

SplitPath split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The name part of the temporary names of a file called name: the name itself, or its first
// bytes (whole UTF-8 characters) when the suffix would not fit after it.
std::string stem(const std::string& name) {
    if (name.size() + SUFFIX_ROOM <= NAME_LIMIT) return name;
    std::size_t length = NAME_LIMIT - SUFFIX_ROOM;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    return name.substr(0, length);
}

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool processRuns(long pid) {
    if (pid <= 0 || pid > 0x3fffffffL) return true; // not a pid we wrote: leave the file alone
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

std::string temporaryFileName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const SplitPath parts = split(path);
    return parts.folder + stem(parts.name) + MARK + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(counter.fetch_add(1));
}

void removeStaleTemporaries(const std::string& path) {
    const SplitPath parts = split(path);
    const std::string prefix = stem(parts.name) + MARK;
    DIR* folder = ::opendir(parts.folder.empty() ? "." : parts.folder.c_str());
    if (!folder) return;
    const uid_t me = ::geteuid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == std::string::npos || dash > 10 || !allDigits(rest.substr(0, dash)) ||
            !allDigits(rest.substr(dash + 1)))
            continue;
        if (processRuns(std::stol(rest.substr(0, dash)))) continue;
        const std::string file = parts.folder + name;
        struct stat info;
        if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == me) ::unlink(file.c_str());
    }
    ::closedir(folder);
}

namespace {

// A name that stands for a device or a socket (or a link to one) is never replaced by the file
// written beside it. A pipe holds no data and is replaced like a file.
bool namesDevice(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode));
}

} // namespace

bool replaceWithTemporary(const std::string& temporary, const std::string& final) {
    if (!namesDevice(final) && std::rename(temporary.c_str(), final.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

bool ReplacingFile::open(const std::string& path) {
    discard();
    error_.clear();
    end_ = 0;
    path_ = path;
    if (namesDevice(path)) {
        error_ = "a device, not a regular file";
        return false;
    }
    removeStaleTemporaries(path);
    temporary_ = temporaryFileName(path);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        fail(errno);
        temporary_.clear();
        return false;
    }
    return true;
}

void ReplacingFile::fail(int errnoValue) {
    if (error_.empty()) error_ = std::strerror(errnoValue ? errnoValue : EIO);
}

bool ReplacingFile::writeAt(const void* data, std::size_t size, std::uint64_t offset) {
    if (fd_ < 0 || failed()) {
        if (!failed()) fail(EBADF);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    std::uint64_t at = offset;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return false;
        }
        if (n == 0) {
            fail(ENOSPC);
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<std::uint64_t>(n);
    }
    if (at > end_) end_ = at;
    return true;
}

bool ReplacingFile::commit() { return finish(true); }

bool ReplacingFile::commitNew() { return finish(false); }

bool ReplacingFile::finish(bool replace) {
    if (fd_ < 0) {
        if (!failed()) fail(EBADF);
        return false;
    }
    if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
    if (!failed()) {
        // A new file is linked to its name (which fails when the name exists); the temporary
        // name then goes either way.
        if (replace) {
            if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail(errno);
        } else if (::link(temporary_.c_str(), path_.c_str()) != 0) {
            // File systems without hard links: move it unless the name is taken.
            struct stat info;
            const int linkError = errno;
            if (linkError != EEXIST && ::lstat(path_.c_str(), &info) != 0 && errno == ENOENT &&
                std::rename(temporary_.c_str(), path_.c_str()) == 0)
                return true;
            fail(linkError);
        }
    }
    if (failed() || !replace) ::unlink(temporary_.c_str());
    temporary_.clear();
    return !failed();
}

void ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace Nuvela
