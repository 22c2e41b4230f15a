// The scatter's and the proxy's rollouts on the virtual display: the window shows their labels
// and check box captions, a real click on a check box (xdotool) sets its parameter, and a
// rollout taller than the screen scrolls to its lowest control.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <thread>

#include "HostDialogs.h"
#include "Light/NuvelaLight.h"
#include "MaxHost.h"
#include "PluginTemplate.h"
#include "Proxy/Proxy.h"
#include "Scatter/Scatter.h"
#include "MapGuiSupport.h"
#include "api/ICore.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"

namespace {

using namespace Nuvela;

using mapgui::onGui;
using mapgui::waitFor;

wxDialog* shownDialog() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->IsModal()) return d;
    }
    return nullptr;
}

// Every label text the window shows.
std::vector<std::wstring> shownLabels(wxWindow* w) {
    std::vector<std::wstring> texts;
    for (wxWindow* child : w->GetChildren()) {
        if (auto* s = dynamic_cast<wxStaticText*>(child)) texts.push_back(s->GetLabel().ToStdWstring());
        for (const std::wstring& t : shownLabels(child)) texts.push_back(t);
    }
    return texts;
}

::Object* makeScatter() { return static_cast<Scatter*>(scatterClassDesc().Create(FALSE)); }
::Object* makeLight() { return static_cast<Light*>(lightClassDesc().Create(FALSE)); }
::Object* makeProxy() { return static_cast<Proxy*>(proxyClassDesc().Create(FALSE)); }

class RolloutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        onGui([] {
            host::registerNativeClasses();
            host::clearScene();
            host::classDirectory().add(&proxyClassDesc());
            host::classDirectory().add(&scatterClassDesc());
            host::classDirectory().add(&lightClassDesc());
            registerLightDialogs(moduleHandle());
            registerProxyDialogs(moduleHandle());
            registerScatterDialogs(moduleHandle());
        });
        dialogs_ = std::make_unique<host::WindowedDialogs>();
        ASSERT_TRUE(dialogs_->installed());
    }
    void TearDown() override {
        if (dialogs_) {
            onGui([] {
                host::clearScene();
                host::classDirectory().remove(&proxyClassDesc());
                host::classDirectory().remove(&scatterClassDesc());
                host::classDirectory().remove(&lightClassDesc());
            });
            dialogs_.reset();
        }
        if (started_) ICore::shutdownLib();
    }
    void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

    std::unique_ptr<host::WindowedDialogs> dialogs_;
    bool started_ = false;
};

