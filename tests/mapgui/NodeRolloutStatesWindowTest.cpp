// Every rollout of every class of the utility plug-in as a node's rollouts window shows it: a
// node per object class, a camera with the modifier, a box per material, and a material per map
// whose map button opens the map's rollouts. Each widget is read as the user sees it (shown,
// enabled, text) against the control model the rollouts' code set, after the window delivered
// their paints; then the states the rollouts apply on paint are checked by name, before and
// after a click.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CameraModifier/CameraMod.h"
#include "ClassIdTable.h"
#include "ClassTable.h"
#include "CustomControls.h"
#include "DialogLayout.h"
#include "FractalObject/FractalObject.h"
#include "Light/LightPb.h"
#include "Light/NuvelaLight.h"
#include "LightMtl/LightMtl.h"
#include "LightMtl/LightMtlPb.h"
#include "MapGuiSupport.h"
#include "UtilityClasses.h"
#include "Maps/MapDesc.h"
#include "MaxHost.h"
#include "Modifier.h"
#include "Mtl/Mtl.h"
#include "Mtl/MtlPb.h"
#include "NativeGeom.h"
#include "NodeRolloutsRun.h"
#include "PluginTemplate.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "RendParams.h"
#include "Scatter/Scatter.h"
#include "Shadows/Shadows.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"
#include "window/RenderSetupFrame.h"

namespace {

using namespace Nuvela;
using mapgui::onGui;
using mapgui::waitFor;

std::string narrowText(const std::wstring& w) { return std::string(w.begin(), w.end()); }

host::RenderSetupFrame* shownNodeFrame() {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* f = dynamic_cast<host::RenderSetupFrame*>(w); f && f->IsShownOnScreen()) return f;
    }
    return nullptr;
}

// What the window shows of a control differs from the model: one line per difference (GUI thread).
std::vector<std::string> differences(host::RenderSetupFrame* f, const host::RenderSetupRollups& rollups) {
    std::vector<std::string> out;
    const auto& pages = rollups.pages();
    if (f->panes().size() != pages.size()) return {"the window shows " + std::to_string(f->panes().size()) + " rollouts of " + std::to_string(pages.size())};
    for (size_t i = 0; i < pages.size(); ++i) {
        HWND dlg = pages[i].dialog;
        wxWindow* body = f->panes()[i]->GetPane();
        const auto layout = host::dialogLayout(dlg);
        for (const auto& owned : dlg->children) {
            host::Window* c = owned.get();
            // Labels without an id are the layout's; a spinner's field shows in its spinner.
            if (c->id <= 0 || host::linkedToSpinner(dlg, c)) continue;
            if (c->kind == host::ControlKind::Static && !(layout && layout->control(c->id))) continue;
            const std::string at = narrowText(pages[i].title) + "/" + std::to_string(c->id) + ": ";
            wxWindow* w = wxWindow::FindWindowById(c->id, body);
            if (!w || w == body) {
                out.push_back(at + "no widget");
                continue;
            }
            const host::Window* edit = c->kind == host::ControlKind::Spinner ? host::customState(c).linkedEdit : nullptr;
            const bool visible = c->visible && (!edit || edit->visible);
            if (w->IsShown() != visible) out.push_back(at + (visible ? "hidden, the model shows it" : "shown, the model hides it"));
            if (w->IsEnabled() != c->enabled) out.push_back(at + (c->enabled ? "disabled, the model enables it" : "enabled, the model disables it"));
            std::wstring text = c->text, shown;
            if (auto* sp = dynamic_cast<wxSpinCtrlDouble*>(w)) {
                const double v = GetISpinner(c)->GetFVal();
                if (std::fabs(sp->GetValue() - v) > 1e-3 * std::max(1.0, std::fabs(v))) out.push_back(at + "shows another value");
                continue;
            }
            if (auto* ch = dynamic_cast<wxChoice*>(w)) {
                shown = ch->GetStringSelection().ToStdWstring();
                text = c->selection >= 0 ? c->items[static_cast<size_t>(c->selection)].first : L"";
            } else if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
                shown = t->GetValue().ToStdWstring();
            } else if (dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxButton*>(w) ||
                       dynamic_cast<wxStaticText*>(w)) {
                shown = w->GetLabel().ToStdWstring();
            } else {
                continue;
            }
            if (shown != text) out.push_back(at + "shows \"" + narrowText(shown) + "\", the model \"" + narrowText(text) + "\"");
        }
    }
    return out;
}

