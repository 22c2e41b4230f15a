#pragma once
// The host system's folder for installed programs: NUVELA_PROGRAM_FILES when set (tests and
// packagers point it elsewhere), else /opt.
#include <cstdlib>
#include <string>

namespace Nuvela::Max {

inline std::string programFilesFolder() {
    const char* folder = std::getenv("NUVELA_PROGRAM_FILES");
    if (folder) return folder;
    return "/opt";
}

} // namespace Nuvela::Max
