// The command-line renderer under an address-space limit: scenes that do not fit stop with an
// error that names the node or the step, a non-zero exit code and no image; scenes that fit
// render. Memory that runs out while rendering ends the run with exit code 3 and one line that
// names the step and the limit.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "PluginFixture.h"
#include "support/Sanitizers.h"

namespace plugtest {
namespace {

using support::kShadowMemory;

constexpr double GB = 1024.0 * 1024.0 * 1024.0;

struct LimitedRun {
    int code = -1;   // exit code; -1 when ended by a signal or stopped
    int signal = 0;  // the signal that ended it
    std::string out; // standard output and error
};

class MaxCmdMemory : public PluginFolder {
protected:
    void SetUp() override {
        if (kShadowMemory) GTEST_SKIP() << "an address-space limit cannot hold a sanitizer's shadow memory";
        PluginFolder::SetUp();
    }

    // Renders the scene (its nodes, a JSON array's content) to out.png in a child limited to
    // `addressSpace` bytes and two processors (the worker threads' stacks count against the
    // limit), stopped after two minutes.
    LimitedRun render(const std::string& nodes, double addressSpace, int width = 32, int height = 24) {
        writeScene(nodes, width, height);
        return run(dir / "scene.json", addressSpace);
    }
    void writeScene(const std::string& nodes, int width = 32, int height = 24) {
        std::ofstream(dir / "scene.json") << R"({"scene": {"background": [0.5, 0.5, 0.5], "width": )" << width
                                          << ", \"height\": " << height << R"(,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1}}}, "nodes": [)"
                                          << nodes << "]}\n";
    }
    // Renders the scene file to out.png as render does.
    LimitedRun run(const fs::path& sceneFile, double addressSpace) {
        const std::string program = NUVELA_MAXCMD_FILE, scene = sceneFile.string(),
                          output = "-o:" + (dir / "out.png").string(), camera = "-camera:Camera",
                          plugins = "-plugins:" + (dir / "plugins").string(), config = "NUVELA_MAX_PLUGCFG=" + dir.string();
        const fs::path log = dir / "output.txt";
        cpu_set_t parent;
        CPU_ZERO(&parent);
        sched_getaffinity(0, sizeof parent, &parent);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < 2; ++c)
            if (CPU_ISSET(c, &parent)) {
                CPU_SET(c, &two);
                ++kept;
            }
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::putenv(const_cast<char*>(config.c_str()));
            const rlimit limit {static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
            ::setrlimit(RLIMIT_AS, &limit);
            ::sched_setaffinity(0, sizeof two, &two);
            ::execl(program.c_str(), program.c_str(), scene.c_str(), output.c_str(), camera.c_str(), plugins.c_str(), nullptr);
            ::_exit(127);
        }
        LimitedRun r;
        if (pid < 0) return r;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r.out = "stopped after two minutes\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
        r.out += readFile(log);
        return r;
    }
};

// The camera looks down on a ground plane with a box standing in for a tree.
const std::string CAMERA_AND_GROUND =
    R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
       {"name": "Ground", "object": {"class": "Plane", "params": {"length": 100, "width": 100}}},
       {"name": "Tree", "object": {"class": "Box", "params": {"length": 6, "width": 6, "height": 12}}, "hidden": true})";

std::string forest(long long count) {
    return R"({"name": "Forest", "object": {"class": "NScatter", "params": {
        "distributionObject": ["Ground"], "scatteredObject": ["Tree"], "count": )" +
           std::to_string(count) + "}}}, " + CAMERA_AND_GROUND;
}

TEST_F(MaxCmdMemory, ObjectsBeyondTheAddressSpaceStopTheRenderByName) {
    struct Case {
        const char* what;
        std::string nodes;
        const char* name;    // the node the error names
        const char* message; // and what it says
        int code;            // 1: the node's refusal, 3: memory ran out
    };
    // A scatter instance takes 72 bytes; a render instance several times that.
    const Case cases[] = {
        // 2.9 GB of instances: refused before they are drawn, whatever the machine has.
        {"scatter instances beyond the limit", forest(40000000), "Forest",
         "needs 2.9 GB of memory for its instances; this process can get", 1},
        // 0.36 GB of instances fit beside the program; their render instances do not.
        {"render instances beyond the limit", forest(5000000), "Forest", "Out of memory while translating node", 3},
        // 200 million triangles.
        {"a mesh beyond the limit",
         R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}},
            {"name": "Big", "object": {"class": "Plane", "params": {"length": 100, "width": 100, "lengthsegs": 10000, "widthsegs": 10000}}})",
         "Big", "Out of memory while translating node", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "out.png");
        const LimitedRun r = render(c.nodes, 1.0 * GB);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_NE(r.out.find(std::string("ode \"") + c.name + "\""), std::string::npos) << r.out; // "Node" or "node"
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("memory"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
}

