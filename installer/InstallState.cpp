/*
 * Holds the process-wide installer state and fills it with what the registry reveals.
 * initInstallState asks detectMaxInstallation about each host year, which tries the keys from
 * detectionKeys in order, and ticks the slots where a folder is found. Keys are built with '/' and
 * turned to '\' just before the lookup.
 */
#include "InstallState.h"

#include "max/ProgramFiles.h"
#include "win/CodePage.h"
#include "win/Registry.h"

namespace Nuvela::Installer {

namespace {

// Language suffixes tried in order: none, English, French, German, Japanese, Korean, Chinese.
const std::array<const wchar_t*, 7>& languageSuffixes() {
    static const std::array<const wchar_t*, 7> suffixes = {
        L"", L"/MAX-1:409", L"/MAX-1:40C", L"/MAX-1:407", L"/MAX-1:411", L"/MAX-1:412", L"/MAX-1:804"};
    return suffixes;
}

std::wstring registryPath(std::wstring key) {
    for (wchar_t& c : key)
        if (c == L'/') c = L'\\';
    return key;
}

} // namespace

InstallState& installState() {
    static InstallState state;
    return state;
}

std::array<std::wstring, 14> detectionKeys(int year) {
    // 2011 gives "13.0" and 2015 gives "17.0".
    const std::wstring version = std::to_wstring(year - 1998) + L".0";
    std::array<std::wstring, 14> keys;
    std::size_t i = 0;
    // Seven suffixes with two keys each fill the 14 entries exactly, so a new suffix also means
    // changing the array sizes.
    for (const wchar_t* suffix : languageSuffixes()) {
        keys[i++] = L"SOFTWARE/Autodesk/3dsMax/" + version + suffix;
        keys[i++] = L"SOFTWARE/Autodesk/3dsMaxDesign/" + version + suffix;
    }
    return keys;
}

bool detectMaxInstallation(int year, std::wstring& out, const Win::RegistryStore& registry) {
    for (const std::wstring& key : detectionKeys(year)) {
        const Win::RegistryValue* value =
            registry.find(Win::RegistryRoot::LocalMachine, registryPath(key), L"Installdir");
        // A value of another type is passed over and the search goes on; out changes only on
        // success.
        if (value && value->type == Win::RegistryType::String) {
            out = Win::decodeUtf16(value->data.data(), value->data.size());
            return true;
        }
    }
    return false;
}

std::wstring getProgramFilesPath() {
    const std::string folder = Max::programFilesFolder();
    return Win::multiByteToWide(folder.data(), folder.size());
}

void initInstallState(InstallState& state, const Win::RegistryStore& registry, const std::wstring& programFiles) {
    // Clears the flags, page and log too, so this belongs before the window is built from the
    // state.
    state = InstallState{};
    for (int s = 0; s < MAX_SLOT_COUNT; ++s) {
        std::wstring found;
        state.install[s] = detectMaxInstallation(FIRST_YEAR + s, found, registry);
        state.folders[s] = found;
    }
    // The host layer's own program-files folder (a path with '/' separators on this system).
    state.folders[SERVER_SLOT] = programFiles;
    if (!programFiles.empty()) {
        // "/opt" and "/opt/" both give "/opt/Nuvela". The server slot stays unticked; this is only
        // its suggested folder.
        if (programFiles.back() != L'/') state.folders[SERVER_SLOT] += L'/';
        state.folders[SERVER_SLOT] += L"Nuvela";
    }
}

} // namespace Nuvela::Installer
