// The command-line renderer renders JSON scenes through the plug-in, with the renderer's
// settings taken from the scene.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>
#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>

#include <cmath>
#include <array>
#include <map>
#include <set>
#include <sstream>

#include "PluginFixture.h"
#include "components/frameBuffer/ExrDump.h"

namespace plugtest {
namespace {

struct CmdRun {
    int code = -1;
    std::string out, err;
};

class MaxCmdRender : public PluginFolder {
protected:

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
    // Writes the scene text and runs 3dsmaxcmd on it with more arguments (outputs in dir).
    CmdRun run(const std::string& scene, const std::string& arguments) {
        std::ofstream(dir / "scene.json") << scene;
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        // Without a display: Render Setup takes its actions as text.
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE
                                    "' scene.json -plugins:'" + (dir / "plugins").string() + "' " + arguments + " >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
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
        const char* reason; // the camera gives no traceable rays: refused for this reason
    };
    auto targetCamera = [](const char* eye, const char* target) {
        return std::string(R"({"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.8}},
             "transform": {"position": )") + eye + R"(}, "target": "Camera01.Target"},
            {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": )" + target + "}}";
    };
    const Case cases[] = {
        // The host keeps a view direction for a target camera at its target.
        {"at its own target", targetCamera("[5, 5, 5]", "[5, 5, 5]"), nullptr},
        // A far target only gives the direction (the log keeps the refusals below: renders first).
        {"target 5e17 from its eye", targetCamera("[-10, 0, 1]", "[5e17, 0, 1]"), nullptr},
        {"at -3e38", R"({"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
             "transform": {"position": [-3e38, 0, 0]}})",
         "its position is not a finite point within 1e11 of the origin"},
        // 3e38 between the eye and its target: the distance is a float parameter of its own.
        {"target 3e38 away", targetCamera("[-10, 0, 1]", "[3e38, 0, 1]"), "its target is not a finite point within 1e18 of the origin"},
        {"eye 3e38 from its target", targetCamera("[-1.5e38, 0, 1]", "[1.5e38, 0, 1]"),
         "its position is not a finite point within 1e11 of the origin"},
        // Single precision loses the hits from an eye about 3e11 out: refused, never a blank image.
        {"eye 1e16 from its target", targetCamera("[-1e16, 0, 1]", "[0, 0, 1]"), "its position is not a finite point within 1e11 of the origin"},
        {"eye 1e17 from its target", targetCamera("[0, -1e17, 1e16]", "[0, 0, 0]"), "its position is not a finite point within 1e11 of the origin"},
        {"eye 5e17 from its target", targetCamera("[2e17, 2e17, 2e17]", "[-1.5e17, -1.5e17, -1.5e17]"),
         "its position is not a finite point within 1e11 of the origin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The HD cache precomputes secondary GI from the camera before the first pass.
        const CmdRun r = render("\"progressivemaxPasses\": 1, \"vfbtype\": 1, \"giprimarySolver\": 1, \"gisecondarySolver\": 3",
                                c.nodes + R"(, {"name": "Box01", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 2}}})",
                                "-camera:Camera01");
        EXPECT_EQ(r.code, c.reason ? 1 : 0) << r.out << r.err; // -1: ended by a signal (an abort)
        const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt") + r.out + r.err;
        EXPECT_EQ(log.find("The camera cannot be rendered") != std::string::npos, c.reason != nullptr) << log;
        if (c.reason) EXPECT_NE(log.find(std::string("The camera cannot be rendered: ") + c.reason), std::string::npos) << log;
        // The scene's fault, in the user's words, once on the console; the error line that fails
        // the frame names the frame: no internal fault to report.
        EXPECT_EQ(r.out.find("Nuvela: The camera cannot be rendered") != std::string::npos, c.reason != nullptr) << r.out << r.err;
        EXPECT_EQ(r.err.find("The camera cannot be rendered"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("failed frame 0") != std::string::npos, c.reason != nullptr) << r.err;
        EXPECT_EQ(r.err.find("[Nuvela error]"), std::string::npos) << r.err;
        EXPECT_EQ(log.find("please report"), std::string::npos) << log;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err; // the undefined-behaviour sanitizer's report
    }
}

TEST_F(MaxCmdRender, ScatterValuesBeyondTheIntRangeRender) {
    // Float parameters of 1e30 (a density, a scale) are held as floats and, beside them, as the
    // nearest int: converting them must stay defined.
    const std::string nodes = R"({"name": "Forest", "object": {"class": "NScatter", "params": {
          "distributionObject": ["Ground"], "distributionObjectDensity": [1e30], "scatteredObject": ["Tree"], "count": 10,
          "scaleMaxUniform": 1e30}}},
        {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
        {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}}},
        {"name": "Tree", "object": {"class": "Box", "params": {"length": 6, "width": 6, "height": 12}}, "hidden": true})";
    const CmdRun r = render("\"progressivemaxPasses\": 1, \"vfbtype\": 1", nodes, "-camera:Camera01");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
}

TEST_F(MaxCmdRender, ARenderWithoutALimitSaysSoAndCtrlCWritesTheImageAndItsElements) {
    std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
        "elements": [{"class": "NESSENTIAL_Direct", "params": {"elementName": "Direct"}},
                     {"class": "NGeometry_ZDepth", "params": {"elementName": "Depth", "bitmap": "depth.exr"}}],
        "renderer": {"class": "NuvelaRenderer", "params": {"vfbtype": 1}}}})";
    const fs::path out = dir / "stdout.txt";
    const std::string program = NUVELA_MAXCMD_FILE, scene = (dir / "scene.json").string(), output = "-o:" + (dir / "out.exr").string(),
                      plugins = "-plugins:" + (dir / "plugins").string(), config = "NUVELA_MAX_PLUGCFG=" + dir.string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        for (const char* name : {"out.exr", "out_Direct.exr", "depth.exr"}) fs::remove(dir / name);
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
        EXPECT_TRUE(fs::exists(dir / "out_Direct.exr")) << text;
        EXPECT_TRUE(fs::exists(dir / "depth.exr")) << text;
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// A background-only scene of 32 x 24 pixels (one pass) with more scene settings.
std::string backdrop(const std::string& more = "", const std::string& params = "") {
    return R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24)" + more +
           R"(, "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1)" + params + "}}}}\n";
}

struct Exr {
    int width = 0, height = 0;
    bool complete = false, hasAlpha = false;
    std::vector<Imf::Rgba> px;
    const Imf::Rgba& at(int x, int y) const { return px[static_cast<size_t>(y * width + x)]; }
};

