// The host's dialogs as windows, driven with real pointer and key events (xdotool) at their
// controls' places on the virtual display: the stamp-reset question, the map browser, the
// include/exclude and select-by-name node pickers, the file dialog. Each dialog is saved as a
// PNG for the README.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "Camera.h"
#include "ExclusionDialog.h"
#include "HostDialogs.h"
#include "INode.h"
#include "ModalDialog.h"
#include "RenderSetupWindowFixture.h"
#include "SceneFile.h"
#include "SelectByName.h"
#include "api/ICore.h"
#include "wx/GuiThread.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;
using namespace Nuvela::PluginSettingId;

// The shown dialog with that title (GUI thread).
wxDialog* shownDialog(const wxString& title) {
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->GetTitle() == title) return d;
    }
    return nullptr;
}

class HostDialogsWindowTest : public RenderSetupWindowTest {
protected:
    void SetUp() override {
        RenderSetupWindowTest::SetUp();
        if (IsSkipped()) return;
        host::registerNativeClasses();
        dialogs_ = std::make_unique<host::WindowedDialogs>();
        ASSERT_TRUE(dialogs_->installed());
    }
    void TearDown() override {
        // A dialog left open by a failure is cancelled first.
        if (started_ && Gui::isAvailable()) {
            host::cancelWindowedDialogs();
            waitFor([] {
                for (wxWindow* w : wxTopLevelWindows) {
                    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) return false;
                }
                return true;
            });
        }
        if (frame_) {
            Gui::call([&] { frame_->finish(host::SetupChoice::Cancel); });
            closed_.wait_for(std::chrono::seconds(30));
        }
        dialogs_.reset();
        if (block) RenderSetupTest::TearDown();
        host::clearScene();
        if (started_) ICore::shutdownLib();
    }

    // Shows Render Setup with the rollout of that title opened and in view.
    void showWindow(const std::wstring& rollout) { showRenderSetup(rollout, 1000, false); }

    // One click of the left button at the middle of what find answers, once it is on screen.
    void clickOn(const std::function<wxWindow*()>& find, const char* what) {
        // Where it stays: the toolkit lays a new window out over a few turns of its loop.
        wxRect last;
        int same = 0;
        ASSERT_TRUE(waitFor([&] {
            wxWindow* w = find();
            if (!w || !w->IsShownOnScreen()) return false;
            const wxRect r = w->GetScreenRect();
            same = r == last ? same + 1 : 0;
            last = r;
            return same >= 5;
        })) << what << " is not on screen";
        const wxPoint at(last.x + last.width / 2, last.y + last.height / 2);
        xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }
    // The pointer over a window (the keyboard goes where the pointer is: no window manager).
    void hoverOn(const std::function<wxWindow*()>& find) {
        wxPoint at;
        ASSERT_TRUE(waitFor([&] {
            wxWindow* w = find();
            if (!w || !w->IsShownOnScreen()) return false;
            const wxRect r = w->GetScreenRect();
            at = wxPoint(r.x + r.width / 2, r.y + 4);
            return true;
        }));
        xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y));
    }
    // A click on the line of a list box that shows text.
    void clickLine(const std::function<wxListBox*()> find, const wxString& text) {
        wxPoint at, before(-1, -1);
        int same = 0;
        ASSERT_TRUE(waitFor([&] {
            wxListBox* lb = find();
            if (!lb || !lb->IsShownOnScreen()) return false;
            const int index = lb->FindString(text, true);
            if (index == wxNOT_FOUND) return false;
            for (int y = 1; y < lb->GetClientSize().y; y += 2) {
                if (lb->HitTest(wxPoint(8, y)) == index) {
                    at = lb->ClientToScreen(wxPoint(8, y + 3));
                    same = at == before ? same + 1 : 0;
                    before = at;
                    return same >= 5;
                }
            }
            return false;
        })) << "no line \"" << text << "\" on screen";
        xdo("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }

    // The dialog as it looks on screen, for the README.
    void shoot(const wxString& title, const std::string& name) {
        // The toolkit draws on its frame clock: a few turns so that the dialog is on screen.
        for (int turn = 0; turn < 10; ++turn) {
            Gui::call([&] {
                if (wxDialog* d = shownDialog(title)) d->Refresh();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        Gui::call([&] {
            wxDialog* d = shownDialog(title);
            if (d) saveShot(d, name);
        });
    }

    std::unique_ptr<host::WindowedDialogs> dialogs_;
};

// Once the GUI thread has started, the host's windows can be shown at once: its start-up runs
// with the event loop running, so a caller that installs the windowed dialogs right after the
// start finds the loop the dialogs ask for.
TEST(GuiThreadStart, StartUpRunsWithTheEventLoopRunning) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    bool loopRan = false;
    if (!Gui::startThread([&] { loopRan = host::renderSetupWindowAvailable(); }))
        GTEST_SKIP() << "the display cannot be opened";
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(host::renderSetupWindowAvailable());
    {
        host::WindowedDialogs dialogs;
        EXPECT_TRUE(dialogs.installed());
    }
    Gui::stopThread([] {});
}

TEST_F(HostDialogsWindowTest, StampResetAsksCancelKeepsTheStampOkResetsIt) {
    set(RENDER_STAMP, PropertyValue(String("mine")));
    showWindow(L"VFB Settings");
    const int k = RolloutKey::VFB;
    const std::wstring initial = PropertyDescriptor::get(RENDER_STAMP)->defaultValue.getString().toWide();
    struct Step {
        long button;
        std::wstring stamp;
        size_t applied;
    };
    const Step steps[] = {{wxID_CANCEL, L"mine", 0}, {wxID_OK, initial, 1}};
    for (const Step& step : steps) {
        clickOn([&] { return inFrame(2632); }, "the \"R\" button");
        ASSERT_TRUE(waitFor([] { return shownDialog("Nuvela") != nullptr; })) << "no question";
        if (step.button == wxID_CANCEL) shoot("Nuvela", "dialog-question");
        clickOn([&] { wxDialog* d = shownDialog("Nuvela"); return d ? d->FindWindow(step.button) : nullptr; }, "the answer");
        ASSERT_TRUE(waitFor([] { return shownDialog("Nuvela") == nullptr; }));
        ASSERT_TRUE(waitFor([&] { return ctl(k, 2498)->text == step.stamp; })) << String(ctl(k, 2498)->text).toNarrow();
        EXPECT_EQ(stamps.size(), step.applied);
    }
}

TEST_F(HostDialogsWindowTest, AMapChosenInTheBrowserLandsInTheSlot) {
    set(USE_MAX_BACKGROUND, PropertyValue(false));
    showWindow(L"Environment");
    const int k = RolloutKey::ENVIRONMENT;
    ASSERT_EQ(ctl(k, 2648)->text, L"[---]");
    clickOn([&] { return inFrame(2648); }, "the environment map button");
    ASSERT_TRUE(waitFor([] { return shownDialog("Map Browser") != nullptr; })) << "no browser";
    const auto list = [] {
        wxDialog* d = shownDialog("Map Browser");
        if (!d) return static_cast<wxListBox*>(nullptr);
        for (wxWindow* w : d->GetChildren())
            if (auto* lb = dynamic_cast<wxListBox*>(w)) return lb;
        return static_cast<wxListBox*>(nullptr);
    };
    // The browser lists the "none" entry and new maps of each map class, no material.
    Gui::call([&] {
        wxListBox* lb = list();
        ASSERT_NE(lb, nullptr);
        EXPECT_EQ(lb->GetString(0), "None");
        EXPECT_NE(lb->FindString("New: Checker"), wxNOT_FOUND);
        EXPECT_EQ(lb->FindString("New: Standard"), wxNOT_FOUND);
    });
    clickLine(list, "New: Checker");
    shoot("Map Browser", "dialog-map-browser");
    clickOn([] { wxDialog* d = shownDialog("Map Browser"); return d ? d->FindWindow(wxID_OK) : nullptr; }, "OK");
    ASSERT_TRUE(waitFor([&] { return ctl(k, 2648)->text.rfind(L"Checker", 0) == 0; })) << String(ctl(k, 2648)->text).toNarrow();
    clickOn([&] { return inFrame(wxID_OK); }, "Render Setup's OK");
    ASSERT_EQ(closed_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    dialog->AcceptParams();
    Texmap* map = block->GetTexmap(static_cast<ParamID>(MaxSettings::BG_TEXMAP), 0);
    ASSERT_NE(map, nullptr);
    MSTR className;
    map->GetClassName(className);
    EXPECT_EQ(std::wstring(className), L"Checker");
    // Opened again with the map as the scene's environment, the scene's map is offered as well;
    // Cancel keeps the slot.
    GetCOREInterface()->SetEnvironmentMap(map);
    showWindow(L"Environment");
    clickOn([&] { return inFrame(2648); }, "the environment map button");
    ASSERT_TRUE(waitFor([&] {
        wxListBox* lb = list();
        return lb && lb->FindString(L"Scene: " + wxString(map->GetName()) + " [Checker]") != wxNOT_FOUND;
    })) << "the scene's map is not offered";
    clickOn([] { wxDialog* d = shownDialog("Map Browser"); return d ? d->FindWindow(wxID_CANCEL) : nullptr; }, "Cancel");
    ASSERT_TRUE(waitFor([] { return shownDialog("Map Browser") == nullptr; }));
    EXPECT_EQ(ctl(k, 2648)->text, std::wstring(map->GetName()));
    GetCOREInterface()->SetEnvironmentMap(nullptr);
}

TEST_F(HostDialogsWindowTest, NodePickersFillTheOverrideList) {
    host::clearScene();
    host::createNode(nullptr, L"Apple");
    INode* b = host::createNode(nullptr, L"Banana");
    INode* c = host::createNode(nullptr, L"Cherry");
    showWindow(L"Main settings");
    const ParamID list = static_cast<ParamID>(MaxSettings::OVERRIDE_MTL_EXCLUDE);
    // "Exclude/Include...": Banana moved to the list by mouse, Include, OK.
    clickOn([&] { return inFrame(2416); }, "Exclude/Include...");
    ASSERT_TRUE(waitFor([] { return shownDialog("Include/Exclude") != nullptr; })) << "no include/exclude dialog";
    const auto inDialog = [](const wxString& title, int id) {
        return [title, id] {
            wxDialog* d = shownDialog(title);
            return d ? wxWindow::FindWindowById(id, d) : nullptr;
        };
    };
    namespace ex = host::exclusion;
    clickLine([&] { return dynamic_cast<wxListBox*>(inDialog("Include/Exclude", ex::kSceneList)()); }, "Banana");
    clickOn(inDialog("Include/Exclude", ex::kAdd), "\">\"");
    ASSERT_TRUE(waitFor([&] {
        auto* chosen = dynamic_cast<wxListBox*>(inDialog("Include/Exclude", ex::kChosenList)());
        return chosen && chosen->GetCount() == 1 && chosen->GetString(0) == "Banana";
    }));
    clickOn(inDialog("Include/Exclude", ex::kInclude), "Include");
    ASSERT_TRUE(waitFor([&] {
        auto* include = dynamic_cast<wxRadioButton*>(inDialog("Include/Exclude", ex::kInclude)());
        auto* exclude = dynamic_cast<wxRadioButton*>(inDialog("Include/Exclude", ex::kExclude)());
        return include && exclude && include->GetValue() && !exclude->GetValue();
    }));
    shoot("Include/Exclude", "dialog-include-exclude");
    clickOn(inDialog("Include/Exclude", IDOK), "OK");
    ASSERT_TRUE(waitFor([] { return shownDialog("Include/Exclude") == nullptr; }));
    ASSERT_EQ(block->Count(list), 1);
    EXPECT_EQ(block->GetINode(list, 0, 0), b);
    EXPECT_EQ(block->GetInt(static_cast<ParamID>(MTL_OVERRIDE_INCLUDE_MODE), 0), 1);
    // "+" with nothing selected: the node picker selects Cherry, which joins the list.
    clickOn([&] { return inFrame(2412); }, "\"+\"");
    ASSERT_TRUE(waitFor([] { return shownDialog("Select From Scene") != nullptr; })) << "no node picker";
    clickLine([&] { return dynamic_cast<wxListBox*>(inDialog("Select From Scene", host::selectByName::kNodeList)()); }, "Cherry");
    shoot("Select From Scene", "dialog-select-nodes");
    clickOn(inDialog("Select From Scene", IDOK), "Select");
    ASSERT_TRUE(waitFor([] { return shownDialog("Select From Scene") == nullptr; }));
    ASSERT_TRUE(waitFor([&] { return block->Count(list) == 2; }));
    EXPECT_EQ(block->GetINode(list, 0, 1), c);
    // Cancelled (Escape), the picker adds nothing.
    host::selectNodes({});
    clickOn([&] { return inFrame(2412); }, "\"+\"");
    ASSERT_TRUE(waitFor([] { return shownDialog("Select From Scene") != nullptr; }));
    hoverOn([] { return shownDialog("Select From Scene"); });
    xdo("key Escape");
    ASSERT_TRUE(waitFor([] { return shownDialog("Select From Scene") == nullptr; }));
    EXPECT_EQ(block->Count(list), 2);
}

TEST_F(HostDialogsWindowTest, DistributedNodeListByMouseAndKeys) {
    showWindow(L"Distributed rendering");
    const int k = RolloutKey::DR;
    // An empty field: "+" adds nothing.
    clickOn([&] { return inFrame(2152); }, "\"+\"");
    Gui::call([] { wxTheApp->Yield(true); });
    EXPECT_TRUE(ctl(k, 2158)->items.empty());
    // Typed addresses (no Enter) are added by "+", trimmed.
    for (const char* address : {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) {
        clickOn([&] { return inFrame(2156); }, "the address field");
        xdo(std::string("type --delay 20 ' ") + address + " '");
        clickOn([&] { return inFrame(2152); }, "\"+\"");
        ASSERT_TRUE(waitFor([&] { return !ctl(k, 2158)->items.empty() && ctl(k, 2158)->items.back().first == String(address).toWide() + L" (" + String(address).toWide() + L")"; }))
            << address;
    }
    // The list selects one line: a click, and a click with Ctrl on another line, leave that
    // other line selected alone; "-" removes it.
    const auto list = [&] { return dynamic_cast<wxListBox*>(inFrame(2158)); };
    const auto shownSelection = [&] {
        std::vector<std::wstring> lines;
        Gui::call([&] {
            wxArrayInt chosen;
            if (wxListBox* lb = list()) lb->GetSelections(chosen);
            for (int i : chosen) lines.push_back(list()->GetString(static_cast<unsigned>(i)).ToStdWstring());
        });
        return lines;
    };
    clickLine(list, "10.0.0.7 (10.0.0.7)");
    ASSERT_TRUE(waitFor([&] { return shownSelection() == std::vector<std::wstring> {L"10.0.0.7 (10.0.0.7)"}; }));
    xdo("keydown ctrl");
    clickLine(list, "10.0.0.9 (10.0.0.9)");
    xdo("keyup ctrl");
    ASSERT_TRUE(waitFor([&] { return shownSelection() == std::vector<std::wstring> {L"10.0.0.9 (10.0.0.9)"}; }));
    clickOn([&] { return inFrame(2154); }, "\"-\"");
    ASSERT_TRUE(waitFor([&] { return ctl(k, 2158)->items.size() == 2; }));
    Gui::call([] { wxTheApp->Yield(true); });
    EXPECT_EQ(ctl(k, 2158)->items[0].first, L"10.0.0.7 (10.0.0.7)");
    EXPECT_EQ(ctl(k, 2158)->items[1].first, L"10.0.0.8 (10.0.0.8)");
    EXPECT_EQ(block->Count(static_cast<ParamID>(DR_SLAVES_IP)), 2);
    Gui::call([&] {
        ASSERT_NE(list(), nullptr);
        EXPECT_EQ(list()->GetCount(), 2u);
        EXPECT_EQ(list()->GetString(0), "10.0.0.7 (10.0.0.7)");
        EXPECT_EQ(list()->GetString(1), "10.0.0.8 (10.0.0.8)");
    });
    EXPECT_TRUE(shownSelection().empty());
}

// A dialog's two list styles on screen under the same clicks: a list of several lines keeps
// the line clicked and adds the one clicked with Ctrl; a single-line list keeps only the last
// one. The dialog's procedure reads back what the widgets show.
TEST_F(HostDialogsWindowTest, DialogListBoxesSelectSeveralLinesOrOne) {
    enum { kDialog = 7300, kSeveral = 7301, kOne = 7302 };
    host::registerDialogTemplate(nullptr, kDialog,
                                 {{kSeveral, host::ControlKind::ListBox, L""},
                                  {kOne, host::ControlKind::ListBox, L"", L"", host::ListSelection::Single},
                                  {IDOK, host::ControlKind::Button, L"OK"}});
    const auto marks = [](HWND dlg, int id) {
        std::string lines;
        for (int i = 0; i < SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0); ++i)
            lines += SendDlgItemMessage(dlg, id, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? '*' : '.';
        return lines;
    };
    std::string several, one;
    LRESULT current = -2;
    const auto handle = [&](HWND dlg, UINT msg, WPARAM w, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            SetWindowText(dlg, L"Lines");
            for (int id : {kSeveral, kOne}) {
                for (const wchar_t* line : {L"a", L"b", L"c", L"d", L"e"}) SendDlgItemMessage(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
            }
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(w) == IDOK) {
            several = marks(dlg, kSeveral);
            one = marks(dlg, kOne);
            current = SendDlgItemMessage(dlg, kOne, LB_GETCURSEL, 0, 0);
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        return FALSE;
    };
    auto result = std::async(std::launch::async, [&] { return host::runModalDialog(nullptr, kDialog, nullptr, handle, 0); });
    // A failure below leaves the dialog open: it is cancelled before the test waits for it.
    struct Cancel {
        std::future<INT_PTR>& result;
        ~Cancel() {
            if (result.valid() && result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) host::cancelWindowedDialogs();
        }
    } cancel {result};
    ASSERT_TRUE(waitFor([] { return shownDialog("Lines") != nullptr; })) << "no dialog";
    const auto list = [](int id) {
        return [id] {
            wxDialog* d = shownDialog("Lines");
            return d ? dynamic_cast<wxListBox*>(wxWindow::FindWindowById(id, d)) : nullptr;
        };
    };
    const auto shown = [&](int id) {
        std::string lines;
        Gui::call([&] {
            if (wxListBox* lb = list(id)()) {
                for (unsigned i = 0; i < lb->GetCount(); ++i) lines += lb->IsSelected(static_cast<int>(i)) ? '*' : '.';
            }
        });
        return lines;
    };
    for (int id : {kSeveral, kOne}) {
        clickLine(list(id), "b");
        ASSERT_TRUE(waitFor([&] { return shown(id) == ".*..."; })) << id << " " << shown(id);
        xdo("keydown ctrl");
        clickLine(list(id), "d");
        xdo("keyup ctrl");
    }
    ASSERT_TRUE(waitFor([&] { return shown(kSeveral) == ".*.*." && shown(kOne) == "...*."; })) << shown(kSeveral) << " " << shown(kOne);
    shoot("Lines", "dialog-list-styles");
    clickOn([] {
        wxDialog* d = shownDialog("Lines");
        return d ? wxWindow::FindWindowById(IDOK, d) : nullptr;
    }, "OK");
    ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(result.get(), IDOK);
    EXPECT_EQ(several, ".*.*.");
    EXPECT_EQ(one, "...*.");
    EXPECT_EQ(current, 3);
}

TEST_F(HostDialogsWindowTest, TheGiFileIsChosenInAFileDialog) {
    rolloutServices().chooseFile = [this](bool save, const std::wstring& description, const std::wstring& pattern, std::wstring& path) {
        Win::FileDialogRequest r;
        r.save = save;
        r.folder = folder.wstring();
        r.filters.push_back({description, pattern});
        return Win::hostUi().chooseFile(r, path);
    };
    std::ofstream(folder / "earlier.ngd") << "";
    showWindow(L"Main settings");
    clickOn([&] { return inFrame(2606); }, "\"[...]\"");
    ASSERT_TRUE(waitFor([] { return shownDialog("Save As") != nullptr; })) << "no file dialog";
    shoot("Save As", "dialog-save-file");
    const std::string target = (folder / "cache").string();
    hoverOn([] { return shownDialog("Save As"); });
    xdo("type --delay 10 '" + target + "'");
    xdo("key Return");
    ASSERT_TRUE(waitFor([] { return shownDialog("Save As") == nullptr; }));
    EXPECT_EQ(get(GI_SECONDARY_FILE).getString(), String(target + ".ngd"));
}

} // namespace
} // namespace rsetup
