// The command-line renderer renders JSON scenes through the plug-in, with the renderer's
// settings taken from the scene.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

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

    // Writes the scene and renders it; a render that does not end is stopped after a minute.
    CmdRun render(const std::string& rendererParams) {
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
            "renderer": {"class": "NuvelaRenderer", "params": {)"
                                          << rendererParams << "}}}}\n";
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE "' '" +
                                    (dir / "scene.json").string() + "' -o:'" + (dir / "out.png").string() + "' -plugins:'" +
                                    (dir / "plugins").string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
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

} // namespace
} // namespace plugtest
