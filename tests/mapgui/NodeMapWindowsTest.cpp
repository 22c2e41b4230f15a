// A node's rollouts in the window as a user works them with the pointer (xdotool): the fractal
// map's coordinates after its own rollout, disabled swatches that look disabled, the proxy's
// and the scatter's controls that no rule disables, a broken proxy file told at every reload,
// and the IES header one line per line. Each widget is read as it is on screen.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JsonScene.h"
#include "MapGuiSupport.h"
#include "MaxHost.h"
#include "NativeMtl.h"
#include "NodeRolloutsRun.h"
#include "RendParams.h"
#include "SelectByName.h"
#include "UtilityClasses.h"
#include "window/RenderSetupFrame.h"
#include "window/SwatchCtrl.h"
#include "window/WxDialogs.h"

namespace nodemaps {
namespace {

using namespace Nuvela;
namespace fs = std::filesystem;
using mapgui::onGui;
using mapgui::waitFor;

std::string narrowText(const std::wstring& w) { return std::string(w.begin(), w.end()); }

host::RenderSetupFrame* nodeFrame() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* f = dynamic_cast<host::RenderSetupFrame*>(w); f && f->IsShownOnScreen()) return f;
    }
    return nullptr;
}

// The rollouts the window shows (GUI thread).
host::RenderSetupRollups* gRollups = nullptr;
std::int64_t gFrozen = 0;
std::int64_t frozenClock() { return gFrozen; }

class NodeMapWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        char pattern[] = "/tmp/nuvela-nodemaps-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The proxy's automatic retry waits for a clock that does not move.
        previousClock_ = Proxy::setClock(frozenClock);
        onGui(mapgui::registerUtilityClasses);
    }
    void TearDown() override {
        if (!started_) return;
        closeWindow();
        dialogs_.reset();
        onGui([] {
            host::clearScene();
            for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
                if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().remove(cd);
        });
        Proxy::setClock(previousClock_);
        host::clearColorChoices();
        ICore::shutdownLib();
        fs::remove_all(dir_);
    }

    void load(const std::string& scene) {
        std::wstring error;
        bool loaded = false;
        onGui([&] {
            host::clearScene();
            loaded = host::loadJsonSceneText(scene.data(), scene.size(), L"scene.json", dir_.wstring(), error);
        });
        ASSERT_TRUE(loaded) << narrowText(error);
    }
    // Opens the node's rollouts in the window; false when it does not show.
    bool open(const std::wstring& node) {
        host::SetupWindowNames names;
        names.caption = L"Node \"" + node + L"\"";
        shown_ = std::thread([this, node, names] {
            std::wstring why;
            host::runNodeRollouts(node, {}, false, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
                gRollups = &r;
                return host::showRenderSetupWindow(r, nullptr, false, reason, {}, names);
            });
        });
        return waitFor([] {
            host::RenderSetupFrame* f = nodeFrame();
            return f && !f->panes().empty() && f->panes().back()->IsShownOnScreen();
        });
    }
    void closeWindow() {
        if (!shown_.joinable()) return;
        host::cancelWindowedDialogs();
        onGui([] {
            if (host::RenderSetupFrame* f = nodeFrame()) f->finish(host::SetupChoice::Cancel);
        });
        shown_.join();
        gRollups = nullptr;
    }
    // The widget of control id in the pane titled title (GUI thread); null when it shows none.
    static wxWindow* widget(const std::wstring& title, int id) {
        wxCollapsiblePane* pane = paneOf(title);
        wxWindow* w = pane ? wxWindow::FindWindowById(id, pane->GetPane()) : nullptr;
        return w == (pane ? pane->GetPane() : nullptr) ? nullptr : w;
    }
    // The pane that shows the rollout titled title (GUI thread).
    static wxCollapsiblePane* paneOf(const std::wstring& title) {
        host::RenderSetupFrame* f = nodeFrame();
        if (!f || !gRollups) return nullptr;
        const auto& pages = gRollups->pages();
        for (size_t i = 0; i < pages.size() && i < f->panes().size(); ++i)
            if (pages[i].title == title) return f->panes()[i];
        return nullptr;
    }
    static std::vector<std::wstring> paneTitles() {
        std::vector<std::wstring> titles;
        onGui([&] {
            if (gRollups)
                for (const auto& page : gRollups->pages()) titles.push_back(page.title);
        });
        return titles;
    }
    static void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args + " >/dev/null").c_str()), 0) << args; }
    // Turns the wheel over the column until the control is wholly in view and stays where it
    // is (the window lays itself out again after a change); its centre on the screen, or
    // (-1, -1).
    wxPoint reveal(const std::wstring& title, int id) {
        wxRect last;
        for (int notch = 0; notch < 120; ++notch) {
            wxRect column, at;
            onGui([&] {
                host::RenderSetupFrame* f = nodeFrame();
                wxWindow* w = widget(title, id);
                if (!f || !w) return;
                column = f->column()->GetScreenRect();
                at = w->GetScreenRect();
            });
            if (column.IsEmpty() || at.IsEmpty()) return {-1, -1};
            if (column.Contains(at)) {
                if (at == last) return {at.x + at.width / 2, at.y + at.height / 2};
                last = at;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                continue;
            }
            // Over the column's left margin, where no control takes the wheel.
            // No --sync: from the second notch on, the pointer is already there.
            xdo("mousemove " + std::to_string(column.x + 4) + " " + std::to_string(column.y + column.height / 2) + " sleep 0.05 click " +
                (at.y < column.y ? "4" : "5"));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        return {-1, -1};
    }
    void click(const wxPoint& at) { xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.1 click 1"); }
    void shoot(const std::string& name) {
        onGui([&] {
            if (host::RenderSetupFrame* f = nodeFrame())
                mapgui::screenShot(f).SaveFile(wxString(MAPGUI_SHOT_DIR) + "-" + name + ".png", wxBITMAP_TYPE_PNG);
        });
    }

    fs::path dir_;
    std::thread shown_;
    std::unique_ptr<host::WindowedDialogs> dialogs_;
    Proxy::ClockFn previousClock_ = nullptr;
    bool started_ = false;
};

constexpr const char* kFractalScene = R"({"materials": {"M": {"class": "NuvelaMtl", "maps": {"Diffuse color": {"class": "NuvelaFractal2D"}}}},
    "nodes": [{"name": "Ball", "object": {"class": "Box"}, "material": "M"}]})";

