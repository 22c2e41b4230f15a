#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/String.h"

namespace Nuvela {

// A binary file of raw little-endian blocks (the GI cache files). Opening and short writes
// throw the file exception (code 456); readers that find a wrong magic or length call
// throwCorrupt (the STOP exception of this unit).
class BinaryStream {
public:
    BinaryStream() = default;
    ~BinaryStream() { close(); }
    BinaryStream(const BinaryStream&) = delete;
    BinaryStream& operator=(const BinaryStream&) = delete;

    // Opens path in binary read ("rb") or write ("wb") mode; a stream already open is closed first.
    void openRead(const String& path);
    void openWrite(const String& path);
    void close();
    // Closes a stream that was written: what the buffer still holds reaches the file, and a
    // failure there (a full disk) throws the file exception, as a short write does.
    void finishWrite();
    // Writing that replaces path only when complete: the bytes go to a temporary file beside
    // it, and commitReplacing moves that over path once every byte reached the disk. A path
    // that names something other than a regular file (a device, a folder) is refused. Errors
    // name path; closing without a commit removes the temporary and leaves path as it was.
    void openReplacing(const String& path);
    void commitReplacing();
    bool isOpen() const { return open_; }
    const String& path() const { return path_; }

    // Writes bytes; a short write throws the file exception.
    void writeBlock(const void* data, std::size_t bytes);
    // Reads exactly bytes; a short read throws the file exception.
    void readBlock(void* data, std::size_t bytes);

    void writeInt(std::int32_t v) { writeBlock(&v, sizeof(v)); }
    void writeUint(std::uint32_t v) { writeBlock(&v, sizeof(v)); }
    void writeFloat(float v) { writeBlock(&v, sizeof(v)); }
    std::int32_t readInt() {
        std::int32_t v;
        readBlock(&v, sizeof(v));
        return v;
    }
    std::uint32_t readUint() {
        std::uint32_t v;
        readBlock(&v, sizeof(v));
        return v;
    }
    float readFloat() {
        float v;
        readBlock(&v, sizeof(v));
        return v;
    }
    // Reads a uint32 and stops when it differs from expected.
    void expectMagic(std::uint32_t expected) {
        if (readUint() != expected) throwCorrupt();
    }
    // Reads an int32 count and stops when it lies outside [0, limit].
    std::int32_t readCount(std::int32_t limit) {
        std::int32_t n = readInt();
        if (n < 0 || n > limit) throwCorrupt();
        return n;
    }

    // Bytes between the read position and the end of the file; -1 when the stream cannot tell
    // (not open, or not seekable such as a pipe).
    std::int64_t remaining();

    // The STOP exception of this unit (bad magic or length).
    [[noreturn]] static void throwCorrupt();

private:
    void openMode(const String& path, const char* mode);

    String path_;
    // The temporary file of openReplacing until its commit, else empty, and the file it replaces.
    std::string temporary_;
    std::string replacing_;
    std::FILE* file_ = nullptr;
    bool open_ = false;
};

} // namespace Nuvela