// One node to open: made on the GUI thread; the map button to press first (0: none).
struct NodeCase {
    std::wstring name;
    std::string className;
    int mapButton = 0;
};

class NodeRolloutStatesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = mapgui::startWindows(started_)) GTEST_SKIP() << why;
        onGui(mapgui::registerUtilityClasses);
    }
    void TearDown() override {
        if (!started_) return;
        onGui([] {
            host::clearScene();
            for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i)
                if (ClassDesc* cd = libClassDesc(i)) host::classDirectory().remove(cd);
        });
        ICore::shutdownLib();
    }

    // A node for every class (GUI thread): objects as they are, the modifier on a camera, each
    // material on a box, each map in the diffuse slot of a material on a box. A few values make
    // the rollouts' rules show: a light's IES file that is missing, caustics on, emission off.
    std::vector<NodeCase> makeNodes() {
        std::vector<NodeCase> cases;
        for (int i = 0; i < ClassIdTable::CLASS_COUNT; ++i) {
            ClassDesc* cd = libClassDesc(i);
            if (!cd) continue;
            const std::string name = narrowText(cd->ClassName());
            const std::wstring node = L"Node " + std::to_wstring(i);
            ReferenceTarget* made = host::create<ReferenceTarget>(cd->SuperClassID(), cd->ClassID());
            if (!made) continue;
            IParamBlock2* pb = made->GetParamBlock(0);
            if (auto* map = dynamic_cast<Texmap*>(made)) {
                auto* holder = host::create<::Mtl>(MATERIAL_CLASS_ID, Class_ID(MTL_CLASS_ID_A, MTL_CLASS_ID_B));
                holder->SetSubTexmap(0, map);
                host::createNode(new host::BoxObject(), node.c_str())->SetMtl(holder);
                cases.push_back({node, name, 5802});
            } else if (auto* mtl = dynamic_cast<::Mtl*>(made)) {
                if (cd->ClassID() == Class_ID(MTL_CLASS_ID_A, MTL_CLASS_ID_B) && pb) pb->SetValue(MtlPb::useCaustics, 0, 1);
                if (dynamic_cast<LightMtl*>(mtl) && pb) pb->SetValue(LightMtlPb::emitLight, 0, 0);
                host::createNode(new host::BoxObject(), node.c_str())->SetMtl(mtl);
                cases.push_back({node, name});
            } else if (auto* mod = dynamic_cast<Modifier*>(made)) {
                IDerivedObject* derived = CreateDerivedObject(new host::HostCamera(false));
                derived->AddModifier(mod);
                host::createNode(derived, node.c_str());
                cases.push_back({node, name});
            } else if (auto* object = dynamic_cast<::Object*>(made)) {
                if (dynamic_cast<Light*>(object) && pb) pb->SetValue(LightPb::iesFile, 0, L"missing.ies");
                host::createNode(object, node.c_str());
                cases.push_back({node, name});
            } else {
                made->DeleteThis(); // a shadow type: a light's, not a node's
            }
        }
        return cases;
    }

    bool started_ = false;
};

