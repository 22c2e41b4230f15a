// The requirement tests' stand-ins and their override.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SystemTests.h"
#include "win/Cpu.h"

namespace Nuvela::Installer {

TEST(InstallerSystemTests, StandInsAndTheirOverride) {
    struct Case {
        const char* overrides; // null: unset
        bool is64, vista, sse41, minimal;
    };
    // The processor is asked for real unless overridden, so the expected value is read at run time
    // and differs between machines.
    const bool cpu = Win::cpuHasSse41();
    // The minimum is 64 bit and Vista or newer. Without SSE4.1 it is still met, as the "nosse41"
    // row shows.
    const Case cases[] = {
        {nullptr, true, true, cpu, true},
        {"32bit", false, true, cpu, false},
        {"oldwindows,nosse41", true, false, false, false},
        {"nosse41", true, true, false, true},
        {"32bi,sse41x", true, true, cpu, true}, // only whole names count
    };
    for (const Case& c : cases) {
        if (c.overrides)
            ::setenv("NUVELA_INSTALLER_SYSTEM", c.overrides, 1);
        else
            ::unsetenv("NUVELA_INSTALLER_SYSTEM");
        // Built after the variable is set, so that each case gets the answers of its own override.
        const SystemTests t = defaultSystemTests();
        const char* what = c.overrides ? c.overrides : "(unset)";
        EXPECT_EQ(t.is64BitWindows(), c.is64) << what;
        EXPECT_EQ(t.isWindowsVistaOrNewer(), c.vista) << what;
        EXPECT_EQ(t.hasSse41(), c.sse41) << what;
        EXPECT_EQ(meetsMinimalRequirements(t), c.minimal) << what;
    }
    ::unsetenv("NUVELA_INSTALLER_SYSTEM");
}

} // namespace Nuvela::Installer