Exr readExr(const fs::path& file) {
    Exr e;
    Imf::RgbaInputFile in(file.c_str());
    e.complete = in.isComplete();
    e.hasAlpha = in.header().channels().findChannel("A") != nullptr;
    const Imath::Box2i dw = in.dataWindow();
    e.width = dw.max.x - dw.min.x + 1;
    e.height = dw.max.y - dw.min.y + 1;
    e.px.resize(static_cast<size_t>(e.width * e.height));
    in.setFrameBuffer(e.px.data() - dw.min.x - dw.min.y * e.width, 1, static_cast<size_t>(e.width));
    in.readPixels(dw.min.y, dw.max.y);
    return e;
}

struct Png {
    int colorType = -1;
    std::vector<uint8_t> rgb; // three bytes a pixel
    int width = 0;
    uint8_t at(int x, int y, int c) const { return rgb[static_cast<size_t>((y * width + x) * 3 + c)]; }
};

Png readPng(const fs::path& file) {
    Png p;
    std::ifstream raw(file, std::ios::binary);
    char header[26] = {};
    raw.read(header, sizeof header);
    p.colorType = static_cast<unsigned char>(header[25]);
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str())) {
        // Read with alpha: the reader would otherwise blend a transparent pixel onto black.
        image.format = PNG_FORMAT_RGBA;
        p.width = static_cast<int>(image.width);
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
        for (size_t i = 0; i < rgba.size(); ++i) {
            if (i % 4 != 3) p.rgb.push_back(rgba[i]);
        }
    }
    return p;
}

// A glowing box seen by a target camera, everything scaled by `scale`: the image does not
// depend on the scale.
std::string glowingBoxAtScale(double scale) {
    auto point = [&](double x, double y, double z) {
        std::ostringstream p;
        p.precision(17);
        p << "[" << x * scale << ", " << y * scale << ", " << z * scale << "]";
        return p.str();
    };
    std::ostringstream size;
    size.precision(17);
    size << 2 * scale;
    return R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 64, "height": 48,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1}}},
      "materials": {"Glow": {"class": "NuvelaLightMtl", "params": {"color": [1, 0.5, 0.2], "multiplier": 1, "emitLight": false}}},
      "nodes": [
        {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.8}}, "transform": {"position": )" +
           point(-6, -8, 3) + R"(}, "target": "Camera01.Target"},
        {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0]}},
        {"name": "Box01", "object": {"class": "Box", "params": {"length": )" + size.str() + ", \"width\": " + size.str() +
           ", \"height\": " + size.str() + R"(}}, "transform": {"position": )" + point(0, 0, -1) + R"(}, "material": "Glow"}]}
)";
}

TEST_F(MaxCmdRender, AFarCameraSeesTheSceneAsANearOneScaled) {
    const CmdRun nearRun = run(glowingBoxAtScale(1), "-o:near.png -camera:Camera01");
    ASSERT_EQ(nearRun.code, 0) << nearRun.out << nearRun.err;
    const Png nearImage = readPng(dir / "near.png");
    int boxPixels = 0;
    for (size_t i = 0; i + 2 < nearImage.rgb.size(); i += 3) boxPixels += nearImage.rgb[i] > nearImage.rgb[i + 2];
    ASSERT_GT(boxPixels, 50); // the box fills part of the frame
    // The eye 1e11 out, at the bound of the refusal.
    const CmdRun farRun = run(glowingBoxAtScale(1e11 / 10.5), "-o:far.png -camera:Camera01");
    ASSERT_EQ(farRun.code, 0) << farRun.out << farRun.err;
    const Png farImage = readPng(dir / "far.png");
    ASSERT_EQ(farImage.rgb.size(), nearImage.rgb.size());
    int differing = 0;
    for (size_t i = 0; i < nearImage.rgb.size(); ++i) differing += std::abs(int(nearImage.rgb[i]) - int(farImage.rgb[i])) > 8;
    EXPECT_LE(differing, 12) << "of " << nearImage.rgb.size(); // an edge pixel or two may fall either way
}

TEST_F(MaxCmdRender, EveryImageIsCompleteAndPngsAreDisplayReadyByDefault) {
    const CmdRun exr = run(backdrop(), "-o:out.exr");
    ASSERT_EQ(exr.code, 0) << exr.out << exr.err;
    const Exr e = readExr(dir / "out.exr");
    EXPECT_TRUE(e.complete) << "the chunk offset table is written";
    EXPECT_TRUE(e.hasAlpha);
    const float linear[3] = {e.at(16, 12).r, e.at(16, 12).g, e.at(16, 12).b};
    ASSERT_GT(linear[2], 0.1f) << "the background is rendered";
    struct Case {
        const char* args;
        float gamma;
        int colorType; // 2 RGB, 6 RGBA
    };
    const Case cases[] = {
        {"-o:default.png", 2.2f, 2},
        {"-o:linear.png -gammaCorrection:0", 1.f, 2},
        {"-o:alpha.png -alpha:1", 2.2f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CmdRun r = run(backdrop(), c.args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string name = std::string(c.args).substr(3, std::string(c.args).find(' ') == std::string::npos ? std::string::npos
                                                                                                                   : std::string(c.args).find(' ') - 3);
        const Png p = readPng(dir / name);
        EXPECT_EQ(p.colorType, c.colorType);
        ASSERT_FALSE(p.rgb.empty());
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(p.at(16, 12, k), std::lround(std::pow(linear[k], 1.f / c.gamma) * 255.f), 1) << "channel " << k;
        }
    }
}

TEST_F(MaxCmdRender, SettingsAndRegionFromTheCommandLine) {
    // A setting by internal name replaces the scene's value for this render.
    CmdRun r = run(backdrop(), "-o:out.png -param:progressivemaxPasses=3");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(samplesPerPixel(), 3);
    struct Bad {
        const char* arg;
        const char* message;
    };
    const Bad bad[] = {
        {"-param:noSuchSetting=1", "unknown property \"noSuchSetting\""},
        {"-param:progressivemaxPasses=many", "is not a number"},
        {"-param:progressivemaxPasses=-4", "outside"},
        {"-param:progressivemaxPasses", "-param:NAME=VALUE"},
        {"-region:10,10,5,20", "-region:LEFT,TOP,RIGHT,BOTTOM"},
        {"-region:1,2,3", "-region:LEFT,TOP,RIGHT,BOTTOM"},
        {"-region:-20,-20,10,10", "LEFT -20, TOP -20 are negative"},
        {"-region:4,-1,10,10", "TOP -1 is negative"},
        // The image is 32 x 24.
        {"-region:8,4,40,20", "lies outside the 32 x 24 image: its RIGHT edge 40 lies past the image's width 32"},
        {"-region:8,4,24,30", "its BOTTOM edge 30 lies past the image's height 24"},
        {"-region:8,4,33,25", "RIGHT edge 33 lies past the image's width 32 and its BOTTOM edge 25 lies past the image's height 24"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.arg);
        fs::remove(dir / "bad.png");
        const CmdRun f = run(backdrop(), std::string("-o:bad.png ") + b.arg);
        EXPECT_EQ(f.code, 2);
        EXPECT_NE(f.err.find(b.message), std::string::npos) << f.err;
        EXPECT_FALSE(fs::exists(dir / "bad.png"));
    }
    // The region from the command line or the scene: only its pixels are rendered.
    for (const auto& [scene, args] : {std::pair<std::string, std::string>{backdrop(), "-o:region.exr -region:8,4,24,20"},
                                      {backdrop(", \"region\": [8, 4, 24, 20]"), "-o:region.exr"}}) {
        SCOPED_TRACE(args);
        r = run(scene, args);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const Exr e = readExr(dir / "region.exr");
        EXPECT_GT(static_cast<float>(e.at(16, 12).b), 0.1f);
        EXPECT_EQ(static_cast<float>(e.at(2, 2).b), 0.f);
        EXPECT_EQ(static_cast<float>(e.at(30, 22).b), 0.f);
    }
}

TEST_F(MaxCmdRender, RenderElementsOfTheSceneAreWrittenBesideTheImage) {
    const CmdRun r = run(backdrop(R"(, "elements": [{"class": "NShading_Alpha", "params": {"elementName": "Matte"}}])"),
                         "-o:shot.exr -start:0 -end:1");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* name : {"shot0000.exr", "shot0001.exr", "shot_Matte0000.exr", "shot_Matte0001.exr"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir / name)) << r.out;
        const Exr e = readExr(dir / name);
        EXPECT_TRUE(e.complete);
        EXPECT_EQ(e.width, 32);
    }
    EXPECT_NE(r.out.find("element \"Matte\" of frame 1 written"), std::string::npos) << r.out;
}

