/*
 * Starts the command-line renderer as a child process and checks its exit code, its printed text
 * and the images it writes. The fixture saves a scene from the host in this process, a test passes
 * that file to the command through the shell, and the results come back only as files in the
 * fixture's folder. The recording renderer gives frame f a red of f / 10, so one pixel tells which
 * frame an image holds. Scene settings must be made before the scene is saved, since the child
 * sees nothing else of this process.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RenderHostFixture.h"

namespace fs = std::filesystem;

namespace {

using hosttest::RenderHost;

// Widens one byte at a time, which keeps only ASCII text intact, so the test paths have to stay
// within it.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A file that cannot be opened reads as an empty string, just like an empty file; callers cannot
// tell the two apart.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct CmdRun {
    // Stays -1 unless the shell ended normally. The tests expect codes from 0 to 3, so -1 matches
    // none of them.
    int code = -1;
    std::string out, err;
};

// Runs the command-line renderer with the arguments (shell words), after the shell commands
// of prefix (limits, for one).
CmdRun runCmd(const fs::path& dir, const std::string& args, const std::string& prefix = "") {
    // Each run in the folder reuses both names, and the shell truncates them on redirection, so a
    // result holds only its own run's text.
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    // The redirections bind to the renderer alone, not to the prefix, which must end with its own
    // separator such as "; ". Paths stand in single quotes: spaces are fine, but a single quote
    // inside a path would end the quoting.
    const std::string command = prefix + "'" MAXHOST_CMD "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    CmdRun r;
    // std::system returns a wait status, not an exit code, so the code has to be unpacked. A shell
    // ended by a signal has no exit code to take, hence -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readText(out);
    r.err = readText(err);
    return r;
}

// Reads the red byte (0 to 255) at column x and row y from the top, and the image size on request.
// A file that is absent or not a readable PNG gives -1, which no expected colour equals, and
// leaves width and height as the caller set them.
int redOfPng(const fs::path& file, int x, int y, int* width = nullptr, int* height = nullptr) {
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) {
        return -1;
    }
    // Asking for RGBA makes libpng convert whatever the file holds to four bytes a pixel. It must
    // be set before PNG_IMAGE_SIZE is taken, and the index at the end relies on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        return -1;
    }
    if (width) {
        *width = static_cast<int>(image.width);
    }
    if (height) {
        *height = static_cast<int>(image.height);
    }
    // In an image 16 pixels wide, (3, 2) is byte 4 * (2 * 16 + 3) = 140. The coordinates are not
    // checked against the size, so callers keep them inside the image.
    return px[static_cast<size_t>(4 * (y * static_cast<int>(image.width) + x))];
}

class MaxCmd : public RenderHost {
protected:
    void SetUp() override {
        RenderHost::SetUp();
        // A folder of this process: a run beside this one (another build's) writes its own files.
        dir = fs::path(::testing::TempDir()) / ("maxcmd_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process may have had the same id and left files behind; the checks that a
        // file does not exist need an empty start.
        fs::remove_all(dir);
        // Creates dir along with the folder below it, so it has to come before the copy.
        fs::create_directories(dir / "plugins");
        fs::copy_file(fs::path(MAXHOST_TEST_PLUGINS) / "recorder.dlr", dir / "plugins" / "recorder.dlr");
        plugins = "-plugins:'" + (dir / "plugins").string() + "'";
    }
    void TearDown() override {
        RenderHost::TearDown();
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail a test that passed.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The test scene (box, Camera01, the recording renderer) saved as a scene file of each
    // format the command reads.
    std::vector<fs::path> saveScenes(const std::string& stem) {
        // The renderer has to belong to the scene before the save, or the child process would not
        // know which one to use. Its settings go along: a failFrame set before this call is in the
        // .max file, while the JSON text below names only the class. Tests that need a single
        // scene take the front entry, the .max file.
        GetCOREInterface()->AssignProductionRenderer(renderer);
        std::vector<fs::path> files;
        const fs::path maxFile = dir / (stem + ".max");
        std::wstring error;
        EXPECT_TRUE(host::saveScene(wide(maxFile.string()), error));
        files.push_back(maxFile);
        const fs::path jsonFile = dir / (stem + ".json");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(jsonFile) << R"({"scene": {"renderer": {"class": "RecordingRenderer"}},
            "nodes": [{"name": "Box01", "object": {"class": "Box", "params": {"length": 20, "width": 20, "height": 20}}},
                      {"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
                       "transform": {"position": [0, -100, 10]}}]})";
        files.push_back(jsonFile);
        return files;
    }
    // Quotes a path for the shell. An option name may stand right before it, as the shell joins
    // -o: and the quoted part into one argument.
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

    fs::path dir;
    std::string plugins;
};

TEST_F(MaxCmd, RendersEachFrameIntoAFileWithItsNumber) {
    for (const fs::path& scene : saveScenes("scene")) {
        // Gives "max" or "json", so the two scenes write to different names and the second pass
        // cannot succeed on images left by the first.
        const std::string stem = scene.extension().string().substr(1);
        const fs::path out = dir / (stem + "_out.png");
        const CmdRun r = runCmd(dir, q(scene) + " -o:" + q(out) + " -start:0 -end:2 -width:16 -height:8 -camera:Camera01 " + plugins);
        ASSERT_EQ(r.code, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        // Frame 1 has red 0.1, stored as 0.1^(1 / 2.2) * 255 = 89.5, which rounds to 90. The sizes
        // start at 0, so an unreadable image fails those checks too.
        for (int f = 0; f < 3; ++f) {
            const fs::path file = dir / (stem + "_out000" + std::to_string(f) + ".png");
            int w = 0, h = 0;
            // PNG images are written with gamma 2.2 by default.
            EXPECT_EQ(redOfPng(file, 3, 2, &w, &h), std::lround(std::pow(f / 10.0, 1 / 2.2) * 255)) << file;
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 8);
            EXPECT_NE(r.out.find("frame " + std::to_string(f) + " written"), std::string::npos) << r.out;
        }
        // With a -start and -end range the given name is only a pattern; no image may appear under
        // the bare name.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(MaxCmd, WritesJpegImagesWithTheOutputGamma) {
    const fs::path scene = saveScenes("jpeg_scene").front();
    // The capital extension is deliberate: the format has to be recognised whatever the case of
    // the letters. With -start equal to -end the image keeps this exact name, without a frame
    // number.
    const fs::path out = dir / "out.JPG";
    const CmdRun r = runCmd(dir, q(scene) + " -o:" + q(out) + " -start:3 -end:3 -width:16 -height:16 -camera:Camera01 " + plugins);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    std::vector<AColor> px;
    int w = 0, h = 0;
    std::wstring error;
    // The host's reader takes the gamma 2.2 off again: frame 3's red, 0.3, comes back.
    ASSERT_TRUE(host::loadImageFile(wide(out.string()), px, w, h, error)) << std::string(error.begin(), error.end());
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    // Row 8, column 8 is the middle of the 16 x 16 image. The tolerance leaves room for the loss
    // of JPEG compression.
    EXPECT_NEAR(px[static_cast<size_t>(8 * 16 + 8)].r, 0.3f, 0.02f);
}

TEST_F(MaxCmd, TheNodeServersCommandWritesOneFrameUnderTheGivenName) {
    const fs::path scene = saveScenes("received_scene").front();
    const fs::path out = dir / "dr_out.png";
    // No size and no camera are given, so both have to come from the scene. Although
    // -gammaCorrection:1 is passed, the expected pixel below is still encoded with 2.2.
    const CmdRun r = runCmd(dir, q(scene) + " -o:" + q(out) + " -start:5 -end:5 -continueOnError -gammaCorrection:1 -rfw:1 -sf " + plugins);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    // Scene output size, frame 5, gamma 2.2.
    int w = 0, h = 0;
    EXPECT_EQ(redOfPng(out, 0, 0, &w, &h), std::lround(std::pow(0.5, 1 / 2.2) * 255));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_FALSE(fs::exists(dir / "dr_out0005.png"));
}

TEST_F(MaxCmd, FailuresExitNonZeroWithOneLineNamingTheReason) {
    const fs::path scene = saveScenes("scene").front();
    // Set between the two saves, so only the second scene file carries the failure; the first one
    // stays usable for the other cases.
    renderer->failFrame = 1;
    const fs::path failing = saveScenes("failing").front();
    std::ofstream(dir / "garbage.max") << "not a scene";
    const std::string out = " -o:" + q(dir / "out.png") + " ";
    struct Case {
        std::string args;
        int code;
        std::string reason;
    };
    // In this table, code 2 stands for a command line that is refused, 3 for a scene, camera or
    // plugin class that cannot be found or loaded, and 1 for a render or output that fails. 46000
    // x 46000 is 2,116,000,000 pixels, which still fits a signed 32-bit count, so it reaches the
    // memory check, while 65536 x 65536 is 2^32 and does not fit. The path through "plugins/.."
    // begins with the job folder's name but resolves outside it, so comparing the text alone would
    // not be enough.
    const Case cases[] = {
        {q(dir / "missing.max") + out + plugins, 3, "cannot open scene"},
        {"/dev/null" + out + plugins, 3, "not a regular file"},
        {q(dir / "garbage.max") + out + plugins, 3, "cannot load scene"},
        {q(scene) + out + "-frobnicate " + plugins, 2, "unknown option \"-frobnicate\""},
        {q(scene) + out + "-start:abc " + plugins, 2, "bad value in \"-start:abc\""},
        {q(scene) + out + "-width:0 " + plugins, 2, "bad value in \"-width:0\""},
        {q(scene) + out + "-start:3 -end:1 " + plugins, 2, "the last frame 1 comes before the first frame 3"},
        {q(scene) + " " + plugins, 2, "no output file"},
        {q(scene) + " -o:" + q(dir / "out.tif") + " " + plugins, 2, "is not a .png, .jpg or .exr file"},
        {q(scene) + out + "-camera:Nope " + plugins, 3, "no camera named \"Nope\""},
        {q(scene) + out + "-plugins:" + q(dir / "none"), 3, "has an unknown class"},
        {q(failing) + out + "-start:0 -end:2 " + plugins, 1, "the renderer failed frame 1"},
        // An output that cannot be written is refused before the render.
        {q(scene) + " -o:" + q(dir / "no" / "out.png") + " " + plugins, 1,
         "cannot write \"" + (dir / "no" / "out.png").string() + "\": the folder \"" + (dir / "no").string() + "\" does not exist"},
        // Sizes and frame ranges that cannot be rendered are refused before anything is allocated.
        {q(scene) + out + "-width:65536 -height:65536 " + plugins, 2, "is too large"},
        {q(scene) + out + "-width:46000 -height:46000 " + plugins, 2, "of memory; this machine has"},
        {q(scene) + out + "-start:-1000000 -end:1000000 " + plugins, 2, "at most 100000 are rendered in one run"},
        // A node's job writes its output only into the job folder.
        {q(scene) + out + "-jobFolder:" + q(dir / "job") + " " + plugins, 2, "is not a folder"},
        {q(scene) + out + "-jobFolder:" + q(dir / "plugins") + " " + plugins, 2, "lies outside the job folder"},
        {q(scene) + " -o:" + q(dir / "plugins" / ".." / "out.png") + " -jobFolder:" + q(dir / "plugins") + " " + plugins, 2,
         "lies outside the job folder"},
    };
    for (const Case& c : cases) {
        const CmdRun r = runCmd(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        // Exactly one line break means one message: neither silence nor a chain of follow-up
        // errors.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // Frames before the failed one were written.
    EXPECT_TRUE(fs::exists(dir / "out0000.png"));
    // Frame 1 is the one that fails, so it must leave no file, and the run stops there.
    EXPECT_FALSE(fs::exists(dir / "out0001.png"));
}

// Frames are written while the next one renders: each file must hold its own frame's pixels.
TEST_F(MaxCmd, AnAnimationWritesEveryFrameWithItsOwnPixelsInOrder) {
    const fs::path scene = saveScenes("anim").front();
    // Ten frames keep the number to one digit, which the file names built below rely on, and keep
    // red = f / 10 below 1.
    const CmdRun r = runCmd(dir, q(scene) + " -o:" + q(dir / "f.png") + " -start:0 -end:9 -width:32 -height:16 " + plugins);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    size_t from = 0;
    for (int f = 0; f < 10; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(redOfPng(dir / ("f000" + std::to_string(f) + ".png"), 5, 5), std::lround(std::pow(f / 10.0, 1 / 2.2) * 255));
        // The search starts at the previous frame's message, so a message printed out of order is
        // not found and the test fails.
        const size_t at = r.out.find("frame " + std::to_string(f) + " written", from);
        ASSERT_NE(at, std::string::npos) << r.out;
        from = at;
    }
    // Temporary names must all be gone once the command has ended.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

// A write that fails is reported with its file, fails the run and leaves no partial file,
// whether the frames before it are still being written or not.
TEST_F(MaxCmd, AFailedWriteFailsTheRunAndNamesTheFile) {
    const fs::path scene = saveScenes("scene").front();
    struct Case {
        const char* what;
        std::string prefix, args;
        // blocked lists frames whose file name is taken by a folder, which makes the write
        // impossible; written lists frames that must still come out as regular files.
        std::vector<int> blocked, written;
        std::vector<std::string> reasons;
    };
    const std::string animation = " -start:0 -end:5 -width:32 -height:16 ";
    // The same obstacle gives two outcomes: without -continueOnError the run is refused at once,
    // with it the other frames are written and the failures are counted in one line. In the last
    // case the shell ignores the XFSZ signal, and the child inherits that, so a write past the
    // limit returns an error the command can report instead of ending the process.
    const Case cases[] = {
        {"a folder in a frame's place is refused before the render", "", animation, {2}, {},
         {"cannot write \"" + (dir / "out0002.png").string() + "\": a folder has that name"}},
        {"-continueOnError goes on and counts the failures", "", animation + "-continueOnError ", {2, 4}, {0, 1, 3, 5},
         {"frame 2 was not written", "out0002.png", "(2 frames failed)"}},
        // The process may write 4 KB a file (dash counts blocks of 512 bytes): the disk is full
        // for the image of about 17 KB.
        {"a full disk", "trap '' XFSZ; ulimit -f 8; ", " -width:256 -height:256 -o:" + q(dir / "out.exr") + " ", {}, {},
         {"frame 0 was not written", "out.exr", "File too large"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears images and blocking folders of the case before, which would otherwise block or
        // satisfy this one. The scene file and the captured stdout.txt and stderr.txt do not begin
        // with "out" and stay.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("out", 0) == 0) fs::remove_all(e.path());
        for (int f : c.blocked) fs::create_directories(dir / ("out000" + std::to_string(f) + ".png"));
        // The full disk case brings its own -o: for an EXR image; the others get the PNG name that
        // matches the blocked folders.
        const std::string output = c.args.find("-o:") == std::string::npos ? " -o:" + q(dir / "out.png") : "";
        const CmdRun r = runCmd(dir, q(scene) + output + c.args + plugins, c.prefix);
        EXPECT_EQ(r.code, 1) << r.err << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        for (const std::string& reason : c.reasons) EXPECT_NE(r.err.find(reason), std::string::npos) << reason << "\n" << r.err;
        for (int f : c.written) EXPECT_TRUE(fs::is_regular_file(dir / ("out000" + std::to_string(f) + ".png"))) << f;
        // The folder in the way must survive: a failed write may not replace or remove what it
        // found there.
        for (int f : c.blocked) EXPECT_TRUE(fs::is_directory(dir / ("out000" + std::to_string(f) + ".png"))) << f;
        EXPECT_FALSE(fs::exists(dir / "out.exr"));
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
}

// Help must work without a scene or an output file and counts as success, with its text on the
// standard output.
TEST_F(MaxCmd, HelpListsTheOptions) {
    const CmdRun r = runCmd(dir, "--help");
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"-o:", "-start:", "-end:", "-width:", "-height:", "-camera:", "-plugins:", "-continueOnError",
                               "-gammaCorrection:", "-rfw:", "-sf", "-jobFolder:", "Ctrl-C"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    // -rfw is taken from render nodes' command lines; no frame window is promised.
    EXPECT_NE(r.out.find("-rfw:0|1             accepted for compatibility"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("show the render frame window"), std::string::npos) << r.out;
}

} // namespace
