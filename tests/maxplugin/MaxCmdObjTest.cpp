// OBJ files through 3dsmaxcmd as a user gives them: a scene file or a proxy file without
// geometry is named with the reason, each problem once.
#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "PluginFixture.h"

namespace plugtest {
namespace {

class MaxCmdObj : public PluginFolder {
protected:
    struct Run {
        int code = -1;
        std::string out, err, log;
    };
    // Runs 3dsmaxcmd in the folder; a run still going after 120 s is stopped (exit 124).
    Run run(const std::string& arguments) {
        const std::string command = "cd '" + dir.string() + "' && env -u DISPLAY NUVELA_MAX_PLUGCFG='" + dir.string() +
                                    "' timeout -k 5 120 '" NUVELA_MAXCMD_FILE "' -plugins:plugins " + arguments +
                                    " >out.txt 2>err.txt";
        const int status = std::system(command.c_str());
        Run r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = readFile(dir / "out.txt");
        r.err = readFile(dir / "err.txt");
        r.log = readFile(dir / "nuvela" / "NuvelaMax_log.txt");
        return r;
    }
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    // A camera looking at the unit square x, z in [0, 1] from -y, and the given nodes.
    static std::string scene(const std::string& nodes) {
        return R"({"scene": {"width": 32, "height": 24, "background": [0.2, 0.4, 0.6],
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
            "nodes": [{"name": "Camera01", "object": {"class": "Freecamera", "params": {"fov": 0.8}},
                       "transform": {"position": [0.5, -4, 0.5], "rotationDegrees": [90, 0, 0]}})" +
               nodes + "]}";
    }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string randomBytes(size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& c : bytes) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);
    return bytes;
}

// An OBJ that yields no face, as the scene file or as the file of a mesh node of a JSON scene,
// is refused by name with exit 3 (a scene problem), and nothing is written.
TEST_F(MaxCmdObj, AnObjWithoutGeometryIsRefusedByName) {
    write("random.obj", randomBytes(100000));
    write("points.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\n");
    write("empty.obj", "");
    write("comments.obj", "# nothing here\n\no nothing\n");
    struct Case {
        const char* file;
        std::string line;
    };
    const Case cases[] = {
        {"random.obj", "holds no readable geometry: no face (\"f\" line) among its "},
        {"points.obj", "holds no readable geometry: no face (\"f\" line) among its 3 lines"},
        {"empty.obj", "holds no readable geometry: no face (\"f\" line) among its 0 lines"},
        {"comments.obj", "holds no readable geometry: no face (\"f\" line) among its 3 lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Run r = run(std::string(c.file) + " -o:out.png -param:progressivemaxPasses=1");
        EXPECT_EQ(r.code, 3) << r.out << r.err;
        EXPECT_NE(r.err.find("3dsmaxcmd: error: cannot load scene: \"" + std::string(c.file) + "\": " + c.line), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
    // The random bytes: where the reader gave up, shown as text.
    const Run r = run("random.obj -o:out.png -param:progressivemaxPasses=1");
    EXPECT_TRUE(std::regex_search(r.err, std::regex("among its [0-9]+ lines; line 1 is not an OBJ statement: \"[^\"\n]+\"\n"))) << r.err;

    write("mesh.json", scene(R"(, {"name": "Square", "object": {"class": "Editable_mesh", "file": "random.obj"}})"));
    const Run json = run("mesh.json -o:out.png -camera:Camera01");
    EXPECT_EQ(json.code, 3) << json.out << json.err;
    EXPECT_NE(json.err.find("3dsmaxcmd: error: cannot load scene: \"mesh.json\": nodes[1].object.file: \"random.obj\": holds no readable "
                            "geometry: no face (\"f\" line) among its "),
              std::string::npos)
        << json.err;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// One face of a million corners (the fan puts them all on one vertex) renders in linear work:
// the smoothing of that vertex's corners was quadratic and ran for hours.
TEST_F(MaxCmdObj, AFaceOfAMillionCornersRenders) {
    std::string face = "v 0 0 0\nv 1 0 0\nv 1 0 1\nf";
    for (int k = 0; k < 1000000; ++k) face += k % 3 == 0 ? " 1" : k % 3 == 1 ? " 2" : " 3";
    write("fan.obj", face + "\n");
    const Run r = run("fan.obj -o:fan.png -width:32 -height:24 -param:progressivemaxPasses=1");
    EXPECT_NE(r.code, 124) << "the render did not end";
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("frame 0 written to \"fan.png\""), std::string::npos) << r.out;
}

// A proxy file its reader refuses (a full OBJ outside the proxy subset, a damaged binary mesh),
// directly or scattered: a batch render says it once, by the node's name, over all its frames;
// the load and the render's evaluations (bounding box, render mesh) add nothing.
TEST_F(MaxCmdObj, ARefusedProxyFileIsToldOnceByTheNodesName) {
    write("bad.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\nf 1 2 3\n");
    write("bad.nmesh", "garbage that is not a mesh\n");
    const std::string objRefusal = "NuvelaProxy: Invalid OBJ file '" + (dir / "bad.obj").string() +
                                   "', line 4: a face must be \"f v/t/n v/t/n v/t/n\"";
    const struct {
        const char* file;
        const char* more;
        std::string refusal;
    } cases[] = {
        {"bad.obj", "", objRefusal},
        {"bad.nmesh", "", "File is not valid nuvela binary mesh"},
        {"bad.nmesh", R"(, {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}}},
                        {"name": "Forest", "object": {"class": "NScatter", "params": {"distributionObject": ["Ground"],
                         "scatteredObject": ["P"], "count": 10}}})",
         "File is not valid nuvela binary mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + c.more);
        // A scattered proxy is hidden: the scatter alone places it.
        const std::string hidden = *c.more ? R"("hidden": true, )" : "";
        write("proxy.json", scene(R"(, {"name": "P", )" + hidden + R"("object": {"class": "NuvelaProxy", "params": {"filename": ")" +
                                  c.file + R"("}}})" + c.more));
        const Run r = run("proxy.json -o:out.png -camera:Camera01 -start:0 -end:1");
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string file = (dir / c.file).string();
        const std::string all = r.out + r.err;
        EXPECT_EQ(count(all, "Error while parsing file"), 0u) << all;
        EXPECT_EQ(count(all, c.refusal), 1u) << all;
        EXPECT_EQ(count(r.out, "Nuvela: Node \"P\" is skipped: its file '" + file + "' cannot be used: " + c.refusal), 1u) << r.out;
        EXPECT_EQ(count(all, "is skipped"), 1u) << all;
        EXPECT_TRUE(fs::exists(dir / "out0001.png"));
    }
}

} // namespace
} // namespace plugtest