TEST_F(MaxCmdMemory, ScattersBeyondTheAddressSpaceAreTheScenesToMend) {
    // On surfaces (type 66) of a plane and in the bounding box (type 67) of a box, under 4 GB.
    const std::string boxGround = R"({"name": "Ground", "object": {"class": "Box", "params": {"length": 100, "width": 100, "height": 10}}})";
    for (const int type : {66, 67}) {
        for (const long long count : {150000000LL, 300000000LL, 1000000000LL}) {
            SCOPED_TRACE(std::to_string(type) + ": " + std::to_string(count));
            std::string nodes = forest(count);
            nodes.replace(nodes.find("\"count\": "), 9, "\"type\": " + std::to_string(type) + ", \"count\": ");
            if (type == 67) {
                const size_t ground = nodes.find(R"({"name": "Ground")");
                nodes.replace(ground, nodes.find('\n', ground) - ground, boxGround + ",");
            }
            fs::remove(dir / "out.png");
            const LimitedRun r = render(nodes, 4.0 * GB);
            EXPECT_EQ(r.signal, 0) << r.out;
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_NE(r.out.find("Nuvela: Node \"Forest\" cannot be rendered: Scatter of " + std::to_string(count) + " instances needs"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("lower its count"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("please report"), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(dir / "out.png"));
        }
    }
}

TEST_F(MaxCmdMemory, AScenePastTranslationThatRunsOutOfMemoryStopsTheFrame) {
    struct Case {
        const char* what;
        std::string nodes;
        int width, height;
        const char* message;
    };
    const std::string camera =
        R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}})";
    const Case cases[] = {
        // 3 million triangles translate in the limit; their acceleration structure does not fit.
        {"acceleration structure", camera + R"(, {"name": "Big", "object": {"class": "Plane",
             "params": {"length": 100, "width": 100, "lengthsegs": 1250, "widthsegs": 1250}}})", 32, 24,
         "Not enough memory to render this frame (stage \"Building acc. structure\")"},
        // 36 million pixels fit the machine (the frame buffer's own check) but not the limit.
        {"frame buffer", camera + R"(, {"name": "Small", "object": {"class": "Plane", "params": {"length": 100, "width": 100}}})",
         6000, 6000, "Out of memory while allocating the frame buffer of image 6000 x 6000: the image does not fit"},
    };
    // On a machine of less memory than the frame needs, the frame buffer's own check refuses it first.
    const double machine = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width >= 6000 && machine < 4.0 * GB) continue;
        fs::remove(dir / "out.png");
        const LimitedRun r = render(c.nodes, 1.0 * GB, c.width, c.height);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.code, 3) << r.out;
        // One line: the step, then the limit; no second line that the frame failed.
        const size_t line = r.out.find(std::string("3dsmaxcmd: error: ") + c.message);
        ASSERT_NE(line, std::string::npos) << r.out;
        const std::string text = r.out.substr(line, r.out.find('\n', line) - line);
        EXPECT_TRUE(text.ends_with("(the limit is 1024 MB, ulimit -v)")) << text;
        EXPECT_EQ(r.out.find("Nuvela: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("the renderer failed"), std::string::npos) << r.out;
        // The scene's size, not a fault to report.
        EXPECT_EQ(r.out.find("please report"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
}

TEST_F(MaxCmdMemory, ManySmallObjectsRenderInTheAddressSpaceTheyUse) {
    // 6000 boxes of their own: their geometry takes a few MB.
    std::ostringstream nodes;
    for (int i = 0; i < 6000; ++i)
        nodes << R"({"name": "Box)" << i << R"(", "object": {"class": "Box", "params": {"length": 1, "width": 1, "height": 1}},
                   "transform": {"position": [)"
              << (i % 80) - 40 << ", " << (i / 80) - 40 << ", 0]}}, ";
    nodes << R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}})";
    const LimitedRun r = render(nodes.str(), 1.25 * GB);
    EXPECT_EQ(r.signal, 0) << r.out;
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir / "out.png")) << r.out;
}