// The map button opens the fractal map's rollouts: its own, then its generator's "Coordinates",
// whose controls edit that generator.
TEST_F(NodeMapWindows, TheFractalMapShowsItsCoordinatesAfterItsOwnRollout) {
    load(kFractalScene);
    ASSERT_TRUE(open(L"Ball"));
    const wxPoint button = reveal(L"Maps", 5802);
    ASSERT_NE(button.x, -1) << "no map button";
    click(button);
    ASSERT_TRUE(waitFor([] { return widget(L"Coordinates", host::kUMirrorCheck) != nullptr; })) << "no Coordinates rollout";
    const std::vector<std::wstring> titles = paneTitles();
    const auto own = std::find(titles.begin(), titles.end(), L"Nuvela Fractal Map");
    ASSERT_NE(own, titles.end());
    ASSERT_NE(own + 1, titles.end());
    EXPECT_EQ(*(own + 1), L"Coordinates");
    // What the rollout shows: its labels and the generator's values.
    std::vector<std::wstring> labels;
    bool mirrorShown = false, tilingShown = false;
    onGui([&] {
        if (wxCollapsiblePane* pane = paneOf(L"Coordinates"))
            for (wxWindow* c : pane->GetPane()->GetChildren())
                if (auto* t = dynamic_cast<wxStaticText*>(c); t && t->IsShown()) labels.push_back(t->GetLabel().ToStdWstring());
        wxWindow* mirror = widget(L"Coordinates", host::kUMirrorCheck);
        mirrorShown = mirror->IsShownOnScreen() && mirror->IsEnabled() && !dynamic_cast<wxCheckBox*>(mirror)->GetValue();
        wxWindow* tiling = widget(L"Coordinates", host::kUTilingEdit + 1);
        tilingShown = tiling && tiling->IsEnabled();
    });
    for (const wchar_t* label : {L"Mapping:", L"Map Channel:", L"Offset", L"Tiling", L"Mirror", L"Tile", L"Blur:"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << narrowText(label);
    EXPECT_TRUE(mirrorShown);
    EXPECT_TRUE(tilingShown);
    // A click on U's "Mirror" box mirrors the generator.
    const wxPoint mirror = reveal(L"Coordinates", host::kUMirrorCheck);
    ASSERT_NE(mirror.x, -1);
    click(mirror);
    bool mirrored = false;
    ASSERT_TRUE(waitFor([&] {
        INode* node = host::findNodeByName(L"Ball");
        Texmap* map = node && node->GetMtl() ? node->GetMtl()->GetSubTexmap(0) : nullptr;
        UVGen* uv = map ? map->GetTheUVGen() : nullptr;
        mirrored = uv && (uv->GetTextureTiling() & U_MIRROR);
        return mirrored;
    })) << "the click did not mirror the generator";
    shoot("fractal-coordinates");
}

// Disabled swatches look disabled: a solid map's colour swatch turns washed out and hatched when
// a click chooses the HDR input, the sky's Sorla-fake swatches are so under Hosek-Wilkie, and an
// enabled swatch shows its colour as it is.
TEST_F(NodeMapWindows, DisabledSwatchesLookDisabledWhateverTheirColour) {
    load(R"({"materials": {"S": {"class": "NuvelaMtl", "maps": {"Diffuse color": {"class": "NuvelaSolidTex"}}},
                           "K": {"class": "NuvelaMtl", "maps": {"Diffuse color": {"class": "NuvelaSky"}}}},
             "nodes": [{"name": "Solid", "object": {"class": "Box"}, "material": "S"},
                       {"name": "Sky", "object": {"class": "Box"}, "material": "K"}]})");
    // How a swatch looks: the colours inside its frame, and whether they are all one.
    struct Look {
        bool enabled = false;
        wxColour centre;
        int darkDots = 0, pixels = 0;
    };
    const auto look = [&](const std::wstring& title, int id) {
        Look l;
        onGui([&] {
            wxWindow* w = widget(title, id);
            if (!w) return;
            l.enabled = w->IsEnabled();
            const wxImage shot = mapgui::screenShot(w).ConvertToImage();
            l.centre = wxColour(shot.GetRed(shot.GetWidth() / 2, shot.GetHeight() / 2), shot.GetGreen(shot.GetWidth() / 2, shot.GetHeight() / 2),
                                shot.GetBlue(shot.GetWidth() / 2, shot.GetHeight() / 2));
            // Inside the frame: pixels much darker than the lightest one there.
            int lightest = 0;
            for (int y = 3; y < shot.GetHeight() - 3; ++y)
                for (int x = 3; x < shot.GetWidth() - 3; ++x)
                    lightest = std::max(lightest, shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y));
            for (int y = 3; y < shot.GetHeight() - 3; ++y)
                for (int x = 3; x < shot.GetWidth() - 3; ++x) {
                    ++l.pixels;
                    l.darkDots += shot.GetRed(x, y) + shot.GetGreen(x, y) + shot.GetBlue(x, y) < lightest - 90;
                }
        });
        return l;
    };
    constexpr int kSolidSwatch = 5985, kSolidHdrRadio = 5981;
    ASSERT_TRUE(open(L"Solid"));
    click(reveal(L"Maps", 5802));
    ASSERT_TRUE(waitFor([] { return widget(L"Nuvela solid texmap", kSolidSwatch) != nullptr; })) << "the map did not open";
    const wxPoint swatch = reveal(L"Nuvela solid texmap", kSolidSwatch);
    ASSERT_NE(swatch.x, -1);
    const Look white = look(L"Nuvela solid texmap", kSolidSwatch);
    EXPECT_TRUE(white.enabled);
    EXPECT_EQ(white.centre, wxColour(255, 255, 255)) << "the enabled swatch does not show its white";
    EXPECT_EQ(white.darkDots, 0);
    click(reveal(L"Nuvela solid texmap", kSolidHdrRadio));
    ASSERT_TRUE(waitFor([&] {
        wxWindow* w = widget(L"Nuvela solid texmap", kSolidSwatch);
        return w && !w->IsEnabled();
    })) << "the HDR input left the swatch enabled";
    reveal(L"Nuvela solid texmap", kSolidSwatch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Look hdr = look(L"Nuvela solid texmap", kSolidSwatch);
    EXPECT_FALSE(hdr.enabled);
    EXPECT_NE(hdr.centre, wxColour(255, 255, 255)) << "the disabled white swatch looks like the enabled one";
    EXPECT_GT(hdr.darkDots, hdr.pixels / 8) << "the disabled white swatch shows no hatching";
    shoot("solid-hdr");
    closeWindow();

    ASSERT_TRUE(open(L"Sky"));
    click(reveal(L"Maps", 5802));
    ASSERT_TRUE(waitFor([] { return widget(L"Nuvela Sky", 5172) != nullptr; })) << "the map did not open";
    for (int id : {5172, 5158}) {
        ASSERT_NE(reveal(L"Nuvela Sky", id).x, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Look sorla = look(L"Nuvela Sky", id);
        EXPECT_FALSE(sorla.enabled) << id;
        EXPECT_GT(sorla.darkDots, sorla.pixels / 8) << "swatch " << id << " shows no hatching";
    }
    ASSERT_NE(reveal(L"Nuvela Sky", 5586).x, -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Look ground = look(L"Nuvela Sky", 5586);
    EXPECT_TRUE(ground.enabled);
    EXPECT_EQ(ground.centre, wxColour(51, 51, 51)) << "the ground colour 0.2";
    EXPECT_EQ(ground.darkDots, 0);
    shoot("sky-sorlafake");
}

// The proxy's fraction spinner and "Reload from disk" are there under every display type; a
// click on "Reload from disk" with a file that still does not parse says so again each time.
TEST_F(NodeMapWindows, TheProxysReloadSaysAtEveryClickThatTheFileIsBroken) {
    std::ofstream(dir_ / "broken.nmesh", std::ios::binary) << "not a mesh";
    load(R"({"nodes": [{"name": "P", "object": {"class": "NuvelaProxy", "params": {"filename": ")" + (dir_ / "broken.nmesh").string() +
         R"("}}}]})");
    dialogs_ = std::make_unique<host::WindowedDialogs>();
    ASSERT_TRUE(open(L"P"));
    bool fraction = false, reload = false;
    onGui([&] {
        wxWindow* f = widget(L"Nuvela Proxy", PROXY_FRACTION_SPINNER);
        wxWindow* r = widget(L"Nuvela Proxy", PROXY_RELOAD_BUTTON);
        fraction = f && f->IsShownOnScreen() && f->IsEnabled();
        reload = r && r->IsShownOnScreen() && r->IsEnabled();
    });
    EXPECT_TRUE(fraction) << "the point-cloud fraction is disabled under the wire box";
    EXPECT_TRUE(reload) << "\"Reload from disk\" is disabled";
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const wxPoint at = reveal(L"Nuvela Proxy", PROXY_RELOAD_BUTTON);
        ASSERT_NE(at.x, -1);
        click(at);
        std::wstring title, text;
        const bool box = waitFor([&] {
            wxDialog* d = mapgui::shownDialog();
            if (!d) return false;
            title = d->GetTitle().ToStdWstring();
            for (wxWindow* c : d->GetChildren())
                if (auto* t = dynamic_cast<wxStaticText*>(c)) text += t->GetLabel().ToStdWstring();
            return true;
        });
        ASSERT_TRUE(box) << "no message box after the click";
        EXPECT_EQ(title, L"Nuvela proxy error");
        EXPECT_NE(text.find(L"Error while parsing file: "), std::wstring::npos) << narrowText(text);
        xdo("key --delay 30 Return");
        ASSERT_TRUE(waitFor([] { return mapgui::shownDialog() == nullptr; })) << "the box did not close";
    }
    shoot("proxy-reload");
}

