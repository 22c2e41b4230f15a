#pragma once
// Files replaced whole: the bytes go to a temporary file beside the final name, which takes it
// only once every write, the sync and the close succeeded. A failed write leaves the old file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Object.h"

namespace Nuvela {

// A name beside path for its temporary file: "<name>.tmp-<pid>-<count>", the name shortened when
// needed so that the temporary name fits wherever the final name fits. Unique among the running
// processes and calls.
std::string temporaryFileName(const std::string& path);

// Removes the temporary files of path (as temporaryFileName names them) that processes which no
// longer run left behind. Temporaries of running processes are kept.
void removeStaleTemporaries(const std::string& path);

// Moves the finished temporary file to its final name. On failure the temporary file is removed
// and false is returned; the file at the final name is untouched.
bool replaceWithTemporary(const std::string& temporary, const std::string& final);

// Writes a file under its temporary name and moves it over the final name on commit. Every
// write, the sync and the close are checked; the first error is kept and makes commit fail.
// Destroying an uncommitted file removes the temporary.
class ReplacingFile : public Noncopyable {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { discard(); }

    // Cleans up the stale temporaries of path, then creates a temporary file for it. False, with
    // the reason in error(), when the temporary cannot be created.
    bool open(const std::string& path);
    // Writes size bytes at offset (the file grows as needed); false once any write failed.
    bool writeAt(const void* data, std::size_t size, std::uint64_t offset);
    // Appends at the end of what was written.
    bool write(const void* data, std::size_t size) { return writeAt(data, size, end_); }
    // Syncs, closes and moves the temporary over the final name; false (old file kept,
    // temporary removed) on any error so far or now.
    bool commit();
    // As commit, but the file takes the final name only when no file has it: an existing one is
    // left alone and the call fails.
    bool commitNew();
    // Closes and removes the temporary.
    void discard();

    bool failed() const { return !error_.empty(); }
    // The reason of the first failure ("No space left on device"...), empty when none.
    const std::string& error() const { return error_; }
    std::uint64_t size() const { return end_; }

private:
    void fail(int errnoValue);
    bool finish(bool replace);

    int fd_ = -1;
    std::string path_;
    std::string temporary_;
    std::uint64_t end_ = 0;
    std::string error_;
};

} // namespace Nuvela