TEST_F(NodeRolloutStatesWindow, EveryWidgetShowsTheStateTheRolloutsGaveItsControl) {
    std::vector<NodeCase> cases;
    onGui([&] { cases = makeNodes(); });
    ASSERT_GT(cases.size(), 15u);
    // The states the rollouts apply on paint, by class: control id, shown, enabled, text (any when empty).
    struct Expect {
        int id;
        bool shown, enabled;
        std::wstring text;
    };
    const std::map<std::string, std::vector<Expect>> rules = {
        {"NuvelaLight", {{5334, true, false, L""}, {5330, true, false, L""}, {5342, true, true, L""}, {5208, true, true, L"[MISSING FILE]"},
                         {5202, true, true, L"File \"missing.ies\" was not found."}}},
        {"NuvelaCamMod", {{5915, true, false, L""}, {5901, false, true, L""}, {5902, false, true, L""}}},
        {"NuvelaSun", {{5548, false, true, L""}}},
        {"NuvelaLightMtl", {{5372, true, false, L""}}},
        {"NuvelaWireTex", {{5974, true, false, L""}, {5966, true, true, L"Vertices"}}},
    };
    int rollouts = 0;
    std::set<std::string> ruled;
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.className);
        host::RenderSetupRollups* rollups = nullptr;
        host::SetupWindowNames names;
        names.caption = L"Node \"" + c.name + L"\"";
        std::wstring why;
        std::thread shown([&] {
            host::runNodeRollouts(c.name, {}, false, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
                rollups = &r;
                return host::showRenderSetupWindow(r, nullptr, false, reason, {}, names);
            });
        });
        const auto frameUp = [&] {
            host::RenderSetupFrame* f = shownNodeFrame();
            return f && !f->panes().empty() && f->panes().back()->IsShownOnScreen();
        };
        bool up = waitFor(frameUp);
        const size_t before = up ? [&] { size_t n = 0; onGui([&] { n = shownNodeFrame()->panes().size(); }); return n; }() : 0;
        if (up && c.mapButton) {
            // The user presses the map button: the map's rollouts join the column.
            onGui([&] {
                host::RenderSetupFrame* f = shownNodeFrame();
                auto* b = dynamic_cast<wxButton*>(f->FindWindow(c.mapButton));
                if (!b) return;
                wxCommandEvent e(wxEVT_BUTTON, c.mapButton);
                e.SetEventObject(b);
                b->ProcessWindowEvent(e);
            });
            up = waitFor([&] { return frameUp() && shownNodeFrame()->panes().size() > before; });
            EXPECT_TRUE(up) << "the map button opened no rollouts";
        }
        std::vector<std::string> faults;
        if (up) {
            waitFor([&] {
                faults = differences(shownNodeFrame(), *rollups);
                return faults.empty();
            }, 3000);
        }
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        const auto rule = rules.find(c.className);
        if (up && rule != rules.end()) {
            ruled.insert(c.className);
            onGui([&] {
                host::RenderSetupFrame* f = shownNodeFrame();
                for (const Expect& e : rule->second) {
                    wxWindow* w = f->FindWindow(e.id);
                    if (!w) {
                        ADD_FAILURE() << "no widget " << e.id;
                        continue;
                    }
                    EXPECT_EQ(w->IsShown(), e.shown) << e.id;
                    EXPECT_EQ(w->IsEnabled(), e.enabled) << e.id;
                    if (!e.text.empty()) EXPECT_EQ(w->GetLabel().ToStdWstring(), e.text) << e.id;
                }
            });
        }
        if (up && c.className == "NuvelaWireTex") {
            // A click on "Vertices" repaints the map's rollout: its vertex width follows.
            onGui([&] {
                auto* box = dynamic_cast<wxCheckBox*>(shownNodeFrame()->FindWindow(5966));
                if (!box) return;
                box->SetValue(true);
                wxCommandEvent e(wxEVT_CHECKBOX, 5966);
                e.SetEventObject(box);
                e.SetInt(1);
                box->ProcessWindowEvent(e);
            });
            EXPECT_TRUE(waitFor([&] {
                wxWindow* w = frameUp() ? shownNodeFrame()->FindWindow(5974) : nullptr;
                return w && w->IsEnabled();
            }, 5000)) << "the vertex width stayed disabled after the click";
        }
        if (up) onGui([&] { rollouts += static_cast<int>(shownNodeFrame()->panes().size()); });
        onGui([&] {
            if (host::RenderSetupFrame* f = shownNodeFrame()) f->finish(host::SetupChoice::Cancel);
        });
        shown.join();
        EXPECT_TRUE(up) << "no window for " << narrowText(c.name) << (why.empty() ? "" : ": " + narrowText(why));
    }
    EXPECT_EQ(ruled.size(), rules.size());
    EXPECT_GT(rollouts, 30);
}

