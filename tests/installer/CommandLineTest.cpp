// The installer's program run as a user runs it from a terminal: without a display it says what
// it needs and how to run it, once, and fails; --help says the same and succeeds.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "Support.h"

namespace Nuvela::Installer {
namespace {

using Testing::TempFolder;
namespace fs = std::filesystem;

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(InstallerCommandLine, WithoutADisplayOrWithHelpItSaysWhatItNeedsAndHowToRunIt) {
    struct Case {
        const char* name;
        std::string environment, arguments;
        int code;
        const char* why; // on standard error; none with --help
    };
    const Case cases[] = {
        {"no display", "env -u DISPLAY -u WAYLAND_DISPLAY", "", 1, "DISPLAY is not set"},
        {"empty display", "env -u WAYLAND_DISPLAY DISPLAY=", "", 1, "DISPLAY is not set"},
        {"no X server there", "env -u WAYLAND_DISPLAY DISPLAY=:9731", "", 1, "DISPLAY does not name a running X server"},
        {"--help", "env -u DISPLAY -u WAYLAND_DISPLAY", "--help", 0, nullptr},
        {"-h among others", "env -u DISPLAY -u WAYLAND_DISPLAY", "x -h", 0, nullptr},
    };
    TempFolder folder;
    const fs::path out = folder.path() / "out.txt", err = folder.path() / "err.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Its own registry store: the run reads nothing of this machine's.
        const std::string command = c.environment + " NUVELA_REGISTRY='" + (folder.path() / "registry.txt").string() +
                                    "' timeout 60 '" NUVELA_INSTALLER_FILE "' " + c.arguments + " >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        const std::string said = contentOf(c.why ? err : out), other = contentOf(c.why ? out : err);
        EXPECT_TRUE(other.empty()) << other;
        // What it is, what it needs, how to call it: once.
        EXPECT_EQ(count(said, "Usage: Installer [--help]"), 1u) << said;
        EXPECT_NE(said.find("needs a display"), std::string::npos) << said;
        EXPECT_NE(said.find("NUVELA_REGISTRY"), std::string::npos) << said;
        if (c.why) EXPECT_EQ(count(said, c.why), 1u) << said;
        EXPECT_EQ(said.find("GTK"), std::string::npos) << said; // not the toolkit's line
    }
}

} // namespace
} // namespace Nuvela::Installer
