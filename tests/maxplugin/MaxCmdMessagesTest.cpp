// What 3dsmaxcmd says about a scene's problems: each once, naming what holds it, and an output
// that cannot be written before anything renders.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PluginFixture.h"

namespace plugtest {
namespace {

struct MessagesRun {
    int code = -1;
    std::string out, err;
};

class MaxCmdMessages : public PluginFolder {
protected:
    // Writes the scene and runs 3dsmaxcmd on it in dir, without a display.
    MessagesRun run(const std::string& scene, const std::string& arguments) {
        std::ofstream(dir / "scene.json") << scene;
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout 60 '" NUVELA_MAXCMD_FILE "' scene.json -plugins:'" + (dir / "plugins").string() +
                                    "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        MessagesRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(out);
        r.err = readFile(err);
        return r;
    }
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A floor under a sky of the background colour, lit by the light nodes (JSON entries, each
// followed by a comma) and seen by a camera; the renderer's params and more materials, maps,
// elements and node params go in.
std::string floorScene(const std::string& background, const std::string& params, const std::string& more,
                       const std::string& lights) {
    return R"({"scene": {"background": [)" + background + R"(], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1)" +
           params + R"(}})" + more + R"(},
     "materials": {"White": {"class": "NuvelaMtl", "params": {"colorDiffuse": [0.8, 0.8, 0.8]}},
                   "Floor": {"class": "Standardmaterial", "params": {"diffuseMap": "Wood"}}},
     "maps": {"Wood": {"class": "Bitmaptexture", "params": {"fileName": "wood.png"}}},
     "nodes": [
      {"name": "Floor", "object": {"class": "Plane", "params": {"length": 8, "width": 8}}, "material": "White"},)" +
           lights + R"(
      {"name": "Camera", "object": {"class": "Targetcamera", "params": {"fov": 1.2}},
       "transform": {"position": [0, -4, 1.6]}, "target": "Camera.Target"},
      {"name": "Camera.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 0.8]}}]})";
}

// The square area light "Panel" above the floor, with more of its params.
std::string panelNode(const std::string& lightParams = "") {
    return R"(
      {"name": "Panel", "object": {"class": "NuvelaLight", "params": {"type": 1, "rectangleWidth": 0.6,
         "rectangleHeight": 0.6, "intensity": 1000, "intensityUnits": 2)" +
           lightParams + R"(}}, "transform": {"position": [0, 0, 2.5]}},)";
}

// The floor in the dark lit by the square light.
std::string litScene(const std::string& params, const std::string& more = "", const std::string& lightParams = "") {
    return floorScene("0, 0, 0", params, more, panelNode(lightParams));
}

// Every file a render writes is checked before it starts: a missing folder, or a folder in the
// place of the image, an element's image, a dump a call makes after the frames or an autosave,
// fails at once naming the file and the reason, and nothing is created.
TEST_F(MaxCmdMessages, OutputsThatCannotBeWrittenAreRefusedBeforeTheRender) {
    struct Case {
        const char* what;
        std::string scene, arguments, line;
        std::string said = {}; // the reason, said once above the line when the line does not carry it
    };
    const std::string depth = R"(, "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth"}}])";
    const Case cases[] = {
        {"image in a missing folder", litScene(""), "-o:../nosuch/a.png",
         "3dsmaxcmd: error: cannot write \"../nosuch/a.png\": the folder \"../nosuch\" does not exist\n"},
        {"image in a file taken for a folder", litScene(""), "-o:plain.txt/sub/a.png",
         "3dsmaxcmd: error: cannot write \"plain.txt/sub/a.png\": \"plain.txt\" is a file, not a folder\n"},
        {"a later frame's image", litScene(""), "-o:taken.png -start:0 -end:1",
         "3dsmaxcmd: error: cannot write \"taken0001.png\": a folder has that name\n"},
        {"an element's image", litScene(", \"vfbtype\": 1", depth), "-o:e.png",
         "3dsmaxcmd: error: cannot write \"e_Depth.png\": a folder has that name\n"},
        {"an EXR dump to a device", litScene(""), "-o:a.png '-callAfter:NuvelaFp.dumpVfb(\"/dev/full\")'",
         "3dsmaxcmd: error: -callAfter NuvelaFp.dumpVfb(\"/dev/full\"): cannot write \"/dev/full\": not a regular file\n"},
        {"an EXR dump after the frames", litScene(""), "-o:a.png '-callAfter:NuvelaFp.dumpVfb(\"nosuch/d.exr\")'",
         "3dsmaxcmd: error: -callAfter NuvelaFp.dumpVfb(\"nosuch/d.exr\"): cannot write \"nosuch/d.exr\": the folder \"nosuch\" does not exist\n"},
    };
    fs::create_directory(dir / "taken0001.png");
    fs::create_directory(dir / "e_Depth.png");
    std::ofstream(dir / "plain.txt") << "text";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessagesRun r = run(c.scene, c.arguments);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err, c.line);
        if (!c.said.empty()) {
            EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
            EXPECT_EQ(occurrences(r.out + r.err, c.said), 1u) << r.out << r.err;
        }
        // Refused before the scene was parsed: no stage ran, no image was written.
        EXPECT_EQ(r.out.find("Parsing the scene"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir.parent_path() / "nosuch"));
    EXPECT_FALSE(fs::exists(dir / "nosuch"));
    EXPECT_FALSE(fs::exists(dir / "taken0000.png")) << "the first frame is not rendered either";
    EXPECT_FALSE(fs::exists(dir / "e.png"));
}

// A relative configuration folder is resolved once: the data folder, and the autosaves and logs
// inside it, lie under the folder the program started in.
TEST_F(MaxCmdMessages, ARelativeConfigurationFolderHoldsTheDataFolderOnce) {
    std::ofstream(dir / "scene.json") << litScene(", \"vfbautosaveenable\": true, \"vfbautosavefinishedcount\": 1");
    const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG=dcfg timeout 60 '" NUVELA_MAXCMD_FILE
                                "' scene.json -plugins:'" + (dir / "plugins").string() + "' -o:a.png >out.txt 2>&1";
    const int status = std::system(command.c_str());
    const std::string said = readFile(dir / "out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_TRUE(fs::exists(dir / "a.png")) << said;
    EXPECT_TRUE(fs::is_regular_file(dir / "dcfg" / "nuvela" / "lastRender0001.exr")) << said;
    EXPECT_TRUE(fs::is_regular_file(dir / "dcfg" / "nuvela" / "NuvelaMax_log.txt")) << said;
    EXPECT_FALSE(fs::exists(dir / "dcfg" / "nuvela" / "dcfg")) << said;
    EXPECT_EQ(said.find("Autosave cannot write"), std::string::npos) << said;
}

// An autosave file that cannot be written stops that kind of autosave for the frame with one
// warning naming it; the frame renders and its image is written.
// An autosave that cannot be written is said once in the renderer's log file (the kinds the log
// file takes besides errors: not the errors file, not the console) and the frame renders on.
TEST_F(MaxCmdMessages, AnAutosaveThatCannotBeWrittenIsSaidOnceInTheLogAndTheFrameRendersOn) {
    struct Case {
        const char* what;
        std::string params, said;
    };
    const Case cases[] = {
        {"the autosave folder", ", \"vfbautosaveenable\": true, \"vfbautosavefilename\": \"" + (dir / "nosuch" / "auto").string() + "\"",
         "Autosave cannot write '" + (dir / "nosuch" / "auto0001.exr").string() + "': the folder \"" +
             (dir / "nosuch").string() + "\" does not exist; this frame renders without it\r\n"},
        {"a malformed token in the final autosave's name", ", \"vfbautosaveenable\": true, \"vfbautosavefinishedfilename\": \"fin_%x\"",
         "Autosave cannot write '" + (dir / "nuvela" / "fin_%x0001.exr").string() +
             "': its name holds a malformed render-stamp token; this frame renders without it\r\n"},
        {"a device in the final autosave's slot",
         ", \"vfbautosaveenable\": true, \"vfbautosavefinishedcount\": 1, \"vfbautosavefinishedfilename\": \"" + (dir / "dev").string() + "\"",
         "Autosave cannot write '" + (dir / "dev0001.exr").string() + "': not a regular file; this frame renders without it\r\n"},
    };
    fs::create_symlink("/dev/full", dir / "dev0001.exr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(dir / "a.png", ec);
        fs::remove(dir / "nuvela" / "NuvelaMax_log.txt", ec);
        fs::remove(dir / "nuvela" / "NuvelaMax_errors.txt", ec);
        const MessagesRun r = run(litScene(c.params), "-o:a.png");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const std::string log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
        EXPECT_EQ(occurrences(log, c.said), 1u) << log;
        EXPECT_EQ(readFile(dir / "nuvela" / "NuvelaMax_errors.txt").find("Autosave cannot write"), std::string::npos);
        EXPECT_EQ((r.out + r.err).find("Autosave cannot write"), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(fs::exists(dir / "a.png")) << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "nosuch"));
    EXPECT_TRUE(fs::is_symlink(dir / "dev0001.exr"));
}

// Problems of the scene are said once each, naming the object that holds them: no message box
// repeats a warning, a missing bitmap names its map and the material that uses it.
TEST_F(MaxCmdMessages, EachProblemIsSaidOnceNamingItsObject) {
    // A missing and a damaged IES file: one line each, naming the light, the file and what is
    // wrong, over two frames.
    std::ofstream(dir / "short.ies") << "IESNA:LM-63-2002\nTILT=NONE\n1 1000 2 3 1 1 2 0 0 0\n0.5 3 100\n0 90 180\n0\n10 20\n";
    const struct {
        const char* file;
        std::string line;
    } iesCases[] = {
        {"nothere.ies", "Nuvela: Area light \"Panel\": the IES file \"nothere.ies\" was not found; the light emits evenly.\n"},
        {"short.ies", "Nuvela: Area light \"Panel\": the IES file \"short.ies\": Error in IES file: the file ends before candela "
                      "value 3 of 3; the light emits evenly.\n"},
    };
    for (const auto& c : iesCases) {
        SCOPED_TRACE(c.file);
        const MessagesRun r = run(litScene("", "", std::string(", \"iesOn\": true, \"iesFile\": \"") + c.file + "\""),
                                  "-o:a.png -start:0 -end:1");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(r.out + r.err, c.file), 1u) << r.out << r.err;
        EXPECT_EQ(occurrences(r.out + r.err, "the IES file"), 1u) << r.out << r.err;
        // The floor's material is White: Floor (with the map) is used by nobody but still loads.
        EXPECT_EQ((r.out + r.err).find("(answered"), std::string::npos) << r.out << r.err;
    }

    // A node skipped for its transform, translated again each frame because it moves: one line
    // in a render of five frames.
    std::string flat = litScene("");
    flat.insert(flat.rfind("]}"), R"(, {"name": "Flat", "object": {"class": "Box"},
        "keys": [{"frame": 0, "transform": {"position": [0, 0, 0], "scale": [0, 0, 0]}},
                 {"frame": 20, "transform": {"position": [5, 0, 0], "scale": [0, 0, 0]}}]})");
    const MessagesRun z = run(flat, "-o:z.png -start:8 -end:12");
    ASSERT_EQ(z.code, 0) << z.out << z.err;
    EXPECT_EQ(occurrences(z.out + z.err, "Node \"Flat\" is skipped: its transform is not finite or scales to nothing\n"), 1u)
        << z.out << z.err;

    // A light that casts shadows without a shadow type occludes nothing: said once, by name.
    std::string unshadowed = litScene("");
    unshadowed.insert(unshadowed.rfind("]}"), R"(, {"name": "Key", "object": {"class": "Omnilight", "params": {"castShadows": true}},
        "transform": {"position": [0, -2, 2]}})");
    const MessagesRun u = run(unshadowed, "-o:u.png -start:0 -end:1");
    ASSERT_EQ(u.code, 0) << u.out << u.err;
    EXPECT_EQ(occurrences(u.out, "Nuvela: Light \"Key\" casts shadows but has no shadow type: it lights without shadows (give it "
                                 "NuvelaShadows as its shadowGenerator, or switch its shadows off)\n"),
              1u)
        << u.out;

    // A fog box around the camera without its top changes the image: the renderer's log file says
    // so for each frame, naming the material (a warning of the core: neither the console nor the
    // errors file).
    std::string open = litScene("");
    open.insert(open.rfind("]}"), R"(, {"name": "Fog", "material": {"class": "NuvelaVolumeMtl", "name": "Mist",
        "params": {"attenuationDist": 5}}, "object": {"class": "Editable_mesh", "mesh": {
        "verts": [[-6, -6, -1], [6, -6, -1], [6, 6, -1], [-6, 6, -1], [-6, -6, 3], [6, -6, 3], [6, 6, 3], [-6, 6, 3]],
        "faces": [[0, 2, 1], [0, 3, 2], [0, 1, 5], [0, 5, 4], [1, 2, 6], [1, 6, 5], [2, 3, 7], [2, 7, 6], [3, 0, 4], [3, 4, 7]]}}})");
    std::error_code ec;
    fs::remove(dir / "nuvela" / "NuvelaMax_log.txt", ec);
    const MessagesRun f = run(open, "-o:f.png -start:0 -end:1");
    ASSERT_EQ(f.code, 0) << f.out << f.err;
    const std::string unclosed = "The surface of the volume material \"Mist\" is not closed around the camera";
    EXPECT_EQ(occurrences(readFile(dir / "nuvela" / "NuvelaMax_log.txt"), unclosed), 2u);
    EXPECT_EQ(occurrences(f.out + f.err, unclosed), 0u) << f.out;
    EXPECT_EQ(readFile(dir / "nuvela" / "NuvelaMax_errors.txt").find(unclosed), std::string::npos);