// An element whose bitmap names a file is written there (relative to the scene), frame
// numbers added for an animation; a file that cannot be written fails before the render.
TEST_F(MaxCmdRender, AnElementsBitmapNamesItsOutputFile) {
    fs::create_directories(dir / "passes");
    const CmdRun r = run(backdrop(R"(, "elements": [{"class": "NESSENTIAL_Direct", "params": {"elementName": "Lit", "bitmap": "passes/lit.exr"}}])"),
                         "-o:shot.exr -start:0 -end:1");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const char* name : {"passes/lit0000.exr", "passes/lit0001.exr"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(dir / name)) << r.out;
        EXPECT_TRUE(readExr(dir / name).complete);
    }
    EXPECT_FALSE(fs::exists(dir / "shot_Lit0000.exr"));

    const CmdRun bad = run(backdrop(R"(, "elements": [{"class": "NESSENTIAL_Direct", "params": {"bitmap": "nowhere/lit.exr"}}])"), "-o:one.exr");
    EXPECT_NE(bad.code, 0);
    EXPECT_NE(bad.err.find("nowhere/lit.exr"), std::string::npos) << bad.out << bad.err;
    EXPECT_FALSE(fs::exists(dir / "one.exr"));
}

// Render Setup's "Render Elements" rollout in text mode: an element's setting changed there
// reaches its pass; elements are added, renamed and deleted; OK keeps the scene's elements.
TEST_F(MaxCmdRender, RenderSetupEditsTheScenesRenderElements) {
    // A panel 25 units in front of the camera fills the image.
    const std::string scene = R"({"scene": {"width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}},
        "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth"}}]},
        "nodes": [{"name": "Panel", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
                   "transform": {"position": [0, 0, -25]}},
                  {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}}]})";
    auto depthAtCentre = [&](const char* file) { return float(readExr(dir / file).at(8, 6).r); };
    // Without Render Setup: Min Z 0 (white) to Max Z 100 (black).
    CmdRun r = run(scene, "-o:plain.exr -camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NEAR(depthAtCentre("plain_Depth.exr"), 0.75f, 0.01f);
    // The element's Max Z changed in its rollout, rendered in the same run.
    r = run(scene, "-renderSetup '-setup:Render Elements/1301=Depth' '-setup:Nuvela Z-depth/2663=200' -o:set.exr -camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 element: Depth"), std::string::npos) << r.out;
    EXPECT_NEAR(depthAtCentre("set_Depth.exr"), 0.875f, 0.01f);
    // Another element added and renamed, the depth element deleted: the written scene has
    // only the new one.
    r = run(scene, "-renderSetup '-setup:Render Elements/1302=NShading_Alpha' '-setup:Render Elements/1303' "
                   "'-setup:Render Elements/1306=Matte' '-setup:Render Elements/1301=Depth' '-setup:Render Elements/1304'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("1 element: Matte"), std::string::npos) << r.out;
    const std::string render = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE
                               "' scene.json.max -plugins:'" + (dir / "plugins").string() + "' -o:edited.exr -camera:Camera01 >/dev/null 2>&1";
    ASSERT_EQ(std::system(render.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "edited_Matte.exr"));
    EXPECT_FALSE(fs::exists(dir / "edited_Depth.exr"));
    // An element that is not there cannot be chosen.
    r = run(scene, "-renderSetup '-setup:Render Elements/1301=Nothing'");
    EXPECT_NE(r.code, 0);
    EXPECT_NE((r.out + r.err).find("has no item \"Nothing\""), std::string::npos) << r.out << r.err;
}

TEST_F(MaxCmdRender, EachStagePrintsOneProgressLineThatOnlyGrows) {
    // Two seconds of passes: progress is reported a few times a second.
    const CmdRun r = run(R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 0, "progressivetimeLimit": 2000}}}})",
                         "-o:out.png");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::istringstream lines(r.out);
    std::set<std::string> stages;
    int progressLines = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (line.find('%') == std::string::npos || colon == std::string::npos) continue;
        ++progressLines;
        EXPECT_TRUE(stages.insert(line.substr(0, colon)).second) << "a second line for its stage: " << line;
        int last = -1;
        std::istringstream words(line.substr(colon + 1));
        for (std::string w; words >> w;) {
            ASSERT_EQ(w.back(), '%') << line;
            const int percent = std::stoi(w);
            EXPECT_GT(percent, last) << line;
            last = percent;
        }
    }
    EXPECT_GT(progressLines, 0) << r.out;
}

TEST_F(MaxCmdRender, ALightlessSceneRendersButSaysSo) {
    const std::string dark = R"({"scene": {"width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
        "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20}}}]})";
    const CmdRun r = run(dark, "-o:dark.png");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no light source"), std::string::npos) << r.out;
    const CmdRun lit = run(backdrop(), "-o:lit.png");
    EXPECT_EQ(lit.out.find("no light source"), std::string::npos) << lit.out;
    // A self-illuminated surface lights the scene through the paths that reach it.
    const std::string glowing = R"({"scene": {"width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
        "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20}},
                   "material": {"class": "NuvelaMtl", "params": {"colorSelfIllum": [1, 1, 1], "levelSelfIllum": 2}}}]})";
    const CmdRun glow = run(glowing, "-o:glow.png");
    ASSERT_EQ(glow.code, 0) << glow.out << glow.err;
    EXPECT_EQ(glow.out.find("no light source"), std::string::npos) << glow.out;
}

