/*
 * Turns nested chunks into bytes and back, and moves whole files between disk and memory. The
 * writer appends to one buffer and remembers where each open header starts, so EndChunk can fill
 * in the length once the payload is known. The reader keeps a position and a stack of open chunks;
 * the innermost one bounds what may be read, and the first error makes later reads fail. Work that
 * needs the finished scene is queued during loading and started by runPostLoad.
 */
#include "ChunkIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "win/CodePage.h"
#include "win/RegularFile.h"

namespace {

// Two id bytes and four length bytes. The stored length does not count these six.
constexpr size_t kHeader = 6;

// Pads to four digits, so 0x20 prints as 0x0020. A 32-bit value needs at most ten characters,
// which fits the buffer.
std::wstring hex4(unsigned v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%04X", v);
    return buf;
}

std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

std::wstring errnoText(int e) {
    const std::string s = std::strerror(e);
    return Nuvela::Win::multiByteToWide(s.data(), s.size());
}

} // namespace

// On failure str keeps its earlier content, so a caller can preset a default.
IOResult ILoad::ReadWStringChunk(MSTR& str) {
    MCHAR* buf = nullptr;
    const IOResult r = ReadWStringChunk(&buf);
    if (r == IO_OK) {
        str = buf;
    }
    return r;
}

namespace host {

// ---- ChunkWriter ------------------------------------------------------------------------------

void ChunkWriter::BeginChunk(USHORT id) {
    // An offset is kept rather than a pointer, because appending may move the buffer.
    open_.push_back(bytes_.size());
    // The id goes low byte first, so 0x1234 becomes 34 12. The four zeros hold the place of the
    // length until EndChunk.
    const uint8_t header[kHeader] = {static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0};
    bytes_.insert(bytes_.end(), header, header + kHeader);
}

void ChunkWriter::EndChunk() {
    if (open_.empty()) {
        // Only the first error is kept, since later ones are often its consequences.
        if (error_.empty()) {
            error_ = L"EndChunk without BeginChunk";
        }
        return;
    }
    const size_t at = open_.back();
    open_.pop_back();
    // A header at offset 10 with the buffer now ending at 21 gives 21 - 10 - 6 = 5 payload bytes.
    // Chunks nested inside count with their headers, so such a child adds 11 to its parent's
    // length.
    const size_t length = bytes_.size() - at - kHeader;
    if (length > 0xFFFFFFFFu) {
        if (error_.empty()) {
            error_ = L"chunk larger than 4 GiB";
        }
        return;
    }
    const uint32_t l = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) {
        // The length sits behind the two id bytes, low byte first: 5 is stored as 05 00 00 00.
        bytes_[at + 2 + i] = static_cast<uint8_t>(l >> (8 * i));
    }
}

IOResult ChunkWriter::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
    const auto* p = static_cast<const uint8_t*>(buf);
    bytes_.insert(bytes_.end(), p, p + nbytes);
    if (nwrit) {
        *nwrit = nbytes;
    }
    return IO_OK;
}

IOResult ChunkWriter::WriteWString(const wchar_t* str) {
    // Null is written like an empty string, as a single zero byte; on reading, the two can no
    // longer be told apart.
    const std::wstring s = str ? str : L"";
    const std::string u = Nuvela::Win::wideToMultiByte(s.data(), s.size());
    ULONG n = 0;
    // The extra byte is the terminator, which ReadCStringChunk insists on.
    return Write(u.c_str(), static_cast<ULONG>(u.size() + 1), &n);
}

IOResult ChunkWriter::WriteCString(const char* str) {
    const char* s = str ? str : "";
    ULONG n = 0;
    return Write(s, static_cast<ULONG>(std::strlen(s) + 1), &n);
}

// ---- ChunkReader ------------------------------------------------------------------------------

IOResult ChunkReader::fail(const std::wstring& message) {
    // The message doubles as the failure flag, so it must not be empty: failed() tests just that.
    if (error_.empty()) {
        error_ = message;
    }
    return IO_ERROR;
}

