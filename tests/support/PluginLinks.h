#pragma once
// The built plug-ins linked into a folder, as 3dsmaxcmd's -plugins: option takes them.
#include <filesystem>

namespace plugtest {

#if defined(NUVELA_MAXPLUGIN_FILE) && defined(NUVELA_MAXUTILS_FILE)
inline void linkPlugins(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "plugins");
    fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
    fs::create_symlink(NUVELA_MAXUTILS_FILE, dir / "plugins" / fs::path(NUVELA_MAXUTILS_FILE).filename());
}
#endif

} // namespace plugtest
