// Proxy file names: where the host finds a proxy's file, and the name a save gives it.
#include <filesystem>
#include <system_error>

#include "Interface.h"
#include "Proxy/Proxy.h"
#include "base/Exception.h"
#include "win/FilePath.h"

namespace Nuvela {

// The name is tried as given first, so a relative one is looked up from the process's current
// directory before the scene's folder. An empty string means no regular file was found in either
// place.
String resolveAssetPath(const MCHAR* fileName) {
    if (!fileName || !*fileName) return String();
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path name = Win::pathFromWide(fileName);
    // The error-code overloads make an unreadable or malformed location count as "not a file"
    // instead of throwing.
    if (fs::is_regular_file(name, ec)) return String(Win::wideFromPath(fs::absolute(name, ec)));
    Interface* ip = GetCOREInterface();
    const MCHAR* scene = ip ? ip->GetCurFilePath() : nullptr;
    if (scene && *scene && name.is_relative()) {
        const fs::path beside = Win::pathFromWide(scene).parent_path() / name;
        if (fs::is_regular_file(beside, ec)) return String(Win::wideFromPath(beside));
    }
    return String();
}

String withProxyExtension(const String& path, int filterIndex) {
    static constexpr const wchar_t* EXTENSIONS[] = {L".nmesh", L".nbin", L".obj"};
    if (filterIndex < 0 || filterIndex > 2) throw makeStopException("Proxy/ProxyPbDesc", 143);
    const std::wstring p = path.toWide();
    const std::wstring ext = EXTENSIONS[filterIndex];
    // The suffix test is exact: with filter 0, "a.nmesh" stays, while "a.obj" becomes
    // "a.obj.nmesh" and "a.NMESH" becomes "a.NMESH.nmesh".
    if (p.size() >= ext.size() && p.compare(p.size() - ext.size(), ext.size(), ext) == 0) return path;
    return String(p + ext);
}

} // namespace Nuvela