// A scene of more nodes than the limit holds is refused before it is built, with what it
// needs and what the limit leaves.
TEST_F(MaxCmdMemory, ASceneOfTooManyNodesIsRefusedWithWhatItNeeds) {
    std::string nodes;
    for (int i = 0; i < 400000; ++i) nodes += "{}, ";
    nodes += R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}})";
    const LimitedRun r = render(nodes, 1.25 * GB);
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_NE(r.code, 0) << r.out;
    const std::regex message("the scene's 400001 nodes and the render's threads need about [0-9]+ MB of memory, [0-9]+ MB are left "
                             "under the limit of 1280 MB \\(ulimit -v\\)");
    EXPECT_TRUE(std::regex_search(r.out, message)) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// A binary scene and an OBJ file are weighed before they load as a JSON scene is: the binary
// scene by the nodes of its object table, the OBJ file by its text.
TEST_F(MaxCmdMemory, BinaryAndObjScenesAreWeighedBeforeTheyLoad) {
    std::string nodes;
    for (int i = 0; i < 400000; ++i) nodes += "{}, ";
    nodes += R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}})";
    writeScene(nodes);
    // Written as a binary scene through Render Setup, without a limit.
    const std::string convert = "cd '" + dir.string() + "' && NUVELA_MAX_PLUGCFG='" + dir.string() + "' timeout 120 '" NUVELA_MAXCMD_FILE
                                "' scene.json -renderSetup '-setup:Main settings/2352=25' -plugins:'" + (dir / "plugins").string() +
                                "' > convert.txt 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0) << readFile(dir / "convert.txt");
    // A grid of 1000 x 1000 vertices in two triangles a square: 60 MB of text.
    {
        std::ofstream obj(dir / "grid.obj");
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x) obj << "v " << x * 0.1 << ' ' << y * 0.1 << " 0.0\n";
        for (int y = 0; y < 999; ++y)
            for (int x = 0; x < 999; ++x) {
                const int a = y * 1000 + x + 1;
                obj << "f " << a << ' ' << a + 1 << ' ' << a + 1001 << "\nf " << a << ' ' << a + 1001 << ' ' << a + 1000 << '\n';
            }
    }
    const struct {
        const char* file;
        double limit;
        const char* said;
    } cases[] = {
        {"scene.json.max", 1.25 * GB, "scene.json.max\": the scene's 400001 nodes and the render's threads need about "},
        {"grid.obj", 0.75 * GB, "grid.obj\": the scene's 1 node and the render's threads need about "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const LimitedRun r = run(dir / c.file, c.limit);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.code, 3) << r.out;
        const std::regex message(std::string(c.said) + "[0-9]+ MB of memory, [0-9]+ MB are left under the limit of [0-9]+ MB \\(ulimit -v\\)");
        EXPECT_TRUE(std::regex_search(r.out, message)) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
}

