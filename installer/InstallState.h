#pragma once
// The installer's state: the seven target slots, the wizard's flags, the current page and the
// error log of the install run; and the detection of installed host versions.
#include <array>
#include <string>

namespace Nuvela::Win {
class RegistryStore;
}

namespace Nuvela::Installer {

inline constexpr int SLOT_COUNT = 7;
inline constexpr int MAX_SLOT_COUNT = 5; // slots 0 to 4: host versions 2011 to 2015
inline constexpr int SERVER_SLOT = 5;
inline constexpr int UNPACK_SLOT = 6;
inline constexpr int FIRST_YEAR = 2011;
inline constexpr int PAGE_COUNT = 5;

struct InstallState {
    bool legacyBuild = false;
    bool licenceAccepted = false;
    bool cleanUp = false;
    std::array<std::wstring, SLOT_COUNT> folders;
    std::array<bool, SLOT_COUNT> install{};
    int page = 0;
    std::wstring errorLog;
};

// The process-wide state.
InstallState& installState();

// Resets the state, detects the host versions 2011 to 2015 in the registry and sets the
// server's default folder (programFiles + "/Nuvela", or empty when programFiles is empty).
void initInstallState(InstallState& state, const Win::RegistryStore& registry, const std::wstring& programFiles);

// Installation folder of one host year: "Installdir" under the host's key, then the design
// edition's, for each language suffix in turn (the unsuffixed key first).
bool detectMaxInstallation(int year, std::wstring& out, const Win::RegistryStore& registry);

// The host layer's program-files folder as wide text.
std::wstring getProgramFilesPath();

// The registry keys detectMaxInstallation reads, in order ('/'-separated).
std::array<std::wstring, 14> detectionKeys(int year);

} // namespace Nuvela::Installer