    std::string used = litScene("");
    used.replace(used.find("\"material\": \"White\""), 19, "\"material\": \"Floor\"");
    const MessagesRun m = run(used, "-o:b.png");
    ASSERT_EQ(m.code, 0) << m.out << m.err;
    const std::string bitmap = "Bitmaptexture \"Wood\" of material \"Floor\": \"wood.png\": cannot be opened (No such file or directory)\n";
    EXPECT_NE(m.out.find(bitmap), std::string::npos) << m.out;
    EXPECT_EQ(occurrences(m.out + m.err, "wood.png"), 1u) << m.out << m.err;
}

// The light tracer refuses a scene lit only by a self-illuminated main material and says what
// counts as a light for it.
TEST_F(MaxCmdMessages, TheLightTracerSaysWhatCountsAsALight) {
    const std::string scene = R"({"scene": {"background": [0, 0, 0], "width": 16, "height": 12,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "renderer": 1}}},
      "materials": {"Lamp": {"class": "NuvelaMtl", "params": {"colorSelfIllum": [1, 1, 1], "levelSelfIllum": 5}}},
      "nodes": [{"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 25}}, "material": "Lamp"},
        {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.8}},
         "transform": {"position": [0, -200, 50]}, "target": "Camera01.Target"},
        {"name": "Camera01.Target", "object": {"class": "Target"}}]})";
    const MessagesRun r = run(scene, "-o:a.png");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string why = "Light tracer: the scene has no light with power to start paths from (paths start at lights, the sun, "
                            "the environment and emitting NuvelaLightMtl surfaces; a material's self-illumination is seen but "
                            "lights nothing); the image stays empty";
    EXPECT_NE(r.out.find("Nuvela: Frame 0 has no samples and is black: " + why + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "3dsmaxcmd: error: the renderer failed frame 0\n");
    EXPECT_EQ(occurrences(r.out + r.err, why), 1u) << r.out << r.err;
}