IOResult ChunkReader::OpenChunk() {
    if (failed()) {
        return IO_ERROR;
    }
    const size_t end = levelEnd();
    // Tested before the depth limit, so an empty level at the deepest allowed nesting ends
    // normally instead of failing.
    if (pos_ == end) {
        return IO_END;
    }
    if (open_.size() >= static_cast<size_t>(kMaxDepth)) {
        return fail(L"chunks nested deeper than " + std::to_wstring(kMaxDepth) + L" at offset " + std::to_wstring(pos_));
    }
    if (end - pos_ < kHeader) {
        return fail(L"truncated chunk header at offset " + std::to_wstring(pos_) + L": " + std::to_wstring(end - pos_) +
                    L" bytes left, a header takes 6");
    }
    const uint8_t* h = data_ + pos_;
    const USHORT id = static_cast<USHORT>(h[0] | (h[1] << 8));
    const uint32_t length = uint32_t(h[2]) | (uint32_t(h[3]) << 8) | (uint32_t(h[4]) << 16) | (uint32_t(h[5]) << 24);
    const size_t available = end - pos_ - kHeader;
    // With the level ending at 100 and a header at 90, 4 bytes are available and a claimed length
    // of 5 is refused. This check keeps a child's end within its parent's, which lets the other
    // methods compute levelEnd() - pos_ without wrapping below zero.
    if (length > available) {
        return fail(L"chunk " + hex4(id) + L" at offset " + std::to_wstring(pos_) + L" claims " + std::to_wstring(length) +
                    L" bytes but only " + std::to_wstring(available) + L" remain");
    }
    open_.push_back({id, pos_ + kHeader, pos_ + kHeader + length});
    pos_ += kHeader;
    return IO_OK;
}

USHORT ChunkReader::CurChunkID() { return open_.empty() ? 0 : open_.back().id; }

ULONG ChunkReader::CurChunkLength() { return open_.empty() ? 0 : static_cast<ULONG>(open_.back().end - open_.back().start); }

IOResult ChunkReader::CloseChunk() {
    if (failed()) {
        return IO_ERROR;
    }
    if (open_.empty()) {
        return fail(L"CloseChunk without an open chunk");
    }
    // Jumps to the recorded end wherever reading stopped, so a loader can skip chunks it does not
    // know and leave trailing data unread.
    pos_ = open_.back().end;
    open_.pop_back();
    return IO_OK;
}

// Neither moves nor marks an error. The answer 0 can mean a failed stream, too few bytes for a
// header, or a chunk whose id really is 0; OpenChunk tells these apart.
USHORT ChunkReader::PeekNextChunkID() {
    if (failed() || levelEnd() - pos_ < kHeader) {
        return 0;
    }
    return static_cast<USHORT>(data_[pos_] | (data_[pos_ + 1] << 8));
}

// All or nothing: a request that does not fit copies no bytes, reports 0 read and leaves the
// stream failed.
IOResult ChunkReader::Read(void* buf, ULONG nbytes, ULONG* nread) {
    if (nread) {
        *nread = 0;
    }
    if (failed()) {
        return IO_ERROR;
    }
    const size_t left = levelEnd() - pos_;
    if (nbytes > left) {
        return fail(L"read of " + std::to_wstring(nbytes) + L" bytes past the end of chunk " + hex4(CurChunkID()) +
                    L" at offset " + std::to_wstring(pos_) + L" (" + std::to_wstring(left) + L" left)");
    }
    // Skipped for zero bytes, because memcpy must not be given a null pointer even then.
    if (nbytes) {
        std::memcpy(buf, data_ + pos_, nbytes);
    }
    pos_ += nbytes;
    if (nread) {
        *nread = nbytes;
    }
    return IO_OK;
}

IOResult ChunkReader::ReadCStringChunk(char** buf) {
    if (failed()) {
        return IO_ERROR;
    }
    if (open_.empty()) {
        return fail(L"string read outside a chunk");
    }
    const size_t left = levelEnd() - pos_;
    // A zero in the last remaining byte guarantees that the strlen below stops inside the chunk.
    if (left == 0 || data_[pos_ + left - 1] != 0) {
        return fail(L"text in chunk " + hex4(CurChunkID()) + L" at offset " + std::to_wstring(pos_) + L" is not terminated");
    }
    std::string s(reinterpret_cast<const char*>(data_ + pos_), std::strlen(reinterpret_cast<const char*>(data_ + pos_)));
    // Consumes the rest of the chunk, not just the text: "ab", zero, "cd", zero yields "ab" and
    // moves on by 6.
    pos_ += left;
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay valid while the reader lives.
    narrowStrings_.push_back(std::move(s));
    *buf = narrowStrings_.back().data();
    return IO_OK;
}

