// The colour mapper's gradient window on the virtual display: it shows the gradient and its
// markers at the window's real size, and a click on a marker (xdotool) recolours it through the
// host's colour chooser (a scripted answer).
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <cstdlib>

#include "HostDialogs.h"
#include "Maps/MapsPb.h"
#include "MapsTestSupport.h"
#include "ParamMap2.h"
#include "MapGuiSupport.h"
#include "api/ICore.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"

namespace utilstest {
namespace {

using namespace Nuvela;

using mapgui::onGui;
using mapgui::waitFor;

wxFrame* gradientFrame() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* f = dynamic_cast<wxFrame*>(w); f && f->IsShown() && f->GetTitle() == "Gradient control") return f;
    }
    return nullptr;
}

// The frame's client area as it is on screen.
wxImage grab(wxFrame* frame) { return mapgui::screenShot(frame).ConvertToImage(); }

class GradientWindow : public LinkedMaps {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        LinkedMaps::SetUp();
        dialogs_ = std::make_unique<host::WindowedDialogs>();
        ASSERT_TRUE(dialogs_->installed());
    }
    void TearDown() override {
        if (dialogs_) {
            onGui([&] {
                if (dlg_) dlg_->DeleteThis();
                if (mapper_) mapper_->DeleteThis();
            });
            dialogs_.reset();
            LinkedMaps::TearDown();
        }
        host::clearColorChoices();
        if (started_) ICore::shutdownLib();
    }
    void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

    ColorMapperTex* mapper_ = nullptr;
    IAutoMParamDlg* dlg_ = nullptr;
    std::unique_ptr<host::WindowedDialogs> dialogs_;
    bool started_ = false;
};

TEST_F(GradientWindow, ShowsTheGradientAtItsSizeAndAClickRecoloursAMarker) {
    // Red at 0, green at 0.5, blue at 1.
    onGui([&] {
        mapper_ = make<ColorMapperTex>(colorMapperTexClassDesc());
        IParamBlock2* pb = mapper_->paramBlock();
        pb->SetCount(ColorMapperTexPb::points, 3);
        pb->SetValue(ColorMapperTexPb::points, 0, Point4(1.f, 0.f, 0.f, 0.f), 0);
        pb->SetValue(ColorMapperTexPb::points, 0, Point4(0.f, 0.f, 1.f, 1.f), 1);
        pb->SetValue(ColorMapperTexPb::points, 0, Point4(0.f, 1.f, 0.f, 0.5f), 2);
        Interval valid = FOREVER;
        mapper_->Update(0, valid);
        Texmap* holder = mapper_;
        dlg_ = dynamic_cast<IAutoMParamDlg*>(holder->CreateParamDlg(host::materialEditor(), nullptr));
    });
    ASSERT_NE(dlg_, nullptr);
    ASSERT_TRUE(waitFor([] { return gradientFrame() != nullptr; })) << "no gradient window";
    // Resized from outside, as a user drags its border.
    xdo("search --sync --onlyvisible --name '^Gradient control$' windowsize --sync 400 120");
    wxSize size;
    ASSERT_TRUE(waitFor([&] {
        wxFrame* f = gradientFrame();
        if (!f) return false;
        size = f->GetClientSize();
        return size == wxSize(400, 120);
    })) << size.x << " x " << size.y;
    // The pixels on screen: the gradient's colours at the markers' places, each marker the
    // upward outline of its bitmap at the bottom, black, the gradient showing through the rest.
    struct Probe {
        int x, y;
        unsigned char r, g, b;
    };
    const auto check = [&](const std::vector<Probe>& probes) {
        return waitFor([&] {
            wxFrame* f = gradientFrame();
            if (!f) return false;
            const wxImage shot = grab(f);
            for (const Probe& p : probes) {
                if (std::abs(shot.GetRed(p.x, p.y) - p.r) > 8 || std::abs(shot.GetGreen(p.x, p.y) - p.g) > 8 ||
                    std::abs(shot.GetBlue(p.x, p.y) - p.b) > 8)
                    return false;
            }
            return true;
        });
    };
    const int markerRow = 120 - 6, markerTop = 120 - 12, gradientRow = 40;
    EXPECT_TRUE(check({{0, gradientRow, 255, 0, 0},
                       {200, gradientRow, 0, 255, 0},
                       {399, gradientRow, 0, 3, 252},
                       {100, gradientRow, 128, 128, 0},
                       {200, markerRow, 0, 255, 0},     // the green marker's inside: the gradient
                       {196, markerRow, 0, 0, 0},       // its left side
                       {200, markerTop, 0, 0, 0},       // its tip
                       {199, markerTop + 1, 0, 0, 0},   // its slope
                       {196, markerTop, 5, 250, 0},     // beside the tip: the gradient
                       {1, markerRow, 255, 0, 0}}))     // the red one at the left edge
        << "the window does not show the gradient";
    onGui([&] {
        if (wxFrame* f = gradientFrame()) grab(f).SaveFile(wxString(MAPGUI_SHOT_DIR) + "-gradient.png", wxBITMAP_TYPE_PNG);
    });
    // A click on the green marker: the colour chooser answers yellow.
    host::queueColorChoice(RGB(255, 255, 0));
    wxPoint at;
    onGui([&] { at = gradientFrame()->ClientToScreen(wxPoint(200, markerRow)); });
    xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    ASSERT_TRUE(waitFor([&] {
        const Point4 p = mapper_->paramBlock()->GetPoint4(ColorMapperTexPb::points, 0, 2);
        return p.x == 1.f && p.y == 1.f && p.z == 0.f;
    })) << "the marker was not recoloured";
    EXPECT_EQ(mapper_->paramBlock()->Count(ColorMapperTexPb::points), 3);
    EXPECT_TRUE(check({{200, gradientRow, 255, 255, 0}, {200, markerRow, 255, 255, 0}}));
    // A click on an empty place adds a marker there with the colour shown there.
    onGui([&] { at = gradientFrame()->ClientToScreen(wxPoint(300, 60)); });
    xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    ASSERT_TRUE(waitFor([&] { return mapper_->paramBlock()->Count(ColorMapperTexPb::points) == 4; }));
    EXPECT_NEAR(mapper_->paramBlock()->GetPoint4(ColorMapperTexPb::points, 0, 3).w, 0.75f, 1e-6f);
    // The rollout closes: the window goes with it.
    onGui([&] {
        dlg_->DeleteThis();
        dlg_ = nullptr;
    });
    EXPECT_TRUE(waitFor([] { return gradientFrame() == nullptr; }));
}

} // namespace
} // namespace utilstest
