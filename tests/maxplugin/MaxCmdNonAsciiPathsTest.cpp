// Every file a scene can name works under a non-ASCII name, in a non-ASCII folder, with the
// process in the "C" locale: file names are UTF-8 bytes whatever the locale says.
#include <sys/wait.h>

#include <ImfRgbaFile.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PluginFixture.h"

namespace plugtest {
namespace nonascii {

struct CmdResult {
    // Stays at -1 when the process did not exit by itself, for example when a signal ended it. A
    // real exit status lies in 0 to 255, so the two cannot be confused.
    int code = -1;
    // Holds standard output and standard error together, since run() sends both to one log.
    std::string out;
};

class MaxCmdNonAsciiPaths : public PluginFolder {
protected:
    // Lays out the two folders and the input files. The scene names its files relative to the
    // scenes folder, so the copies take the exact names that render() writes into the JSON.
    void SetUp() override {
        PluginFolder::SetUp();
        scenes = dir / "dir \xC3\xA9 \xC3\xBC";
        // The literal is split because a hex escape takes in every hex digit that follows: without
        // the break, the "e" of "es" would join \xA9 and make a value too large for a char.
        data = dir / "donn\xC3\xA9" "es";
        fs::create_directories(scenes);
        fs::create_directories(data);
        fs::copy_file(fs::path(NUVELA_TEST_DATA) / "ies" / "downward.ies", scenes / "lumi\xC3\xA8re.ies");
        fs::copy_file(fs::path(NUVELA_TEST_DATA) / "proxy" / "quad.nmesh", scenes / "maill\xC3\xA9.nmesh");
        std::vector<Imf::Rgba> sky(16 * 8, Imf::Rgba(0.5f, 0.5f, 0.5f, 1.f));
        // A 16 x 8 uniform grey panorama for the environment map. The strides are counted in
        // pixels, 1 along a row and 16 between rows. The file is finished when the writer is
        // destroyed at the end of SetUp, before a test opens it.
        Imf::RgbaOutputFile out((scenes / "ciel \xC3\xA9.exr").c_str(), 16, 8, Imf::WRITE_RGBA);
        out.setFrameBuffer(sky.data(), 1, 16);
        out.writePixels(8);
    }

    // Writes "scène.json" (renderer parameters and nodes added to a small scene) and renders it
    // from the scene folder, in the "C" locale.
    CmdResult render(const std::string& params, const std::string& more, const std::string& arguments) {
        std::ofstream(scenes / "sc\xC3\xA8ne.json") << R"({"scene": {"width": 32, "height": 24, "background": [0.2, 0.4, 0.6],
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1)"
                                                   << params << "}}" << more << R"(},
            "nodes": [{"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
                       "transform": {"position": [0.5, -4, 0.5], "rotationDegrees": [90, 0, 0]}},
                      {"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"type": 0, "rectangleWidth": 0.1,
                       "intensity": 100, "iesFile": "lumi\u00e8re.ies", "iesOn": true}}, "transform": {"position": [0.5, -1, 2]}},
                      {"name": "P", "object": {"class": "NuvelaProxy", "params": {"filename": "maill\u00e9.nmesh"}}}]})";
        return run(scenes, "'sc\xC3\xA8ne.json' -camera:Camera01 " + arguments);
    }
    // Runs 3dsmaxcmd in the folder, in the "C" locale.
    CmdResult run(const fs::path& folder, const std::string& arguments) {
        const fs::path log = dir / "out.txt";
        // The command changes folder first, so the plug-ins and the log are given by paths built
        // from dir, while names in the arguments resolve against the folder. LC_ALL overrides any
        // other locale variable the test run inherited. A run that hangs is stopped after 60
        // seconds and then exits with 124.
        const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY LC_ALL=C LANG=C NUVELA_MAX_PLUGCFG='" +
                                    data.string() + "' timeout 60 '" NUVELA_MAXCMD_FILE "' -plugins:'" + (dir / "plugins").string() +
                                    "' " + arguments + " >'" + log.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        CmdResult r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(log);
        return r;
    }

    // Files anywhere under the folder whose names end with the suffix.
    std::vector<fs::path> filesEndingWith(const fs::path& folder, const std::string& suffix) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().ends_with(suffix)) found.push_back(entry.path());
        return found;
    }

    // scenes is the working folder of the renders and receives their relative outputs; data is
    // passed as NUVELA_MAX_PLUGCFG, and autosaves and exports are expected in its "nuvela"
    // subfolder.
    fs::path scenes, data;
};

