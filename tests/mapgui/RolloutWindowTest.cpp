// The utility plug-in's rollouts on the virtual display: the window shows their labels and
// check box captions, a real click on a check box (xdotool) sets its parameter, a rollout
// taller than the screen scrolls to its lowest control, and every rollout of every class is
// laid out: each label has a control beside it on its row, nothing overlaps or leaves the
// rollout's width, and the controls show the texts, items and colours the code gave them.
#include <gtest/gtest.h>

#include <wx/image.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "ClassIdTable.h"
#include "ClassTable.h"
#include "CustomControls.h"
#include "FractalObject/FractalObject.h"
#include "HostDialogs.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "CameraModifier/CameraMod.h"
#include "Maps/MapDesc.h"
#include "MapGuiSupport.h"
#include "UtilityClasses.h"
#include "MaxHost.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "RolloutSupport.h"
#include "support/LayoutFaults.h"
#include "support/StderrCapture.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"
#include "window/WxDialogs.h"

namespace {

using namespace Nuvela;

using mapgui::onGui;
using mapgui::shownDialog;
using mapgui::waitFor;

// Every label and group title the window shows.
std::vector<std::wstring> shownLabels(wxWindow* w) {
    std::vector<std::wstring> texts;
    for (wxWindow* child : w->GetChildren()) {
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxStaticBox*>(child)) texts.push_back(child->GetLabel().ToStdWstring());
        for (const std::wstring& t : shownLabels(child)) texts.push_back(t);
    }
    return texts;
}

::Object* makeScatter() { return static_cast<Scatter*>(scatterClassDesc().Create(FALSE)); }
::Object* makeLight() { return static_cast<Light*>(lightClassDesc().Create(FALSE)); }
::Object* makeProxy() { return static_cast<Proxy*>(proxyClassDesc().Create(FALSE)); }

// Texts that stand on their own row: notes and warnings.
const std::set<std::wstring>& standAloneTexts() {
    static const std::set<std::wstring> texts = [] {
        std::set<std::wstring> t {L"Mostly just debugging stuff", L"Experimental unstable stuff!",
                                  L"WARNING: Do NOT change input texture gamma to 1.0. Use default option (\"Use system default gamma\")."};
        return t;
    }();
    return texts;
}
bool standsAlone(const std::wstring& text) {
    return standAloneTexts().count(text) || text.rfind(L"NOTE:", 0) == 0 || text.rfind(L"The only restriction", 0) == 0 ||
           text == L"[no file loaded]";
}

class RolloutWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        onGui(mapgui::registerUtilityClasses);
        dialogs_ = std::make_unique<host::WindowedDialogs>();
        ASSERT_TRUE(dialogs_->installed());
    }
    void TearDown() override {
        if (dialogs_) {
            onGui([] {
                host::clearScene();
                GetCOREInterface()->SetEnvironmentMap(nullptr);
                for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
                    if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().remove(cd);
            });
            dialogs_.reset();
        }
        if (started_) ICore::shutdownLib();
    }
    void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

    // Shows the rollout until done() holds or the test ends it; look() runs once it is on screen.
    bool show(HWND rollout, const std::function<bool()>& done, const std::function<void(wxDialog*)>& look) {
        std::thread shown([&] { host::hostDialogs()->presentModal(rollout, done); });
        const bool up = waitFor([&] {
            wxDialog* d = shownDialog();
            if (!d || !d->IsShownOnScreen() || d->GetChildren().empty()) return false;
            look(d);
            return true;
        });
        host::cancelWindowedDialogs();
        shown.join();
        return up;
    }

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

TEST_F(RolloutWindow, EveryRolloutOfEveryClassIsLaidOut) {
    support::StderrCapture captured;
    int seen = 0;
    for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i) {
        auto* cd = dynamic_cast<ClassDescCommon*>(libClassDesc(i));
        if (!cd) continue;
        SCOPED_TRACE(support::narrowed(cd->ClassName()));
        std::unique_ptr<utilstest::OpenRollouts> open;
        onGui([&] { open = std::make_unique<utilstest::OpenRollouts>(*cd); });
        for (HWND rollout : open->rollouts) {
            SCOPED_TRACE(rollout->dialogId);
            ++seen;
            std::vector<std::string> faults;
            const bool up = show(rollout, [] { return false; }, [&](wxDialog* d) {
                // The window shows the model again after a moment; the geometry is its settled one.
                auto* body = dynamic_cast<wxScrolledWindow*>(d->GetChildren()[0]);
                if (body) faults = support::layoutFaults(body, body->GetVirtualSize().x, rollout, standsAlone);
                // Every caption, label and value shows whole.
                if (body)
                    for (const std::string& cut : support::cutTexts(body)) faults.push_back(cut);
                mapgui::screenShot(d).SaveFile(wxString(MAPGUI_SHOT_DIR) + "-layout-" + std::to_string(rollout->dialogId) + ".png",
                                               wxBITMAP_TYPE_PNG);
            });
            EXPECT_TRUE(up) << "no rollout window";
            for (const std::string& f : faults) ADD_FAILURE() << f;
        }
        onGui([&] { open.reset(); });
    }
    EXPECT_GT(seen, 20);
    const std::string printed = captured.text();
    EXPECT_EQ(printed.find("Gtk-CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Gtk-WARNING"), std::string::npos) << printed;
}

