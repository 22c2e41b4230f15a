// 3dsmaxcmd's ActiveShade mode, as a user runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PluginFixture.h"

namespace plugtest {
namespace {

// Runs the program once per mode in a scratch folder and judges it from outside: exit code,
// printed text and whether the image file exists.
TEST(ActiveShadeCommand, RendersChangesAndWritesTheLastImageOnlyInDeveloperMode) {
    char pattern[] = "/tmp/nuvela-ascmd-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // names the folder only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::create_directories(dir / "plugins");
    fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"renderstampuse": false}}},
        "nodes": [{"name": "Box", "object": {"class": "Box"}, "transform": {"position": [0, 0, -100]}}]})";
    std::ofstream(dir / "empty.reg") << "";
    const struct {
        const char* mode;
        const char* registry; // empty: the program's own (developer mode on)
        int code;
        const char* printed;
    } cases[] = {
        {"developer mode", "", 0, "ActiveShade: image at frame 2 (change 2 of 2) shown"},
        {"release mode", "empty.reg", 3, "offers no interactive render"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // An image left by the developer mode case would otherwise make the release mode case find
        // a file.
        fs::remove(dir / "out.png");
        // An empty registry name adds no variable to the command, while "empty.reg" puts
        // NUVELA_REGISTRY='<dir>/empty.reg' in front of the program.
        const std::string registry = *c.registry ? "NUVELA_REGISTRY='" + (dir / c.registry).string() + "' " : std::string();
        const std::string command = "cd '" + dir.string() + "' && " + registry + "NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout 120 '" NUVELA_MAXCMD_FILE "' scene.json -plugins:plugins -activeShade:2 -o:out.png "
                                    ">out.txt 2>&1";
        // The result is a wait status, not the exit code, hence the macros below. A run cut off by
        // timeout exits with 124, which matches neither case.
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::string printed = readFile(dir / "out.txt");
        EXPECT_EQ(WEXITSTATUS(status), c.code) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(fs::exists(dir / "out.png"), c.code == 0);
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace plugtest
