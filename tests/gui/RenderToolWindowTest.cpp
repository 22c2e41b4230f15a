// nuvela-render --window: the window during a render under the display, a clear refusal
// without one, and an endless render ended by closing the window or losing the display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// A display of its own (Xvfb), so that it can be lost without harm to other tests.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr);
            ::_exit(127);
        }
        ::close(ready[1]);
        char number[16] = {};
        std::size_t got = 0;
        ssize_t r;
        while (got + 1 < sizeof number && (r = ::read(ready[0], number + got, sizeof number - 1 - got)) > 0)
            got += std::size_t(r);
        ::close(ready[0]);
        if (got == 0) return;
        name_ = ":" + std::to_string(std::atoi(number));
        // Answered only once connections are accepted, so that a client started now finds it.
        for (int i = 0; i < 200; ++i) {
            if (Display* display = XOpenDisplay(name_.c_str())) {
                XCloseDisplay(display);
                return;
            }
            ::usleep(50000);
        }
    }
    ~PrivateDisplay() { end(); }
    const std::string& name() const { return name_; }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// The tool running with its output in a file, ended by the test at the latest after a minute.
struct RunningTool {
    pid_t pid = -1;
    fs::path output;
    RunningTool(const std::string& display, const std::vector<std::string>& arguments, const fs::path& folder)
        : output(folder / "tool.txt") {
        pid = ::fork();
        if (pid != 0) return;
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(folder.c_str()) != 0) ::_exit(127);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_CONFIG_HOME", (folder / "cfg").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(NUVELA_RENDER_TOOL)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(NUVELA_RENDER_TOOL, argv.data());
        ::_exit(127);
    }
    std::string text() const {
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool waitFor(const std::string& line) const {
        for (int i = 0; i < 1200 && text().find(line) == std::string::npos; ++i) ::usleep(50000);
        return text().find(line) != std::string::npos;
    }
    // True until the tool has ended (it is not reaped here).
    bool running() const {
        siginfo_t info{};
        return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // The exit code, or -1 when the tool had to be killed.
    int finish() {
        int status = 0;
        for (int i = 0; i < 1200; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(50000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
};

// Asks the frame buffer window of the display to close, as a window manager does; with destroy,
// destroys it from outside instead (another client's XDestroyWindow).
bool closeFrameBufferWindow(const std::string& name, bool destroy = false) {
    Display* display = XOpenDisplay(name.c_str());
    if (!display) return false;
    bool sent = false;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !sent; ++i) {
            char* title = nullptr;
            if (XFetchName(display, children[i], &title) && title) {
                if (std::string(title).rfind("Nuvela wx Frame Buffer", 0) == 0 && destroy) {
                    XDestroyWindow(display, children[i]);
                    XSync(display, False);
                    sent = true;
                } else if (std::string(title).rfind("Nuvela wx Frame Buffer", 0) == 0) {
                    XEvent e{};
                    e.xclient.type = ClientMessage;
                    e.xclient.window = children[i];
                    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                    e.xclient.format = 32;
                    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
                    e.xclient.data.l[1] = CurrentTime;
                    sent = XSendEvent(display, children[i], False, NoEventMask, &e) != 0;
                }
                XFree(title);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return sent;
}

TEST_F(RenderToolWindowTest, ClosingTheWindowStopsAnEndlessRenderAndWritesTheImage) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    RunningTool tool(display.name(), {"--size", "32x24", "-D", "progressive.maxPasses=0", "--window", "-o", "out.png"}, folder);
    ASSERT_TRUE(tool.waitFor("Rendering")) << tool.text();
    ::usleep(500000);
    bool sent = false;
    for (int i = 0; i < 200 && !(sent = closeFrameBufferWindow(display.name())); ++i) ::usleep(50000);
    EXPECT_TRUE(sent);
    EXPECT_EQ(tool.finish(), 0) << tool.text();
    EXPECT_TRUE(fs::exists(folder / "out.png")) << tool.text();
}

// Destroyed from outside as soon as the render starts (the window just shown, its widgets
// still animating) and during the render: a close, with nothing on the terminal from the
// toolkit (no critical warnings, no X error ending the process).
TEST_F(RenderToolWindowTest, DestroyingTheWindowFromOutsideIsAClose) {
    // The window is up before the render starts; right after the start its widgets still
    // animate their first appearance.
    const struct {
        const char* when;
        const char* waitFor;
        int afterMs;
    } cases[] = {{"as it appears", "RENDER STARTED", 0}, {"during the render", "Rendering", 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        fs::remove(folder / "out.png");
        PrivateDisplay display;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        RunningTool tool(display.name(), {"--size", "32x24", "-D", "progressive.maxPasses=0", "--window", "-o", "out.png"},
                         folder);
        ASSERT_TRUE(tool.waitFor(c.waitFor)) << tool.text();
        ::usleep(c.afterMs * 1000);
        // Looked for every few milliseconds for half a minute at most, while the tool runs.
        bool sent = false;
        for (int i = 0; i < 10000 && tool.running() && !(sent = closeFrameBufferWindow(display.name(), true)); ++i)
            ::usleep(3000);
        EXPECT_TRUE(sent);
        EXPECT_EQ(tool.finish(), 0) << tool.text();
        EXPECT_TRUE(fs::exists(folder / "out.png")) << tool.text();
        const std::string text = tool.text();
        for (const char* noise : {"CRITICAL", "Gdk-WARNING", "X Window System error", "BadWindow"})
            EXPECT_EQ(text.find(noise), std::string::npos) << noise << " in:\n" << text;
        // Stopped at the destroy: the frame buffer is not drawn into any more.
        EXPECT_EQ(text.find("gtk_widget_queue_draw"), std::string::npos) << text;
    }
}

TEST_F(RenderToolWindowTest, LosingTheDisplaySaysSoAndWritesTheImage) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    RunningTool tool(display.name(), {"--size", "32x24", "-D", "progressive.maxPasses=0", "--window", "-o", "out.png"}, folder);
    ASSERT_TRUE(tool.waitFor("Rendering")) << tool.text();
    ::usleep(500000);
    display.end();
    EXPECT_EQ(tool.finish(), 130) << tool.text();
    EXPECT_NE(tool.text().find("nuvela-render: the display is gone"), std::string::npos) << tool.text();
    EXPECT_TRUE(fs::exists(folder / "out.png")) << tool.text();
}

} // namespace
