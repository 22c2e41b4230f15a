// The command-line renderer run as a user runs it on a scene in a folder of its own, without a
// display: its exit code and what it printed, and the images it wrote.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <string>
#include <vector>

#include "support/PluginLinks.h"

namespace rsetup {

namespace fs = std::filesystem;

struct CmdRun {
    int code = -1;
    std::string out;
};

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline double meanOfPng(const fs::path& file) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return -1;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    return rgb.empty() ? -1 : sum / static_cast<double>(rgb.size());
}

class MaxCmdSetup : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/nuvela-rsetup-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        plugtest::linkPlugins(dir);
        // A grey sphere lit by the scene background, rendered in two passes.
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 24, "height": 16,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2, "useMaxBackground": true}}},
            "nodes": []})";
    }
    void TearDown() override { fs::remove_all(dir); }

    CmdRun cmd(const std::string& args) {
        const fs::path out = dir / "stdout.txt";
        // Headless: with a display the dialog would be a window.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE "' " + args +
                                    " -plugins:'" + (dir / "plugins").string() + "' >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        CmdRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readAll(out);
        return r;
    }
    std::string path(const char* name) { return "'" + (dir / name).string() + "'"; }
    // The scene written as SCENE.max beside it through Render Setup's OK after one action (the
    // ray depth it shows: nothing changes); listed without an action the dialog writes nothing.
    CmdRun writeAsMax(const char* name) { return cmd(path(name) + " -renderSetup '-setup:Main settings/2352=25'"); }

    fs::path dir;
};

} // namespace rsetup
