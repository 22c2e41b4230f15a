// A node's rollouts opened by the command-line renderer on the virtual display: a real click
// (xdotool) on a check box of the node's light, then on OK, and the scene is written with it.
// The places to click are those of the same rollouts shown in this process first: the window
// is laid out the same in both, at the screen's top left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/checkbox.h>
#include <wx/collpane.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CameraModifier/CameraMod.h"
#include "ClassIdTable.h"
#include "ClassTable.h"
#include "FractalObject/FractalObject.h"
#include "HostDialogs.h"
#include "JsonScene.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "Maps/MapDesc.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"
#include "support/LayoutFaults.h"
#include "support/StderrCapture.h"
#include "MapGuiSupport.h"
#include "UtilityClasses.h"
#include "MaxHost.h"
#include "NodeRolloutsRun.h"
#include "PluginTemplate.h"
#include "window/RenderSetupFrame.h"
#include "window/WxDialogs.h"

namespace {

using namespace Nuvela;
namespace fs = std::filesystem;

using mapgui::onGui;
using mapgui::waitFor;

constexpr int kOnCheck = 5250; // the light's "On"

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The frame that shows the node's rollouts (GUI thread).
host::RenderSetupFrame* nodeFrame() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* f = dynamic_cast<host::RenderSetupFrame*>(w); f && f->IsShownOnScreen()) return f;
    }
    return nullptr;
}

class NodeRolloutsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        char pattern[] = "/tmp/nuvela-noderoll-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "plugins");
        for (const char* module : {NUVELA_MAXPLUGIN_FILE, NUVELA_MAXUTILS_FILE})
            fs::create_symlink(module, dir_ / "plugins" / fs::path(module).filename());
        std::ofstream(dir_ / "scene.json") << R"({"scene": {"width": 24, "height": 16,
            "renderer": {"class": "NuvelaRenderer", "params": {"progressivemaxPasses": 1}}},
            "nodes": [{"name": "Lamp", "object": {"class": "NuvelaLight"}}]})";
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
        if (started_) ICore::shutdownLib();
    }

    // Where, from the window's top left corner, the rollouts of a light node show the centre of
    // the light's "On" box and of OK.
    bool measure(wxPoint& onBox, wxPoint& ok) {
        onGui([] {
            host::registerNativeClasses();
            host::clearScene();
            host::classDirectory().add(&lightClassDesc());
            registerLightDialogs(moduleHandle());
            host::createNode(static_cast<Light*>(lightClassDesc().Create(FALSE)), L"Lamp");
        });
        host::SetupWindowNames names;
        names.caption = L"Node \"Lamp\"";
        names.tab = L"Object, modifiers and material";
        std::wstring why;
        std::thread shown([&] {
            host::runNodeRollouts(L"Lamp", {}, false, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
                return host::showRenderSetupWindow(r, nullptr, false, reason, {}, names);
            });
        });
        const bool up = waitFor([&] {
            host::RenderSetupFrame* f = nodeFrame();
            auto* box = f ? dynamic_cast<wxCheckBox*>(f->FindWindow(kOnCheck)) : nullptr;
            wxWindow* button = f ? f->FindWindow(wxID_OK) : nullptr;
            if (!box || !button || !box->IsShownOnScreen()) return false;
            const wxPoint origin = f->GetScreenPosition();
            onBox = box->ClientToScreen(wxPoint(6, box->GetSize().y / 2)) - origin;
            ok = button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2)) - origin;
            f->finish(host::SetupChoice::Cancel);
            return true;
        });
        shown.join();
        onGui([] {
            host::clearScene();
            host::classDirectory().remove(&lightClassDesc());
        });
        return up;
    }
    // Runs the command-line renderer on the scene; without display only, headless.
    pid_t start(const std::string& args, bool display, const fs::path& out) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            if (!display) ::unsetenv("DISPLAY");
            ::setenv("NUVELA_MAX_PLUGCFG", dir_.c_str(), 1);
            const std::string scene = (dir_ / (fs::exists(dir_ / "scene.json.max") ? "scene.json.max" : "scene.json")).string();
            const std::string command = "exec '" NUVELA_MAXCMD_FILE "' '" + scene + "' " + args + " -plugins:'" + (dir_ / "plugins").string() + "'";
            execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
            _exit(127);
        }
        return pid;
    }
    // Waits for the process to end (killed after seconds); its exit code, -1 when killed.
    static int finish(pid_t pid, int seconds) {
        int status = 0;
        for (int i = 0; i < seconds * 50; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    static bool xdo(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null").c_str()) == 0; }

    fs::path dir_;
    bool started_ = false;
};

TEST_F(NodeRolloutsWindow, AClickOnACheckBoxThenOkWritesTheScene) {
    wxPoint onBox, ok;
    ASSERT_TRUE(measure(onBox, ok)) << "the node's rollouts did not show in this process";
    const fs::path log = dir_ / "window.txt";
    const pid_t pid = start("-editNode:Lamp", true, log);
    ASSERT_GT(pid, 0);
    // The window is up (no script: it waits for the user); the toolkit places it at the top left.
    bool clicked = false;
    const bool shown = std::system("timeout 60 xdotool search --sync --onlyvisible --name '^Node \"Lamp\"$' >/dev/null") == 0;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        clicked = xdo("mousemove --sync " + std::to_string(onBox.x) + " " + std::to_string(onBox.y) + " click 1") &&
                  xdo("sleep 0.5 mousemove --sync " + std::to_string(ok.x) + " " + std::to_string(ok.y) + " click 1");
    }
    const int code = finish(pid, 30);
    ASSERT_TRUE(shown) << readFile(log);
    ASSERT_TRUE(clicked);
    ASSERT_EQ(code, 0) << readFile(log);
    EXPECT_NE(readFile(log).find("Node \"Lamp\": edits written to"), std::string::npos) << readFile(log);
    // The scene written holds the light switched off by the click.
    const fs::path listing = dir_ / "listing.txt";
    ASSERT_EQ(finish(start("-editNode:Lamp -editCancel", false, listing), 60), 0) << readFile(listing);
    EXPECT_NE(readFile(listing).find("5250 checkbox \"On\" off\n"), std::string::npos) << readFile(listing);
}

// A stop while a box of the window is open ends the program as it ends without one: the map
// button of a slot that holds a map without rollouts says so in a box, and SIGTERM then closes
// the box and the window and writes nothing.
TEST_F(NodeRolloutsWindow, AStopWhileABoxIsOpenEndsAsWithoutOne) {
    constexpr int kDiffuseMap = 5770; // NuvelaMtl's "Diffuse color" map button
    const std::string scene = R"({"scene": {"width": 24, "height": 16},
        "maps": {"Tiles": {"class": "Checker"}},
        "materials": {"Ball": {"class": "NuvelaMtl", "maps": {"Diffuse color": "Tiles"}}},
        "nodes": [{"name": "Ball", "object": {"class": "Sphere"}, "material": "Ball"}]})";
    std::ofstream(dir_ / "scene.json") << scene;
    // Where the button lies from the window's top left, as this process shows the same rollouts.
    wxPoint button;
    onGui(mapgui::registerUtilityClasses);
    std::wstring error;
    bool loaded = false;
    onGui([&] { loaded = host::loadJsonSceneText(scene.data(), scene.size(), L"scene.json", dir_.wstring(), error); });
    ASSERT_TRUE(loaded) << support::narrowed(error);
    host::SetupWindowNames names;
    names.caption = L"Node \"Ball\"";
    names.tab = L"Object, modifiers and material";
    std::wstring why;
    std::thread shown([&] {
        host::runNodeRollouts(L"Ball", {}, false, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
            return host::showRenderSetupWindow(r, nullptr, false, reason, {}, names);
        });
    });
    const bool measured = waitFor([&] {
        host::RenderSetupFrame* f = nodeFrame();
        wxWindow* b = f ? f->FindWindow(kDiffuseMap) : nullptr;
        if (!b || !b->IsShownOnScreen()) return false;
        button = b->ClientToScreen(wxPoint(b->GetSize().x / 2, b->GetSize().y / 2)) - f->GetScreenPosition();
        f->finish(host::SetupChoice::Cancel);
        return true;
    });
    shown.join();
    onGui([] {
        host::clearScene();
        for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
            if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().remove(cd);
    });
    ASSERT_TRUE(measured) << "the node's rollouts did not show in this process";

    const fs::path log = dir_ / "window.txt";
    const pid_t pid = start("-editNode:Ball", true, log);
    ASSERT_GT(pid, 0);
    const auto windows = [] {
        FILE* p = popen("xdotool search --onlyvisible --name '^Node \"Ball\"$' 2>/dev/null", "r");
        int lines = 0;
        for (int c; p && (c = fgetc(p)) != EOF;) lines += c == '\n';
        if (p) pclose(p);
        return lines;
    };
    const bool up = std::system("timeout 60 xdotool search --sync --onlyvisible --name '^Node \"Ball\"$' >/dev/null") == 0;
    bool boxed = false;
    if (up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        xdo("mousemove --sync " + std::to_string(button.x) + " " + std::to_string(button.y) + " click 1");
        // The box is a second window of that name.
        for (int i = 0; i < 250 && !(boxed = windows() >= 2); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    kill(pid, SIGTERM);
    const int code = finish(pid, 20);
    const std::string said = readFile(log);
    ASSERT_TRUE(up) << said;
    EXPECT_TRUE(boxed) << "the map button opened no box";
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("Node \"Ball\" stopped; nothing written"), std::string::npos) << said;
    EXPECT_EQ(said.find("double free"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(dir_ / "scene.json.max"));
}

// Actions given on the command line play on the window's controls: a colour (the window's
// picker holds 8 bits a channel) and a spinner are written; a number past a spinner's limits
// closes the window with the reason and leaves the file.
TEST_F(NodeRolloutsWindow, ScriptedActionsPlayOnTheWindowAndLimitsAreKept) {
    const fs::path log = dir_ / "window.txt", listing = dir_ / "listing.txt";
    ASSERT_EQ(finish(start("-editNode:Lamp '-edit:Nuvela Light/5316=0,0.5,1' '-edit:Nuvela Light/5326=20'", true, log), 60), 0)
        << readFile(log);
    EXPECT_NE(readFile(log).find("Node \"Lamp\": shown in a window"), std::string::npos) << readFile(log);
    const std::string written = readFile(dir_ / "scene.json.max");
    ASSERT_EQ(finish(start("-editNode:Lamp -editCancel", false, listing), 60), 0) << readFile(listing);
    EXPECT_NE(readFile(listing).find("5316 colorswatch \"\" 0,0.501961,1\n"), std::string::npos) << readFile(listing);
    EXPECT_NE(readFile(listing).find("5326 spinner \"\" 20.000000\n"), std::string::npos) << readFile(listing);
    const struct {
        const char* action;
        const char* message;
    } refused[] = {
        {"'-edit:Nuvela Light/5316=0,0.5,1.5'", "colour swatch 5316 takes R,G,B with each from 0 to 1"},
        {"'-edit:Nuvela Light/5206=-1'", "spinner 5206 of \"Nuvela Light\" takes 0 to"},
        {"'-edit:No such rollout/5206=1'", "shows no rollout \"No such rollout\""},
        {"'-edit:Nuvela Light/5356=Cube'", "list 5356 has no item \"Cube\"; its items are \"Sphere\", \"Rectangle\", \"Disk\", \"Cylinder\""},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(finish(start(std::string("-editNode:Lamp ") + r.action, true, log), 60), 2) << r.action << "\n" << readFile(log);
        EXPECT_NE(readFile(log).find(r.message), std::string::npos) << readFile(log);
        EXPECT_EQ(readFile(dir_ / "scene.json.max"), written) << r.action;
    }
}

// A node with nothing to edit opens no window: with a display too the run says only why.
TEST_F(NodeRolloutsWindow, ANodeWithNothingToEditSaysOnlyWhy) {
    std::ofstream(dir_ / "scene.json") << R"({"nodes": [{"name": "Plain", "object": {"class": "Box"}}]})";
    const fs::path log = dir_ / "window.txt";
    EXPECT_EQ(finish(start("-editNode:Plain", true, log), 60), 2) << readFile(log);
    EXPECT_NE(readFile(log).find("Node \"Plain\": the node has nothing to edit"), std::string::npos) << readFile(log);
    EXPECT_EQ(readFile(log).find("shown in a window"), std::string::npos) << readFile(log);
    EXPECT_FALSE(fs::exists(dir_ / "scene.json.max"));
}

} // namespace