TEST_F(MaxCmdNonAsciiPaths, EveryFileASceneNamesWorksUnderItsName) {
    const std::string cache = (scenes / "cache \xC3\xA9.ngd").string();
    const std::string environment = R"(, "environment": {"class": "Bitmaptexture", "name": "Ciel \u00e9", "params": {"fileName": "ciel \u00e9.exr",
        "coords": {"class": "StandardUVGen", "params": {"mappingType": 1, "mapping": 0}}}},
        "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Profondeur"}}])";
    struct Case {
        const char* what;
        std::string params, more, arguments;
        // Files that must exist once the case has run. An element without a bitmap of its own is
        // named after the output: "sortie é.exr" and "Profondeur" give "sortie é_Profondeur.exr".
        std::vector<fs::path> written;
    };
    // The order matters, because the cases share one folder: the second resumes the dump written
    // by the first, and the GI cache is loaded from the file the case before it saved. The
    // autosave adds its slot number to the base name, so "fin é" becomes "fin é0001.exr".
    const Case cases[] = {
        {"scene, IES file, proxy, bitmap, output, element and dump", "", environment,
         "-o:'sortie \xC3\xA9.exr' '-callAfter:NuvelaFp.dumpVfb(\"vidage \xC3\xA9.exr\")'",
         {scenes / "sortie \xC3\xA9.exr", scenes / "sortie \xC3\xA9_Profondeur.exr", scenes / "vidage \xC3\xA9.exr"}},
        {"resume from the dump", "", "", "-o:'reprise \xC3\xA9.exr' '-resume:vidage \xC3\xA9.exr'", {scenes / "reprise \xC3\xA9.exr"}},
        {"autosave when the frame ends", R"(, "vfbautosaveenable": true, "vfbautosavefinishedfilename": "fin \u00e9", "vfbautosavefinishedcount": 1)",
         "", "-o:a.exr", {data / "nuvela" / "fin \xC3\xA9" "0001.exr"}},
        {"GI cache saved", R"(, "giprimarySolver": 1, "gisecondarySolver": 3, "gisaveSecondary": true, "gisecondaryFile": ")" + cache + "\"", "",
         "-o:gi.exr", {fs::path(cache)}},
        {"GI cache loaded", R"(, "giprimarySolver": 1, "gisecondarySolver": 3, "giloadSecondary": true, "gisecondaryFile": ")" + cache + "\"",
         "", "-o:gi2.exr", {scenes / "gi2.exr"}},
        {"Render Setup writes the scene back", "", "", "-renderSetup '-setup:Main settings/2352=25'", {scenes / "sc\xC3\xA8ne.json.max"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CmdResult r = render(c.params, c.more, c.arguments);
        EXPECT_EQ(r.code, 0) << r.out;
        // The exit code alone is not enough: a render whose proxy is skipped or whose environment
        // map cannot be loaded still ends with 0 and only says so in its output.
        for (const char* wrong : {"please report", "Cannot convert", "not found", "cannot be used", "is skipped", "cannot be loaded", "does not exist"})
            EXPECT_EQ(r.out.find(wrong), std::string::npos) << wrong << "\n" << r.out;
        for (const fs::path& file : c.written) EXPECT_TRUE(fs::is_regular_file(file)) << file << "\n" << r.out;
    }

    // The scene export (the Actions rollout's button) writes into the data folder, the map as a
    // PNG under its name without spaces.
    const CmdResult exported = render("", environment, "-renderSetup '-setup:Actions/2198'");
    EXPECT_EQ(exported.code, 0) << exported.out;
    EXPECT_EQ(exported.out.find("please report"), std::string::npos) << exported.out;
    EXPECT_TRUE(fs::is_regular_file(data / "nuvela" / "export.obj")) << exported.out;
    const std::string scn = readFile(data / "nuvela" / "export.scn");
    const size_t texmap = scn.find("enviro texmap ");
    // Must stop the test here: with npos, adding 14 below would wrap round to 13 and cut out
    // unrelated text.
    ASSERT_NE(texmap, std::string::npos) << scn;
    // "enviro texmap " is 14 characters long, and the name runs from there to the end of the line.
    // With the key at 100 and the line end at 124, the length is 124 - 100 - 14 = 10, the bytes of
    // "Cielé.png". If no line end follows, substr stops at the end of the text.
    const std::string map = scn.substr(texmap + 14, scn.find_first_of("\r\n", texmap) - texmap - 14);
    EXPECT_EQ(map, "Ciel\xC3\xA9.png");
    EXPECT_TRUE(fs::is_regular_file(data / "nuvela" / map)) << map;
}

// A name on disk that is not UTF-8 cannot be named in the host's text: the command line refuses
// it by name, where the scene and the files beside it used to be reported missing.
TEST_F(MaxCmdNonAsciiPaths, APathThatIsNotUtf8IsRefusedByName) {
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence that never comes,
    // so the folder name is malformed.
    const fs::path latin = dir / "latin\xE9";
    fs::create_directories(latin);
    // Writes the scene file copied below and shows that it renders from a valid path, so the later
    // refusals come from the path and not from the scene.
    ASSERT_EQ(render("", "", "-o:first.exr").code, 0);
    fs::copy_file(scenes / "sc\xC3\xA8ne.json", latin / "s.json");
    struct Case {
        const char* what;
        fs::path folder;
        // named is the path as the message prints it, with the bad byte replaced by U+FFFD, whose
        // UTF-8 bytes are EF BF BD.
        std::string arguments, named;
    };
    // In the first case the argument itself is plain ASCII and only the working folder is
    // malformed, yet the message is expected to give the full path.
    const Case cases[] = {
        {"the scene, relative", latin, "s.json -o:out.exr", (dir / "latin\xEF\xBF\xBD" / "s.json").string()},
        {"the scene, absolute", scenes, "'" + (latin / "s.json").string() + "' -o:out.exr", (dir / "latin\xEF\xBF\xBD" / "s.json").string()},
        {"the output", scenes, "'sc\xC3\xA8ne.json' '-o:" + (latin / "out.exr").string() + "'", (dir / "latin\xEF\xBF\xBD" / "out.exr").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CmdResult r = run(c.folder, c.arguments);
        // Code 2 is the one for a bad command line; a scene that cannot be loaded gives 3.
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find("the path \"" + c.named + "\" is not UTF-8 text"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(latin / "out.exr"));
    }
}

} // namespace nonascii
} // namespace plugtest
