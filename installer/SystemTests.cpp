/*
 * Supplies the requirement checks as replaceable functions, evaluated anew at each call.
 */
#include "SystemTests.h"

#include <cstdlib>
#include <string>

#include "win/Cpu.h"

namespace Nuvela::Installer {

namespace {

bool overridden(const char* name) {
    const char* list = std::getenv("NUVELA_INSTALLER_SYSTEM");
    if (!list) return false;
    // The added commas let only whole entries match: "32bit" is found in ",32bit,nosse41,", but
    // "32" is not.
    const std::string text = std::string(",") + list + ",";
    return text.find(std::string(",") + name + ",") != std::string::npos;
}

} // namespace

SystemTests defaultSystemTests() {
    SystemTests t;
    t.is64BitWindows = [] { return sizeof(void*) == 8 && !overridden("32bit"); };
    t.isWindowsVistaOrNewer = [] { return !overridden("oldwindows"); };
    t.hasSse41 = [] { return Win::cpuHasSse41() && !overridden("nosse41"); };
    return t;
}

// Returned by reference, so replacing a member affects later callers too.
SystemTests& systemTests() {
    static SystemTests tests = defaultSystemTests();
    return tests;
}

// A missing SSE4.1 does not fail this test.
bool meetsMinimalRequirements(const SystemTests& tests) {
    return tests.isWindowsVistaOrNewer() && tests.is64BitWindows();
}

} // namespace Nuvela::Installer
