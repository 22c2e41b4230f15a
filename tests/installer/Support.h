#pragma once
// Temporary folders, file trees and a payload whose every resource has its own bytes.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Payload.h"

namespace Nuvela::Testing {

namespace fs = std::filesystem;

// A fresh folder removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "nuvela-installer-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::wstring wide() const { return path_.wstring(); }

private:
    fs::path path_;
};

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Every regular file below root, by relative path, with its bytes.
inline std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = readBytes(e.path());
    return files;
}

// Resource n holds "resource n" followed by n bytes of filler, so that a file names the
// resource it came from. Unknown numbers are the ones the real payload lacks.
class FakePayload final : public Installer::Payload {
public:
    // With oneVariant the legacy numbers name the same bytes as the SSE4.1 ones (one build).
    bool oneVariant = false;

    Installer::PayloadFile file(int id) const override {
        const auto v = [id](int base) { return id - base >= 0 && id - base <= 4 && id - base != 3; };
        using namespace Installer::Res;
        if (oneVariant) {
            if (id == CORE_LEGACY) return file(CORE);
            if (v(RENDERER_PLUGIN_LEGACY)) return file(RENDERER_PLUGIN + (id - RENDERER_PLUGIN_LEGACY));
            if (v(UTILITY_PLUGIN_LEGACY)) return file(UTILITY_PLUGIN + (id - UTILITY_PLUGIN_LEGACY));
        }
        const bool known = id == CORE || id == CORE_LEGACY || v(RENDERER_PLUGIN) || v(RENDERER_PLUGIN_LEGACY) ||
                           v(UTILITY_PLUGIN) || v(UTILITY_PLUGIN_LEGACY) || id == NODE_SERVER ||
                           id == HOST_PROGRAM || id == HOST_LIBRARY || id == PLATFORM_LIBRARY || id == LICENCE;
        if (!known) return {};
        auto& bytes = cache_[id];
        if (bytes.empty()) bytes = contents(id);
        return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true};
    }
    static std::string contents(int id) { return "resource " + std::to_string(id) + std::string(id % 97, 'x'); }

private:
    mutable std::map<int, std::string> cache_;
};

} // namespace Nuvela::Testing
