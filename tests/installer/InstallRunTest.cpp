// The install run into temporary folders: files and bytes per slot, kept and replaced files,
// the clean-up, and every failure as a line of the error log.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "InstallRun.h"
#include "InstallState.h"
#include "Support.h"
#include "SystemTests.h"

namespace Nuvela::Installer {

using Testing::FakePayload;
using Testing::TempFolder;
using Testing::readBytes;
using Testing::tree;
using Testing::writeBytes;
using Files = std::map<std::string, std::string>;
namespace fs = std::filesystem;

namespace {

// The bytes expected of a resource. They start with its number, as in "resource 113" plus 16
// filler characters (113 % 97), so a file written from the wrong resource differs.
std::string res(int id) { return FakePayload::contents(id); }

// The files of one host slot, by the resources the slot must receive.
Files hostFiles(int core, int renderer, int utility, int year) {
    // The year appears in the names of the two plug-ins alone. It is passed apart from the slot
    // because the 2014 slot receives files named 2013.
    const std::string y = std::to_string(year);
    return {{"libNuvela_Release.so", res(core)},
            {"libNuvelaPlatform.so", res(162)},
            {"plugins/Nuvela" + y + ".dlr", res(renderer)},
            {"plugins/NuvelaUtils" + y + ".dlt", res(utility)}};
}

// Joins by plain concatenation, so the prefix must bring its own closing slash to match the
// relative paths that tree() returns.
Files prefixed(const std::string& prefix, const Files& files) {
    Files out;
    for (const auto& [name, bytes] : files) out[prefix + name] = bytes;
    return out;
}

} // namespace

TEST(InstallRun, EachHostSlotReceivesItsFilesByBuild) {
    struct Case {
        int slot;
        bool legacy;
        Files files;
    };
    // Slot n stands for 2011 + n and takes renderer 114 + n and utility 6117 + n, or 121 + n and
    // 5124 + n in the legacy build. Slot 3 is the exception: it takes the numbers and the file
    // names of slot 2, so 2014 gets 116, 6119 and the year 2013.
    const Case cases[] = {
        {0, false, hostFiles(113, 114, 6117, 2011)}, {1, false, hostFiles(113, 115, 6118, 2012)},
        {2, false, hostFiles(113, 116, 6119, 2013)}, {3, false, hostFiles(113, 116, 6119, 2013)},
        {4, false, hostFiles(113, 118, 6121, 2015)}, {0, true, hostFiles(1120, 121, 5124, 2011)},
        {3, true, hostFiles(1120, 123, 5126, 2013)}, {4, true, hostFiles(1120, 125, 5128, 2015)},
    };
    FakePayload payload;
    for (const Case& c : cases) {
        // A new folder and state per case, with one slot ticked, so comparing the whole tree also
        // shows that no other slot wrote a file.
        TempFolder root;
        InstallState state;
        state.legacyBuild = c.legacy;
        state.install[c.slot] = true;
        state.folders[c.slot] = root.wide() + L"/host"; // no trailing separator
        runInstall(state, payload);
        EXPECT_EQ(state.folders[c.slot], root.wide() + L"/host/") << "the stored folder gains its separator";
        EXPECT_EQ(tree(root.path()), prefixed("host/", c.files)) << "slot " << c.slot << " legacy " << c.legacy;
        EXPECT_EQ(state.errorLog, L"");
    }
}

TEST(InstallRun, JustUnpackAndServerSlots) {
    FakePayload payload;
    TempFolder root;
    InstallState state;
    // Switched on so that the old file below proves something: it would stay anyway with the
    // clean-up off.
    state.cleanUp = true;
    state.install[SERVER_SLOT] = state.install[UNPACK_SLOT] = true;
    state.folders[SERVER_SLOT] = root.wide() + L"/programs\\Nuvela"; // '\' is a separator too
    state.folders[UNPACK_SLOT] = root.wide() + L"/out";
    writeBytes(root.path() / "out/Nuvela_Assert.dll", "old"); // no clean-up in this slot
    runInstall(state, payload);

    Files expected = {{"out/Nuvela_Assert.dll", "old"},
                      {"out/NuvelaNode/NuvelaNode", res(151)},
                      {"out/NuvelaNode/libNuvelaPlatform.so", res(162)},
                      {"programs/Nuvela/NuvelaNode/NuvelaNode", res(151)},
                      {"programs/Nuvela/NuvelaNode/libNuvelaPlatform.so", res(162)}};
    const int renderer[] = {114, 115, 116, 116, 118};
    const int utility[] = {6117, 6118, 6119, 6119, 6121};
    for (int v = 0; v < 5; ++v) {
        // For v = 3 the folder is 2014 but the plug-ins in it are named 2013, as in the host slot
        // of that year.
        Files host = hostFiles(113, renderer[v], utility[v], v == 3 ? 2013 : 2011 + v);
        // The unpacked version folders get a host program and its library as well; the host slots
        // do not, since those are installed into a folder that has its own.
        host["3dsmaxcmd"] = res(160);
        host["libMaxHost.so"] = res(161);
        // merge() skips a key that is already there instead of overwriting it. The year in the
        // prefix keeps the keys of the five folders apart, so nothing is skipped.
        expected.merge(prefixed("out/" + std::to_string(2011 + v) + "/", host));
    }
    EXPECT_EQ(tree(root.path()), expected);
    EXPECT_EQ(state.errorLog, L"");
    EXPECT_TRUE(fs::is_regular_file(root.path() / "out/NuvelaNode/NuvelaNode"));
    // tree() compares names and bytes, not modes, so the right to execute the node needs this
    // check of its own.
    EXPECT_NE(fs::status(root.path() / "out/NuvelaNode/NuvelaNode").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST(InstallRun, SkippedSlotsWriteNothing) {
    FakePayload payload;
    TempFolder root;
    InstallState state;
    // A slot needs both its tick and a folder. Slot 0 lacks the folder and slot 1 lacks the tick,
    // so each condition is tested alone.
    state.install[0] = true; // ticked with an empty folder
    state.folders[1] = root.wide() + L"/unticked";
    runInstall(state, payload);
    EXPECT_TRUE(tree(root.path()).empty());
    EXPECT_EQ(state.errorLog, L"");
}

TEST(InstallRun, KeptFilesStayAndReplacedFilesAreOverwritten) {
    FakePayload payload;
    TempFolder root;
    InstallState state;
    state.install[UNPACK_SLOT] = true;
    state.folders[UNPACK_SLOT] = root.wide() + L"/";
    writeBytes(root.path() / "2015/3dsmaxcmd", "the host's own program");
    // The old content is over 500 bytes and the new one 28, so a write that did not cut the file
    // would leave a tail of the old text behind.
    writeBytes(root.path() / "2015/libNuvela_Release.so", "an older core library, longer than the new one" +
                                                              std::string(500, 'z'));
    runInstall(state, payload);
    EXPECT_EQ(readBytes(root.path() / "2015/3dsmaxcmd"), "the host's own program");
    EXPECT_EQ(readBytes(root.path() / "2015/libNuvela_Release.so"), res(113));
    // This folder had no host program before the run, so the one from the payload is written.
    // Being kept in 2015 therefore comes from the file being there already.
    EXPECT_EQ(readBytes(root.path() / "2014/3dsmaxcmd"), res(160));
}

TEST(InstallRun, ALinkInPlaceOfAFileIsReplacedNotFollowed) {
    FakePayload payload;
    TempFolder root;
    writeBytes(root.path() / "elsewhere", "not the installer's");
    fs::create_directories(root.path() / "host");
    // The link leads out of the install folder. Opening the path for writing would follow it and
    // change "elsewhere".
    fs::create_symlink(root.path() / "elsewhere", root.path() / "host/libNuvela_Release.so");
    InstallState state;
    state.install[4] = true;
    state.folders[4] = root.wide() + L"/host";
    runInstall(state, payload);
    EXPECT_EQ(state.errorLog, L"");
    EXPECT_EQ(readBytes(root.path() / "elsewhere"), "not the installer's");
    // Reading the path follows a link, so the bytes alone could not tell a replaced link from a
    // followed one. Hence this check and the one on "elsewhere".
    EXPECT_FALSE(fs::is_symlink(root.path() / "host/libNuvela_Release.so"));
    EXPECT_EQ(readBytes(root.path() / "host/libNuvela_Release.so"), res(113));
}

TEST(InstallRun, CleanUpRemovesOldFilesAndLogsTheReadOnlyOne) {
    FakePayload payload;
    TempFolder root;
    const fs::path host = root.path() / "host";
    for (const char* name : {"NuvelaOpenExr.dll", "Nuvela_Assert.dll", "wxmsw295u_vc_nuvela.dll", "other.dll"})
        writeBytes(host / name, "old");
    // On Linux, deleting a file needs rights on its folder and not on the file. That this file
    // stays and is logged therefore depends on the run respecting the file's own mode.
    fs::permissions(host / "Nuvela_Assert.dll", fs::perms::owner_read | fs::perms::group_read);
    // Both rounds work on the same folder and the order matters: the round without clean-up must
    // leave the old files, which the second round then removes.
    for (bool cleanUp : {false, true}) {
        InstallState state;
        state.cleanUp = cleanUp;
        state.install[4] = true;
        state.folders[4] = host.wstring();
        runInstall(state, payload);
        Files expected = hostFiles(113, 118, 6121, 2015);
        // These two stay in both rounds: other.dll is not among the files the clean-up knows, and
        // Nuvela_Assert.dll is read-only.
        expected["other.dll"] = expected["Nuvela_Assert.dll"] = "old";
        if (!cleanUp) expected["NuvelaOpenExr.dll"] = expected["wxmsw295u_vc_nuvela.dll"] = "old";
        EXPECT_EQ(tree(host), expected) << "clean-up " << cleanUp;
        EXPECT_EQ(state.errorLog,
                  cleanUp ? L"Cannot remove file \"" + host.wstring() + L"/Nuvela_Assert.dll\".\n" : L"");
        // One line in the log is enough for a failed result, even though all files of the slot
        // were installed.
        EXPECT_TRUE(resultText(state).failed == cleanUp);
    }
}

TEST(InstallRun, APlainFileWhereAFolderMustBeIsLoggedPerFile) {
    FakePayload payload;
    TempFolder root;
    // This file blocks the plugins folder of slot 4 alone, so two of its four files fail. The file
    // "blocked" stands above the whole folder of slot 2, so all four fail there.
    writeBytes(root.path() / "host/plugins", "a file, not a folder");
    writeBytes(root.path() / "blocked", "a file");
    InstallState state;
    state.install[2] = state.install[4] = true;
    state.folders[2] = root.wide() + L"/blocked/host";
    state.folders[4] = root.wide() + L"/host";
    runInstall(state, payload);
    const std::wstring b = root.wide() + L"/blocked/host/";
    const std::wstring h = root.wide() + L"/host/";
    // Six lines in the order of the work: slot 2 before slot 4, and within a slot the platform
    // library, the core library, the renderer plug-in and the utility plug-in. Changing the order
    // of the copies changes this text.
    EXPECT_EQ(state.errorLog, L"Cannot create folder for file \"" + b + L"libNuvelaPlatform.so\".\n"
                              L"Cannot create folder for file \"" + b + L"libNuvela_Release.so\".\n"
                              L"Cannot create folder for file \"" + b + L"plugins/Nuvela2013.dlr\".\n"
                              L"Cannot create folder for file \"" + b + L"plugins/NuvelaUtils2013.dlt\".\n"
                              L"Cannot create folder for file \"" + h + L"plugins/Nuvela2015.dlr\".\n"
                              L"Cannot create folder for file \"" + h + L"plugins/NuvelaUtils2015.dlt\".\n");
    EXPECT_EQ(readBytes(root.path() / "host/libNuvela_Release.so"), res(113)) << "the other files still land";
    const ResultText result = resultText(state);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, L"There were errors during the install:\n\n" + state.errorLog);
}

TEST(InstallRun, AFileThatCannotBeReplacedIsLoggedAndLeavesNoTemporaryFile) {
    FakePayload payload;
    TempFolder root;
    fs::create_directories(root.path() / "host/libNuvela_Release.so/inside"); // a folder in the way
    InstallState state;
    state.install[4] = true;
    state.folders[4] = root.wide() + L"/host/";
    runInstall(state, payload);
    EXPECT_EQ(state.errorLog, L"Cannot write file \"" + root.wide() + L"/host/libNuvela_Release.so\".\n");
    Files expected = hostFiles(113, 118, 6121, 2015);
    // tree() lists regular files, so the folder in the way does not appear. A temporary file left
    // behind would show up as an extra entry in the comparison.
    expected.erase("libNuvela_Release.so");
    EXPECT_EQ(tree(root.path() / "host"), expected);
    EXPECT_TRUE(fs::is_directory(root.path() / "host/libNuvela_Release.so/inside"));
}

// A file that the run replaces is written as opened for writing would: a read-only one cannot
// be, is logged and stays as it was; a writable one takes the new bytes and keeps its mode.
TEST(InstallRun, AReadOnlyFileIsLoggedAndKeptAWritableOneKeepsItsMode) {
    FakePayload payload;
    TempFolder root;
    const fs::path host = root.path() / "host";
    writeBytes(host / "libNuvela_Release.so", "the user's protected library");
    writeBytes(host / "libNuvelaPlatform.so", "an older platform library");
    fs::permissions(host / "libNuvela_Release.so", fs::perms::owner_read | fs::perms::group_read);
    // Mode 0600 differs from the 0644 that a new file gets under the usual umask, so finding it
    // again after the run shows that the old mode was carried over.
    fs::permissions(host / "libNuvelaPlatform.so", fs::perms::owner_read | fs::perms::owner_write);
    InstallState state;
    state.install[4] = true;
    state.folders[4] = host.wstring();
    runInstall(state, payload);
    EXPECT_EQ(state.errorLog, L"Cannot write file \"" + host.wstring() + L"/libNuvela_Release.so\".\n");
    Files expected = hostFiles(113, 118, 6121, 2015);
    expected["libNuvela_Release.so"] = "the user's protected library";
    EXPECT_EQ(tree(host), expected);
    EXPECT_EQ(fs::status(host / "libNuvela_Release.so").permissions(),
              fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(fs::status(host / "libNuvelaPlatform.so").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(resultText(state).failed);
}

// Installs the 2015 slot with a file-size limit of 8 bytes; 0 when every file failed cleanly.
int installUnderSizeLimit(const TempFolder& root) {
    // By default this signal ends the process at the first write past the limit. Ignored, it lets
    // the write fail with an error that the installer can log.
    std::signal(SIGXFSZ, SIG_IGN);
    // Even the shortest resource text is longer than 8 bytes, so no file can be written whole. The
    // hard limit is lowered too and an ordinary process cannot raise it again, so call this in a
    // process that ends afterwards.
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    FakePayload payload;
    InstallState state;
    state.install[4] = true;
    state.folders[4] = root.wide() + L"/host";
    runInstall(state, payload);
    const std::wstring h = root.wide() + L"/host/";
    const bool logged = state.errorLog == L"Cannot write file \"" + h + L"libNuvelaPlatform.so\".\n"
                                          L"Cannot write file \"" + h + L"libNuvela_Release.so\".\n"
                                          L"Cannot write file \"" + h + L"plugins/Nuvela2015.dlr\".\n"
                                          L"Cannot write file \"" + h + L"plugins/NuvelaUtils2015.dlt\".\n";
    const Files left = tree(root.path());
    // The old library must be the one file left. A partial file or a temporary one would be a
    // second entry.
    const bool whole = left == Files{{"host/libNuvela_Release.so", "the previous core library"}};
    return logged && whole && resultText(state).failed ? 0 : 1;
}

// A write that fails half-way (here the file-size limit) is an error, never a success, and
// leaves neither a partial file nor the temporary one; a file that was there stays whole.
TEST(InstallRun, AFailedWriteIsLoggedAndLeavesTheOldFileWhole) {
    TempFolder root;
    // Written before the limit applies, as this text is itself longer than 8 bytes.
    writeBytes(root.path() / "host/libNuvela_Release.so", "the previous core library");
    // The statement runs in a child process, so the limit and the ignored signal end with it.
    // _Exit skips the destructors there, which leaves the temporary folder to the parent's object
    // to remove.
    EXPECT_EXIT(std::_Exit(installUnderSizeLimit(root)), ::testing::ExitedWithCode(0), "");
}

TEST(InstallRun, RequirementLineAndResultText) {
    FakePayload payload;
    SystemTests fails = defaultSystemTests();
    // One failed answer is enough for the requirement line. No slot is ticked, so the log holds
    // nothing else.
    fails.is64BitWindows = [] { return false; };
    InstallState state;
    prepareResult(state, payload, fails);
    EXPECT_EQ(state.errorLog, L"Your computer does not meet the minimal requirements.\n");
    EXPECT_TRUE(resultText(state).failed) << "the requirement line alone reports errors";

    SystemTests passes = defaultSystemTests();
    // The SSE4.1 answer stays that of the real processor, because a processor without it still
    // meets the minimal requirements.
    passes.is64BitWindows = passes.isWindowsVistaOrNewer = [] { return true; };
    InstallState clean;
    prepareResult(clean, payload, passes);
    EXPECT_EQ(resultText(clean).text, SUCCESS_TEXT);
    EXPECT_FALSE(resultText(clean).failed);
}

TEST(InstallRun, FoldersForAFile) {
    TempFolder root;
    EXPECT_TRUE(createFoldersForFile(root.wide() + L"/a\\b/c/file"));
    EXPECT_TRUE(fs::is_directory(root.path() / "a/b/c"));
    EXPECT_FALSE(fs::exists(root.path() / "a/b/c/file")) << "the file name is no folder";
    // A name without a separator has no folder to create, which counts as success.
    EXPECT_TRUE(createFoldersForFile(L"plain-name"));
    writeBytes(root.path() / "f", "x");
    // "f" is a regular file, so no folder can be made below it and the call answers false.
    EXPECT_FALSE(createFoldersForFile(root.wide() + L"/f/g/file"));
}

} // namespace Nuvela::Installer
