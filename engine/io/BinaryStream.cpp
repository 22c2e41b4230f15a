/*
 * Reads and writes binary files through one stdio handle, turning failures to open, read or write
 * into exceptions that name the path. Plain writing goes straight to the target; replacing writes
 * go to a temporary beside it, which takes the final name on commit. Closing, also from the
 * destructor, drops a temporary that was not committed, so the order is openReplacing, the writes,
 * then commitReplacing.
 */
#include "io/BinaryStream.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "base/Exception.h"
#include "io/TemporaryFile.h"
#include "win/RegularFile.h"

namespace Nuvela {

void BinaryStream::throwCorrupt() { NUVELA_STOP("misc/io/BinaryStream", 203); }

void BinaryStream::openMode(const String& path, const char* mode) {
    close();
    path_ = path;
    const std::string narrow = path.toNarrow();
    file_ = mode[0] == 'r' ? Win::fopenRegularFile(narrow) : std::fopen(narrow.c_str(), mode);
    if (!file_) throw makeFileException(path_);
    open_ = true;
}

void BinaryStream::openRead(const String& path) { openMode(path, "rb"); }
void BinaryStream::openWrite(const String& path) { openMode(path, "wb"); }

void BinaryStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    open_ = false;
    // The name is set only between openReplacing and the commit, so a plain stream removes nothing
    // here.
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

void BinaryStream::openReplacing(const String& path) {
    close();
    std::string target = path.toNarrow();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(target, ec);
    // A path that does not exist yet passes. The status follows links, so a link to a device or
    // folder is refused as well.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw makeFileException(path, String("it is not a regular file"));
    // A link keeps pointing at the file it names: that file is the one replaced.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
        const std::filesystem::path real = std::filesystem::canonical(target, ec);
        // For a link whose file is missing, canonical fails and target stays the link's own path.
        if (!ec) target = real.string();
    }
    replacing_ = target;
    // Temporaries that crashed processes left beside it go first.
    removeStaleTemporaries(target);
    const std::string temporary = temporaryFileName(target);
    file_ = std::fopen(temporary.c_str(), "wb");
    path_ = path;
    if (!file_) throw makeFileException(path_, String(std::strerror(errno)));
    // Recorded only once the file is open, so a failed open leaves close nothing to remove.
    temporary_ = temporary;
    open_ = true;
}

void BinaryStream::commitReplacing() {
    const std::string temporary = temporary_;
    if (temporary.empty()) throw makeFileException(path_);
    // From here on the local copy names the file: a later close must not delete it by that name,
    // and the catch block below removes it on failure.
    temporary_.clear();
    try {
        // On the disk before it takes the final name: a crash after the move cannot leave a
        // short file there.
        if (!open_ || std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) throw makeFileException(path_);
        finishWrite();
    } catch (...) {
        std::remove(temporary.c_str());
        throw;
    }
    if (!replaceWithTemporary(temporary, replacing_)) throw makeFileException(path_);
}

void BinaryStream::finishWrite() {
    if (!open_) throw makeFileException(path_);
    // ferror also reports a write that failed earlier, even when this flush succeeds.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    // Closed even after a failed flush, and the handle is cleared before the throw, so close
    // cannot call fclose on it again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    open_ = false;
    if (!flushed || !closed) throw makeFileException(path_);
}

void BinaryStream::writeBlock(const void* data, std::size_t bytes) {
    if (!open_ || std::fwrite(data, 1, bytes, file_) != bytes) throw makeFileException(path_);
}

// Seeks to the end and back, so the read position is unchanged on success: at byte 40 of a
// 100-byte file the result is 60.
std::int64_t BinaryStream::remaining() {
    if (!open_) return -1;
    const long here = std::ftell(file_);
    if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file_);
    if (std::fseek(file_, here, SEEK_SET) != 0 || end < here) return -1;
    return static_cast<std::int64_t>(end - here);
}

void BinaryStream::readBlock(void* data, std::size_t bytes) {
    if (!open_ || std::fread(data, 1, bytes, file_) != bytes) throw makeFileException(path_);
}

} // namespace Nuvela