// The nodes are counted in the text, before its document is built: twenty million empty nodes
// (80 MB of text, whose document would take more than the limit) are refused by their count,
// not by a parse that runs out of memory.
TEST_F(MaxCmdMemory, TheNodesAreWeighedBeforeTheDocumentIsBuilt) {
    std::string nodes;
    nodes.reserve(81000000);
    for (int i = 0; i < 20000000; ++i) nodes += "{}, ";
    nodes += R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}})";
    const LimitedRun r = render(nodes, 1.25 * GB);
    EXPECT_EQ(r.signal, 0) << r.out;
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("the scene's 20000001 nodes and the render's threads need about"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// Nodes before the rest of the scene are counted as they are parsed, and refused by their count
// as soon as it no longer fits, before they or the document run the process out of memory; the
// refusal names every node of the file, or of a file cut short, every node it begins.
TEST_F(MaxCmdMemory, NodesBeforeTheSceneAreWeighedAsTheyAreParsed) {
    {
        std::ofstream scene(dir / "scene.json");
        scene << R"({"nodes": [)";
        for (int i = 0; i < 20000000; ++i) scene << "{}, ";
        scene << R"({"name": "Camera", "object": {"class": "Freecamera", "params": {"fov": 0.9}}, "transform": {"position": [0, 0, 120]}}],
            "scene": {"background": [0.5, 0.5, 0.5], "width": 32, "height": 24,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1}}}})"
              << "\n";
    }
    // The same file cut short in its last node: refused by every node it begins.
    {
        std::ifstream in(dir / "scene.json");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir / "cut.json") << text.substr(0, text.find("\"Camera\""));
    }
    const std::regex message(
        "the scene's 20000001 nodes and the render's threads need about [0-9]+ MB of memory, [0-9]+ MB are left under the limit of 1280 MB \\(ulimit -v\\)");
    for (const char* file : {"scene.json", "cut.json"}) {
        SCOPED_TRACE(file);
        const LimitedRun r = run(dir / file, 1.25 * GB);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.code, 3) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, message)) << r.out;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
}

// Nodes before the rest of the scene take no more memory than the same nodes after it: a scene
// of large meshes whose nodes, kept whole until its last key, would outgrow the room the limit
// leaves renders within the room its refusal names, nodes first or last.
TEST_F(MaxCmdMemory, NodesBeforeTheSceneRenderInTheRoomOfNodesAfterIt) {
    // 200 meshes of 10,000 vertices: 21 MB of text.
    std::string verts, faces;
    for (int i = 0; i < 10000; ++i) verts += (i ? ",[0,0," : "[0,0,") + std::to_string(i % 10) + "]";
    for (int i = 0; i < 3333; ++i) faces += i ? ",[0,1,2]" : "[0,1,2]";
    std::string nodes = R"({"name": "Camera", "object": {"class": "Freecamera"}, "transform": {"position": [0, -10, 0]}})";
    for (int i = 0; i < 200; ++i)
        nodes += ",\n{\"name\": \"n" + std::to_string(i) + R"(", "object": {"class": "Editable_mesh", "mesh": {"verts": [)" + verts +
                 "], \"faces\": [" + faces + "]}}}";
    const std::string scene = R"("scene": {"background": [0.5, 0.5, 0.5], "width": 32, "height": 24,
        "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1, "vfbtype": 1}}})";
    std::ofstream(dir / "first.json") << "{\"nodes\": [" << nodes << "], " << scene << "}\n";
    std::ofstream(dir / "last.json") << "{" << scene << ", \"nodes\": [" << nodes << "]}\n";
    // The room a refusal names: what the process used (the limit less what was left) and what
    // the text or the nodes need.
    const std::regex figures("the scene's (21 MB of text|201 nodes and the render's threads) need about ([0-9]+) MB of memory, "
                             "([0-9]+) MB are left under the limit of ([0-9]+) MB");
    auto refusal = [&](double limit, const char* what) {
        const LimitedRun r = run(dir / "first.json", limit);
        std::smatch m;
        EXPECT_EQ(r.code, 3) << r.out;
        if (!std::regex_search(r.out, m, figures) || m[1] != what) {
            ADD_FAILURE() << "no refusal of the " << what << ": " << r.out;
            return 0.0;
        }
        return (std::stod(m[4]) - std::stod(m[3]) + std::stod(m[2])) * 1024 * 1024;
    };
    // Room for the text, but not for the threads the nodes' refusal adds; then room for the
    // nodes with 32 MB to spare.
    const double text = refusal(0.3 * GB, "21 MB of text");
    ASSERT_GT(text, 0);
    const double room = refusal(text + 8 * 1024 * 1024, "201 nodes and the render's threads") + 32 * 1024 * 1024;
    ASSERT_GT(room, 32 * 1024 * 1024);
    for (const char* file : {"first.json", "last.json"}) {
        SCOPED_TRACE(file);
        fs::remove(dir / "out.png");
        const LimitedRun r = run(dir / file, room);
        EXPECT_EQ(r.signal, 0) << r.out;
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(fs::exists(dir / "out.png")) << r.out;
    }
}

} // namespace
} // namespace plugtest
