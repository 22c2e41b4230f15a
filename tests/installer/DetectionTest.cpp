// Detection of installed host versions in the registry and the state's start values.
#include <gtest/gtest.h>

#include <cstdlib>

#include "InstallState.h"
#include "win/Registry.h"

namespace Nuvela::Installer {

namespace {

// The cases hand over their registry as text, so what detection finds depends on the lines of the
// case and not on the machine that runs the test.
Win::RegistryStore store(const std::string& text) { return Win::RegistryStore::parse(text); }

// Writes one value line, ended by a newline so that lines can be joined with + into one registry.
// The folder goes in as it is, without escaping, so pass folders that hold no quote or backslash.
std::string line(const std::string& key, const std::string& folder) {
    return "HKLM\\" + key + "\\Installdir=\"" + folder + "\"\n";
}

} // namespace

TEST(InstallerDetection, FindsTheFirstKeyInSuffixOrderPlainBeforeDesign) {
    struct Case {
        const char* what;
        std::string registry;
        int year;
        bool found;
        std::wstring folder;
    };
    const std::string max15 = "SOFTWARE\\Autodesk\\3dsMax\\15.0";
    const std::string design15 = "SOFTWARE\\Autodesk\\3dsMaxDesign\\15.0";
    // The version is the year minus 1998: 2013 is looked up as 15.0, 2014 as 16.0 and 2015 as
    // 17.0. The suffix is the outer order and plain before design the inner one, so design under
    // 40C (second suffix) beats plain under 412 (fifth).
    const Case cases[] = {
        {"nothing registered", "", 2013, false, L""},
        {"design only under French, after every earlier suffix failed",
         line(design15 + "\\MAX-1:40C", "/opt/design-fr") + line(max15 + "\\MAX-1:412", "/opt/korean"), 2013, true,
         L"/opt/design-fr"},
        {"plain wins over design for one suffix",
         line(design15 + "\\MAX-1:409", "/opt/design") + line(max15 + "\\MAX-1:409", "/opt/max"), 2013, true,
         L"/opt/max"},
        {"design wins when plain has only a later suffix",
         line(max15 + "\\MAX-1:407", "/opt/max-de") + line(design15 + "\\MAX-1:40C", "/opt/design-fr"), 2013, true,
         L"/opt/design-fr"},
        {"unsuffixed key first",
         line("SOFTWARE\\Autodesk\\3dsMax\\17.0\\MAX-1:409", "/opt/en") +
             line("SOFTWARE\\Autodesk\\3dsMaxDesign\\17.0", "/opt/plain"),
         2015, true, L"/opt/plain"},
        {"2014 is version 16.0", line("SOFTWARE\\Autodesk\\3dsMax\\16.0\\MAX-1:804", "/opt/max2014"), 2014, true,
         L"/opt/max2014"},
        {"2014 is not 14.0", line("SOFTWARE\\Autodesk\\3dsMax\\14.0", "/opt/max2012"), 2014, false, L""},
        {"a number value is no folder", "HKLM\\" + max15 + "\\Installdir=7\n", 2013, false, L""},
        {"another value name is ignored", "HKLM\\" + max15 + "\\InstallPath=\"/x\"\n", 2013, false, L""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the comparison with an empty folder also shows that a failed
        // search wrote nothing into it.
        std::wstring out;
        EXPECT_EQ(detectMaxInstallation(c.year, out, store(c.registry)), c.found) << c.what;
        EXPECT_EQ(out, c.folder) << c.what;
    }
}

TEST(InstallerDetection, KeysInOrder) {
    const auto keys = detectionKeys(2014);
    EXPECT_EQ(keys[0], L"SOFTWARE/Autodesk/3dsMax/16.0");
    EXPECT_EQ(keys[1], L"SOFTWARE/Autodesk/3dsMaxDesign/16.0");
    const wchar_t* suffixes[] = {L"409", L"40C", L"407", L"411", L"412", L"804"};
    // The keys come in pairs, plain at an even index and design right after it. Index 0 and 1 have
    // no suffix, so 40C (i = 1) stands at 4 and 5, and 804 (i = 5) at 12 and 13.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[2 + 2 * i], std::wstring(L"SOFTWARE/Autodesk/3dsMax/16.0/MAX-1:") + suffixes[i]);
        EXPECT_EQ(keys[3 + 2 * i], std::wstring(L"SOFTWARE/Autodesk/3dsMaxDesign/16.0/MAX-1:") + suffixes[i]);
    }
}

TEST(InstallerDetection, StartValuesOfTheSlots) {
    InstallState state;
    // Values other than the start values, so that the checks below fail if the call leaves one of
    // them as it was.
    state.page = 3;
    state.errorLog = L"old";
    state.legacyBuild = true;
    initInstallState(state,
                     store(line("SOFTWARE\\Autodesk\\3dsMax\\13.0", "/hosts/2011") +
                           line("SOFTWARE\\Autodesk\\3dsMaxDesign\\17.0\\MAX-1:411", "/hosts/2015")),
                     L"/srv/programs");
    // Slot s below 5 stands for the year 2011 + s: 13.0 ticks slot 0 and 17.0 ticks slot 4. The
    // server slot gets a default folder but stays unticked.
    const bool install[] = {true, false, false, false, true, false, false};
    const std::wstring folders[] = {L"/hosts/2011", L"", L"", L"", L"/hosts/2015", L"/srv/programs/Nuvela", L""};
    for (int s = 0; s < SLOT_COUNT; ++s) {
        EXPECT_EQ(state.install[s], install[s]) << s;
        EXPECT_EQ(state.folders[s], folders[s]) << s;
    }
    EXPECT_EQ(state.page, 0);
    EXPECT_TRUE(state.errorLog.empty());
    EXPECT_FALSE(state.legacyBuild || state.licenceAccepted || state.cleanUp);

    // The same state again: the server folder of the first call must be cleared, not kept.
    initInstallState(state, store(""), L"");
    EXPECT_EQ(state.folders[SERVER_SLOT], L"") << "no program-files folder leaves the server slot empty";
}

TEST(InstallerDetection, ProgramFilesFolderOfTheHostLayer) {
    ::setenv("NUVELA_PROGRAM_FILES", "/srv/apps", 1);
    EXPECT_EQ(getProgramFilesPath(), L"/srv/apps");
    ::unsetenv("NUVELA_PROGRAM_FILES");
    EXPECT_EQ(getProgramFilesPath(), L"/opt");
}

} // namespace Nuvela::Installer
