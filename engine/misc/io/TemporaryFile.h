#pragma once
#include <string>

namespace Nuvela {

// A name beside path, unique among the running processes and calls, for writing a file that
// is moved to path only once it is complete.
std::string temporaryFileName(const std::string& path);

// Moves the finished temporary file to its final name. On failure the temporary file is removed
// and false is returned; the file at the final name is untouched.
bool replaceWithTemporary(const std::string& temporary, const std::string& final);

} // namespace Nuvela
