// Render Setup's window over the headless control model: a user's events on its controls act
// on the model; OK, Cancel and the close box end it. Writes a PNG per rollout for review (no
// pixel assertions).
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/collpane.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/clrpicker.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "support/LayoutFaults.h"
#include "support/StderrCapture.h"
#include "DialogLayout.h"
#include "ModalDialog.h"
#include "RenderElementsRollout.h"
#include "RenderSetupFixture.h"
#include "components/renderPasses/RenderPass.h"
#include "renderElements/RenderElements.h"
#include "api/ICore.h"
#include "wx/GuiThread.h"
#include "window/RenderSetupFrame.h"

namespace rsetup {
namespace {

using namespace Nuvela::SettingId;

// Each rollout of the frame alone, opened, as a PNG for review, named by its dialog id.
void shootRollouts(host::RenderSetupFrame& frame, const host::RenderSetupRollups& rollups, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto& panes = frame.panes();
    const wxSize before = frame.GetClientSize();
    for (size_t i = 0; i < panes.size(); ++i) {
        for (size_t j = 0; j < panes.size(); ++j) panes[j]->Show(j == i);
        panes[i]->Expand();
        // The whole rollout on screen: the frame tall enough, the column at its top.
        frame.SetClientSize(before.x, std::max(before.y, panes[i]->GetBestSize().y + 120));
        frame.Layout();
        frame.column()->Layout();
        frame.column()->FitInside();
        frame.column()->Scroll(0, 0);
        frame.Refresh();
        frame.Update();
        // The toolkit draws on its frame clock: a few turns so that the rollout is on screen.
        for (int turn = 0; turn < 5; ++turn) {
            wxTheApp->Yield(true);
            wxMilliSleep(20);
        }
        const wxSize size = panes[i]->GetSize();
        wxBitmap bmp(size.x, size.y);
        wxMemoryDC mem(bmp);
        wxClientDC dc(panes[i]);
        mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
        mem.SelectObject(wxNullBitmap);
        const int dialogId = rollups.pages()[i].dialog->dialogId;
        bmp.SaveFile(wxString((folder / ("rollout-" + std::to_string(dialogId) + ".png")).string()), wxBITMAP_TYPE_PNG);
    }
    frame.SetClientSize(before);
}

class WxRenderSetupTest : public RenderSetupTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        ICore::initLib(false);
        started_ = true;
        if (!Gui::isAvailable()) GTEST_SKIP() << "the display cannot be opened";
        RenderSetupTest::SetUp();
    }
    void TearDown() override {
        if (block) RenderSetupTest::TearDown();
        if (started_) ICore::shutdownLib();
    }
    bool started_ = false;

    // The frame shown at the screen's top left, 900 x 1000, raised; its choice goes to closed.
    host::RenderSetupFrame* showFrameAtTopLeft(std::promise<host::SetupChoice>& closed) {
        host::RenderSetupFrame* frame = nullptr;
        Gui::call([&] {
            frame = new host::RenderSetupFrame(*rollups, [&closed](host::SetupChoice c, const std::wstring&) { closed.set_value(c); });
            frame->SetPosition(wxPoint(0, 0));
            frame->SetSize(900, 1000);
            frame->Show();
            frame->Raise();
        });
        return frame;
    }
};

