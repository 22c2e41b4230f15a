// The command-line renderer run as a program: a tiny preview render with every output, a
// resumed render, and bad input that must end with a one-line reason and write nothing.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settings/PropertyDescriptor.h"
#include "math/Bitmap.h"
#include "wx/ImageIo.h"
#include "wx/WxLibrary.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace Nuvela;

namespace {

#ifndef NUVELA_RENDER_TOOL
#define NUVELA_RENDER_TOOL ""
#endif
const char* const TOOL = NUVELA_RENDER_TOOL;

struct RunResult {
    int status = -1;  // exit code; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sum of the "NUVELA_FB_WEIGHTS" channel of a dump and its data window size.
double weightSum(const fs::path& file, int& width, int& height) {
    Imf::InputFile in(file.c_str());
    EXPECT_TRUE(in.isComplete()) << file;
    const Imath::Box2i window = in.header().dataWindow();
    width = window.max.x - window.min.x + 1;
    height = window.max.y - window.min.y + 1;
    std::vector<float> weights(static_cast<size_t>(width) * height);
    Imf::FrameBuffer slices;
    slices.insert("NUVELA_FB_WEIGHTS",
                  Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(weights.data() - window.min.x - window.min.y * width),
                             sizeof(float), sizeof(float) * width));
    in.setFrameBuffer(slices);
    in.readPixels(window.min.y, window.max.y);
    double sum = 0.0;
    for (float w : weights) sum += w;
    return sum;
}

class RenderTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PropertyDescriptor::registerBuiltins();
        initWxLibrary();
    }

    void SetUp() override {
        if (!TOOL[0]) GTEST_SKIP() << "the tool is not built";
        std::string pattern = (fs::temp_directory_path() / "nuvela-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        out = root / "out";
        config = root / "config";
        fs::create_directories(out);
    }
    void TearDown() override {
        if (!root.empty()) fs::remove_all(root);
    }

    // Starts the tool with XDG_CONFIG_HOME pointing at the test's folder, its output and
    // errors going to files.
    // fileSizeLimit (bytes, 0: none) makes the tool's disk full: its files cannot grow past it.
    pid_t start(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(*e);
        }
        env.push_back("XDG_CONFIG_HOME=" + config.string());
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all{TOOL};
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string outFile = (root / "stdout.txt").string(), errFile = (root / "stderr.txt").string();
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0) _exit(126);
            dup2(o, 1);
            dup2(e, 2);
            if (fileSizeLimit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(TOOL, argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    }

    RunResult finish(pid_t pid) const {
        RunResult result;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
        result.out = readFile(root / "stdout.txt");
        result.err = readFile(root / "stderr.txt");
        return result;
    }

    RunResult run(const std::vector<std::string>& args) const { return finish(start(args)); }

    std::set<std::string> outputs() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out)) names.insert(entry.path().filename().string());
        return names;
    }

    std::string o(const std::string& name) const { return (out / name).string(); }

    fs::path root, out, config;
};

const std::vector<std::string> TINY = {"--size", "64x48", "-D", "progressive.maxPasses=4", "-t", "2"};

std::vector<std::string> tiny(std::vector<std::string> more) {
    std::vector<std::string> args = TINY;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST_F(RenderTool, RendersThePreviewAndResumesFromItsDump) {
    RunResult r = run(tiny({"-o", o("preview.png"), "-o", o("preview.exr"), "--dump", o("dump.exr")}));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(outputs(), (std::set<std::string>{"preview.png", "preview.exr", "dump.exr"}));
    EXPECT_NE(r.out.find("Samples: "), std::string::npos) << "statistics report:\n" << r.out;
    EXPECT_TRUE(fs::exists(config / "nuvela" /
                           ("Config-" + std::to_string(PropertyDescriptor::descriptorsHash()) + ".conf")));

    // Every EXR written is complete for OpenEXR's own reader (its chunk table filled in).
    EXPECT_TRUE(Imf::InputFile((out / "preview.exr").c_str()).isComplete());
    Bitmap<Rgb> png, exr;
    Bitmap<float> alpha;
    loadImage(String(o("preview.png")), png, nullptr, FROM_EXTENSION);
    loadImage(String(o("preview.exr")), exr, &alpha, FROM_EXTENSION);
    ASSERT_EQ(png.getSize(), Pixel(64, 48));
    ASSERT_EQ(exr.getSize(), Pixel(64, 48));
    double sum = 0.0;
    for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 48; ++y) {
            const Rgb c = exr(x, y);
            ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b)) << x << "," << y;
            EXPECT_GE(std::min({c.r, c.g, c.b}), 0.0f);
            sum += c.r + c.g + c.b;
        }
    }
    EXPECT_GT(sum, 0.0) << "the lit preview is not black";

    int w = 0, h = 0;
    const double first = weightSum(out / "dump.exr", w, h);
    EXPECT_EQ(w, 128);  // the preview renders at twice the internal resolution
    EXPECT_EQ(h, 96);
    ASSERT_GT(first, 0.0);

    // Four more passes over the resumed ones about double every weight.
    r = run(tiny({"--resume", o("dump.exr"), "--dump", o("resumed.exr"), "-o", o("resumed-image.exr")}));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const double resumed = weightSum(out / "resumed.exr", w, h);
    EXPECT_NEAR(resumed / first, 2.0, 0.1);

    // The resumed passes draw new samples: repeating the dumped ones would leave every pixel as
    // it was.
    Bitmap<Rgb> again;
    loadImage(String(o("resumed-image.exr")), again, nullptr, FROM_EXTENSION);
    ASSERT_EQ(again.getSize(), Pixel(64, 48));
    float largest = 0.0f;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 48; ++y) largest = std::max(largest, std::fabs(again(x, y).g - exr(x, y).g));
    EXPECT_GT(largest, 1e-3f);
}

