#pragma once
// The requirement tests of the installer. The operating-system tests ask about Windows, which
// this system is not: they answer through stand-ins that tests (and NUVELA_INSTALLER_SYSTEM)
// can override. The processor test reads cpuid.
#include <functional>

namespace Nuvela::Installer {

struct SystemTests {
    std::function<bool()> is64BitWindows;
    std::function<bool()> isWindowsVistaOrNewer;
    std::function<bool()> hasSse41;
};

// The stand-ins of this system: a 64-bit build answers 64-bit, the version test passes, the
// processor test is cpuid leaf 1, ECX bit 19. NUVELA_INSTALLER_SYSTEM, a comma-separated list
// of "32bit", "oldwindows" and "nosse41", makes the named tests fail.
SystemTests defaultSystemTests();

// The process-wide tests the wizard and the install run ask.
SystemTests& systemTests();

bool meetsMinimalRequirements(const SystemTests& tests);

} // namespace Nuvela::Installer