TEST_F(RolloutWindow, ShowsTheLabelsAndAClickOnACheckBoxSetsItsParameter) {
    const struct {
        ClassDesc2* cd;
        ::Object* (*make)();
        MapID map;
        int check;
        ParamID param;
        std::wstring caption;
        std::vector<std::wstring> labels;
    } cases[] = {
        {&scatterClassDesc(), makeScatter, SCATTER_DISPLAY_ROLLOUT, 5622, ScatterPb::interactiveUpdate, L"Update on ref changes",
         {L"Previz type:", L"Displayed [%]:", L"Icon size:"}},
        {&lightClassDesc(), makeLight, 0, 5250, LightPb::on, L"On", {L"Intensity", L"Color", L"Shape", L"Width/radius:"}},
        {&proxyClassDesc(), makeProxy, 0, PROXY_CACHE_CHECK, proxyCacheInRam, L"Cache in RAM",
         {L"Viewport visualization", L"Method", L"Point cloud displayed [%]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        ::Object* object = nullptr;
        IParamBlock2* pb = nullptr;
        HWND rollout = nullptr;
        onGui([&] {
            object = c.make();
            host::createNode(object, L"object");
            pb = object->GetParamBlock(0);
            c.cd->BeginEditParams(nullptr, object, 0, nullptr);
            if (IParamMap2* map = c.cd->GetParamMap(c.cd->GetParamBlockDescByID(0), c.map)) rollout = map->GetHWnd();
        });
        ASSERT_NE(rollout, nullptr);
        int before = -1;
        onGui([&] { before = pb->GetInt(c.param, 0); });
        ASSERT_EQ(before, 1);
        // The rollout on screen until its check box has been clicked off.
        std::thread shown([&] { host::hostDialogs()->presentModal(rollout, [&] { return pb->GetInt(c.param, 0) == 0; }); });
        wxPoint at;
        std::wstring caption;
        std::vector<std::wstring> labels;
        const bool up = waitFor([&] {
            wxDialog* d = shownDialog();
            auto* box = d ? dynamic_cast<wxCheckBox*>(d->FindWindow(c.check)) : nullptr;
            if (!box || !box->IsShownOnScreen()) return false;
            caption = box->GetLabel().ToStdWstring();
            labels = shownLabels(d);
            at = box->ClientToScreen(wxPoint(6, box->GetSize().y / 2));
            // What the user sees, kept for a look.
            mapgui::screenShot(d).SaveFile(wxString(MAPGUI_SHOT_DIR) + "-rollout-" + std::to_string(c.check) + ".png",
                                           wxBITMAP_TYPE_PNG);
            return true;
        });
        if (!up) {
            host::cancelWindowedDialogs();
            shown.join();
            FAIL() << "no rollout window";
        }
        EXPECT_EQ(caption, c.caption);
        for (const std::wstring& l : c.labels)
            EXPECT_NE(std::find(labels.begin(), labels.end(), l), labels.end()) << std::string(l.begin(), l.end());
        xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
        const bool clicked = waitFor([&] { return shownDialog() == nullptr; }, 5000);
        if (!clicked) host::cancelWindowedDialogs();
        shown.join();
        EXPECT_TRUE(clicked) << "the click did not reach the check box";
        int after = -1;
        onGui([&] {
            after = pb->GetInt(c.param, 0);
            c.cd->EndEditParams(nullptr, object, 0, nullptr);
        });
        EXPECT_EQ(after, 0);
    }
}

// The scatter's Transformations rollout, one control per line, is taller than the screen: its
// dialog fits the screen and scrolls under the wheel, and its lowest spinner field, reached
// that way, takes a number typed with the keys.
TEST_F(RolloutWindow, ARolloutTallerThanTheScreenScrollsToItsLowestControl) {
    constexpr int kLowestField = 5668; // the maximum uniform scale's
    ::Object* object = nullptr;
    IParamBlock2* pb = nullptr;
    HWND rollout = nullptr;
    onGui([&] {
        object = makeScatter();
        host::createNode(object, L"scatter");
        pb = object->GetParamBlock(0);
        scatterClassDesc().BeginEditParams(nullptr, object, 0, nullptr);
        if (IParamMap2* map = scatterClassDesc().GetParamMap(scatterClassDesc().GetParamBlockDescByID(0), SCATTER_TRANSFORMATIONS_ROLLOUT))
            rollout = map->GetHWnd();
    });
    ASSERT_NE(rollout, nullptr);
    const auto scale = [&] {
        float v = 0.f;
        onGui([&] { v = pb->GetFloat(ScatterPb::scaleMaxUniform, 0); });
        return v;
    };
    ASSERT_FLOAT_EQ(scale(), 100.f);
    // On screen until the field has given its number.
    std::thread shown([&] { host::hostDialogs()->presentModal(rollout, [&] { return pb->GetFloat(ScatterPb::scaleMaxUniform, 0) == 250.f; }); });
    wxRect dialog, screen, body;
    wxPoint wheelAt;
    const bool up = waitFor([&] {
        wxDialog* d = shownDialog();
        wxWindow* field = d ? d->FindWindow(kLowestField) : nullptr;
        if (!field || !d->IsShownOnScreen() || d->GetChildren().empty()) return false;
        dialog = d->GetScreenRect();
        screen = wxRect(wxPoint(0, 0), wxGetDisplaySize());
        body = d->GetChildren()[0]->GetScreenRect();
        // A blank spot right of the labels.
        wheelAt = wxPoint(body.x + body.width * 3 / 4, body.y + body.height / 2);
        return true;
    });
    const auto end = [&] {
        host::cancelWindowedDialogs();
        shown.join();
        onGui([&] { scatterClassDesc().EndEditParams(nullptr, object, 0, nullptr); });
    };
    if (!up) {
        end();
        FAIL() << "no rollout window";
    }
    EXPECT_TRUE(screen.Contains(dialog)) << "the dialog does not fit the screen";
    // The wheel, a notch at a time, until the field is wholly in view.
    wxRect field;
    xdo("mousemove --sync " + std::to_string(wheelAt.x) + " " + std::to_string(wheelAt.y));
    for (int notch = 0; notch < 60 && field.IsEmpty(); ++notch) {
        waitFor([&] {
            wxDialog* d = shownDialog();
            wxWindow* w = d ? d->FindWindow(kLowestField) : nullptr;
            if (w && body.Contains(w->GetScreenRect())) field = w->GetScreenRect();
            return true;
        });
        if (field.IsEmpty()) xdo("click 5");
    }
    // What the user sees, kept for a look.
    onGui([&] {
        if (wxDialog* d = shownDialog()) {
            mapgui::screenShot(d).SaveFile(wxString(MAPGUI_SHOT_DIR) + "-rollout-5940-scrolled.png", wxBITMAP_TYPE_PNG);
        }
    });
    if (field.IsEmpty()) {
        end();
        FAIL() << "the wheel never brought the lowest field into view";
    }
    xdo("mousemove --sync " + std::to_string(field.x + 10) + " " + std::to_string(field.y + field.height / 2) + " click 1");
    xdo("key --delay 30 ctrl+a");
    xdo("type --delay 30 250");
    xdo("key --delay 30 Return");
    const bool given = waitFor([&] { return shownDialog() == nullptr; }, 5000);
    if (!given) host::cancelWindowedDialogs();
    shown.join();
    EXPECT_TRUE(given) << "the typed number did not reach the spinner";
    EXPECT_FLOAT_EQ(scale(), 250.f);
    onGui([&] { scatterClassDesc().EndEditParams(nullptr, object, 0, nullptr); });
}

} // namespace