// A render whose limit ends it before its first sample (VCM in merging mode collects light
// vertices in its first iteration) fails the frame on the console instead of passing a black
// image for a rendered one; the same engine with a limit it reaches still writes its frame.
TEST_F(MaxCmdRender, AFrameEndedBeforeItsFirstSampleFails) {
    const std::string glowing = R"({"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20}},
        "material": {"class": "NuvelaMtl", "params": {"colorSelfIllum": [1, 1, 1], "levelSelfIllum": 2}}})";
    struct Case {
        const char* what;
        std::string params;
        bool samples;
        std::string advice; // what the refusal says to change
    };
    const Case cases[] = {
        {"a time limit within the first iteration", "\"renderer\": 3, \"vcmmode\": 5, \"progressivetimeLimit\": 200", false,
         "the time limit ended it within an iteration of 6511 passes (gi.photons.emitted 5000000 light paths over the "
         "region's 768 pixels); lower gi.photons.emitted"},
        // 2000 light paths over 32 x 24 pixels: 3 passes per iteration, the first collecting.
        {"a pass limit within it", "\"renderer\": 3, \"vcmmode\": 5, \"progressivemaxPasses\": 2, \"giphotonsemitted\": 2000", false,
         "an iteration takes 3 passes (gi.photons.emitted 2000 light paths over the region's 768 pixels) and "
         "progressive.maxPasses is 2; lower gi.photons.emitted or allow more than 3 passes"},
        {"a pass limit after it", "\"renderer\": 3, \"vcmmode\": 5, \"progressivemaxPasses\": 5, \"giphotonsemitted\": 2000", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "out.png");
        const CmdRun r = render(c.params + ", \"vfbtype\": 1", glowing);
        if (c.samples) {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_TRUE(fs::exists(dir / "out.png"));
            EXPECT_EQ((r.out + r.err).find("no samples"), std::string::npos) << r.out << r.err;
            continue;
        }
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("3dsmaxcmd: error: the renderer failed frame 0\n"), std::string::npos) << r.err;
        // The engine's reason reaches the console too, not only the log file, once.
        const std::string all = r.out + r.err;
        const size_t said = all.find("Frame 0 has no samples");
        EXPECT_NE(said, std::string::npos) << all;
        if (said != std::string::npos) EXPECT_EQ(all.find("Frame 0 has no samples", said + 1), std::string::npos) << all;
        EXPECT_NE((r.out + r.err).find("during its first iteration"), std::string::npos) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.advice), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("frame 0 written"), std::string::npos) << r.out;
    }
}

// A uniform panorama and an equal background colour light a white sphere alike, and a
// panorama with a marked front backs the view along +Y with it.
TEST_F(MaxCmdRender, AnEnvironmentPanoramaLightsAndBacksTheScene) {
    auto writePanorama = [&](const char* name, bool marked) {
        std::vector<Imf::Rgba> px;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool front = marked && x >= 6 && x < 10;
                px.push_back(front ? Imf::Rgba(4.f, 0.f, 0.f, 1.f) : Imf::Rgba(0.5f, 0.5f, 0.5f, 1.f));
            }
        Imf::RgbaOutputFile out((dir / name).c_str(), 16, 8, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, 16);
        out.writePixels(8);
    };
    writePanorama("uniform.exr", false);
    writePanorama("front.exr", true);
    const std::string ball = R"(, "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 40, "segs": 48}},
        "material": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.8, 0.8]}}}]})";
    auto scene = [&](const std::string& environment, const char* background) {
        return std::string(R"({"scene": {"width": 32, "height": 24, "background": )") + background + environment +
               R"(, "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 24}}})" + ball;
    };
    auto panorama = [](const char* file) {
        return std::string(R"(, "environment": {"class": "Bitmaptexture", "params": {"fileName": ")") + file +
               R"(", "coords": {"class": "StandardUVGen", "params": {"mappingType": 1, "mapping": 0}}}})";
    };
    CmdRun r = run(scene(panorama("uniform.exr"), "[0, 0, 0]"), "-o:pano.exr");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = run(scene("", "[0.5, 0.5, 0.5]"), "-o:colour.exr");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Exr pano = readExr(dir / "pano.exr"), colour = readExr(dir / "colour.exr");
    // The sphere's centre: a white diffuse convex object under a uniform sky of 0.5 reflects
    // albedo x 0.5; corners see the sky itself.
    float panoSum = 0.f, colourSum = 0.f;
    for (int y = 10; y < 14; ++y)
        for (int x = 14; x < 18; ++x) {
            panoSum += pano.at(x, y).g / 16.f;
            colourSum += colour.at(x, y).g / 16.f;
        }
    EXPECT_NEAR(panoSum, 0.4f, 0.06f);
    EXPECT_NEAR(panoSum, colourSum, 0.05f);
    EXPECT_NEAR(static_cast<float>(pano.at(0, 0).g), 0.5f, 0.02f);
    // The marked front: red behind the sphere's top (looking along +Y), grey far to the side.
    r = run(std::string(R"({"scene": {"width": 32, "height": 24, "background": [0, 0, 0])") + panorama("front.exr") +
                R"(, "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}}})",
            "-o:front.exr");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const Exr front = readExr(dir / "front.exr");
    EXPECT_NEAR(static_cast<float>(front.at(16, 12).r), 4.f, 0.05f);
    EXPECT_NEAR(static_cast<float>(front.at(16, 12).g), 0.f, 0.02f);
}

// A white ball on a white floor under a uniform sky: the floor's shading near the ball is
// noisy pass by pass (the ball hides part of the sky), so the noise of an image tells how many
// passes it holds.
std::string occludedBall(int passes) {
    return R"({"scene": {"width": 32, "height": 24, "background": [0.5, 0.5, 0.5],
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": )" +
           std::to_string(passes) + R"(, "vfbtype": 1}}},
        "nodes": [{"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.9}},
                   "transform": {"position": [0, -120, 60], "rotationDegrees": [65, 0, 0]}},
                  {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20, "segs": 32}},
                   "transform": {"position": [0, 0, 20]},
                   "material": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.8, 0.8]}}},
                  {"name": "Floor", "object": {"class": "Box", "params": {"length": 400, "width": 400, "height": 1}},
                   "transform": {"position": [0, 0, -1]},
                   "material": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.8, 0.8]}}}]})";
}