namespace {

// A scene in which a node shows the class's rollouts as -editNode opens them: an object of its
// own, a camera's modifier or a box's material; empty for a class a node does not show.
std::string sceneShowing(ClassDesc* cd) {
    const std::string name = support::narrowed(cd->ClassName());
    switch (cd->SuperClassID()) {
    case GEOMOBJECT_CLASS_ID:
    case LIGHT_CLASS_ID: return R"({"nodes": [{"name": "N", "object": {"class": ")" + name + R"("}}]})";
    case OSM_CLASS_ID:
        return R"({"nodes": [{"name": "N", "object": {"class": "Freecamera"}, "modifiers": [{"class": ")" + name + R"("}]}]})";
    case MATERIAL_CLASS_ID:
        return R"({"materials": {"M": {"class": ")" + name + R"("}}, "nodes": [{"name": "N", "object": {"class": "Box"}, "material": "M"}]})";
    default: return {};
    }
}

} // namespace

// Every rollout of every utility class that -editNode opens (objects, the camera modifier and
// materials), all panes open: each spans the window's width, no label, caption, value or item
// is wider than its control, and the toolkit prints no warning while they show.
TEST_F(NodeRolloutsWindow, EveryClassesRolloutsFitTheWindowAndTheToolkitWarnsOfNothing) {
    support::StderrCapture captured;
    onGui(mapgui::registerUtilityClasses);
    int classes = 0, panes = 0;
    for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i) {
        ClassDesc* cd = libClassDesc(i);
        const std::string scene = cd ? sceneShowing(cd) : std::string();
        if (scene.empty()) continue;
        SCOPED_TRACE(support::narrowed(cd->ClassName()));
        std::wstring error;
        bool loaded = false;
        onGui([&] {
            host::clearScene();
            loaded = host::loadJsonSceneText(scene.data(), scene.size(), L"scene.json", dir_.wstring(), error);
        });
        ASSERT_TRUE(loaded) << support::narrowed(error);
        host::SetupWindowNames names;
        names.caption = L"Node \"N\"";
        names.tab = L"Object, modifiers and material";
        std::wstring why;
        std::thread shown([&] {
            host::runNodeRollouts(L"N", {}, false, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
                return host::showRenderSetupWindow(r, nullptr, false, reason, {}, names);
            });
        });
        std::vector<std::string> faults;
        const bool up = waitFor([&] {
            host::RenderSetupFrame* f = nodeFrame();
            if (!f || f->panes().empty()) return false;
            for (wxCollapsiblePane* pane : f->panes()) {
                if (!pane->IsCollapsed()) continue;
                pane->Collapse(false);
                wxCollapsiblePaneEvent e(pane, pane->GetId(), false);
                pane->ProcessWindowEvent(e);
                return false; // shown again first
            }
            wxTheApp->Yield(true);
            faults.clear();
            const int column = f->column()->GetClientSize().x;
            for (size_t p = 0; p < f->panes().size(); ++p) {
                wxWindow* body = f->panes()[p]->GetPane();
                const std::string pane = f->panes()[p]->GetLabel().utf8_string();
                const int width = body->GetMinSize().x;
                if (width > column) faults.push_back(pane + ": wider than the window (" + std::to_string(width) + " > " + std::to_string(column) + ")");
                if (width < column * 9 / 10) faults.push_back(pane + ": leaves the window's width unused (" + std::to_string(width) + " of " + std::to_string(column) + ")");
                for (const std::string& fault : support::cutTexts(body)) faults.push_back(pane + ": " + fault);
            }
            panes = std::max<int>(panes, 0) + static_cast<int>(f->panes().size());
            f->finish(host::SetupChoice::Cancel);
            return true;
        });
        shown.join();
        EXPECT_TRUE(up) << "the node's rollouts did not show";
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        ++classes;
    }
    onGui([] {
        host::clearScene();
        for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
            if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().remove(cd);
    });
    EXPECT_GE(classes, 10);
    EXPECT_GE(panes, classes);
    const std::string printed = captured.text();
    EXPECT_EQ(printed.find("Gtk-CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Gtk-WARNING"), std::string::npos) << printed;
}
