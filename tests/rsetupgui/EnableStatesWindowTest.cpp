// What Render Setup's window enables and shows follows the rollouts' rules, driven with real
// pointer and key events (xdotool) and read off the toolkit's widgets.
#include <wx/choice.h>
#include <wx/collpane.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "RenderSetupWindowFixture.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;

class EnableStatesWindowTest : public RenderSetupWindowTest {
protected:
    // The control's place on the screen once the window shows it where it stays.
    wxRect onScreen(int id) {
        wxRect last;
        int same = 0;
        waitFor([&] {
            wxTheApp->Yield(true);
            wxWindow* w = inFrame(id);
            if (!w || !w->IsShownOnScreen()) return false;
            const wxRect r = w->GetScreenRect();
            same = r == last ? same + 1 : 0;
            last = r;
            return same >= 5;
        });
        return last;
    }
    // The titles of the rollouts the window shows (GUI thread).
    std::vector<std::wstring> shownTitles() {
        std::vector<std::wstring> titles;
        const auto& pages = rollups->pages();
        for (size_t i = 0; i < frame_->panes().size() && i < pages.size(); ++i)
            if (frame_->panes()[i]->IsShownOnScreen()) titles.push_back(pages[i].title);
        return titles;
    }
    bool shows(const std::wstring& title) {
        const std::vector<std::wstring> titles = shownTitles();
        return std::find(titles.begin(), titles.end(), title) != titles.end();
    }
};

// The VPL solver answers every bounce itself: behind it the secondary solver's list is disabled
// and its rollout absent; the irradiance cache, chosen with the pointer and keys, hands the
// later bounces on: the list is enabled and the secondary solver's rollout shows.
TEST_F(EnableStatesWindowTest, TheSecondarySolverFollowsWhetherThePrimaryHandsTheLaterBouncesOn) {
    setDevelopmentLists(true);
    set(RENDERER, settingValue(RendererKind::Progressive));
    set(GI_PRIMARY_SOLVER, settingValue(GiSolverKind::Vpl));
    set(GI_SECONDARY_SOLVER, settingValue(GiSolverKind::HdCache));
    showRenderSetup(L"Main settings", 900, false);
    const wxRect primary = onScreen(2460);
    bool enabled = true, secondaryShown = true, primaryShown = false;
    Gui::call([&] {
        enabled = inFrame(2610) && inFrame(2610)->IsEnabled();
        secondaryShown = shows(L"Secondary GI: HD cache");
        primaryShown = shows(L"Primary GI: VPLs");
    });
    EXPECT_FALSE(enabled) << "the secondary solver's list is enabled behind the VPL solver";
    EXPECT_FALSE(secondaryShown);
    EXPECT_TRUE(primaryShown);

    // The list opens under the pointer; Irradiance Caching is the item below VPLs.
    xdo("mousemove --sync " + std::to_string(primary.x + primary.width / 2) + " " + std::to_string(primary.y + primary.height / 2) +
        " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    xdo("key --delay 150 Down Return");
    const bool handsOn = waitFor([&] {
        wxTheApp->Yield(true);
        return get(GI_PRIMARY_SOLVER).getInt() == settingValue(GiSolverKind::IrradianceCache) && inFrame(2610) &&
               inFrame(2610)->IsEnabled() && shows(L"Secondary GI: HD cache");
    });
    Gui::call([&] {
        auto* list = dynamic_cast<wxChoice*>(inFrame(2460));
        EXPECT_TRUE(list && list->GetStringSelection() == "Irradiance Caching");
    });
    EXPECT_TRUE(handsOn) << "primary " << get(GI_PRIMARY_SOLVER).getInt();
    closeWindow(host::SetupChoice::Cancel);
}

// The camera rollout's controls follow their switches as its Part says, on screen: the override
// switch disables nothing; depth of field's "Enable", clicked, enables the focus distance and the
// aperture radios, and the blades only with "Bladed:" chosen.
TEST_F(EnableStatesWindowTest, TheCameraRolloutsControlsFollowTheirSwitches) {
    showRenderSetup(L"Global camera settings", 1000, false);
    const auto enabled = [&](int id) {
        bool on = false;
        Gui::call([&] { on = inFrame(id) && inFrame(id)->IsEnabled(); });
        return on;
    };
    const wxRect dof = onScreen(2140);
    // DoF off: its controls and the motion-blur segments are disabled; F-stop and the switch are not.
    for (int id : {2134, 2044, 2038, 2046, 2042, 2050, 2126, 2054, 2388, 2384, 2380}) EXPECT_FALSE(enabled(id)) << id;
    for (int id : {2056, 2138, 2376, 2130}) EXPECT_TRUE(enabled(id)) << id;
    xdo("mousemove --sync " + std::to_string(dof.x + 6) + " " + std::to_string(dof.y + dof.height / 2) + " click 1");
    EXPECT_TRUE(waitFor([&] { wxTheApp->Yield(true); return inFrame(2134) && inFrame(2134)->IsEnabled(); }));
    for (int id : {2044, 2038, 2046}) EXPECT_TRUE(enabled(id)) << id;
    EXPECT_FALSE(enabled(2042)) << "blades with a circular aperture";
    const wxRect bladed = onScreen(2038);
    xdo("mousemove --sync " + std::to_string(bladed.x + 6) + " " + std::to_string(bladed.y + bladed.height / 2) + " click 1");
    EXPECT_TRUE(waitFor([&] { wxTheApp->Yield(true); return inFrame(2042) && inFrame(2042)->IsEnabled(); }));
    EXPECT_FALSE(enabled(2054)) << "the custom aperture's resolution with a bladed one";
    closeWindow(host::SetupChoice::Cancel);
}

} // namespace
} // namespace rsetup