// The sum of an EXR dump's sample weights.
double dumpWeight(const fs::path& path) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<float> weights(size_t(w) * size_t(h));
    Imf::FrameBuffer fb;
    char* base = reinterpret_cast<char*>(weights.data()) - (dw.min.x + size_t(dw.min.y) * w) * sizeof(float);
    fb.insert("NUVELA_FB_WEIGHTS", Imf::Slice(Imf::FLOAT, base, sizeof(float), size_t(w) * sizeof(float)));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    double sum = 0;
    for (float v : weights) sum += v;
    return sum;
}

// Root-mean-square difference of the green channel of two images of one size.
double rmsDifference(const Exr& a, const Exr& b) {
    double sum = 0;
    for (size_t i = 0; i < a.px.size(); ++i) {
        const double d = double(a.px[i].g) - double(b.px[i].g);
        sum += d * d;
    }
    return std::sqrt(sum / double(a.px.size()));
}

// A dump resumed from the command line lands in -o: one more pass on a 16-pass dump is as
// clean as the dump, where one pass alone is not. The dump's own size is the only size it
// resumes at, and every refusal says what the user can mend.
TEST_F(MaxCmdRender, AResumedDumpIsTheImageWrittenAndRefusalsAreTheUsers) {
    CmdRun r = run(occludedBall(64), "-o:reference.exr -camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = run(occludedBall(16), "-o:sixteen.exr -camera:Camera01 '-callAfter:NuvelaFp.dumpVfb(\"dump16.exr\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = run(occludedBall(1), "-o:fresh.exr -camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = run(occludedBall(1), "-o:resumed.exr -camera:Camera01 -resume:dump16.exr '-callAfter:NuvelaFp.dumpVfb(\"dump17.exr\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("resuming from \"dump16.exr\""), std::string::npos) << r.out;
    const Exr reference = readExr(dir / "reference.exr"), sixteen = readExr(dir / "sixteen.exr");
    const Exr fresh = readExr(dir / "fresh.exr"), resumed = readExr(dir / "resumed.exr");
    const double freshNoise = rmsDifference(fresh, reference), sixteenNoise = rmsDifference(sixteen, reference);
    const double resumedNoise = rmsDifference(resumed, reference);
    ASSERT_GT(freshNoise, 2.0 * sixteenNoise) << "the scene is not noisy enough to tell passes apart";
    EXPECT_LT(resumedNoise, 1.3 * sixteenNoise) << "fresh " << freshNoise << ", sixteen passes " << sixteenNoise;
    // The frame buffer after the resume holds the dump's weight and one pass more.
    EXPECT_NEAR(dumpWeight(dir / "dump17.exr"), dumpWeight(dir / "dump16.exr") * 17.0 / 16.0, 0.01 * dumpWeight(dir / "dump16.exr"));

    struct Case {
        const char* what;
        std::string arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"another size", "-o:big.exr -camera:Camera01 -width:64 -height:48 -resume:dump16.exr", 1,
         "the dump is a 32 x 24 image, this render is 64 x 48"},
        {"no such dump", "-o:x.exr -resume:missing.exr", 2, "cannot resume from \"missing.exr\": no such file"},
        {"a folder", "-o:x.exr -resume:.", 2, "cannot resume from \".\": not a regular file"},
        {"not a dump", "-o:x.exr -resume:scene.json", 1, "Cannot resume from '"},
        {"several frames", "-o:x.exr -start:0 -end:2 -resume:dump16.exr", 2, "-resume continues the render of one frame"},
        {"no output", "-resume:dump16.exr '-call:NuvelaFp.showVfb()'", 2, "-resume needs an output file"},
        // The way that used to pass a fresh render off as the resumed one.
        {"a resume by a call", "-o:x.exr '-call:NuvelaFp.loadAndResume(\"dump16.exr\")'", 2,
         "rendered a frame of its own, which -o does not get; to continue a dump into the -o image use -resume:FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r = run(occludedBall(1), c.arguments);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        const std::string said = r.out + r.err;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_EQ(said.find("Exceptiontime"), std::string::npos) << said;
        EXPECT_EQ(said.find("please report"), std::string::npos) << said;
    }
    EXPECT_FALSE(fs::exists(dir / "big.exr"));
    EXPECT_FALSE(fs::exists(dir / "x.exr"));
}

// A copy of the whole-image dump from with every channel (sampled at its own rate) passed
// through change(name, values).
void changedDump(const fs::path& from, const fs::path& to,
                 const std::function<void(const std::string&, std::vector<float>&)>& change) {
    Imf::InputFile in(from.c_str());
    const Imath::Box2i dw = in.header().dataWindow();
    ASSERT_EQ(dw.min.x, 0);
    ASSERT_EQ(dw.min.y, 0);
    const int w = dw.max.x + 1, h = dw.max.y + 1;
    std::map<std::string, std::vector<float>> values;
    Imf::FrameBuffer fb;
    for (auto c = in.header().channels().begin(); c != in.header().channels().end(); ++c) {
        const int s = c.channel().xSampling;
        std::vector<float>& v = values[c.name()];
        v.assign(size_t(w / s) * size_t(h / s), 0.0f);
        fb.insert(c.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(v.data()), sizeof(float),
                                       size_t(w / s) * sizeof(float), s, s));
    }
    in.setFrameBuffer(fb);
    in.readPixels(0, dw.max.y);
    for (auto& [name, v] : values) change(name, v);
    Imf::OutputFile out(to.c_str(), in.header());
    out.setFrameBuffer(fb);
    out.writePixels(h);
}

