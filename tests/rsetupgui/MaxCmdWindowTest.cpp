// The command-line renderer shows Render Setup as a window when a display exists: actions are
// played on the window's controls, OK writes the scene, Cancel and a refused action leave it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "support/PluginLinks.h"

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
        plugtest::linkPlugins(dir);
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

TEST_F(MaxCmdWindow, CancelInTheWindowDropsEditsBeforeTheRenderOfTheSameRun) {
    // The background lights the image; a depth element is written beside it.
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2, "useMaxBackground": true}},
        "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth"}}]}, "nodes": []})";
    const fs::path image = dir / "out.png", depth = dir / "out_Depth.png";
    const auto renderAfter = [&](const std::string& args) {
        fs::remove(image);
        fs::remove(depth);
        auto [code, out] = cmd("-renderSetup " + args + " -o:'" + image.string() + "'", true);
        EXPECT_EQ(code, 0) << args << "\n" << out;
        EXPECT_NE(out.find("Render Setup: shown in a window"), std::string::npos) << out;
        return std::pair(fs::exists(image) ? readFile(image) : std::string(), fs::exists(depth));
    };
    const auto [opened, openedDepth] = renderAfter("-setupCancel");
    ASSERT_FALSE(opened.empty());
    ASSERT_TRUE(openedDepth);
    const std::string exposure = "-setup:'Exposure and color mapping/2092=-3'";
    const std::string remove = "'-setup:Render Elements/1301=Depth' '-setup:Render Elements/1304'";
    EXPECT_EQ(renderAfter(exposure + " -setupCancel"), std::pair(opened, true));
    EXPECT_EQ(renderAfter(remove + " -setupCancel"), std::pair(opened, true));
    EXPECT_FALSE(fs::exists(dir / "scene.json.max"));
    const auto [darker, darkerDepth] = renderAfter(exposure);
    EXPECT_NE(darker, opened);
    EXPECT_TRUE(darkerDepth);
    EXPECT_FALSE(renderAfter(remove).second);
}

// The environment map's rollouts stand last in the Render Setup window, a blend's sub-materials
// in a node's window: actions played on their controls are written.
TEST_F(MaxCmdWindow, TheEnvironmentMapAndABlendsSubMaterialsAreEditedInTheWindow) {
    std::ofstream(dir / "scene.json", std::ios::trunc) << R"({"scene": {"width": 24, "height": 16, "environment": {"class": "NuvelaSky"},
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
      "materials": {"A": {"class": "NuvelaMtl"}, "B": {"class": "NuvelaLightMtl"},
        "Mix": {"class": "Blend", "params": {"map1": "A", "map2": "B"}}},
      "nodes": [{"name": "Ball", "object": {"class": "Sphere"}, "material": "Mix"}]})";
    const struct {
        std::string window, listing, line;
    } cases[] = {
        {"-renderSetup '-setup:Nuvela Sky/5600=4'", "-renderSetup -setupCancel", "5600 spinner \"\" 4.000000\n"},
        {"-editNode:Ball '-edit:Nuvela light material/5060=3'", "-editNode:Ball -editCancel", "5060 spinner \"\" 3.000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        auto [code, out] = cmd(c.window, true);
        ASSERT_EQ(code, 0) << out;
        EXPECT_NE(out.find("shown in a window"), std::string::npos) << out;
        std::tie(code, out) = cmd(c.listing, false);
        ASSERT_EQ(code, 0) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
    }
}

// Starts the program on the scene with the display, in the test's folder, its output in
// stdout.txt; answers its process.
pid_t startShown(std::pair<const char*, const char*> args, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        ::setenv("NUVELA_MAX_PLUGCFG", dir.c_str(), 1);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        const std::string plugins = "-plugins:" + (dir / "plugins").string();
        execl(NUVELA_MAXCMD_FILE, NUVELA_MAXCMD_FILE, (dir / "scene.json").c_str(), plugins.c_str(), args.first, args.second,
              nullptr);
        _exit(127);
    }
    return pid;
}

bool waitUntil(const std::function<bool()>& cond, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return cond();
}

// A stop request to the process; whether it ended within the seconds (else it is killed), and
// its status.
bool stopsWithin(pid_t pid, int seconds, int& status) {
    kill(pid, SIGTERM);
    bool ended = false;
    waitUntil([&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ended;
}

TEST_F(MaxCmdWindow, SigtermClosesTheWindowPromptlyAndWritesNothing) {
    const fs::path out = dir / "stdout.txt";
    const pid_t pid = startShown({"-renderSetup", nullptr}, dir);
    ASSERT_GE(pid, 0);
    // Once the window is up (no script: it waits for the user), a stop request.
    const bool shown = waitUntil([&] { return readFile(out).find("shown in a window") != std::string::npos; }, 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // It ends well before a user could (the old window ignored the signal for about ten seconds).
    const bool ended = stopsWithin(pid, 5, status);
    ASSERT_TRUE(shown) << readFile(out);
    EXPECT_TRUE(ended) << readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << readFile(out);
    EXPECT_NE(readFile(out).find("Render Setup stopped; nothing written"), std::string::npos) << readFile(out);
    EXPECT_FALSE(fs::exists(dir / "scene.json.max"));
}

// A box a call opens closes at a stop request as if cancelled: the call fails and the program
// ends (it waited for the person at the screen, whatever the signals).
TEST_F(MaxCmdWindow, SigtermClosesABoxACallOpened) {
    const fs::path out = dir / "stdout.txt";
    const pid_t pid = startShown({"-call:NuvelaFp.loadAndResume(missing.exr)", nullptr}, dir);
    ASSERT_GE(pid, 0);
    const bool boxed = std::system("timeout 60 xdotool search --sync --onlyvisible --name '^Nuvela error$' >/dev/null") == 0;
    int status = 0;
    const bool ended = stopsWithin(pid, 10, status);
    ASSERT_TRUE(boxed) << readFile(out);
    EXPECT_TRUE(ended) << readFile(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << readFile(out);
    EXPECT_NE(readFile(out).find("NuvelaFp.loadAndResume(missing.exr) failed (answered 1)"), std::string::npos) << readFile(out);
}

} // namespace
} // namespace rsetup