TEST_F(WxRenderSetupTest, ShowsEveryRolloutAndActsOnTheModel) {
    set(GI_PRIMARY_SOLVER, 5);
    set(GI_SECONDARY_SOLVER, 4);
    set(PluginSettingId::UI_MODE, 0);
    open();
    std::promise<host::SetupChoice> closed;
    std::future<host::SetupChoice> choice = closed.get_future();
    host::RenderSetupFrame* frame = nullptr;
    Gui::call([&] {
        frame = new host::RenderSetupFrame(*rollups, [&](host::SetupChoice c, const std::wstring&) { closed.set_value(c); });
        frame->Show();
    });
    Gui::call([&] { wxTheApp->Yield(true); });
    Gui::call([&] {
        EXPECT_EQ(frame->panes().size(), rollups->pages().size());
        // Controls without text of their own carry their rollout's label.
        auto* engine = dynamic_cast<wxChoice*>(wxWindow::FindWindowById(2502, frame));
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(engine->GetPrevSibling(), nullptr);
        // The whole tab for the README, then each rollout on its own.
        frame->Layout();
        frame->Update();
        wxTheApp->Yield(true);
        const wxSize size = frame->GetClientSize();
        wxBitmap bmp(size.x, size.y);
        wxMemoryDC mem(bmp);
        wxClientDC dc(frame);
        mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
        mem.SelectObject(wxNullBitmap);
        std::filesystem::create_directories(RSETUP_SHOT_DIR);
        bmp.SaveFile(wxString(std::string(RSETUP_SHOT_DIR) + "/render-setup.png"), wxBITMAP_TYPE_PNG);
        shootRollouts(*frame, *rollups, RSETUP_SHOT_DIR);
        frame->build();
    });
    EXPECT_TRUE(std::filesystem::exists(std::string(RSETUP_SHOT_DIR) + "/rollout-2746.png"));
    // A user closes the first rollout and ticks "Render hidden lights"; the window shows the
    // model again; OK closes it and the accepted dialog stores the value.
    Gui::call([&] {
        wxCollapsiblePane* first = frame->panes().front();
        first->Collapse(true);
        wxCollapsiblePaneEvent e(first, first->GetId(), true);
        first->ProcessWindowEvent(e);
        auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowById(2496, frame));
        ASSERT_NE(box, nullptr);
        box->SetValue(true);
        wxCommandEvent tick(wxEVT_CHECKBOX, 2496);
        tick.SetEventObject(box);
        box->ProcessWindowEvent(tick);
    });
    EXPECT_FALSE(rollups->pages().front().open);
    Gui::call([&] { wxTheApp->Yield(true); });
    Gui::call([&] {
        auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(wxID_OK, frame));
        ASSERT_NE(ok, nullptr);
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->ProcessWindowEvent(press);
    });
    ASSERT_EQ(choice.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(choice.get(), host::SetupChoice::Ok);
    dialog->AcceptParams();
    EXPECT_TRUE(get(PluginSettingId::LIGHTS_RENDER_HIDDEN).getBool());
}