// Real clicks where the sky map's controls are drawn: the wheel over its model list picks the
// previous model, a click on a swatch takes the chooser's colour, a click on the upper arrow of
// a spinner raises its value; the window then shows the new item, colour and value.
TEST_F(RolloutWindow, PointerEventsReachTheListTheSwatchAndTheSpinnerWhereTheyAreDrawn) {
    std::unique_ptr<utilstest::OpenRollouts> open;
    HWND rollout = nullptr;
    IParamBlock2* pb = nullptr;
    onGui([&] {
        open = std::make_unique<utilstest::OpenRollouts>(skyTexClassDesc());
        rollout = open->rollout(5946);
        pb = open->object() ? open->object()->GetParamBlock(0) : nullptr;
    });
    ASSERT_NE(rollout, nullptr);
    ASSERT_NE(pb, nullptr);
    std::atomic<bool> finished {false};
    std::thread shown([&] { host::hostDialogs()->presentModal(rollout, [&] { return finished.load(); }); });
    const auto end = [&] {
        finished = true;
        host::cancelWindowedDialogs();
        shown.join();
        onGui([&] { open.reset(); });
    };
    // The middle of a control as it is on screen, its upper quarter for a spinner's arrows.
    const auto at = [&](int id, bool upper = false) {
        wxPoint p(-1, -1);
        waitFor([&] {
            wxDialog* d = shownDialog();
            wxWindow* w = d ? d->FindWindow(id) : nullptr;
            if (!w || !w->IsShownOnScreen()) return false;
            const wxRect r = w->GetScreenRect();
            p = wxPoint(r.x + r.width / 2, upper ? r.y + r.height / 4 : r.y + r.height / 2);
            return true;
        });
        return p;
    };
    const auto value = [&](auto read) {
        decltype(read()) v {};
        onGui([&] { v = read(); });
        return v;
    };
    const wxPoint list = at(5592);
    if (list.x < 0) {
        end();
        FAIL() << "no rollout window";
    }
    ASSERT_EQ(value([&] { return pb->GetInt(SkyPb::skyModel, 0); }), 2);
    xdo("mousemove --sync " + std::to_string(list.x) + " " + std::to_string(list.y) + " click 4");
    EXPECT_TRUE(waitFor([&] { return pb->GetInt(SkyPb::skyModel, 0) == 1; }, 5000)) << "the wheel did not reach the list";
    std::wstring item;
    waitFor([&] {
        wxDialog* d = shownDialog();
        auto* choice = d ? dynamic_cast<wxChoice*>(d->FindWindow(5592)) : nullptr;
        if (choice) item = choice->GetStringSelection().ToStdWstring();
        return choice && item == rollout->child(5592)->items[1].first;
    });
    EXPECT_EQ(item, rollout->child(5592)->items[1].first);

    host::queueColorChoice(RGB(255, 0, 0));
    const wxPoint swatch = at(5586);
    xdo("mousemove --sync " + std::to_string(swatch.x) + " " + std::to_string(swatch.y) + " click 1");
    EXPECT_TRUE(waitFor([&] { return pb->GetAColor(SkyPb::groundColor, 0).r == 1.f && pb->GetAColor(SkyPb::groundColor, 0).g == 0.f; }, 5000))
        << "the click did not reach the swatch";
    wxColour painted;
    waitFor([&] {
        wxDialog* d = shownDialog();
        wxWindow* w = d ? d->FindWindow(5586) : nullptr;
        if (w) {
            // The colour inside its frame, as drawn.
            const wxImage shot = mapgui::screenShot(w).ConvertToImage();
            const int x = shot.GetWidth() / 2, y = shot.GetHeight() / 2;
            painted = wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
        }
        return painted == wxColour(255, 0, 0);
    });
    EXPECT_EQ(painted, wxColour(255, 0, 0));
    host::clearColorChoices();

    const float before = value([&] { return pb->GetFloat(SkyPb::intensityMultiplier, 0); });
    const wxPoint arrows = at(5596, true);
    xdo("mousemove --sync " + std::to_string(arrows.x) + " " + std::to_string(arrows.y) + " click 1");
    EXPECT_TRUE(waitFor([&] { return pb->GetFloat(SkyPb::intensityMultiplier, 0) > before; }, 5000))
        << "the click did not reach the spinner's upper arrow";
    std::wstring field;
    waitFor([&] {
        wxDialog* d = shownDialog();
        auto* w = d ? dynamic_cast<wxTextCtrl*>(d->FindWindow(5594)) : nullptr;
        if (w) field = w->GetValue().ToStdWstring();
        return w && field == rollout->child(5594)->text;
    });
    EXPECT_EQ(field, rollout->child(5594)->text);
    EXPECT_NE(field, L"1.000");
    end();
}

} // namespace