// What only a process shows: the exit status, one line on the error stream, and the files left.
// The messages themselves are checked in-process (RenderOptionsTest, ConfParserTest, ExrDumpTest).
TEST_F(RenderTool, BadInputExitsWithTwoBeforeRenderingAndWritesNothing) {
    std::ofstream(root / "bad.conf") << "int numThreads = 2\nfloat noSuchKey = 1\n";
    std::ofstream(root / "text.exr") << "not an image";
    const std::string png = o("x.png"), dump = o("d.exr");
    const std::vector<std::vector<std::string>> cases = {
        {"--frobnicate", "-o", png},
        {"-o", png, "-D", "noSuchKey=1"},
        {"-o", png, "-D", "numThreads=many"},
        {"-o", png, "-c", (root / "missing.conf").string()},
        {"-o", png, "-c", (root / "bad.conf").string()},
        {"-o", png, "-c", "/dev/zero"},
        {"-o", o("x.tga")},
        {"-o", png, "-o", o(std::string(300, 'n') + ".png")},
        {"-o", png, "--dump", o(std::string(300, 'd') + ".exr")},
        {"-o", png, "--size", "100000x100000"},
        {"-o", png, "--resume", (root / "gone.exr").string()},
        {"-o", png, "--dump", dump, "--resume", (root / "text.exr").string()},
    };
    for (const std::vector<std::string>& args : cases) {
        const RunResult r = run(tiny(args));
        const std::string what = args[args.size() - 1];
        EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out.find("Rendering"), std::string::npos) << what << ": refused only after rendering";
        EXPECT_TRUE(outputs().empty()) << what;
    }

    // A dump of another size is refused before anything is rendered or written.
    ASSERT_EQ(run({"--size", "16x16", "-D", "progressive.maxPasses=1", "--dump", dump}).status, 0);
    const std::string before = readFile(dump);
    const RunResult r = run(tiny({"-o", png, "--resume", dump, "--dump", dump}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(outputs(), (std::set<std::string>{"d.exr"}));
    EXPECT_EQ(readFile(dump), before) << "the dump to resume is kept";
}

// A full disk: every output fails, the files already there stay whole, nothing is left behind
// and the exit status says so.
TEST_F(RenderTool, FullDiskKeepsTheOldFilesAndExitsWithOne) {
    ASSERT_EQ(run({"--size", "8x8", "-D", "progressive.maxPasses=1"}).status, 0);  // writes the user defaults
    const std::vector<std::string> names = {"full.png", "full.jpg", "full.bmp", "full.exr", "dump.exr"};
    for (const std::string& name : names) std::ofstream(out / name) << "old " << name;
    const RunResult r = finish(start(tiny({"-o", o("full.png"), "-o", o("full.jpg"), "-o", o("full.bmp"), "-o",
                                           o("full.exr"), "--dump", o("dump.exr")}),
                                     /*fileSizeLimit=*/1024));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(outputs(), std::set<std::string>(names.begin(), names.end())) << "no temporary is left";
    for (const std::string& name : names) EXPECT_EQ(readFile(out / name), "old " + name);
}

TEST_F(RenderTool, SettingsApplyInOrderOverThePreview) {
    // The dump's data window is the image size times fb.internalResolutionMult (2 in the preview).
    fs::create_directories(config / "nuvela");
    std::ofstream(config / "nuvela" / ("Config-" + std::to_string(PropertyDescriptor::descriptorsHash()) + ".conf"))
        << "int fb.internalResolutionMult = 3\nint image.width = 20\nint image.height = 10\nint numThreads = 0\n";
    std::ofstream(root / "four.conf") << "int fb.internalResolutionMult = 4\n";
    const std::string four = (root / "four.conf").string();
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    const Case cases[] = {
        {{}, 60, 30},                                                   // user defaults over the preview
        {{"--size", "16x12"}, 48, 36},                                  // the size option over them
        {{"-c", four, "--size", "16x12"}, 64, 48},                      // -c over the user defaults
        {{"-D", "fb.internalResolutionMult=1", "-c", four}, 20, 10},    // -D over -c, whatever the order
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-D", "progressive.maxPasses=1", "--dump", o("order.exr")});
        const RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0;
        weightSum(out / "order.exr", w, h);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(RenderTool, InterruptStopsTheRenderAndStillWritesTheOutputs) {
    // No pass limit: only the interrupt ends this render.
    const pid_t pid = start({"--size", "32x24", "-D", "progressive.maxPasses=0", "-t", "2", "-o", o("stopped.png"),
                             "--dump", o("stopped.exr")});
    ASSERT_GT(pid, 0);
    // Wait for a later pass's caption, so that samples exist however busy the machine is (a
    // guard of a minute keeps a broken tool from hanging the test).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // "Rendering initial pass" comes before any sample; "Rendering 2nd pass" and later after one.
    const auto passDone = [&] {
        const std::string text = readFile(root / "stdout.txt");
        for (const char* s : {"st pass", "nd pass", "rd pass", "th pass"})
            if (text.find(s) != std::string::npos) return true;
        return false;
    };
    while (!passDone() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGINT);
    const RunResult r = finish(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(outputs(), (std::set<std::string>{"stopped.png", "stopped.exr"}));
    int w = 0, h = 0;
    EXPECT_GT(weightSum(out / "stopped.exr", w, h), 0.0);
}

} // namespace
