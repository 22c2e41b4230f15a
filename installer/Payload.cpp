/*
 * Works out which payload resources go to which target and under what relative names, and whether
 * the legacy build is really a separate one. The lists are plain data: building them reads no
 * payload bytes, and only the variant test looks into a payload.
 */
#include "Payload.h"

#include <cstring>

#include "InstallState.h"

namespace Nuvela::Installer {

namespace {

// Host version index of a slot: 3 (2014) takes the 2013 builds.
int versionIndex(int slot) { return slot == 3 ? 2 : slot; }

} // namespace

// Slots 2 and 3 share index 2, so they yield the same entries: for slot 3 the legacy renderer
// plug-in is resource 121 + 2 = 123, named after the year FIRST_YEAR + 2.
std::vector<InstallEntry> maxSlotFiles(int slot, bool legacyBuild, bool withHost) {
    const int v = versionIndex(slot);
    const std::string year = std::to_string(FIRST_YEAR + v);
    std::vector<InstallEntry> files;
    if (withHost) {
        files.push_back({Res::HOST_PROGRAM, "3dsmaxcmd", false});
        files.push_back({Res::HOST_LIBRARY, "libMaxHost.so", false});
    }
    files.push_back({Res::PLATFORM_LIBRARY, "libNuvelaPlatform.so", true});
    // Both builds use one installed name, so writing the other build later replaces this file
    // instead of adding a second.
    files.push_back({legacyBuild ? Res::CORE_LEGACY : Res::CORE, "libNuvela_Release.so", true});
    files.push_back({(legacyBuild ? Res::RENDERER_PLUGIN_LEGACY : Res::RENDERER_PLUGIN) + v,
                     "plugins/Nuvela" + year + ".dlr", true});
    files.push_back({(legacyBuild ? Res::UTILITY_PLUGIN_LEGACY : Res::UTILITY_PLUGIN) + v,
                     "plugins/NuvelaUtils" + year + ".dlt", true});
    return files;
}

std::vector<InstallEntry> nodeServerFiles() {
    return {{Res::PLATFORM_LIBRARY, "libNuvelaPlatform.so", true}, {Res::NODE_SERVER, "NuvelaNode", true}};
}

const std::vector<std::string>& obsoleteFiles() {
    static const std::vector<std::string> names = {
        "NuvelaOpenExr.dll",          "Nuvela_Assert.dll",         "wxbase294u_vc_custom.dll",
        "wxmsw294u_core_vc_custom.dll", "wxmsw294u_gl_vc_custom.dll", "NuvelaOpenExr2.0.dll",
        "wxmsw295u_vc_nuvela.dll"};
    return names;
}

bool hasLegacyVariant(const Payload& payload) {
    const auto differ = [&payload](int a, int b) {
        const PayloadFile x = payload.file(a), y = payload.file(b);
        // Sizes are compared first, so memcmp stays within both blocks; two absent, empty
        // resources count as equal.
        return x.found != y.found || x.size != y.size || (x.size > 0 && std::memcmp(x.data, y.data, x.size) != 0);
    };
    if (differ(Res::CORE, Res::CORE_LEGACY)) return true;
    for (int v = 0; v <= 4; ++v) {
        if (differ(Res::RENDERER_PLUGIN + v, Res::RENDERER_PLUGIN_LEGACY + v) ||
            differ(Res::UTILITY_PLUGIN + v, Res::UTILITY_PLUGIN_LEGACY + v))
            return true;
    }
    return false;
}

} // namespace Nuvela::Installer