// A scene without a camera renders from the host's default view and says which, once; a scene
// with one says nothing of views.
TEST_F(MaxCmdMessages, ARenderWithoutACameraSaysTheViewItIsSeenFrom) {
    const std::string said = "The scene has no camera: the frames are seen from the default view, from (0, -250, 0) looking "
                             "along (0, 1, 0) with a horizontal field of view of 45 degrees\n";
    const std::string ball = R"({"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 25}}})";
    const std::string camera = R"(, {"name": "Camera01", "object": {"class": "Freecamera"}, "transform": {"position": [0, 0, 200]}})";
    for (const std::string& nodes : {std::string(), ball, ball + camera}) {
        SCOPED_TRACE(nodes);
        const MessagesRun r = run(R"({"scene": {"background": [0.5, 0.5, 0.5], "width": 16, "height": 12,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "useMaxBackground": true}}}, "nodes": [)" +
                                      nodes + "]}",
                                  "-o:a.png -start:0 -end:1");
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // Said once for the two frames.
        const size_t times = nodes.find("Camera01") == std::string::npos ? 1 : 0;
        EXPECT_EQ(occurrences(r.out, said), times) << r.out;
        EXPECT_EQ(occurrences(r.out, "default view"), times) << r.out;
    }
}

// A frame whose image cannot be written (a full disk; here a folder in its place, past the
// check with -continueOnError) leaves none of its element images behind.
TEST_F(MaxCmdMessages, AFrameWhoseImageFailsWritesNoneOfItsElements) {
    const std::string depth = R"(, "elements": [{"class": "NGeometry_ZDepth", "params": {"elementName": "Depth"}}])";
    fs::create_directory(dir / "o0000.png");
    const MessagesRun r = run(litScene(", \"vfbtype\": 1", depth), "-o:o.png -start:0 -end:1 -continueOnError");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("element \"Depth\" of frame 0 not written: the frame's image was not written\n"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "o_Depth0000.png"));
    // The next frame is whole.
    EXPECT_TRUE(fs::is_regular_file(dir / "o0001.png"));
    EXPECT_TRUE(fs::is_regular_file(dir / "o_Depth0001.png"));
}