IOResult ChunkReader::ReadWStringChunk(MCHAR** buf) {
    char* s = nullptr;
    if (ReadCStringChunk(&s) != IO_OK) {
        return IO_ERROR;
    }
    wideStrings_.push_back(Nuvela::Win::multiByteToWide(s, std::strlen(s)));
    *buf = wideStrings_.back().data();
    return IO_OK;
}

// Does not look at failed(), so the caller decides whether the load succeeded before calling this.
void ChunkReader::runPostLoad() {
    if (postLoadDone_) {
        return;
    }
    // Set before anything runs, so a callback that gets back here returns at once.
    postLoadDone_ = true;
    // The stable sort keeps callbacks of equal priority in the order they were registered.
    std::stable_sort(callbacks_.begin(), callbacks_.end(), [](PostLoadCallback* a, PostLoadCallback* b) { return a->Priority() < b->Priority(); });
    // Callbacks must not register further ones: growing the vector could invalidate the iterators
    // of this loop. The same holds for the functions below, which run after the last callback in
    // the order they were added.
    for (PostLoadCallback* cb : callbacks_) {
        cb->proc(this);
    }
    for (auto& f : functions_) {
        f();
    }
}

// ---- Files ------------------------------------------------------------------------------------

bool readFile(const std::wstring& path, std::vector<uint8_t>& bytes, std::wstring& error, size_t maxBytes) {
    const std::string p = narrow(path);
    uint64_t size = 0;
    const int fd = Nuvela::Win::openRegularFile(p, nullptr, &size);
    if (fd < 0) {
        if (errno == EINVAL || errno == EISDIR)
            error = L"\"" + path + L"\" is not a regular file";
        else
            error = L"cannot open \"" + path + L"\": " + errnoText(errno);
        return false;
    }
    // Checked before the resize, so an oversized file costs no memory.
    if (size > maxBytes) {
        ::close(fd);
        error = L"\"" + path + L"\" is too large (" + std::to_wstring(size) + L" bytes)";
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    // A read may deliver less than asked for, so it repeats until the size seen at opening is
    // reached. Bytes appended to the file since then are not read.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // errno is saved first because close may change it. A result of 0 means the file ended
            // early: of 100 expected bytes, 60 arrive and the next read gives 0.
            const int e = n < 0 ? errno : 0;
            ::close(fd);
            error = L"cannot read \"" + path + L"\": " + (e ? errnoText(e) : std::wstring(L"file shrank while reading"));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

bool writeFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, std::wstring& error) {
    const std::string p = narrow(path);
    // The temporary file lies in the same directory as the target, because rename cannot cross
    // file systems. mkstemp replaces the X's with a unique suffix.
    std::string tmp = p + ".tmpXXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = L"cannot write \"" + path + L"\": " + errnoText(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that makes no progress is treated as a full disk, so the loop cannot spin
            // forever.
            const int e = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(tmp.c_str());
            error = L"cannot write \"" + path + L"\": " + errnoText(e);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The data goes to disk before the rename; otherwise a crash could leave the final name on a
    // file whose content never arrived.
    const int syncResult = ::fsync(fd);
    const int syncErrno = errno;
    const int closeResult = ::close(fd);
    if (syncResult != 0 || closeResult != 0) {
        // When both calls fail the fsync error is reported, from the copy taken before close could
        // overwrite errno.
        const int e = syncResult != 0 ? syncErrno : errno;
        ::unlink(tmp.c_str());
        error = L"cannot write \"" + path + L"\": " + errnoText(e);
        return false;
    }
    ::chmod(tmp.c_str(), 0644);
    // Replaces an existing file in one step, so readers see either the old content or the new.
    if (::rename(tmp.c_str(), p.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        error = L"cannot write \"" + path + L"\": " + errnoText(e);
        return false;
    }
    return true;
}

} // namespace host
