// Files a render reads, given as a named pipe that no one writes, through 3dsmaxcmd as a user
// gives them: each run ends promptly with an error naming the file instead of waiting. (The
// proxy's file name resolves to regular files only; its readers are tested in tests/maxutils.)
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "PluginFixture.h"

namespace plugtest {
namespace {

class PipeInputs : public PluginFolder {
protected:

    // A scene of one lit ball seen by a camera, with the given renderer settings, materials and
    // extra nodes (JSON members).
    void writeScene(const std::string& name, const std::string& params, const std::string& materials = "",
                    const std::string& nodes = "") {
        std::ofstream(dir / name) << R"({"scene": {"background": [0.2, 0.4, 0.6], "width": 16, "height": 8,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 2)"
                                  << params << R"(}}}, "maps": {}, "materials": {)" << materials << R"(}, "nodes": [
            {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 25}})"
                                  << (materials.empty() ? "" : R"(, "material": "M")") << R"(},
            {"name": "Cam", "object": {"class": "Targetcamera", "params": {"fov": 0.8}},
             "transform": {"position": [0, -300, 0]}, "target": "Cam.Target"},
            {"name": "Cam.Target", "object": {"class": "Target"}})"
                                  << nodes << "]}";
    }
    // Runs 3dsmaxcmd in the folder; a run still going after 60 s is stopped (exit 124).
    int run(const std::string& arguments) {
        const std::string command = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout -k 5 60 '" NUVELA_MAXCMD_FILE "' -plugins:plugins " + arguments +
                                    " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        out = readFile(dir / "out.txt") + readFile(dir / "err.txt") + readFile(dir / "nuvela" / "NuvelaMax_errors.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void makePipe(const std::string& name) {
        fs::remove(dir / name);
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0) << name;
    }
    std::string out;
};

TEST_F(PipeInputs, EveryReaderEndsWithAnErrorNamingThePipe) {
    writeScene("plain.json", "");
    // The user defaults file is named after the settings: a first run writes it.
    ASSERT_EQ(run("plain.json -o:plain.png -camera:Cam"), 0) << out;
    std::string conf;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "nuvela"))
        if (e.path().extension() == ".conf") conf = "nuvela/" + e.path().filename().string();
    ASSERT_FALSE(conf.empty());

    writeScene("bitmap.json", "",
               R"("M": {"class": "Standardmaterial", "params": {"diffuseMap": {"class": "Bitmaptexture",
                   "params": {"fileName": "pipe.png"}}}})");
    writeScene("ies.json", "", "",
               R"(, {"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"type": 1, "iesOn": true,
                   "iesFile": "pipe.ies"}}, "transform": {"position": [0, 0, 100]}})");

    struct Case {
        const char* reader;
        std::string pipe;
        std::string arguments;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"JSON scene", "pipe.json", "pipe.json -o:out.png", 3, "not a regular file"},
        {"binary scene", "pipe.max", "pipe.max -o:out.png", 3, "not a regular file"},
        {"OBJ scene", "pipe.obj", "pipe.obj -o:out.png", 3, "not a regular file"},
        {"resumed dump", "d.exr", "plain.json '-call:NuvelaFp.loadAndResume(d.exr)'", 1, "not a regular file"},
        {"user defaults", conf, "plain.json -o:out.png", 0, "Error in .conf file"},
        {"bitmap", "pipe.png", "bitmap.json -o:out.png", 0, "not a regular file"},
        {"IES file", "pipe.ies", "ies.json -o:out.png", 0, "is not a regular file"},
        {"plug-in module", "plugins/pipe.dlr", "plain.json -o:out.png", 0, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        makePipe(c.pipe);
        const int code = run(c.arguments + " -camera:Cam");
        EXPECT_NE(code, 124) << "the run waits on the named pipe";
        EXPECT_EQ(code, c.code) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find(fs::path(c.pipe).filename().string()), std::string::npos) << out;
        EXPECT_TRUE(fs::is_fifo(dir / c.pipe)) << "the pipe is left as it was";
        fs::remove(dir / c.pipe);
        fs::remove(dir / "nuvela" / "NuvelaMax_errors.txt");
    }
}

// The finished-frame autosave's slot chooser: a pipe in a slot is taken, never waited on, and
// replaced by the frame's dump when it is the slot to write.
TEST_F(PipeInputs, AnAutosaveSlotHoldingAPipeIsReplacedByTheFrame) {
    writeScene("autosave.json", R"(, "vfbautosaveenable": true, "vfbautosavefinishedfilename": ")" + (dir / "last").string() +
                                    R"(", "vfbautosavefinishedcount": 1)");
    makePipe("last0001.exr");
    const int code = run("autosave.json -o:out.png -camera:Cam");
    EXPECT_NE(code, 124) << "the run waits on the named pipe";
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("frame 0 written"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(dir / "last0001.exr"));
    EXPECT_GT(fs::file_size(dir / "last0001.exr"), 0u);
}

} // namespace
} // namespace plugtest