// The scatter: the Transformations spinners are their edits' ids + 2, the visible fraction is
// there under the display type None, and "-", Density and Frequency with nothing selected.
TEST_F(NodeMapWindows, TheScattersControlsAreThereWithoutRulesOfTheirOwn) {
    load(R"({"nodes": [{"name": "S", "object": {"class": "NScatter", "params": {"previzType": 0}}}]})");
    ASSERT_TRUE(open(L"S"));
    struct Control {
        const wchar_t* rollout;
        int id;
    };
    const Control shown[] = {{L"Transformations", 5686}, {L"Transformations", 5690}, {L"Transformations", 5630}, {L"Transformations", 5682},
                             {L"Display", 5626},         {L"Objects", 5146},         {L"Objects", 5150},         {L"Objects", 5566},
                             {L"Objects", 5562}};
    onGui([&] {
        for (const Control& c : shown) {
            wxWindow* w = widget(c.rollout, c.id);
            EXPECT_TRUE(w && w->IsShown() && w->IsEnabled()) << narrowText(c.rollout) << "/" << c.id;
        }
        EXPECT_EQ(widget(L"Transformations", 5685), nullptr);
    });
    // "-" with nothing selected: clicked, it takes nothing away and the window goes on.
    const wxPoint minus = reveal(L"Objects", 5146);
    ASSERT_NE(minus.x, -1);
    click(minus);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(nodeFrame(), nullptr);
    shoot("scatter");
}

