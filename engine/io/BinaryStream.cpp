#include "io/BinaryStream.h"

#include "base/Exception.h"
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
}

void BinaryStream::finishWrite() {
    if (!open_) throw makeFileException(path_);
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    open_ = false;
    if (!flushed || !closed) throw makeFileException(path_);
}

void BinaryStream::writeBlock(const void* data, std::size_t bytes) {
    if (!open_ || std::fwrite(data, 1, bytes, file_) != bytes) throw makeFileException(path_);
}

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