// Dump and autosave names take the render stamp's tokens, written for a file name (times with
// "-"); the autosave's slot number follows the expanded base name.
TEST_F(MaxCmdRender, DumpAndAutosaveNamesExpandTheRenderStampTokens) {
    std::string scene = occludedBall(3);
    const std::string autosave = R"("vfbtype": 1, "vfbautosaveenable": true, "vfbautosavefinishedfilename": "fin_%pt_", "vfbautosavefinishedcount": 1)";
    scene.replace(scene.find(R"("vfbtype": 1)"), std::strlen(R"("vfbtype": 1)"), autosave);
    CmdRun r = run(scene, "-o:o.png -camera:Camera01 '-callAfter:NuvelaFp.dumpVfb(\"dump_%pt_%pp.exr\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    auto named = [](const fs::path& folder, const std::regex& pattern) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (std::regex_match(entry.path().filename().string(), pattern)) names.push_back(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(named(dir, std::regex(R"(dump_0-00-[0-5][0-9]_3\.exr)")).size(), 1u) << r.out << r.err;
    EXPECT_EQ(named(dir / "nuvela", std::regex(R"(fin_0-00-[0-5][0-9]_0001\.exr)")).size(), 1u) << r.out << r.err;
    EXPECT_FALSE(fs::exists(dir / "dump_%pt_%pp.exr"));
    EXPECT_FALSE(fs::exists(dir / "nuvela" / "fin_%pt_0001.exr"));

    r = run(occludedBall(1), "-o:o.png -camera:Camera01 '-callAfter:NuvelaFp.dumpVfb(\"bad_%x.exr\")'");
    EXPECT_NE(r.code, 0);
    EXPECT_NE((r.out + r.err).find("Nuvela: dumpVfb: the file name 'bad_%x.exr' holds a malformed render-stamp token"),
              std::string::npos) << r.out << r.err;
    EXPECT_TRUE(named(dir, std::regex(R"(bad_.*)")).empty());
}

// A resume dump claiming more than a render can gather is refused by name, with the exit code
// of a refused render and no image; one within the bounds, to their edges, resumes to a
// finite image.
TEST_F(MaxCmdRender, AResumeDumpBeyondWhatARenderGathersIsRefused) {
    CmdRun r = run(occludedBall(4), "-o:four.exr -camera:Camera01 '-callAfter:NuvelaFp.dumpVfb(\"dump4.exr\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string weights = "NUVELA_FB_WEIGHTS";
    struct Case {
        const char* file;
        std::function<void(const std::string&, std::vector<float>&)> change;
        int code;
        const char* message;  // null: resumed
    };
    const Case cases[] = {
        {"weight-huge.exr", [&](const std::string& n, std::vector<float>& v) { if (n == weights) std::fill(v.begin(), v.end(), 3e38f); },
         1, "weight-huge.exr': EXR dump has a weight of 3e+38 in NUVELA_FB_WEIGHTS at pixel (0, 0)"},
        {"value-huge.exr", [](const std::string& n, std::vector<float>& v) { if (n == "G") v[37] = -1e30f; },
         1, "value-huge.exr': EXR dump has a value of -1e+30 in G at pixel (18, 0)"},
        {"weight-edge.exr",
         [&](const std::string& n, std::vector<float>& v) { if (n == weights) std::fill(v.begin(), v.end(), Nuvela::kMaxDumpWeight); }, 0,
         nullptr},
        {"weight-denormal.exr",
         [&](const std::string& n, std::vector<float>& v) { if (n == weights) std::fill(v.begin(), v.end(), 1e-42f); }, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        changedDump(dir / "dump4.exr", dir / c.file, c.change);
        std::error_code ec;
        fs::remove(dir / "resumed.exr", ec);
        r = run(occludedBall(1), std::string("-o:resumed.exr -camera:Camera01 -resume:") + c.file);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        const std::string said = r.out + r.err;
        if (c.message) {
            EXPECT_NE(said.find(std::string("Cannot resume from '") + (dir / c.message).string()), std::string::npos) << said;
            EXPECT_EQ(said.find("please report"), std::string::npos) << said;
            EXPECT_FALSE(fs::exists(dir / "resumed.exr"));
            continue;
        }
        ASSERT_TRUE(fs::exists(dir / "resumed.exr")) << said;
        const Exr image = readExr(dir / "resumed.exr");
        for (const Imf::Rgba& p : image.px)
            ASSERT_TRUE(std::isfinite(float(p.r)) && std::isfinite(float(p.g)) && std::isfinite(float(p.b))) << said;
    }
}

// An environment map whose file is missing gives way to the background colour, which then
// lights the ball as it would without a map, and the render names the map and the file.
TEST_F(MaxCmdRender, AnEnvironmentMapThatCannotBeLoadedGivesWayToTheBackgroundColour) {
    const std::string scene = R"({"scene": {"width": 32, "height": 24, "background": [0.5, 0.5, 0.5],
        "environment": {"class": "Bitmaptexture", "name": "Sky", "params": {"fileName": "nosky.exr",
            "coords": {"class": "StandardUVGen", "params": {"mappingType": 1, "mapping": 0}}}},
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 24}}},
        "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 40, "segs": 48}},
            "material": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.8, 0.8]}}}]})";
    const CmdRun r = run(scene, "-o:fallback.exr");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The bitmap says why, once; the renderer says what stands in.
    EXPECT_NE(r.out.find("Bitmaptexture \"Sky\": \"nosky.exr\": cannot be opened"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("cannot be opened"), r.out.rfind("cannot be opened")) << r.out;
    EXPECT_NE(r.out.find("The environment map \"Sky\" cannot be loaded: the background colour (0.5, 0.5, 0.5) stands in for it"),
              std::string::npos)
        << r.out;
    const Exr image = readExr(dir / "fallback.exr");
    // A white diffuse convex object under a uniform sky of 0.5 reflects albedo x 0.5.
    float centre = 0.f;
    for (int y = 10; y < 14; ++y)
        for (int x = 14; x < 18; ++x) centre += image.at(x, y).g / 16.f;
    EXPECT_NEAR(centre, 0.4f, 0.06f);
    EXPECT_NEAR(static_cast<float>(image.at(0, 0).g), 0.5f, 0.02f);
}

