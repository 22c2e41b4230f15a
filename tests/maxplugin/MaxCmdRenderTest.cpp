// The command-line renderer renders JSON scenes through the plug-in, with the renderer's
// settings taken from the scene.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "PluginFixture.h"

namespace plugtest {
namespace {

struct CmdRun {
    int code = -1;
    std::string out, err;
};

class MaxCmdRender : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-cmd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fs::create_directories(dir / "plugins");
        fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes the scene (with nodes, a JSON array's content) and renders it with the further
    // options; a render that does not end is stopped after a minute.
    CmdRun render(const std::string& rendererParams, const std::string& nodes = "", const std::string& options = "") {
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
            "renderer": {"class": "NuvelaRenderer", "params": {)"
                                          << rendererParams << "}}}, \"nodes\": [" << nodes << "]}\n";
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE "' '" +
                                    (dir / "scene.json").string() + "' -o:'" + (dir / "out.png").string() + "' -plugins:'" +
                                    (dir / "plugins").string() + "' " + options + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        CmdRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }
    // The samples per pixel the core reported for the last render.
    int samplesPerPixel() const {
        const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
        const std::regex line("Avg samples per pixel: ([0-9]+)");
        std::string last;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) last = (*it)[1];
        return last.empty() ? -1 : std::stoi(last);
    }

    fs::path dir;
};

TEST_F(MaxCmdRender, PassLimitOfTheSceneEndsTheRender) {
    for (int passes : {1, 3}) {
        SCOPED_TRACE(passes);
        const CmdRun r = render("\"progressivemaxPasses\": " + std::to_string(passes) + ", \"vfbtype\": 1");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("frame 0 written"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(dir / "out.png"));
        EXPECT_EQ(samplesPerPixel(), passes);
    }
}

TEST_F(MaxCmdRender, BadRendererParametersAreSceneErrors) {
    struct Case {
        const char* params;
        const char* message;
    };
    const Case cases[] = {
        {"\"progressivemaxPasses\": -3", "scene.renderer.params.progressivemaxPasses: cannot set \"progressivemaxPasses\": value -3"},
        {"\"progressive.maxPasses\": 2", "scene.renderer.params.progressive.maxPasses: class \"NuvelaRenderer\" has no parameter"},
        {"\"lockGui\": \"yes\"", "scene.renderer.params.lockGui"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const CmdRun r = render(c.params);
        EXPECT_EQ(r.code, 3);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
}

// The renderer settings of a scene that write files: the secondary GI cache (HD cache behind
// path-traced primary GI) to an absolute path.
std::string savesSecondaryTo(const fs::path& file) {
    return "\"progressivemaxPasses\": 1, \"vfbtype\": 1, \"giprimarySolver\": 1, \"gisecondarySolver\": 3, "
           "\"gisaveSecondary\": true, \"gisecondaryFile\": \"" + file.string() + "\"";
}

TEST_F(MaxCmdRender, ANodesJobWritesNothingOutsideItsFolder) {
    const fs::path outside = dir / "outside" / "victim.ngd";
    fs::create_directories(outside.parent_path());
    fs::create_directories(dir / "job");
    // A plain render writes the cache where the scene says; a job turns that off and says so.
    const CmdRun plain = render(savesSecondaryTo(outside));
    ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
    ASSERT_TRUE(fs::exists(outside)) << plain.out;
    fs::remove(outside);
    const CmdRun job = render(savesSecondaryTo(outside), "", "-jobFolder:'" + dir.string() + "'");
    ASSERT_EQ(job.code, 0) << job.out << job.err;
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_NE(job.out.find("Render node job: gi.saveSecondary turned off"), std::string::npos) << job.out;
}

TEST_F(MaxCmdRender, DegenerateCamerasNeverAbortTheRender) {
    struct Case {
        const char* what;
        std::string nodes;
        bool refused; // the camera gives no traceable rays: refused with a reason
    };
    const Case cases[] = {
        // The host keeps a view direction for a target camera at its target.
        {"at its own target",
         R"({"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.8}},
             "transform": {"position": [5, 5, 5]}, "target": "Camera01.Target"},
            {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [5, 5, 5]}})",
         false},
        {"at -3e38", R"({"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
             "transform": {"position": [-3e38, 0, 0]}})",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The HD cache precomputes secondary GI from the camera before the first pass.
        const CmdRun r = render("\"progressivemaxPasses\": 1, \"vfbtype\": 1, \"giprimarySolver\": 1, \"gisecondarySolver\": 3",
                                c.nodes + R"(, {"name": "Box01", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 2}}})",
                                "-camera:Camera01");
        EXPECT_EQ(r.code, c.refused ? 1 : 0) << r.out << r.err; // -1: ended by a signal (an abort)
        const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt") + r.out + r.err;
        EXPECT_EQ(log.find("The camera cannot be rendered") != std::string::npos, c.refused) << log;
    }
}

TEST_F(MaxCmdRender, ARenderWithoutALimitSaysSoAndCtrlCWritesTheImage) {
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"vfbtype": 1}}}})";
    const fs::path out = dir / "stdout.txt";
    const std::string program = NUVELA_MAXCMD_FILE, scene = (dir / "scene.json").string(), output = "-o:" + (dir / "out.exr").string(),
                      plugins = "-plugins:" + (dir / "plugins").string(), config = "NUVELA_MAX_PLUGCFG=" + dir.string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        fs::remove(dir / "out.exr");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::putenv(const_cast<char*>(config.c_str()));
            ::execl(program.c_str(), program.c_str(), scene.c_str(), output.c_str(), plugins.c_str(), nullptr);
            ::_exit(127);
        }
        // Stopped once the render runs (or is about to: a stop before the first pass writes the
        // empty frame).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (readFile(out).find("renders until stopped") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, signal);
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "the render did not stop";
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string text = readFile(out);
        EXPECT_NE(text.find("it renders until stopped; Ctrl-C writes the image"), std::string::npos) << text;
        EXPECT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 1) << text;
        EXPECT_TRUE(fs::exists(dir / "out.exr")) << text;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

} // namespace
} // namespace plugtest
