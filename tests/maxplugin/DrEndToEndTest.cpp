// Distributed rendering on loopback with the real programs: a master 3dsmaxcmd render of a
// scene with dr.enable and render nodes (NuvelaNode) on 127.0.0.2 and 127.0.0.3 whose
// configuration names a folder laid out with 3dsmaxcmd and its plug-ins. The run enters a
// network namespace of its own when the system allows it, so that the fixed ports meet no
// other program.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>

#include "PluginFixture.h"

#include "common/PrivateNetwork.h"
#include "distributed/DrProtocol.h"

namespace plugtest {
namespace {

// Weight sums and weighted red sums of an EXR dump (its colours are per-pixel means) over four
// quadrants (left/right x bottom/top).
struct Quadrants {
    double weight[4] = {0, 0, 0, 0};
    double red[4] = {0, 0, 0, 0};
    double totalWeight() const { return weight[0] + weight[1] + weight[2] + weight[3]; }
    double mean(int q) const { return red[q] / weight[q]; }
};
Quadrants quadrantsOf(const fs::path& path) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<float> weights(size_t(w) * h), reds(size_t(w) * h);
    Imf::FrameBuffer fb;
    const size_t origin = (size_t(dw.min.y) * w + dw.min.x) * sizeof(float);
    fb.insert("NUVELA_FB_WEIGHTS", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(weights.data()) - origin, sizeof(float),
                                              size_t(w) * sizeof(float)));
    fb.insert("R", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(reds.data()) - origin, sizeof(float), size_t(w) * sizeof(float)));
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    Quadrants q;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int k = (x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0);
            q.weight[k] += weights[size_t(y) * w + x];
            q.red[k] += double(reds[size_t(y) * w + x]) * weights[size_t(y) * w + x];
        }
    return q;
}