// A proxy whose file gives no triangles is reported by its node's name with the reason; an OBJ
// outside the proxy subset is refused naming the file, the line and the form expected, and
// becomes a proxy through an imported mesh node and ProxyFp.fromScene.
TEST_F(MaxCmdRender, ProxiesThatRenderNothingSayWhyAndAnyObjBecomesAProxy) {
    auto proxyScene = [](const std::string& file, const std::string& more = "") {
        return R"({"scene": {"width": 32, "height": 24, "background": [0.2, 0.4, 0.6],
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
            "nodes": [{"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
                       "transform": {"position": [0.5, -4, 0.5], "rotationDegrees": [90, 0, 0]}},
                      {"name": "P", "object": {"class": "NuvelaProxy", "params": {"filename": ")" +
               file + R"("}}})" + more + "]}";
    };
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "pipe.obj").c_str(), 0600), 0);
    std::ofstream(dir / "mesh.ply") << "ply\n";
    std::ofstream(dir / "points.obj") << "v 0 0 0\nv 1 0 0\n";
    {
        std::string bytes(100000, '\0');
        unsigned state = 12345;
        for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
        std::ofstream(dir / "random.obj", std::ios::binary) << bytes;
    }
    // An ordinary OBJ: quads, "f v" corners, two-number texture coordinates.
    std::ofstream(dir / "quad.obj") << "# a unit square\nv 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nvt 0 0\nf 1 2 3 4\n";
    struct Case {
        const char* file;
        std::string reason;
    };
    const Case cases[] = {
        {"missing.nmesh", "missing.nmesh' does not exist"},
        {"folder", "folder' is a folder"},
        {"pipe.obj", "pipe.obj' is not a regular file"},
        {"/dev/null", "its file '/dev/null' is not a regular file"},
        {"mesh.ply", "File is not valid nuvela binary mesh (a proxy file is .nmesh, .nbin or .obj"},
        {"points.obj", "points.obj' holds no triangles"},
        {"random.obj", "random.obj', line "},
        {"quad.obj", "NuvelaProxy: Invalid OBJ file '" + (dir / "quad.obj").string() +
                         "', line 6: a texture vertex must be \"vt u v w\" (three numbers); the line reads \"vt 0 0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const CmdRun r = run(proxyScene(c.file), "-o:proxy.png -camera:Camera01");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const size_t skipped = r.out.find("Node \"P\" is skipped: ");
        ASSERT_NE(skipped, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.reason, skipped), std::string::npos) << r.out;
    }

    // The way the docs give: import the OBJ as a mesh node, write the proxy file from it.
    const std::string convert = proxyScene("", R"(, {"name": "Square", "object": {"class": "Editable_mesh", "file": "quad.obj"}},
        {"name": "Empty", "object": {"class": "Editable_mesh", "mesh": {"verts": [], "faces": []}}})");
    CmdRun r = run(convert, "'-call:ProxyFp.fromScene(P, Square, \"square.nmesh\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The call answers nothing; run again, it replaces its own file without asking.
    EXPECT_NE(r.out.find("ProxyFp.fromScene(P, Square, \"square.nmesh\") = undefined\n"), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(dir / "square.nmesh"));
    std::ofstream(dir / "square.nmesh", std::ios::trunc) << "an older file";
    r = run(convert, "'-call:ProxyFp.fromScene(P, Square, \"square.nmesh\")'");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Replace it?"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(dir / "square.nmesh"), 100u);
    r = run(proxyScene("square.nmesh"), "-o:square.exr -camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("is skipped"), std::string::npos) << r.out;
    const Exr square = readExr(dir / "square.exr");
    EXPECT_GT(std::fabs(square.at(16, 12).b - 0.6f), 0.1f) << "the square hides the background at the centre";
    // A node without triangles makes no proxy file.
    r = run(convert, "'-call:ProxyFp.fromScene(P, Empty, \"empty.nmesh\")'");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the source node 'Empty' has no triangles"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "empty.nmesh"));
    // A name that is not a file is left as it is, said for what it is, never asked about.
    fs::create_directory(dir / "sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* target;
        std::string error;
    } notFiles[] = {
        {"sub", "3dsmaxcmd: error: -call ProxyFp.fromScene(P, Square, \"sub\"): ProxyFp.fromScene: no proxy file was written to sub: sub "
                "is a folder\n"},
        {"fifo", "3dsmaxcmd: error: -call ProxyFp.fromScene(P, Square, \"fifo\"): ProxyFp.fromScene: no proxy file was written to fifo: "
                 "fifo is not a regular file (a pipe, device or socket)\n"},
        {"/dev/full", "3dsmaxcmd: error: -call ProxyFp.fromScene(P, Square, \"/dev/full\"): ProxyFp.fromScene: no proxy file was written "
                      "to /dev/full: /dev/full is not a regular file (a pipe, device or socket)\n"},
    };
    for (const auto& c : notFiles) {
        SCOPED_TRACE(c.target);
        r = run(convert, std::string("'-call:ProxyFp.fromScene(P, Square, \"") + c.target + "\")'");
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ((r.out + r.err).find("Replace it?"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

// A sun that is neither standalone nor a daylight system's is named with the reason.
TEST_F(MaxCmdRender, ASunOfNoDaylightSystemIsNamedWithTheReason) {
    const std::string scene = R"({"scene": {"width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
        "nodes": [{"name": "Sun01", "object": {"class": "NuvelaSun", "params": {"isStandalone": false}}},
                  {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 20}}}]})";
    const CmdRun r = run(scene, "-o:sun.png");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Light \"Sun01\" is skipped: the NuvelaSun is neither standalone (isStandalone is off) nor the sun of a "
                         "Daylight system"),
              std::string::npos)
        << r.out;
    const CmdRun standalone = run(std::regex_replace(scene, std::regex("\"isStandalone\": false"), "\"isStandalone\": true"), "-o:sun.png");
    ASSERT_EQ(standalone.code, 0) << standalone.out << standalone.err;
    EXPECT_EQ(standalone.out.find("Sun01"), std::string::npos) << standalone.out;
}

// What a scene sets on the host's classes that the renderer does not render is said once per
// object and parameter; the same scene at the defaults says nothing of the kind.
TEST_F(MaxCmdRender, ParametersTheRendererIgnoresAreNamedOnce) {
    const std::string scene = R"({"scene": {"units": "meters", "width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2}}},
      "materials": {"Wall": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.8, 0.8], "opacity": 50,
          "displacementMap": {"class": "Checker", "name": "Bumps"},
          "diffuseMap": {"class": "Checker", "name": "Tiles", "params": {"soften": 0.2,
             "coords": {"class": "StandardUVGen", "params": {"U_Angle": 0.3}}}}}},
        "Mix": {"class": "Blend", "params": {"map1": "Wall", "map2": "Wall", "mixAmount": 50, "useCurve": true}},
        "Parts": {"class": "Multimaterial", "params": {"materialList": ["Wall", "Mix"], "mapEnabled": [true, false]}}},
      "nodes": [
        {"name": "Floor", "object": {"class": "Plane", "params": {"length": 8, "width": 8}}, "material": "Wall"},
        {"name": "Box", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 1}}, "material": "Parts"},
        {"name": "Key", "object": {"class": "Omnilight", "params": {"affectSpecular": false, "projectorMap": {"class": "Checker"}}},
         "transform": {"position": [0, 0, 3]}},
        {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 1.2, "farrange": 50}},
         "transform": {"position": [0, -4, 1.6]}, "target": "Camera.Target"},
        {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0.8]}}]})";
    const CmdRun r = run(scene, "-o:ignored.png -camera:Camera");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string standard =
        " is ignored (a Standardmaterial renders only its diffuse colour and map, specular, specularLevel and glossiness; a NuvelaMtl "
        "has the rest)\n";
    for (const std::string line : {
             "Nuvela: Material \"Wall\": opacity" + standard,
             std::string("Nuvela: Material \"Wall\": displacementMap is ignored (only a NuvelaMtl displaces)\n"),
             std::string("Nuvela: Material \"Mix\": useCurve is ignored (a Blend mixes by mixAmount or its mask as they are, without a "
                         "mixing curve)\n"),
             std::string("Nuvela: Map \"Tiles\": soften is ignored (the checker's edges are sharp)\n"),
             std::string("Nuvela: Material \"Parts\": mapEnabled is ignored (a sub-material switched off still renders)\n"),
             std::string("Nuvela: Map \"Tiles\": coords.U_Angle is ignored (map coordinates turn about W only (W_Angle))\n"),
             std::string("Nuvela: Light \"Key\": projectorMap is ignored (a standard or photometric light projects no map)\n"),
             std::string("Nuvela: Light \"Key\": affectSpecular is ignored (a standard or photometric light always lights both "
                         "diffuse and specular)\n"),
             std::string("Nuvela: Camera \"Camera\": farrange is ignored (the environment ranges serve atmospheric effects, which "
                         "the renderer has none of)\n")}) {
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << line << r.out;
        EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << "said twice: " << line << r.out;
    }
    // Only what the scene set: the map of the displacement slot is not rendered, so its own
    // parameters say nothing, and neither do the parameters left at their defaults.
    EXPECT_EQ(r.out.find("\"Bumps\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ambient is ignored"), std::string::npos) << r.out;

    std::string plain = scene;
    for (const std::string set : {R"(, "opacity": 50)", R"("soften": 0.2,)", R"(, "useCurve": true)", R"(, "mapEnabled": [true, false])",
                                  R"("affectSpecular": false, "projectorMap": {"class": "Checker"})",
                                  R"(, "farrange": 50)", R"("U_Angle": 0.3)", R"("displacementMap": {"class": "Checker", "name": "Bumps"},)"}) {
        const size_t at = plain.find(set);
        ASSERT_NE(at, std::string::npos) << set;
        plain.erase(at, set.size());
    }
    const CmdRun quiet = run(plain, "-o:ignored.png -camera:Camera");
    ASSERT_EQ(quiet.code, 0) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out.find("is ignored"), std::string::npos) << plain << quiet.out;
}

