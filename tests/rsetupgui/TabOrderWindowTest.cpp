// Tab through each Render Setup rollout with real key events: the focus visits the rollout's
// controls in the order of its table.
#include <wx/radiobut.h>

#include <set>
#include <sstream>
#include <vector>

#include "RenderSetupWindowFixture.h"
#include "ui/RolloutLayouts.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;

std::string idList(const std::vector<int>& ids) {
    std::ostringstream out;
    for (int id : ids) out << id << " ";
    return out.str();
}

class TabOrderWindowTest : public RenderSetupWindowTest {
protected:
    // The focused window as the rollout's control that holds it (a picker's button is its picker's); 0 when none.
    int focusedControl(const std::set<int>& ids) {
        int found = 0;
        // Runs on the GUI thread (waitFor's condition) or from the test's thread.
        const auto find = [&] {
            for (wxWindow* w = wxWindow::FindFocus(); w && w != frame_; w = w->GetParent()) {
                if (ids.count(w->GetId())) {
                    found = w->GetId();
                    return;
                }
            }
        };
        if (Gui::isGuiThread()) {
            find();
        } else {
            Gui::call(find);
        }
        return found;
    }

    // The controls of a rollout a key press can reach, in table order: shown and enabled; of a
    // radio group only the checked button; with whether each is a drop-down list.
    std::vector<std::pair<int, bool>> reachable(const RolloutLayout& r) {
        std::vector<std::pair<int, bool>> ids;
        Gui::call([&] {
            for (const RolloutCell& cell : r.table.cells) {
                if (cell.controls.empty()) continue;
                const int id = cell.spinnerId() ? cell.spinnerId() : cell.id();
                wxWindow* w = inFrame(id);
                if (!w || !w->IsShownOnScreen() || !w->IsEnabled()) continue;
                if (auto* radio = dynamic_cast<wxRadioButton*>(w); radio && !radio->GetValue()) continue;
                ids.emplace_back(id, cell.controls.front().kind == host::ControlKind::ComboBox);
            }
        });
        return ids;
    }
};

TEST_F(TabOrderWindowTest, TabVisitsEachRolloutsControlsInTableOrder) {
    // Engines and GI solvers that show every rollout once among them; the lists with every item.
    setDevelopmentLists(true);
    set(PluginSettingId::UI_MODE, 0);
    struct Config {
        int engine, primary, secondary;
        bool interactive;
    };
    const Config configs[] = {{settingValue(RendererKind::Bucket), settingValue(GiSolverKind::HdCache), settingValue(GiSolverKind::None), false},
                              {settingValue(RendererKind::Vcm), settingValue(GiSolverKind::IrradianceCache), settingValue(GiSolverKind::PhotonMap), true},
                              {settingValue(RendererKind::Ppm), settingValue(GiSolverKind::Vpl), settingValue(GiSolverKind::None), false},
                              {settingValue(RendererKind::Vpl), settingValue(GiSolverKind::None), settingValue(GiSolverKind::None), false}};
    std::set<int> seen;
    for (const Config& config : configs) {
        set(RENDERER, config.engine);
        set(GI_PRIMARY_SOLVER, config.primary);
        set(GI_SECONDARY_SOLVER, config.secondary);
        set(PluginSettingId::IS_INTERACTIVE, config.interactive);
        // Every rollout open in one window; each new one tabbed through on its own.
        showRenderSetup(L"", 1000, false);
        // The pointer over the window gives it the keyboard (no wait: it may be there already).
        xdo("mousemove 40 40");
        std::vector<std::pair<const RolloutLayout*, std::wstring>> fresh; // a GI solver's title names its bounce
        for (const auto& page : rollups->pages()) {
            for (const RolloutLayout& r : rolloutLayouts()) {
                if (r.dialogId == page.dialog->dialogId && seen.insert(r.key).second) fresh.emplace_back(&r, page.title);
            }
        }
        for (const auto& [r, title] : fresh) {
            SCOPED_TRACE(String(title).toNarrow());
            if (r->table.cells.size() == 1) continue; // nothing to order: the About rollout's one list, one button
            // From the first control that is no list: a list given the focus by the program keeps
            // it for the toolkit's wrapper after a key moved it on.
            std::vector<std::pair<int, bool>> order = reachable(*r);
            while (!order.empty() && order.front().second) order.erase(order.begin());
            ASSERT_GE(order.size(), 2u);
            // The first control takes the focus from the program, the others from the Tab key.
            std::set<int> ids;
            for (const auto& [id, list] : order) ids.insert(id);
            Gui::call([&] { inFrame(order.front().first)->SetFocus(); });
            ASSERT_TRUE(waitFor([&] { return focusedControl(ids) == order.front().first; }));
            // A drop-down list reached with the key holds the focus in a part of it that names no
            // window: it is seen as 0, and as the focus leaving the control before it.
            std::vector<int> expected {order.front().first}, visited {order.front().first};
            for (size_t i = 1; i < order.size(); ++i) {
                const auto [id, list] = order[i];
                expected.push_back(list ? 0 : id);
                const int before = visited.back();
                xdo("key --delay 20 Tab");
                int now = 0;
                if (!list) {
                    waitFor([&] { return (now = focusedControl(ids)) != 0 && now != before; });
                } else if (before != 0) {
                    waitFor([&] { return (now = focusedControl(ids)) != before; });
                } // from a list into a list nothing shows; the next control's wait follows both presses
                visited.push_back(now);
            }
            EXPECT_EQ(idList(visited), idList(expected));
        }
        closeWindow(host::SetupChoice::Cancel);
        close();
    }
    EXPECT_EQ(seen.size(), rolloutLayouts().size());
}

} // namespace
} // namespace rsetup
