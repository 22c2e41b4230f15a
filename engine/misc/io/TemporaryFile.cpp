/*
 * Names temporary files and moves finished ones into place by renaming.
 */
#include "misc/io/TemporaryFile.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace Nuvela {

std::string temporaryFileName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    // For out.exr in process 4711 the first call gives out.exr.tmp-4711-0 and the next one ends in
    // -1.
    return path + ".tmp-" + std::to_string(static_cast<long>(getpid())) + "-" + std::to_string(counter.fetch_add(1));
}

bool replaceWithTemporary(const std::string& temporary, const std::string& final) {
    if (std::rename(temporary.c_str(), final.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

} // namespace Nuvela