// The IES rollout shows the file's header one line per line, each whole.
TEST_F(NodeMapWindows, TheIesHeaderShowsALineForEachLineOfTheFile) {
    std::ofstream(dir_ / "web.ies") << "IESNA:LM-63-2002\n[TEST] Nuvela test downlight\n[MANUFAC] lab\nTILT=NONE\n1 -1 1 10 1 1 2 0.1 0.1 0\n1 1 0\n"
                                       "0 10 20 30 40 50 60 70 80 90\n0\n1000 980 900 700 350 120 40 10 2 0\n";
    load(R"({"nodes": [{"name": "Lamp", "object": {"class": "NuvelaLight", "params": {"iesFile": ")" + (dir_ / "web.ies").string() +
         R"("}}}]})");
    ASSERT_TRUE(open(L"Lamp"));
    ASSERT_NE(reveal(L"IES", 5202).x, -1);
    std::wstring text;
    int lineHeight = 0, height = 0, width = 0, needed = 0;
    ASSERT_TRUE(waitFor([&] {
        auto* label = dynamic_cast<wxStaticText*>(widget(L"IES", 5202));
        if (!label || label->GetLabel().Find("TEST") == wxNOT_FOUND) return false;
        text = label->GetLabel().ToStdWstring();
        lineHeight = label->GetCharHeight();
        height = label->GetSize().y;
        width = label->GetSize().x;
        for (const wxString& line : wxSplit(label->GetLabel(), '\n')) needed = std::max(needed, label->GetTextExtent(line).x);
        return true;
    })) << "the IES file did not load";
    EXPECT_EQ(text, L"IESNA:LM-63-2002\n[TEST] Nuvela test downlight\n[MANUFAC] lab");
    EXPECT_GE(height, 3 * lineHeight) << "the label cuts the header's lines";
    EXPECT_GE(width, needed) << "the label is narrower than its longest line";
    shoot("ies");
}

} // namespace
} // namespace nodemaps