// 13295 as the node logs it: "13,295".
std::string grouped(std::uintmax_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// The numbers that follow each occurrence of key in text.
std::vector<double> numbersAfter(const std::string& text, const std::string& key) {
    std::vector<double> out;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        out.push_back(std::strtod(text.c_str() + at + key.size(), nullptr));
    return out;
}

struct Child {
    pid_t pid = -1;
};

class DrEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        privateNetwork = Nuvela::Testing::enterPrivateNetwork();
        char pattern[] = "/tmp/nuvela-dr-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // The installation the nodes' configuration names: 3dsmaxcmd beside plugins/.
        fs::create_directories(dir / "install" / "plugins");
        fs::create_symlink(NUVELA_MAXCMD_FILE, dir / "install" / "3dsmaxcmd");
        fs::create_symlink(NUVELA_MAXPLUGIN_FILE, dir / "install" / "plugins" / fs::path(NUVELA_MAXPLUGIN_FILE).filename());
        fs::create_symlink(NUVELA_MAXUTILS_FILE, dir / "install" / "plugins" / fs::path(NUVELA_MAXUTILS_FILE).filename());
    }
    void TearDown() override {
        for (auto& [name, node] : nodes) stop(node.pid);
        fs::remove_all(dir);
    }

    static void stop(pid_t pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 600; ++i) { // the node ends its job first (bounded by its own time-outs)
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    // Runs a program in folder with the environment additions; output to log.
    // With hidden, the program sees an empty folder in its place (a mount namespace of its own).
    static pid_t spawn(const std::vector<std::string>& args, const fs::path& folder, const std::vector<std::string>& env,
                       const fs::path& log, const fs::path& hidden = fs::path()) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!hidden.empty() && !hideFolder(hidden)) ::_exit(125);
            if (::chdir(folder.c_str()) != 0) ::_exit(126);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }

    static bool hideFolder(const fs::path& folder) {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, nullptr) == 0;
    }
    // Whether a child process may hide a folder from itself.
    static bool canHideFolders() {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(hideFolder("/tmp") ? 0 : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path nodeData(const std::string& name) const { return dir / name / "drData"; }
    std::string nodeLog(const std::string& name) const { return readFile(nodeData(name) / "DrLog.txt"); }

    // Waits (bounded) until the node's log holds text; false when it did not come.
    bool waitForLog(const std::string& name, const std::string& text, int seconds = 120) {
        return waitForText(nodeData(name) / "DrLog.txt", text, seconds);
    }
    static bool waitForText(const fs::path& file, const std::string& text, int seconds = 120) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (readFile(file).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void startNode(const std::string& name, const std::string& address, const fs::path& hidden = fs::path()) {
        fs::create_directories(nodeData(name));
        std::ofstream(nodeData(name) / "DrConfig.txt") << "2015 " << (dir / "install").string() << "\n";
        std::ofstream(nodeData(name) / "DrNodeOptions.txt") << "bindAddress=" << address << "\n";
        envs[name] = "NUVELA_MAX_PLUGCFG=" + (dir / name / "cfg").string();
        nodes[name].pid = spawn({NUVELA_NODE_FILE}, dir / name, {envs[name]}, dir / name / "node.txt", hidden);
        ASSERT_GT(nodes[name].pid, 0);
        const bool ready = waitForLog(name, "Starting UDP socket", 60);
        ASSERT_TRUE(ready) << "node " << name << " did not start:\n" << nodeLog(name) << readFile(dir / name / "node.txt");
    }

    // The scene: a red ball on a grey floor under an omni light, seen by a camera.
    std::string scene(const std::string& rendererParams) const {
        return R"({"scene": {"units": "centimeters", "background": [0.3, 0.35, 0.4], "width": 48, "height": 32,
  "renderer": {"class": "NuvelaRenderer", "params": {)" +
               rendererParams + R"(}}},
  "materials": {"Grey": {"class": "Standardmaterial", "params": {"diffuse": [0.6, 0.6, 0.6]}},
                "Red": {"class": "Standardmaterial", "params": {"diffuse": [0.8, 0.1, 0.1]}}},
  "nodes": [
    {"name": "Floor", "object": {"class": "Plane", "params": {"length": 400, "width": 400}}, "material": "Grey"},
    {"name": "Ball", "object": {"class": "Sphere", "params": {"radius": 40, "segs": 32}}, "material": "Red",
     "transform": {"position": [0, 0, 40]}},
    {"name": "Lamp", "object": {"class": "Omnilight"}, "transform": {"position": [-100, -150, 250]}},
    {"name": "Camera01", "object": {"class": "Targetcamera", "params": {"fov": 0.9}},
     "transform": {"position": [0, -300, 150]}, "target": "Camera01.Target"},
    {"name": "Camera01.Target", "object": {"class": "Target"}, "transform": {"position": [0, 0, 30]}}]}
)";
    }

    // Starts a 3dsmaxcmd render of the scene in folder name/ that dumps its frame buffer to
    // name/fb.exr when it ends.
    pid_t startRender(const std::string& name, const std::string& rendererParams) {
        fs::create_directories(dir / name);
        std::ofstream(dir / name / "scene.json") << scene(rendererParams);
        return startRenderOf(name, "scene.json");
    }
    // The render of sceneFile (relative to folder name/).
    pid_t startRenderOf(const std::string& name, const std::string& sceneFile) {
        const std::string dump = (dir / name / "fb.exr").string();
        return spawn({NUVELA_MAXCMD_FILE, sceneFile, "-o:out.png", "-plugins:" + (dir / "install" / "plugins").string(),
                      "-callAfter:NuvelaFp.dumpVfb(\"" + dump + "\")"},
                     dir / name, {"NUVELA_MAX_PLUGCFG=" + (dir / name / "cfg").string()}, dir / name / "out.txt");
    }
    // Waits for the render (bounded: a render that does not end is killed) and answers its exit code.
    int finish(pid_t pid, int seconds = 300) {
        int status = 0;
        for (int i = 0; i < seconds * 20; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -2;
    }
    int render(const std::string& name, const std::string& rendererParams) { return finish(startRender(name, rendererParams)); }

    // Region means of two frame buffers agree within noise (a few percent of the mean).
    static void expectSameImage(const Quadrants& a, const Quadrants& b) {
        for (int q = 0; q < 4; ++q) {
            ASSERT_GT(a.weight[q], 0.0);
            ASSERT_GT(b.weight[q], 0.0);
            EXPECT_NEAR(a.mean(q), b.mean(q), 0.04 * std::fabs(b.mean(q)) + 1e-4) << "quadrant " << q;
        }
    }

    fs::path dir;
    bool privateNetwork = false;
    std::map<std::string, Child> nodes;
    std::map<std::string, std::string> envs;
};

// The count of text's occurrences in log.
size_t occurrences(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Enough passes that the master still renders when the nodes' renderers have started (about a
// second or two after the job is sent, longer on a loaded machine).
const std::string kPasses = "\"progressivemaxPasses\": 3000";
const std::string kTwoNodes = R"("drenable": true, "drsynchInterval": 1, "drSlavesIp": ["127.0.0.2", "127.0.0.3"])";

TEST_F(DrEndToEnd, TwoNodesRenderAsSlavesAndTheirStripesMergeIntoTheMastersFrame) {
    startNode("nodeA", "127.0.0.2");
    startNode("nodeB", "127.0.0.3");
    ASSERT_EQ(render("local", kPasses), 0) << readFile(dir / "local" / "out.txt");
    ASSERT_EQ(render("master", kPasses + ", " + kTwoNodes), 0) << readFile(dir / "master" / "out.txt");
    const Quadrants local = quadrantsOf(dir / "local" / "fb.exr");
    const Quadrants merged = quadrantsOf(dir / "master" / "fb.exr");
    // The nodes' passes count towards the master's pass limit, so how the weight divides
    // between them depends on timing; the weights each logs add up exactly (below).
    RecordProperty("mergedOverLocalWeight", std::to_string(merged.totalWeight() / local.totalWeight()));
    expectSameImage(merged, local);

    const fs::path sent = dir / "master" / "cfg" / "nuvela" / "sent_scene.max";
    ASSERT_TRUE(fs::exists(sent));
    double nodesWeight = 0.0;
    for (const char* node : {"nodeA", "nodeB"}) {
        SCOPED_TRACE(node);
        // The node logs the end of its job once it has sent the last results the master merged.
        EXPECT_TRUE(waitForLog(node, "Closed loopback connection")) << nodeLog(node);
        const std::string log = nodeLog(node);
        // The node received the master's scene file and ran the real command-line renderer.
        EXPECT_NE(log.find("Downloaded scene: " + grouped(fs::file_size(sent))),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("3dsmax is online"), std::string::npos) << log;
        EXPECT_NE(log.find("Finished EXR dump"), std::string::npos) << log;
        // One job: the slaves, whose scene has dr.enable on, started none of their own.
        size_t jobs = 0;
        for (size_t at = log.find("Parameters received"); at != std::string::npos; at = log.find("Parameters received", at + 1))
            ++jobs;
        EXPECT_EQ(jobs, 1u) << log;
        const std::string maxLog = readFile(nodeData(node) / "MaxLog.txt");
        EXPECT_NE(maxLog.find("frame 0 written"), std::string::npos) << maxLog;
        // The weight the node's renderer sent (one line per frame it rendered).
        const std::vector<double> weights = numbersAfter(maxLog, "Nuvela DR: weight sent ");
        ASSERT_EQ(weights.size(), 1u) << maxLog;
        EXPECT_GT(weights[0], 0.0) << maxLog;
        nodesWeight += weights[0];
    }
    // Every sample weight of the final image is the master's own or one a node sent: none lost
    // on the way, none counted twice.
    const std::string masterLog = readFile(dir / "master" / "out.txt");
    const size_t line = masterLog.find("Nuvela DR: weight own ");
    ASSERT_NE(line, std::string::npos) << masterLog;
    EXPECT_EQ(masterLog.find("Nuvela DR: weight own ", line + 1), std::string::npos) << masterLog;
    double own = 0, fromNodes = 0, final = 0;
    ASSERT_EQ(std::sscanf(masterLog.c_str() + line, "Nuvela DR: weight own %lf merged %lf final %lf", &own, &fromNodes, &final), 3)
        << masterLog;
    const double image = merged.totalWeight();
    EXPECT_NEAR(fromNodes, nodesWeight, 1e-5 * nodesWeight);
    EXPECT_NEAR(final, image, 1e-5 * image);
    EXPECT_NEAR(own + nodesWeight, image, 1e-5 * image);
    EXPECT_GT(own, 0.0);
    RecordProperty("nodesWeightShare", std::to_string(nodesWeight / image));
}

TEST_F(DrEndToEnd, AKilledNodeLeavesTheMasterToFinishWithWhatItHas) {
    startNode("nodeA", "127.0.0.2");
    startNode("nodeB", "127.0.0.3");
    // A time limit of 8 s: the node is killed once its renderer is online, while the master renders.
    const pid_t master = startRender("master", "\"progressivetimeLimit\": 8000, " + kTwoNodes);
    ASSERT_TRUE(waitForLog("nodeB", "3dsmax is online")) << nodeLog("nodeB");
    ASSERT_EQ(::waitpid(master, nullptr, WNOHANG), 0) << "the master ended before the node was killed";
    ::kill(nodes["nodeB"].pid, SIGKILL);
    ::waitpid(nodes["nodeB"].pid, nullptr, 0);
    nodes["nodeB"].pid = -1;
    ASSERT_EQ(finish(master), 0) << readFile(dir / "master" / "out.txt");
    ASSERT_EQ(render("local", kPasses), 0) << readFile(dir / "local" / "out.txt");
    const Quadrants merged = quadrantsOf(dir / "master" / "fb.exr");
    expectSameImage(merged, quadrantsOf(dir / "local" / "fb.exr"));
    EXPECT_TRUE(waitForLog("nodeA", "Finished EXR dump")) << nodeLog("nodeA");
}


// A scripted node on address:DR_REMOTE_PORT that serves each master's connection with script(fd)
// until it is destroyed.
class FakeNode {
public:
    FakeNode(const char* address, std::function<void(int)> script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(Nuvela::DR_REMOTE_PORT);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 8) == 0;
        if (listening_) thread_ = std::thread([this] { run(); });
    }
    ~FakeNode() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    bool listening() const { return listening_; }

    // Reads n bytes within ms; false when they did not come.
    static bool readAll(int fd, void* out, size_t n, int ms) {
        auto* p = static_cast<unsigned char*>(out);
        while (n > 0) {
            pollfd f {fd, POLLIN, 0};
            if (::poll(&f, 1, ms) != 1) return false;
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    static std::uint32_t readWord(int fd, int ms) {
        unsigned char b[4];
        return readAll(fd, b, 4, ms) ? Nuvela::decodeWord(b) : Nuvela::DrSignal::NONE;
    }
    static void writeWord(int fd, std::uint32_t word) {
        unsigned char b[4];
        Nuvela::encodeWord(word, b);
        (void)::send(fd, b, 4, MSG_NOSIGNAL);
    }
    // A zero-terminated text, read past.
    static bool skipText(int fd, int ms) {
        for (char b = 1; b != 0;)
            if (!readAll(fd, &b, 1, ms)) return false;
        return true;
    }
    // A length-prefixed file, read past.
    static bool skipCounted(int fd, int ms) {
        unsigned char b[4];
        if (!readAll(fd, b, 4, ms)) return false;
        std::vector<unsigned char> content(Nuvela::decodeWord(b) & 0x7FFFFFFF);
        return readAll(fd, content.data(), content.size(), ms);
    }

private:
    void run() {
        while (!stop_.load()) {
            pollfd f {fd_, POLLIN, 0};
            if (::poll(&f, 1, 100) != 1) continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            script_(c);
            ::close(c);
        }
    }
    std::function<void(int)> script_;
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

// Nodes that give nothing: none on 127.0.0.9, one on .10 that accepts and closes, one on .11 that
// answers late, takes the job and sends nothing. The master renders alone and says so, naming
// the nodes that did not answer once each, in its output and in the plug-in's log.
TEST_F(DrEndToEnd, AMasterWithNoReachableNodeRendersAloneAndSaysWhichNodesDidNotAnswer) {
    using Nuvela::DrSignal;
    std::atomic<int> jobs {0};
    {
        FakeNode closes("127.0.0.10", [](int) {});
        FakeNode late("127.0.0.11", [&](int c) {
            if (FakeNode::readWord(c, 5000) != DrSignal::MASTER_HELLO) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            FakeNode::writeWord(c, DrSignal::ACKNOWLEDGE);
            if (!FakeNode::skipText(c, 5000) || !FakeNode::skipCounted(c, 5000)) return; // parameters, scene
            ++jobs;
            FakeNode::readWord(c, 60000); // END, or the master closes
        });
        ASSERT_TRUE(closes.listening() && late.listening());
        const int code = render("master", kPasses + R"(, "drenable": true, "drSlavesIp": ["127.0.0.9", "127.0.0.10", "127.0.0.11"])");
        ASSERT_EQ(code, 0) << readFile(dir / "master" / "out.txt");
    }
    ASSERT_EQ(render("local", kPasses), 0) << readFile(dir / "local" / "out.txt");
    const Quadrants alone = quadrantsOf(dir / "master" / "fb.exr"), local = quadrantsOf(dir / "local" / "fb.exr");
    EXPECT_NEAR(alone.totalWeight(), local.totalWeight(), 0.03 * local.totalWeight());
    expectSameImage(alone, local);
    EXPECT_TRUE(fs::exists(dir / "master" / "cfg" / "nuvela" / "sent_scene.max"));
    EXPECT_EQ(jobs.load(), 1);

    const std::string out = readFile(dir / "master" / "out.txt");
    const std::string pluginLog = readFile(dir / "master" / "cfg" / "nuvela" / "NuvelaMax_log.txt");
    for (const std::string& line : {std::string("Distributed rendering: node 127.0.0.9 did not answer: no connection"),
                                    std::string("Distributed rendering: node 127.0.0.10 did not answer: it closed the "
                                                "connection without accepting the job"),
                                    std::string("Distributed rendering: no node sent a result; the frame rendered on "
                                                "the master alone")}) {
        EXPECT_EQ(occurrences(out, line), 1u) << line << "\n" << out;
        EXPECT_EQ(occurrences(pluginLog, line), 1u) << line << "\n" << pluginLog;
    }
    EXPECT_EQ(occurrences(out, "127.0.0.11"), 0u) << out; // it answered
    // A local render says nothing of distributed rendering.
    EXPECT_EQ(occurrences(readFile(dir / "local" / "out.txt"), "Distributed rendering"), 0u);
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A scene in name/dr_rel/ whose floor is textured from tex/uvgrid.exr, a name relative to the
// scene, rendered from name/ ("3dsmaxcmd dr_rel/scene.json").
class DrRelativeFiles : public DrEndToEnd {
protected:
    fs::path texture(const std::string& name) const { return dir / name / "dr_rel" / "tex" / "uvgrid.exr"; }
    void writeScene(const std::string& name, const std::string& rendererParams) {
        fs::create_directories(texture(name).parent_path());
        {
            const int w = 4, h = 4;
            std::vector<Imf::Rgba> px(w * h, Imf::Rgba(0.1f, 0.9f, 0.1f, 1.0f));
            Imf::RgbaOutputFile out(texture(name).c_str(), w, h, Imf::WRITE_RGBA);
            out.setFrameBuffer(px.data(), 1, w);
            out.writePixels(h);
        }
        std::string text = scene(rendererParams);
        const std::string grey = R"("Grey": {"class": "Standardmaterial", "params": {"diffuse": [0.6, 0.6, 0.6]}})";
        ASSERT_NE(text.find(grey), std::string::npos);
        text.replace(text.find(grey), grey.size(),
                     R"("Grey": {"class": "Standardmaterial", "params": {"diffuse": [0.6, 0.6, 0.6], "diffuseMap": "UVGrid"}})");
        text.insert(text.find("\"materials\""), R"("maps": {"UVGrid": {"class": "Bitmaptexture", "params": {"fileName": "tex/uvgrid.exr"}}},
  )");
        std::ofstream(dir / name / "dr_rel" / "scene.json") << text;
    }
    int renderRelative(const std::string& name, const std::string& rendererParams) {
        writeScene(name, rendererParams);
        return finish(startRenderOf(name, "dr_rel/scene.json"));
    }
    // The master's "Nuvela DR: weight own ... merged ... final ..." figures.
    void masterWeights(double& own, double& merged) {
        const std::string out = readFile(dir / "master" / "out.txt");
        const size_t line = out.find("Nuvela DR: weight own ");
        ASSERT_NE(line, std::string::npos) << out;
        double final = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + line, "Nuvela DR: weight own %lf merged %lf final %lf", &own, &merged, &final), 3);
    }
    // The node's renderer found its files (its output does not hold problem), sent its samples
    // and the master merged them.
    void expectNodesSamplesMerged(const std::string& problem) {
        EXPECT_TRUE(waitForLog("nodeA", "Closed loopback connection")) << nodeLog("nodeA");
        const std::string maxLog = readFile(nodeData("nodeA") / "MaxLog.txt");
        EXPECT_EQ(maxLog.find(problem), std::string::npos) << maxLog;
        EXPECT_NE(maxLog.find("Nuvela DR: weight sent "), std::string::npos) << maxLog;
        double own = 0, merged = 0;
        masterWeights(own, merged);
        EXPECT_GT(merged, 0.0);
    }
    // The master renders for 8 s, long after its node's renderer has joined.
    const std::string master = R"("progressivetimeLimit": 8000, "drenable": true, "drsynchInterval": 1, "drSlavesIp": ["127.0.0.2"])";
};

TEST_F(DrRelativeFiles, TheNodeOpensTheFilesTheMasterOpened) {
    startNode("nodeA", "127.0.0.2");
    ASSERT_EQ(renderRelative("local", kPasses), 0) << readFile(dir / "local" / "out.txt");
    ASSERT_EQ(renderRelative("master", master), 0) << readFile(dir / "master" / "out.txt");
    expectNodesSamplesMerged("cannot be opened");
    EXPECT_EQ(occurrences(readFile(dir / "master" / "out.txt"), "lacked"), 0u);
    expectSameImage(quadrantsOf(dir / "master" / "fb.exr"), quadrantsOf(dir / "local" / "fb.exr"));
}

TEST_F(DrRelativeFiles, TheNodeLoadsTheGiFileTheMasterLoaded) {
    startNode("nodeA", "127.0.0.2");
    // A secondary GI file written by a render of its own under a relative name, which is the
    // master's data folder's, and loaded by that name.
    ASSERT_EQ(renderRelative("master", R"("progressivemaxPasses": 4, "gisaveSecondary": true, "gisecondaryFile": "cache.ngd")"), 0)
        << readFile(dir / "master" / "out.txt");
    ASSERT_EQ(renderRelative("master", master + R"(, "giloadSecondary": true, "gisecondaryFile": "cache.ngd")"), 0)
        << readFile(dir / "master" / "out.txt");
    expectNodesSamplesMerged("does not exist");
}

TEST_F(DrRelativeFiles, ANodeThatLacksAFileIsLeftOutAndNamed) {
    if (!canHideFolders()) GTEST_SKIP() << "no mount namespace: a folder cannot be hidden from the node";
    fs::create_directories(texture("master").parent_path());
    startNode("nodeA", "127.0.0.2", texture("master").parent_path());
    ASSERT_EQ(renderRelative("local", kPasses), 0) << readFile(dir / "local" / "out.txt");
    ASSERT_EQ(renderRelative("master", master), 0) << readFile(dir / "master" / "out.txt");
    EXPECT_TRUE(waitForLog("nodeA", "Closed loopback connection")) << nodeLog("nodeA");
    // The node rendered without the texture and sent its samples; the master left them out.
    const std::string maxLog = readFile(nodeData("nodeA") / "MaxLog.txt");
    EXPECT_NE(maxLog.find("cannot be opened"), std::string::npos) << maxLog;
    EXPECT_GT(numbersAfter(maxLog, "Nuvela DR: weight sent ").at(0), 0.0) << maxLog;
    double own = 0, merged = 0;
    masterWeights(own, merged);
    EXPECT_EQ(merged, 0.0);
    const std::string out = readFile(dir / "master" / "out.txt");
    const std::string line = "Distributed rendering: node 127.0.0.2 lacked what the master rendered (file \"" +
                             texture("master").string() + "\" cannot be opened); its samples are left out";
    EXPECT_EQ(occurrences(out, line), 1u) << out;
    expectSameImage(quadrantsOf(dir / "master" / "fb.exr"), quadrantsOf(dir / "local" / "fb.exr"));
}

} // namespace
} // namespace plugtest

namespace plugtest {
namespace {

// A master on a socket of its own that hands a real node (NuvelaNode on 127.0.0.2) one job and
// ends it: the scene's render element names a file the node's renderer must not write.
class DrJobFolder : public DrEndToEnd {
protected:
    // Runs one job of sceneText on the node; answers once the node is ready for the next.
    void runJob(const std::string& sceneText) {
        using Nuvela::DrSignal;
        const size_t readyBefore = occurrences(nodeLog("nodeA"), "Ready for new connection");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(Nuvela::DR_REMOTE_PORT);
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        FakeNode::writeWord(fd, DrSignal::MASTER_HELLO);
        ASSERT_EQ(FakeNode::readWord(fd, 10000), DrSignal::ACKNOWLEDGE);
        const std::string parameters = "2015 0";
        ASSERT_EQ(::send(fd, parameters.c_str(), parameters.size() + 1, MSG_NOSIGNAL), ssize_t(parameters.size() + 1));
        FakeNode::writeWord(fd, static_cast<std::uint32_t>(sceneText.size()));
        ASSERT_EQ(::send(fd, sceneText.data(), sceneText.size(), MSG_NOSIGNAL), ssize_t(sceneText.size()));
        // END at each dump the renderer sends; the node then ends the job.
        for (int i = 0; i < 2400 && occurrences(nodeLog("nodeA"), "Ready for new connection") == readyBefore; ++i) {
            pollfd f {fd, POLLIN, 0};
            if (::poll(&f, 1, 50) != 1) continue;
            const std::uint32_t word = FakeNode::readWord(fd, 5000);
            if (word == DrSignal::DUMP) {
                if (!FakeNode::skipCounted(fd, 30000)) break;
                FakeNode::writeWord(fd, DrSignal::END);
            } else if (word == DrSignal::NONE) {
                break; // the node closed the connection
            }
        }
        ::close(fd);
        EXPECT_TRUE(waitForText(nodeData("nodeA") / "DrLog.txt", "Ready for new connection", 120)) << nodeLog("nodeA");
        for (int i = 0; i < 2400 && occurrences(nodeLog("nodeA"), "Ready for new connection") == readyBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The scene file a master sends, with one Direct element whose bitmap is bitmap: the JSON
    // scene written as a .max scene by Render Setup's OK after an action that changes nothing.
    std::string sceneWithElement(const std::string& bitmap) {
        std::string text = scene("\"drsynchInterval\": 1");
        const std::string size = "\"height\": 32,";
        text.insert(text.find(size) + size.size(), R"( "elements": [{"class": "NESSENTIAL_Direct", "params": {"elementName": "Direct", "bitmap": ")" +
                                                       bitmap + "\"}}],");
        const fs::path folder = dir / "convert";
        fs::create_directories(folder);
        fs::remove(folder / "scene.json.max");
        std::ofstream(folder / "scene.json") << text;
        const int code = finish(spawn({NUVELA_MAXCMD_FILE, "scene.json", "-renderSetup", "-setup:Main settings/2352=25",
                                       "-plugins:" + (dir / "install" / "plugins").string()},
                                      folder, {"NUVELA_MAX_PLUGCFG=" + (folder / "cfg").string()}, folder / "out.txt"));
        EXPECT_EQ(code, 0) << readFile(folder / "out.txt");
        return readFile(folder / "scene.json.max");
    }
    // What the folder holds, each entry with its kind (links not followed).
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(e.path().string() + (e.is_symlink() ? " link" : e.is_fifo() ? " fifo" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(DrJobFolder, ANodesRendererWritesNoElementOutsideItsJobFolder) {
    const fs::path data = nodeData("nodeA"), outside = data.parent_path() / "outside";
    // The files the job's element would write for frame 0 (the names below with 0000).
    fs::create_directories(data / "folder0000.png");
    fs::create_directories(outside / "sub");
    fs::create_directory_symlink(outside, data / "outlink");          // a folder link pointing out
    fs::create_symlink(outside / "target.png", data / "dangling0000.png"); // a link to a file not yet there
    ASSERT_EQ(::mkfifo((data / "pipe0000.png").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((outside / "sub" / "pipe0000.png").c_str(), 0600), 0);
    const std::vector<std::string> outsideBefore = entries(outside);
    startNode("nodeA", "127.0.0.2");
    const std::string d = data.string();
    const struct {
        std::string bitmap;
        const char* why; // the reason the renderer gives; null: written
    } cases[] = {
        {(outside / "abs.png").string(), "lies outside the job folder"},
        {d + "/../outside/dotdot.png", "lies outside the job folder"},
        {"../outside/relative.png", "lies outside the job folder"},
        {d + "/outlink/linked.png", "lies outside the job folder"},
        {d + "/dangling.png", "lies outside the job folder"},
        {d + "/outlink/sub/pipe.png", "lies outside the job folder"},
        {d + "/pipe.png", "not a regular file"},
        {d + "/folder.png", "not a regular file"},
        {d + "/inside.png", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitmap);
        // The job renders frame 0 of the master's range: the element's file carries its number.
        const std::string bitmap = c.bitmap;
        const std::string file = bitmap.substr(0, bitmap.size() - 4) + "0000.png";
        const size_t logBefore = readFile(data / "MaxLog.txt").size();
        runJob(sceneWithElement(c.bitmap));
        const std::string maxLog = readFile(data / "MaxLog.txt").substr(logBefore);
        if (c.why) {
            EXPECT_NE(maxLog.find("cannot write \"" + file + "\": "), std::string::npos) << maxLog;
            EXPECT_NE(maxLog.find(c.why), std::string::npos) << maxLog;
            EXPECT_EQ(maxLog.find("element \"Direct\" of frame 0 written"), std::string::npos) << maxLog;
        } else {
            EXPECT_NE(maxLog.find("element \"Direct\" of frame 0 written to \"" + file + "\""), std::string::npos) << maxLog;
            EXPECT_TRUE(fs::is_regular_file(file));
        }
        // Nothing appeared outside; the links and pipes are what they were.
        EXPECT_EQ(entries(outside), outsideBefore);
        EXPECT_TRUE(fs::is_symlink(data / "outlink") && fs::is_symlink(data / "dangling0000.png"));
        EXPECT_TRUE(fs::is_fifo(data / "pipe0000.png"));
    }
}

} // namespace
} // namespace plugtest
