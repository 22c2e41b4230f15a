// The command-line renderer shows Render Setup as a window when a display exists: actions are
// played on the window's controls, OK writes the scene, Cancel and a refused action leave it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rsetup {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MaxCmdWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        char pattern[] = "/tmp/nuvela-rsetupwin-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "plugins");
        fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
        fs::create_symlink(NUVELA_MAXUTILS_FILE, dir / "plugins" / fs::path(NUVELA_MAXUTILS_FILE).filename());
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2}}}, "nodes": []})";
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the program on the scene (the edited one once written) with the display (window) or
    // without it (the dialog listed).
    std::pair<int, std::string> cmd(const std::string& args, bool display) {
        const fs::path scene = fs::exists(dir / "scene.json.max") ? dir / "scene.json.max" : dir / "scene.json";
        const fs::path out = dir / "stdout.txt";
        const std::string command = std::string(display ? "" : "env -u DISPLAY -u WAYLAND_DISPLAY ") + "NUVELA_MAX_PLUGCFG='" +
                                    dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE "' '" + scene.string() +
                                    "' " + args + " -plugins:'" + (dir / "plugins").string() + "' >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out)};
    }
    std::string saved() { return readFile(dir / "scene.json.max"); }

    fs::path dir;
};

TEST_F(MaxCmdWindow, OkWritesTheWindowsEditsCancelAndRefusalsWriteNothing) {
    // Open, change the exposure spinner in the window, OK: the scene file holds the new value.
    auto [code, out] = cmd("-renderSetup -setup:'Exposure and color mapping/2092=-3'", true);
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Render Setup: shown in a window"), std::string::npos) << out;
    ASSERT_TRUE(fs::exists(dir / "scene.json.max"));
    const std::string edited = saved();
    std::tie(code, out) = cmd("-renderSetup -setupCancel", false);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("shown in a window"), std::string::npos) << out;
    EXPECT_NE(out.find("2092 spinner \"Exposure (EV):\" -3"), std::string::npos) << out;
    // Cancel in the window and a refused action in it leave the file as it was.
    const char* leave[] = {"-setup:'Exposure and color mapping/2092=2' -setupCancel", "-setup:'Main settings/9999=1'",
                           "-setup:'Exposure and color mapping/2092=two'"};
    for (const char* args : leave) {
        std::tie(code, out) = cmd(std::string("-renderSetup ") + args, true);
        EXPECT_EQ(code == 0, std::string(args).find("setupCancel") != std::string::npos) << args << "\n" << out;
        EXPECT_EQ(saved(), edited) << args;
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    }
}

} // namespace
} // namespace rsetup