// A failure is said once, by what found it (a log line, or the box the core shows); the error
// line on standard error then names only what failed: the frame, or the call with its answer.
TEST_F(MaxCmdMessages, EachFailureIsSaidOnceAndItsErrorLineNamesWhatFailed) {
    struct Case {
        const char* what;
        std::string arguments, reason, line;
    };
    const std::string gi =
        "Secondary GI error: Cannot open/read/write file 'zz.ngd': the secondary GI file 'zz.ngd' does not exist";
    const Case cases[] = {
        {"a secondary GI file that is missing", "-o:a.png -param:giloadSecondary=1 -param:gisecondaryFile=zz.ngd",
         "[Nuvela Warning] error: " + gi, "3dsmaxcmd: error: the renderer failed frame 0\n"},
        {"an EXR dump the system refuses", "-o:a.png '-callAfter:NuvelaFp.dumpVfb(\"/proc/d.exr\")'",
         "Nuvela: dumpVfb: cannot write EXR dump '/proc/d.exr': No such file or directory\n",
         "3dsmaxcmd: error: NuvelaFp.dumpVfb(\"/proc/d.exr\") failed (answered 1)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MessagesRun r = run(litScene(""), c.arguments);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        const std::string all = r.out + r.err;
        EXPECT_NE(all.find(c.reason), std::string::npos) << all;
        // The reason's words, without the prefix of the line that says them, once.
        const std::string words = c.reason.substr(c.reason.find(": ") + 2);
        EXPECT_EQ(occurrences(all, words.substr(0, 40)), 1u) << all;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.line.size())), c.line) << r.err;
        EXPECT_EQ(occurrences(all, "failed"), 1u) << all;
        EXPECT_EQ(all.find(" = 1\n"), std::string::npos) << "the answer is on the failure line\n" << all;
    }
}

