#pragma once
// The one rule by which every reader opens a file: regular files only, and opening never waits
// (a named pipe without a writer, a device, a terminal). The path is opened with O_NONBLOCK and
// O_NOCTTY, checked with fstat on the open descriptor, refused unless it is a regular file, and
// handed back with blocking reads and close-on-exec.
#include <cstdint>
#include <cstdio>
#include <string>

namespace Nuvela::Win {

// Short reason of a refusal, as reason texts carry it.
inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";

// A descriptor for reading, or -1 with errno set: open's own errors (ENOENT...), EISDIR for a
// folder, EINVAL for any other file that is not regular. reason (when given) receives a short
// text: NOT_A_REGULAR_FILE or the system's message. size (when given) receives the file's size.
int openRegularFile(const std::string& path, std::string* reason = nullptr, std::uint64_t* size = nullptr);

// The same as a stdio stream opened "rb"; nullptr as above.
std::FILE* fopenRegularFile(const std::string& path, std::string* reason = nullptr, std::uint64_t* size = nullptr);

// Whether path opens under the rule, for libraries that open a file by name themselves: call it
// just before the library opens the path, so that the window between the two stays small.
bool isRegularFileToRead(const std::string& path, std::string* reason = nullptr);

} // namespace Nuvela::Win