// Every control of every rollout sits at its template's place in dialog units converted with
// the rollout's own font, a spinner over its edit and arrows together; the texts fit their places.
// Writes a PNG of every rollout for review.
TEST_F(WxRenderSetupTest, ControlsSitWhereTheirTemplatesPlaceThem) {
    set(PluginSettingId::UI_MODE, 0);
    set(GI_SECONDARY_SOLVER, 4);
    struct Config {
        int engine, primary;
        bool interactive;
    };
    const Config configs[] = {{0, 5, false}, {3, 5, false}, {5, 2, true}, {6, 3, false}};
    std::set<int> seen;
    support::StderrCapture captured;
    for (const Config& config : configs) {
        set(RENDERER, config.engine);
        set(GI_PRIMARY_SOLVER, config.primary);
        set(PluginSettingId::IS_INTERACTIVE, config.interactive);
        open();
        std::promise<void> closed;
        auto done = closed.get_future();
        host::RenderSetupFrame* frame = nullptr;
        Gui::call([&] {
            frame = new host::RenderSetupFrame(*rollups, [&](host::SetupChoice, const std::wstring&) { closed.set_value(); });
            frame->Show();
        });
        Gui::call([&] { wxTheApp->Yield(true); });
        Gui::call([&] {
            const auto& pages = rollups->pages();
            ASSERT_EQ(frame->panes().size(), pages.size());
            for (size_t i = 0; i < pages.size(); ++i) {
                const std::string rollout = String(pages[i].title).toNarrow();
                HWND dlg = pages[i].dialog;
                seen.insert(dlg->dialogId);
                const auto layout = host::dialogLayout(dlg);
                ASSERT_NE(layout, nullptr) << rollout;
                wxWindow* body = frame->panes()[i]->GetPane();
                // Dialog units in the font's pixels, stretched to the width the rollout gets.
                const double widen = frame->widening(i);
                EXPECT_GE(widen, 1.0) << rollout;
                const auto pixels = [body, widen](const host::DluRect& r) {
                    const wxPoint from = body->ConvertDialogToPixels(wxPoint(r.x, r.y));
                    const wxPoint to = body->ConvertDialogToPixels(wxPoint(r.x + r.w, r.y + r.h));
                    const int x0 = static_cast<int>(from.x * widen + 0.5), x1 = static_cast<int>(to.x * widen + 0.5);
                    return wxRect(x0, from.y, x1 - x0, to.y - from.y);
                };
                int controls = 0;
                for (wxWindow* w : body->GetChildren()) {
                    const std::string text = w->GetLabel().utf8_string();
                    if (auto* label = dynamic_cast<wxStaticText*>(w)) {
                        EXPECT_LE(label->GetTextExtent(label->GetLabel()).x, label->GetSize().x) << rollout << ": \"" << text << "\"";
                        continue;
                    }
                    if (dynamic_cast<wxStaticBox*>(w)) continue;
                    if (dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w) || dynamic_cast<wxButton*>(w)) {
                        EXPECT_LE(w->GetBestSize().x, w->GetSize().x) << rollout << ": \"" << text << "\"";
                    }
                    const host::DialogItem* item = layout->control(w->GetId());
                    ASSERT_NE(item, nullptr) << rollout << ": " << w->GetId();
                    wxRect expected = pixels(item->rect);
                    if (const host::Window* model = dlg->child(w->GetId()); model && model->kind == host::ControlKind::Spinner) {
                        const host::Window* edit = host::customState(const_cast<host::Window*>(model)).linkedEdit;
                        ASSERT_NE(edit, nullptr) << rollout << ": " << w->GetId();
                        expected.Union(pixels(layout->control(edit->id)->rect));
                    }
                    EXPECT_EQ(w->GetRect(), expected) << rollout << ": " << w->GetId();
                    ++controls;
                }
                EXPECT_GT(controls, 0) << rollout;
                // Each label beside its control, nothing overlapping or outside the rollout, every
                // control showing what the rollout gave it.
                const int width = pixels({0, 0, layout->width, 0}).width;
                // "Filename:" heads the autosave rows' labels.
                const auto heading = [](const std::wstring& text) { return text == L"Filename:"; };
                for (const std::string& fault : support::layoutFaults(body, width, dlg, heading))
                    ADD_FAILURE() << rollout << ": " << fault;
                for (const std::string& fault : support::cutTexts(body)) ADD_FAILURE() << rollout << ": " << fault;
                EXPECT_LE(width, frame->column()->GetClientSize().x) << rollout << " is wider than the column";
                EXPECT_GE(width, frame->column()->GetClientSize().x * 9 / 10) << rollout << " leaves the column's width unused";
            }
            shootRollouts(*frame, *rollups, RSETUP_SHOT_DIR);
            frame->finish(host::SetupChoice::Cancel);
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        close();
    }
    const std::string printed = captured.text();
    EXPECT_EQ(printed.find("Gtk-CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Gtk-WARNING"), std::string::npos) << printed;
    EXPECT_EQ(seen.size(), 19u);
    for (int dialogId : seen) EXPECT_TRUE(std::filesystem::exists(std::string(RSETUP_SHOT_DIR) + "/rollout-" + std::to_string(dialogId) + ".png"));
}

// The window shows the rollouts laid out once, at the width they need: what shows first stays
// (nothing is laid out again once the window is up), and no rollout reaches past the column,
// not even one whose texts would need more than the screen (a render stamp longer than the
// screen is wide: its field scrolls).
TEST_F(WxRenderSetupTest, RolloutsShowLaidOutOnceAndNoneReachesPastTheColumn) {
    for (const bool longStamp : {false, true}) {
        SCOPED_TRACE(longStamp ? "a stamp wider than the screen" : "the default stamp");
        if (longStamp) set(RENDER_STAMP, PropertyValue(String(std::wstring(400, L'W'))));
        open();
        std::promise<host::SetupChoice> closed;
        auto done = closed.get_future();
        // The render engine's list as the window first shows it.
        wxWindow* engine = nullptr;
        wxRect engineAt;
        host::RenderSetupFrame* frame = nullptr;
        Gui::call([&] {
            frame = new host::RenderSetupFrame(*rollups, [&closed](host::SetupChoice c, const std::wstring&) { closed.set_value(c); });
            frame->SetPosition(wxPoint(0, 0));
            frame->Show();
            engine = frame->FindWindow(2502);
            if (engine) engineAt = engine->GetScreenRect();
        });
        ASSERT_NE(engine, nullptr);
        // The toolkit has shown the window and answered its size changes.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Gui::call([&] {
            wxTheApp->Yield(true);
            EXPECT_EQ(frame->FindWindow(2502), engine) << "the rollouts were laid out again after the window showed";
            if (frame->FindWindow(2502) == engine) EXPECT_EQ(engine->GetScreenRect(), engineAt);
            const int column = frame->column()->GetClientSize().x;
            for (size_t i = 0; i < frame->panes().size(); ++i) {
                wxCollapsiblePane* pane = frame->panes()[i];
                const std::string title = String(rollups->pages()[i].title).toNarrow();
                wxWindow* body = pane->GetPane();
                const int left = body->GetPosition().x + pane->GetPosition().x;
                for (wxWindow* c : body->GetChildren()) {
                    if (!c->IsShown()) continue;
                    EXPECT_LE(left + c->GetRect().GetRight(), column)
                        << title << ": control " << c->GetId() << " \"" << c->GetLabel().utf8_string() << "\" reaches past the column";
                }
            }
            frame->finish(host::SetupChoice::Cancel);
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        close();
    }
}

// A script played on the window: each action through the window's own control, a disabled or
// missing control refused with its reason, the close box a Cancel.
TEST_F(WxRenderSetupTest, PlayedActionsGoThroughTheWindowsControls) {
    open();
    struct Case {
        std::vector<std::wstring> actions;
        bool ok;
        host::SetupChoice choice;
        const wchar_t* why;
    };
    const Case cases[] = {
        {{L"Exposure and color mapping/2092=-2", L"Main settings/2502=Bucket"}, true, host::SetupChoice::Ok, L""},
        {{L"Main settings/2496=1"}, false, host::SetupChoice::Cancel, L""},
        {{L"Main settings/9999=1"}, true, host::SetupChoice::Failed, L"shows no control 9999"},
        {{L"Exposure and color mapping/2092=minus two"}, true, host::SetupChoice::Failed,
         L"spinner 2092 of \"Exposure and color mapping\" takes a number from -100 to 100, not \"minus two\""},
        // The window's spinners hold to their limits.
        {{L"Exposure and color mapping/2092=-1000"}, true, host::SetupChoice::Failed, L"takes -100 to 100: -1000 is out of range"},
        {{L"No such rollout/2092=1"}, true, host::SetupChoice::Failed, L"shows no rollout"},
    };
    for (const Case& c : cases) {
        std::vector<host::SetupAction> actions;
        for (const std::wstring& text : c.actions) {
            host::SetupAction a;
            ASSERT_TRUE(host::parseSetupAction(text, a, nullptr));
            actions.push_back(a);
        }
        std::promise<std::pair<host::SetupChoice, std::wstring>> closed;
        auto done = closed.get_future();
        Gui::call([&] {
            auto* frame = new host::RenderSetupFrame(*rollups, [&](host::SetupChoice ch, const std::wstring& why) {
                closed.set_value({ch, why});
            });
            frame->Show();
            frame->play(actions, c.ok);
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const auto [choice, why] = done.get();
        EXPECT_EQ(choice, c.choice) << std::string(c.actions.front().begin(), c.actions.front().end());
        EXPECT_NE(why.find(c.why), std::wstring::npos) << std::string(why.begin(), why.end());
    }
    // The first script's edits reached the model (the dialog commits them).
    dialog->AcceptParams();
    EXPECT_FLOAT_EQ(get(COLOR_MAPPING_EXPONENT).getFloat(), -2.f);
    EXPECT_EQ(get(RENDERER).getInt(), 0);
    std::promise<host::SetupChoice> closed;
    auto done = closed.get_future();
    Gui::call([&] {
        auto* frame = new host::RenderSetupFrame(*rollups, [&](host::SetupChoice ch, const std::wstring&) { closed.set_value(ch); });
        frame->Show();
        frame->Close();
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(done.get(), host::SetupChoice::Cancel);
}

// Runs xdotool with the arguments; false when it fails.
bool xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Scrolls the frame's column until the control of id is wholly in view, clear of the view's
// lower quarter where it can; its screen rectangle, empty when it never shows.
wxRect scrolledIntoView(host::RenderSetupFrame* frame, int id) {
    wxRect at, inView;
    for (int turn = 0; turn < 400 && at.IsEmpty(); ++turn) {
        Gui::call([&] {
            wxTheApp->Yield(true);
            wxWindow* control = wxWindow::FindWindowById(id, frame);
            if (!control || !control->IsShownOnScreen()) return;
            const wxRect view = frame->column()->GetScreenRect();
            const wxRect r = control->GetScreenRect();
            if (view.Contains(r)) inView = r;
            if (view.Contains(r) && r.GetBottom() < view.y + view.height * 3 / 4) {
                at = r;
                return;
            }
            int x = 0, y = 0;
            frame->column()->GetViewStart(&x, &y);
            frame->column()->Scroll(x, y + 1);
        });
    }
    return at.IsEmpty() ? inView : at;
}

// A left click in the middle of a screen rectangle. The pointer rests there first: a toolkit
// button takes a press only once it has seen the pointer come in.
bool clickAt(const wxRect& r) {
    if (!xdotool("mousemove --sync " + std::to_string(r.x + r.width / 2) + " " + std::to_string(r.y + r.height / 2))) return false;
    wxMilliSleep(150);
    return xdotool("click 1");
}

// The Render Elements rollout in the window: the scene's depth element is edited with real
// pointer and key events on its Max Z spinner, and its pass takes the new value.
TEST_F(WxRenderSetupTest, AnElementEditedWithPointerAndKeysInTheWindowChangesItsPass) {
    if (!xdotool("version")) GTEST_SKIP() << "xdotool is not installed";
    Nuvela::RenderElementClassDescBase* zDepth = Nuvela::getRenderElementClassDesc(17);
    Nuvela::registerRenderElementDialogs(zDepth->HInstance());
    const bool added = host::classDirectory().add(zDepth);
    auto* element = dynamic_cast<Nuvela::GenericRenderElement*>(static_cast<Animatable*>(zDepth->Create(FALSE)));
    ASSERT_NE(element, nullptr);
    element->SetElementName(L"Depth");
    IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
    ASSERT_TRUE(mgr->AddRenderElement(element));
    open();
    auto elements = std::make_unique<host::RenderElementsRollout>(*rollups, nullptr);
    ASSERT_EQ(elements->current(), element);
    std::promise<host::SetupChoice> closed;
    auto done = closed.get_future();
    host::RenderSetupFrame* frame = showFrameAtTopLeft(closed);
    // The Max Z spinner scrolled into view (its rollout is the last one), where the pointer goes.
    const wxRect at = scrolledIntoView(frame, 2663);
    ASSERT_FALSE(at.IsEmpty()) << "the Max Z spinner never showed";
    const int x = at.x + 12, y = at.y + at.height / 2;
    ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"));
    ASSERT_TRUE(xdotool("key --delay 30 ctrl+a"));
    ASSERT_TRUE(xdotool("type --delay 30 250"));
    ASSERT_TRUE(xdotool("key --delay 30 Return"));
    float maxZ = 0.f;
    for (int turn = 0; turn < 200 && maxZ != 250.f; ++turn) {
        Gui::call([&] { wxTheApp->Yield(true); });
        maxZ = element->paramBlock()->GetFloat(201, 0);
        if (maxZ != 250.f) wxMilliSleep(25);
    }
    EXPECT_FLOAT_EQ(maxZ, 250.f);
    RenderGlobalContext context;
    Nuvela::RenderPassData pass;
    element->describePass(context, pass);
    EXPECT_FLOAT_EQ(pass.zDepthMax, 250.f);
    // The elements rollout and the element's rollout as PNGs for review.
    Gui::call([&] { shootRollouts(*frame, *rollups, RSETUP_SHOT_DIR); });
    EXPECT_TRUE(std::filesystem::exists(std::string(RSETUP_SHOT_DIR) + "/rollout-1300.png"));
    Gui::call([&] { frame->Close(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    elements.reset();
    close();
    mgr->RemoveAllRenderElements();
    if (added) host::classDirectory().remove(zDepth);
}

// The Mask element's rollout in the window: its labels and pick buttons, the RGB mode chosen
// with the pointer's first click into the column (the groups follow at once, the column stays),
// and a channel's "List..." button, clicked, opening the include/exclude list of that channel.
TEST_F(WxRenderSetupTest, TheMaskRolloutIsLabelledAndItsListButtonsOpenTheLists) {
    if (!xdotool("version")) GTEST_SKIP() << "xdotool is not installed";
    Nuvela::RenderElementClassDescBase* maskDesc = Nuvela::getRenderElementClassDesc(8);
    Nuvela::registerRenderElementDialogs(maskDesc->HInstance());
    const bool added = host::classDirectory().add(maskDesc);
    auto* element = dynamic_cast<Nuvela::GenericRenderElement*>(static_cast<Animatable*>(maskDesc->Create(FALSE)));
    ASSERT_NE(element, nullptr);
    IRenderElementMgr* mgr = GetCOREInterface()->GetCurRenderElementMgr();
    ASSERT_TRUE(mgr->AddRenderElement(element));
    IParamBlock2* pb = element->paramBlock();
    pb->SetValue(562, 0, 0); // the B channel's list excludes
    open();
    auto elements = std::make_unique<host::RenderElementsRollout>(*rollups, nullptr);
    std::promise<host::SetupChoice> closed;
    auto done = closed.get_future();
    host::RenderSetupFrame* frame = showFrameAtTopLeft(closed);
    struct Labelled {
        int id;
        const char* text;
    };
    // Opened in mono mode: the RGB groups are disabled.
    Gui::call([&] {
        wxWindow* red = wxWindow::FindWindowById(2576, frame);
        ASSERT_NE(red, nullptr);
        EXPECT_FALSE(red->IsEnabled());
        EXPECT_TRUE(wxWindow::FindWindowById(2556, frame)->IsEnabled());
    });
    for (const Labelled& c : {Labelled{2578, "Monochromatic mode:"}, Labelled{2580, "RGB mode:"}, Labelled{2556, "Object GBuf ID:"},
                              Labelled{2564, "Material GBuf ID:"}, Labelled{2532, "Manual selection:"}, Labelled{2512, "List..."},
                              // The node lists' pick buttons keep their caption.
                              Labelled{2546, "+"}, Labelled{2510, "+"}}) {
        Gui::call([&] {
            wxWindow* w = wxWindow::FindWindowById(c.id, frame);
            ASSERT_NE(w, nullptr) << c.id;
            EXPECT_EQ(w->GetLabel().ToStdString(), c.text) << c.id;
        });
    }
    // "RGB mode:" chosen with the pointer: the column's first click lands on it, and the column
    // stays where it is (the rollout's lower part out of view).
    const wxRect radio = scrolledIntoView(frame, 2580);
    const auto viewStart = [&] {
        int x = 0, y = 0;
        Gui::call([&] { frame->column()->GetViewStart(&x, &y); });
        return y;
    };
    const int top = viewStart();
    ASSERT_TRUE(clickAt(radio));
    int mode = 0;
    for (int turn = 0; turn < 200 && mode != 1; ++turn) {
        Gui::call([&] { wxTheApp->Yield(true); });
        mode = pb->GetInt(203, 0);
        if (mode != 1) wxMilliSleep(25);
    }
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(viewStart(), top) << "the click scrolled the column";
    // The mono group is disabled and the RGB groups enabled at once.
    bool monoOff = false;
    for (int turn = 0; turn < 200 && !monoOff; ++turn) {
        Gui::call([&] {
            wxTheApp->Yield(true);
            wxWindow* mono = wxWindow::FindWindowById(2556, frame);
            wxWindow* red = wxWindow::FindWindowById(2576, frame);
            monoOff = mono && red && !mono->IsEnabled() && red->IsEnabled();
        });
        if (!monoOff) wxMilliSleep(25);
    }
    EXPECT_TRUE(monoOff);
    // The B channel's list: the dialog opens in exclude mode; OK writes that mode back.
    std::atomic<int> opened{0};
    host::queueModalScript([&](HWND dlg) {
        ++opened;
        EndDialog(dlg, IDOK);
    });
    ASSERT_TRUE(clickAt(scrolledIntoView(frame, 2512)));
    for (int turn = 0; turn < 200 && opened == 0; ++turn) {
        Gui::call([&] { wxTheApp->Yield(true); });
        if (opened == 0) wxMilliSleep(25);
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(pb->GetInt(562, 0), 0);
    Gui::call([&] { shootRollouts(*frame, *rollups, RSETUP_SHOT_DIR); });
    EXPECT_TRUE(std::filesystem::exists(std::string(RSETUP_SHOT_DIR) + "/rollout-2712.png"));
    host::clearModalScripts();
    Gui::call([&] { frame->Close(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    elements.reset();
    close();
    mgr->RemoveAllRenderElements();
    if (added) host::classDirectory().remove(maskDesc);
}

} // namespace
} // namespace rsetup