// The floor under a grey sky lit either by two host lights ("Key", "Fill") or by the area
// light alone; the renderer's params go in.
std::string hostLitScene(const std::string& params, bool hostLights) {
    const std::string hosts = R"(
      {"name": "Key", "object": {"class": "Omnilight", "params": {"multiplier": 1}}, "transform": {"position": [1, 0, 2.5]}},
      {"name": "Fill", "object": {"class": "Targetspot", "params": {"multiplier": 0.5}},
       "transform": {"position": [-1, -2, 2.5]}, "target": "Fill.Target"},
      {"name": "Fill.Target", "object": {"class": "Target"}},)";
    return floorScene("0.2, 0.2, 0.2", params, "", hostLights ? hosts : panelNode());
}

// An engine or GI solver that leaves out the light of the host's lights names each such light
// once, saying what is missing; the solvers count only where the engine shades with them, the
// secondary only behind a primary that hands on to it. Lights the engines trace (an area light)
// are never named.
TEST_F(MaxCmdMessages, LightsAnEngineLeavesOutAreNamedOnce) {
    const struct {
        const char* what;
        std::string params;
        std::vector<std::string> parts; // "<part>: the light \"Key\" <loss> (", each once
    } cases[] = {
        {"path tracer", ", \"renderer\": 4, \"giprimarySolver\": 2", {"Path tracer: the light \"Key\" is not rendered ("}},
        {"light tracer", ", \"renderer\": 1", {"Light tracer: the light \"Key\" is not rendered ("}},
        {"VCM", ", \"renderer\": 3", {"VCM: the light \"Key\" is not rendered ("}},
        {"VPL renderer", ", \"renderer\": 5", {"VPL renderer: the light \"Key\" adds no indirect light ("}},
        {"PPM", ", \"renderer\": 6", {"PPM: the light \"Key\" adds no indirect light ("}},
        {"photon map", ", \"renderer\": 2, \"giprimarySolver\": 2, \"gisecondarySolver\": 3",
         {"Photon map: the light \"Key\" adds no indirect light ("}},
        {"VPL solver", ", \"renderer\": 2, \"giprimarySolver\": 4", {"VPL solver: the light \"Key\" adds no indirect light ("}},
        {"secondary photon map", ", \"renderer\": 0, \"giprimarySolver\": 5, \"gisecondarySolver\": 2",
         {"Photon map: the light \"Key\" adds no light to the later bounces ("}},
        {"secondary VPL", ", \"renderer\": 2, \"giprimarySolver\": 1, \"gisecondarySolver\": 4",
         {"VPL solver: the light \"Key\" adds no light to the later bounces ("}},
        {"path tracing throughout", ", \"renderer\": 2, \"giprimarySolver\": 1, \"gisecondarySolver\": 1", {}},
        {"irradiance cache over path tracing", ", \"renderer\": 0, \"giprimarySolver\": 5, \"gisecondarySolver\": 1", {}},
        {"HD cache", ", \"renderer\": 0, \"giprimarySolver\": 3, \"gisecondarySolver\": 2", {}},
        {"secondary HD cache", ", \"renderer\": 2, \"giprimarySolver\": 1, \"gisecondarySolver\": 3", {}},
        {"direct light only", ", \"renderer\": 2, \"giprimarySolver\": 0, \"gisecondarySolver\": 3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two frames of one render: each line is said once.
        const MessagesRun r = run(hostLitScene(c.params, true), "-o:a.png -start:0 -end:1");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string all = r.out + r.err;
        for (const std::string& part : c.parts) {
            EXPECT_EQ(occurrences(r.out, "Nuvela: " + part), 1u) << all;
            std::string fill = part;
            fill.replace(fill.find("\"Key\""), 5, "\"Fill\"");
            EXPECT_EQ(occurrences(r.out, "Nuvela: " + fill), 1u) << all;
        }
        EXPECT_EQ(occurrences(all, ": the light \"Key\" "), c.parts.size()) << all;
        EXPECT_EQ(occurrences(all, ": the light \""), 2 * c.parts.size()) << all;

        const MessagesRun area = run(hostLitScene(c.params, false), "-o:a.png");
        ASSERT_EQ(area.code, 0) << area.out << area.err;
        EXPECT_EQ(occurrences(area.out + area.err, ": the light \""), 0u) << area.out << area.err;
    }

    // In the dark the path tracer has nothing to start from: the frame fails with the engine's
    // reason, the lights still named once beside it.
    std::string dark = hostLitScene(", \"renderer\": 4", true);
    dark.replace(dark.find("0.2, 0.2, 0.2"), 13, "0, 0, 0");
    const MessagesRun r = run(dark, "-o:a.png");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("has no samples and is black: Path tracer: the scene has no light with power"), std::string::npos)
        << r.out;
    EXPECT_EQ(occurrences(r.out, "Nuvela: Path tracer: the light \"Key\" is not rendered ("), 1u) << r.out;

    // The VPL and PPM engines likewise: their refusal says that the host's lights start no
    // paths, and the lines naming the lights say that such a frame stays empty.
    for (const char* engine : {"VPL renderer", "PPM"}) {
        SCOPED_TRACE(engine);
        std::string scene = hostLitScene(std::string(", \"renderer\": ") + (engine[0] == 'V' ? "5" : "6"), true);
        scene.replace(scene.find("0.2, 0.2, 0.2"), 13, "0, 0, 0");
        const fs::path log = dir / "nuvela" / "NuvelaMax_log.txt", errors = dir / "nuvela" / "NuvelaMax_errors.txt";
        const size_t logFrom = fs::exists(log) ? fs::file_size(log) : 0, errorsFrom = fs::exists(errors) ? fs::file_size(errors) : 0;
        const MessagesRun e = run(scene, "-o:a.png");
        // The plug-in's files hold the reason once: the frame's refusal refers to it.
        const std::string reason = std::string(engine) + ": the scene has no light with power to start paths from";
        const std::string logged = readFile(log).substr(logFrom), errorsLogged = readFile(errors).substr(errorsFrom);
        EXPECT_EQ(occurrences(logged, reason), 1u) << logged;
        EXPECT_EQ(occurrences(errorsLogged, reason), 1u) << errorsLogged;
        EXPECT_NE(logged.find("Frame 0 has no samples and is black for the reason logged above\r\n"), std::string::npos) << logged;
        EXPECT_EQ(e.code, 1) << e.out << e.err;
        EXPECT_NE(e.out.find(std::string(engine) + ": the scene has no light with power to start paths from ("), std::string::npos)
            << e.out;
        EXPECT_NE(e.out.find("; a standard or photometric light starts none); the image stays empty"), std::string::npos) << e.out;
        EXPECT_NE(e.out.find(std::string("Nuvela: ") + engine + ": the light \"Key\" adds no indirect light ("),
                  std::string::npos)
            << e.out;
        EXPECT_EQ(occurrences(e.out, "a frame lit by standard or photometric lights alone stays empty"), 2u) << e.out;
    }
}

// Progress titles with a count in a leading tag keep it whole: each photon-map iteration is a
// stage of its own, its words all there.
TEST_F(MaxCmdMessages, ProgressNamesKeepTheirIterationTag) {
    // One thread and 8M photons: the first iteration lasts seconds, so its progress is reported
    // on any machine.
    const MessagesRun r = run(litScene(", \"renderer\": 6, \"numThreads\": 1, \"ppmphotonsPerIter\": 8000000", "", ""), "-o:a.png");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n[Iteration 1] Computing photon map:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[Iteration Computing"), std::string::npos) << r.out;
}

} // namespace
} // namespace plugtest
