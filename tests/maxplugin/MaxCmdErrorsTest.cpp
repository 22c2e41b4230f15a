// What a user sees through the command-line renderer when the scene, its settings or a file it
// names cannot be rendered: a box in the user's words that says what to change, a non-zero exit
// code and no image; never the request to report an internal fault.
#include <sys/wait.h>

#include <cstdlib>
#include <random>

#include "PluginFixture.h"

namespace plugtest {
namespace {

struct ErrorRun {
    int code = -1;
    std::string out; // standard output and error
};

class MaxCmdErrors : public PluginFolder {
protected:
    // Writes scenes/scene.json (renderer settings and nodes, a JSON array's content) and renders
    // it to out.png with the further options; a render that does not end is stopped after a minute.
    ErrorRun render(const std::string& rendererParams, const std::string& nodes, const std::string& options = "") {
        fs::create_directories(dir / "scenes");
        std::ofstream(dir / "scenes" / "scene.json") << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 32, "height": 24,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1)"
                                                     << (rendererParams.empty() ? "" : ", ") << rendererParams << "}}}, \"nodes\": ["
                                                     << nodes << "]}\n";
        const fs::path out = dir / "output.txt";
        const std::string command = "NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE "' '" +
                                    (dir / "scenes" / "scene.json").string() + "' -o:'" + (dir / "out.png").string() +
                                    "' -plugins:'" + (dir / "plugins").string() + "' " + options + " >'" + out.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        ErrorRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        return r;
    }
    fs::path dataFolder() const { return dir / "nuvela"; }
};

const std::string ERR_CAMERA = R"({"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
     "transform": {"position": [0, 0, 12]}})";
const std::string ERR_BOX = R"({"name": "Box01", "object": {"class": "Box", "params": {"length": 2, "width": 2, "height": 2}}})";

// The HD cache behind path-traced primary GI loads its records from the secondary GI file.
std::string loadsSecondaryFrom(const std::string& file, int solver = 3) {
    return "\"giprimarySolver\": 1, \"gisecondarySolver\": " + std::to_string(solver) +
           ", \"giloadSecondary\": true, \"gisecondaryFile\": \"" + file + "\"";
}

void writeFileBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string noiseBytes(std::size_t n) {
    std::mt19937 random(51);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST_F(MaxCmdErrors, RefusalsSayWhatToChangeAndNeverAskForAReport) {
    fs::create_directories(dataFolder());
    fs::create_directories(dir / "scenes");
    // Relative GI file names are the data folder's.
    writeFileBytes(dataFolder() / "random.ngd", noiseBytes(100000));
    writeFileBytes(dataFolder() / "short.ngd", std::string("\x10\x00\x00\x00", 4) + std::string(64, '\x01'));
    // The magic of an EXR image and its first header bytes.
    writeFileBytes(dir / "scenes" / "image.exr", std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8) + noiseBytes(4000));
    const std::string scenes = (dir / "scenes").string() + "/", data = dataFolder().string() + "/";
    struct Case {
        const char* what;
        std::string params;
        std::string nodes;
        std::vector<std::string> words; // each in the error box, in this order
        const char* options = "";
    };
    const Case cases[] = {
        {"a relative GI file that is nowhere", loadsSecondaryFrom("missing.ngd"), ERR_CAMERA + ", " + ERR_BOX,
         {"Secondary GI error: Cannot open/read/write file 'missing.ngd': the secondary GI file 'missing.ngd' does not exist: "
          "looked for it '" + data + "missing.ngd'",
          "render once with gi.saveSecondary on"}},
        {"an absolute GI file that does not exist", loadsSecondaryFrom(scenes + "gone.ngd"), ERR_CAMERA + ", " + ERR_BOX,
         {"the secondary GI file '" + scenes + "gone.ngd' does not exist: looked for it '" + scenes + "gone.ngd'"}},
        {"a GI file of random bytes", loadsSecondaryFrom("random.ngd"), ERR_CAMERA + ", " + ERR_BOX,
         {"the secondary GI file '" + data + "random.ngd' is damaged or was not written by this secondary GI solver"}},
        {"a GI file cut short", loadsSecondaryFrom("short.ngd"), ERR_CAMERA + ", " + ERR_BOX,
         {"Cannot open/read/write file '" + data + "short.ngd'", "is damaged"}},
        {"an EXR image as GI file", loadsSecondaryFrom(scenes + "image.exr"), ERR_CAMERA + ", " + ERR_BOX, {"image.exr' is damaged"}},
        {"/dev/zero as GI file", loadsSecondaryFrom("/dev/zero"), ERR_CAMERA + ", " + ERR_BOX,
         {"Cannot open/read/write file '/dev/zero': the secondary GI file '/dev/zero' is not a regular file"}},
        {"a photon map file loaded", loadsSecondaryFrom("random.ngd", 2), ERR_CAMERA + ", " + ERR_BOX,
         {"Secondary GI error: STOP@NuvelaCore\\components\\gi\\photonMap\\PhotonMapGiSolver(68): a photon map cannot be "
          "loaded from"}},
        {"the VPL set loaded", loadsSecondaryFrom("random.ngd", 4), ERR_CAMERA + ", " + ERR_BOX,
         {"Secondary GI error: STOP@NuvelaCore\\components\\gi\\vpl\\VplGiSolver(133): the VPL set is never written to or read from a GI "
          "file; turn off gi.loadSecondary or choose another secondary GI solver"}},
        {"the VPL set saved",
         "\"giprimarySolver\": 1, \"gisecondarySolver\": 4, \"gisaveSecondary\": true, \"gisecondaryFile\": \"vpl.ngd\"", ERR_CAMERA + ", " + ERR_BOX,
         {"Secondary GI error: STOP@NuvelaCore\\components\\gi\\vpl\\VplGiSolver(129)",
          "the VPL set is never written to or read from a GI file; turn off gi.saveSecondary"}},
        {"a camera beyond single precision", "",
         R"({"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}}, "transform": {"position": [3e38, 0, 0]}}, )" + ERR_BOX,
         {"The camera cannot be rendered: its position is not a finite point within 1e11 of the origin"}},
        {"an orthographic camera of 100 degrees", "",
         R"({"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 1.7453293, "orthoProjection": true}},
             "transform": {"position": [0, 0, 12]}}, )" + ERR_BOX,
         {"The camera cannot be rendered: its field of view of 100 degrees gives it no orthographic width: an orthographic "
          "camera needs a field of view between 0 and 90 degrees"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "out.png");
        const ErrorRun r = render(c.params, c.nodes, std::string("-camera:Camera01 ") + c.options);
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        // The refusal is said once, in the user's words; the frame's error line names the frame.
        EXPECT_NE(r.out.find("3dsmaxcmd: error: the renderer failed frame 0\n"), std::string::npos) << r.out;
        const size_t first = r.out.find(c.words.front());
        ASSERT_NE(first, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.words.front(), first + 1), std::string::npos) << "said twice:\n" << r.out;
        size_t at = first;
        for (const std::string& w : c.words) {
            at = r.out.find(w, at);
            ASSERT_NE(at, std::string::npos) << w << "\n" << r.out;
        }
        EXPECT_EQ(r.out.find("please report"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Exceptiontime"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dataFolder() / "vpl.ngd"));
}

// A relative GI file name means one file for saving and loading alike, the data folder's: a
// file of that name beside the scene plays no part, and the refusal's advice mends the render.
TEST_F(MaxCmdErrors, ARelativeGiFileIsSavedAndLoadedInTheDataFolder) {
    fs::create_directories(dataFolder());
    fs::create_directories(dir / "scenes");
    writeFileBytes(dir / "scenes" / "cache.ngd", noiseBytes(1000)); // stale, beside the scene
    writeFileBytes(dataFolder() / "cache.ngd", noiseBytes(1000));   // damaged, in the data folder
    ErrorRun r = render(loadsSecondaryFrom("cache.ngd"), ERR_CAMERA + ", " + ERR_BOX, "-camera:Camera01");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("the secondary GI file '" + (dataFolder() / "cache.ngd").string() + "' is damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("render once with gi.saveSecondary on to write it"), std::string::npos) << r.out;
    // The advice taken: the render that saves replaces the file the next render loads.
    const std::string saves = "\"giprimarySolver\": 1, \"gisecondarySolver\": 3, \"gisaveSecondary\": true, \"gisecondaryFile\": \"";
    r = render(saves + "cache.ngd\"", ERR_CAMERA + ", " + ERR_BOX, "-camera:Camera01");
    ASSERT_EQ(r.code, 0) << r.out;
    r = render(loadsSecondaryFrom("cache.ngd"), ERR_CAMERA + ", " + ERR_BOX, "-camera:Camera01");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "out.png"));
    EXPECT_EQ(readFile(dir / "scenes" / "cache.ngd").size(), 1000u) << "the file beside the scene is left alone";
}