// The complete example of docs/scenes.md renders and ends.
TEST_F(MaxCmdRender, TheDocumentedExampleRendersAndEnds) {
    const std::string doc = readFile(fs::path(NUVELA_TEST_DATA) / ".." / ".." / "docs" / "scenes.md");
    const size_t section = doc.find("## A complete example");
    ASSERT_NE(section, std::string::npos);
    const size_t begin = doc.find("```json\n", section);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = doc.find("```", begin + 8);
    const std::string example = doc.substr(begin + 8, end - begin - 8);
    const CmdRun r = run(example, "-o:example.png -camera:Camera01 -width:64 -height:48");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(dir / "example.png"));
}

// Emission seen through a ray switch is what each kind of ray selects: a light material in
// the camera or reflection slot of a ray-switch material shows (the mirror sees it as it sees
// the light material alone), and a ray-switch map as a light material's map shows its camera
// colour to the camera while the light cast on the floor keeps the base colour.
TEST_F(MaxCmdRender, EmissionThroughARaySwitchIsWhatEachRayKindSelects) {
    const std::string light = R"({"class": "NuvelaLightMtl", "params": {"color": [0.1, 0.2, 0.35], "multiplier": 2}})";
    const std::string grey = R"({"class": "NuvelaMtl", "params": {"colorDiffuse": [0.5, 0.5, 0.5]}})";
    auto switched = [&](const char* slot) {
        return std::string(R"({"class": "NuvelaRaySwitchMtl", "params": {"baseMtl": )") + grey + ", \"" + slot +
               "\": " + light + "}}";
    };
    const std::string switchTex = R"({"class": "NuvelaLightMtl", "params": {"multiplier": 3, "texmapOn": true,
        "texmap": {"class": "NuvelaRaySwitchTex", "params": {"baseColor": [1, 0, 0], "directColor": [0, 1, 0]}}}})";
    auto scene = [](const std::string& nodes) {
        return std::string(R"({"scene": {"width": 8, "height": 8, "background": [0, 0, 0],
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 64}}}, "nodes": [)") + nodes +
               R"(, {"name": "Cam", "object": {"class": "Freecamera", "params": {"fov": 0.3}},
                  "transform": {"position": [0, 0, 10]}}]})";
    };
    // The camera looks straight down at a panel facing it.
    auto panel = [&](const std::string& material) {
        return scene(R"({"name": "Panel", "object": {"class": "Plane", "params": {"length": 50, "width": 50}},
            "material": )" + material + "}");
    };
    // A mirror floor under the camera reflects a panel above the camera facing down.
    auto mirror = [&](const std::string& material) {
        return scene(R"({"name": "Mirror", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
            "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0, 0, 0], "colorReflect": [1, 1, 1],
              "levelReflect": 1, "reflectGlossiness": 1, "fresnelIor": 999}}},
            {"name": "Panel", "object": {"class": "Plane", "params": {"length": 200, "width": 200}},
             "transform": {"position": [0, 0, 20], "rotationDegrees": [180, 0, 0]}, "material": )" +
                     material + "}");
    };
    // A floor lit by a small panel above it, seen from between them.
    const std::string litFloor = scene(R"({"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}},
        "material": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}}},
        {"name": "Lamp", "object": {"class": "Plane", "params": {"length": 4, "width": 4}},
         "transform": {"position": [0, 0, 12], "rotationDegrees": [180, 0, 0]}, "material": )" + switchTex + "}");
    struct Case {
        const char* name;
        std::string scene;
        float rgb[3]; // < 0: checked against the named reference
        const char* sameAs;
    };
    const Case cases[] = {
        {"alone", panel(light), {0.2f, 0.4f, 0.7f}, nullptr},
        {"camera slot", panel(switched("directMtl")), {0.2f, 0.4f, 0.7f}, nullptr},
        {"mirror alone", mirror(light), {-1, -1, -1}, nullptr},
        {"reflection slot", mirror(switched("reflectMtl")), {-1, -1, -1}, "mirror alone"},
        {"switch map", panel(switchTex), {0.f, 3.f, 0.f}, nullptr},
        {"floor under the switch map", litFloor, {-1, -1, -1}, nullptr},
    };
    std::map<std::string, std::array<float, 3>> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = "case" + std::to_string(seen.size()) + ".exr";
        const CmdRun r = run(c.scene, "-o:" + file);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const Exr e = readExr(dir / file);
        std::array<float, 3> m{};
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x) {
                m[0] += e.at(x, y).r / 16.f;
                m[1] += e.at(x, y).g / 16.f;
                m[2] += e.at(x, y).b / 16.f;
            }
        seen[c.name] = m;
        for (int k = 0; k < 3; ++k) {
            if (c.rgb[k] >= 0) EXPECT_NEAR(m[k], c.rgb[k], 0.01f + 0.01f * c.rgb[k]) << "channel " << k;
            if (c.sameAs) EXPECT_NEAR(m[k], seen[c.sameAs][k], 0.03f * seen[c.sameAs][k] + 0.002f) << "channel " << k;
        }
    }
    EXPECT_GT(seen["mirror alone"][2], 0.3f) << "the mirror reflects the panel";
    EXPECT_GT(seen["floor under the switch map"][0], 0.05f) << "the lamp lights the floor with its base colour";
    EXPECT_LT(seen["floor under the switch map"][1], 0.01f * seen["floor under the switch map"][0]);
}

} // namespace
} // namespace plugtest