// Actions played on the window's controls as a user's: a hidden control is not there to use, a
// disabled one refuses, a number past the limits of a spinner of a map opened meanwhile too, each
// closing the window with the reason (the command line's exit code 2); the map button of an
// empty slot takes the browser's choice into the slot and opens it.
TEST_F(NodeRolloutStatesWindow, PlayedActionsOnHiddenOrDisabledControlsFailAndAnEmptySlotTakesTheBrowsersChoice) {
    onGui([] {
        auto* plate = host::create<::Mtl>(MATERIAL_CLASS_ID, ClassIdTable::LightMtl);
        plate->GetParamBlock(0)->SetValue(LightMtlPb::emitLight, 0, 0);
        host::createNode(new host::BoxObject(), L"Plate")->SetMtl(plate);
        host::createNode(host::create<::Object>(LIGHT_CLASS_ID, ClassIdTable::SunObject), L"Sun");
        auto* wired = host::create<::Mtl>(MATERIAL_CLASS_ID, ClassIdTable::Mtl);
        wired->SetSubTexmap(0, host::create<Texmap>(TEXMAP_CLASS_ID, ClassIdTable::WireTex));
        host::createNode(new host::BoxObject(), L"Wired")->SetMtl(wired);
    });
    const struct {
        const wchar_t* node;
        std::vector<host::SetupAction> script;
        const wchar_t* reason;
    } cases[] = {
        // A map's rollouts opened by an earlier action keep their spinners' limits.
        {L"Wired",
         {{L"Maps", 5802, L"", false}, {L"Nuvela Wire texmap", 5966, L"1", true}, {L"Nuvela Wire texmap", 5974, L"-5", true}},
         L"spinner 5974 of \"Nuvela Wire texmap\" takes 0 to 3.40282e+38: -5 is out of range"},
        {L"Plate", {{L"Nuvela light material", 5372, L"0", true}}, L"control 5372 of \"Nuvela light material\" is disabled"},
        {L"Sun", {{L"Nuvela Sun", 5548, L"0", true}}, L"control 5548 of \"Nuvela Sun\" is hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.back().control);
        host::SetupWindowNames names;
        names.caption = std::wstring(L"Node \"") + c.node + L"\"";
        const std::vector<host::SetupAction>& script = c.script;
        std::wstring why;
        const host::SetupChoice choice = host::runNodeRollouts(c.node, script, true, L"", nullptr, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
            return host::showRenderSetupWindow(r, &script, true, reason, {}, names);
        });
        EXPECT_EQ(choice, host::SetupChoice::Failed);
        EXPECT_EQ(why, c.reason);
    }
    MtlBase* sky = nullptr;
    onGui([&] { sky = host::create<MtlBase>(TEXMAP_CLASS_ID, ClassIdTable::SkyTex); });
    host::queueBrowserChoice(sky);
    const std::vector<host::SetupAction> script {{L"Nuvela light material", 5068, L"", false}};
    std::wstring report, why;
    const host::SetupChoice choice = host::runNodeRollouts(L"Plate", script, false, L"", &report, &why, [&](host::RenderSetupRollups& r, std::wstring* reason) {
        return host::showRenderSetupWindow(r, &script, false, reason, {}, {});
    });
    host::clearBrowserChoices();
    EXPECT_EQ(choice, host::SetupChoice::Cancel) << narrowText(why);
    EXPECT_NE(report.find(L"    5068 custbutton \"NuvelaSky\"\n"), std::wstring::npos) << narrowText(report);
    EXPECT_NE(report.find(L"[-] Nuvela Sky\n"), std::wstring::npos) << narrowText(report);
}

} // namespace