TEST_F(MaxCmdErrors, AScatterThatPlacesNothingIsToldByName) {
    auto scatter = [](const char* ground, int type) {
        return ERR_CAMERA + ", " + ground + R"(, {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Ground"],
             "scatteredObject": ["Box01"], "count": 1000, "type": )" + std::to_string(type) + "}}}, " + ERR_BOX;
    };
    const std::string plane = R"({"name": "Ground", "object": {"class": "Plane", "params": {"length": 10, "width": 10}}})";
    // In the bounding box of a plane: no volume, no instance.
    ErrorRun r = render("", scatter(plane.c_str(), 67), "-camera:Camera01");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Node \"Forest\" is skipped: the scatter places none of its 1000 instances: the bounding boxes of its "
                         "distribution objects have no volume"),
              std::string::npos)
        << r.out;
    // On its surface: placed, nothing to tell.
    r = render("", scatter(plane.c_str(), 66), "-camera:Camera01");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.find("is skipped"), std::string::npos) << r.out;
}

TEST_F(MaxCmdErrors, ExitCodesTellTheCommandLineTheSceneAndAFrameApart) {
    const std::string far = R"({"name": "Far", "object": {"class": "Freecamera", "params": {"fov": 0.8}}, "transform": {"position": [3e38, 0, 0]}})";
    struct Case {
        const char* what;
        const char* options;
        int code;
        const char* line; // on standard error, from 3dsmaxcmd
    };
    const Case cases[] = {
        {"a camera the scene does not hold", "-camera:Nowhere", 3, "no camera named \"Nowhere\" in the scene"},
        {"a camera the renderer refuses", "-camera:Far", 1, "the renderer failed frame 0"},
        {"a bad option", "-camera:Camera01 -start:x", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ErrorRun r = render("", ERR_CAMERA + ", " + far + ", " + ERR_BOX, c.options);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
    // The help text and the README say the same.
    const int status = std::system(("'" NUVELA_MAXCMD_FILE "' --help >'" + (dir / "help.txt").string() + "' 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    std::string help = readFile(dir / "help.txt");
    std::string readme = readFile(fs::path(NUVELA_TEST_DATA).parent_path().parent_path() / "README.md");
    for (std::string* text : {&help, &readme}) {
        for (char& ch : *text)
            if (ch == '\n') ch = ' ';
        std::string squeezed;
        for (char ch : *text)
            if (ch != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += ch;
        *text = squeezed;
    }
    for (const char* phrase : {"1 when a frame failed, was refused by the renderer (its camera, its memory, a file it names) or the render was stopped",
                               "3 when the scene file, the plug-ins, the renderer or the camera that -camera names cannot be used"}) {
        EXPECT_NE(help.find(phrase), std::string::npos) << phrase << "\n" << help;
        EXPECT_NE(readme.find(phrase), std::string::npos) << phrase;
    }
}

} // namespace
} // namespace plugtest
