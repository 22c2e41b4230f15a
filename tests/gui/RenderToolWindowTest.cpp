// nuvela-render --window: the window during a render under the display, and a clear refusal
// without one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int exitCode;
    std::string output;
};

// Runs the tool with a private data folder; env is put before the command.
ToolRun runTool(const std::string& env, const std::string& arguments, const fs::path& folder) {
    const std::string command = "cd '" + folder.string() + "' && XDG_CONFIG_HOME='" + (folder / "cfg").string() +
                                "' " + env + " '" + NUVELA_RENDER_TOOL + "' " + arguments + " 2>&1";
    ToolRun run{-1, ""};
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class RenderToolWindowTest : public ::testing::Test {
protected:
    fs::path folder = fs::path(::testing::TempDir()) / ("nuvela_tool_window_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(RenderToolWindowTest, WindowDuringTheRender) {
    const ToolRun run = runTool("", "--size 32x24 -D progressive.maxPasses=2 --window-close -o out.png", folder);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(fs::exists(folder / "out.png")) << run.output;
}

TEST_F(RenderToolWindowTest, NoDisplayIsAClearError) {
    const ToolRun run = runTool("DISPLAY= WAYLAND_DISPLAY=", "--size 32x24 --window -o out.png", folder);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("No display: the frame buffer window cannot be shown"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

} // namespace
