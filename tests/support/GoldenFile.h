#pragma once
// A golden text file that a test compares what it made with. With NUVELA_UPDATE_GOLDEN=1 in the
// environment the file is first rewritten from what the test made (scripts/update-golden runs
// the tests so), and a changed line is then a visible change in review.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace golden {

inline bool updating() {
    const char* update = std::getenv("NUVELA_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

// The file's text, after rewriting it with made when updating; empty when it cannot be read.
inline std::string readOrUpdate(const std::string& path, const std::string& made) {
    if (updating()) {
        std::ofstream(path, std::ios::binary) << made;
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const char* const STALE = " is stale or missing: run scripts/update-golden [build dir] and review the change";

} // namespace golden
