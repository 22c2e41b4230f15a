// Render Setup's window driven with real pointer, key and wheel events (xdotool) at its
// controls' places: what is typed into a field or a spinner counts at OK without Enter (and
// after Tab), Cancel drops it; the wheel over a value control scrolls the column unless that
// control has the focus; a click leaves the column where it is, the keyboard focus scrolls it
// to a control out of view.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/collpane.h>
#include <wx/control.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "RenderSetupWindowFixture.h"
#include "api/ICore.h"
#include "window/RenderSetupWindow.h"
#include "renderElements/RenderElements.h"
#include "ui/ControlIds.h"
#include "wx/GuiThread.h"

namespace rsetup {
namespace typed {

using namespace Nuvela::SettingId;
using namespace Nuvela::PluginSettingId;

namespace Ids = Nuvela::ControlId;
constexpr int kElementName = host::ElementsUi::NAME_EDIT;
constexpr int kAutosaveFile = Ids::Vfb::AUTOSAVE_FILE;
// The spin control shows the edit and its spinner under the spinner's id.
constexpr int kSyncInterval = Ids::spinnerOf(Ids::Dr::DR_SYNCH_INTERVAL);
constexpr int kEngine = Ids::Main::RENDERER;

class TypedValuesWindowTest : public RenderSetupWindowTest {
protected:
    void TearDown() override {
        closeWindow(host::SetupChoice::Cancel);
        elements_.reset();
        if (IRenderElementMgr* mgr = started_ ? GetCOREInterface()->GetCurRenderElementMgr() : nullptr) mgr->RemoveAllRenderElements();
        if (added_) host::classDirectory().remove(added_);
        RenderSetupWindowTest::TearDown();
    }

    // Render Setup with the scene's elements; only the rollout of that title open, or every
    // rollout when none is named.
    void showWindow(const std::wstring& rollout = {}) { showRenderSetup(rollout, 900, true); }

    // The control scrolled into the column's view about top pixels below its top edge, and its
    // place on the screen once it stays there.
    wxRect bringIntoView(int id, int top = 60) {
        wxRect last;
        int same = 0;
        const bool shown = waitFor([&] {
            wxTheApp->Yield(true);
            wxWindow* w = inFrame(id);
            if (!w || !w->IsShownOnScreen()) return false;
            const wxRect view = frame_->column()->GetScreenRect();
            const wxRect r = w->GetScreenRect();
            int x = 0, y = 0, unitX = 0, unitY = 0;
            frame_->column()->GetViewStart(&x, &y);
            frame_->column()->GetScrollPixelsPerUnit(&unitX, &unitY);
            const int off = (r.y - view.y - top) / std::max(1, unitY);
            if (off != 0) {
                frame_->column()->Scroll(x, std::max(0, y + off));
                int after = y;
                frame_->column()->GetViewStart(&x, &after);
                // At either end of the column it stays where it can.
                if (after != y) {
                    same = 0;
                    return false;
                }
            }
            same = view.Contains(r) && r == last ? same + 1 : 0;
            last = r;
            return same >= 5;
        });
        EXPECT_TRUE(shown) << "control " << id << " never showed";
        return last;
    }
    void clickAt(const wxRect& r, int dx = -1) {
        xdo("mousemove --sync " + std::to_string(r.x + (dx < 0 ? r.width / 2 : dx)) + " " + std::to_string(r.y + r.height / 2) + " click 1");
    }
    int viewStart() {
        int x = 0, y = 0;
        Gui::call([&] { frame_->column()->GetViewStart(&x, &y); });
        return y;
    }
    // The frame as it is on screen, for review.
    void shoot(const std::string& name) {
        for (int turn = 0; turn < 5; ++turn) {
            Gui::call([&] { frame_->Refresh(); wxTheApp->Yield(true); });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        Gui::call([&] { saveShot(frame_, name); });
    }

    Nuvela::GenericRenderElement* addDepthElement() {
        Nuvela::RenderElementClassDescBase* zDepth = Nuvela::getRenderElementClassDesc(17);
        Nuvela::registerRenderElementDialogs(zDepth->HInstance());
        if (host::classDirectory().add(zDepth)) added_ = zDepth;
        auto* element = dynamic_cast<Nuvela::GenericRenderElement*>(static_cast<Animatable*>(zDepth->Create(FALSE)));
        element->SetElementName(L"Depth");
        EXPECT_TRUE(GetCOREInterface()->GetCurRenderElementMgr()->AddRenderElement(element));
        return element;
    }

    ClassDesc* added_ = nullptr;
};

// A value typed into an element's name, a file name field and a spinner, never confirmed with
// Enter: OK keeps it, so does Tab then OK; Cancel keeps what was there.
TEST_F(TypedValuesWindowTest, WhatIsTypedCountsAtOkWithoutEnterAndCancelDropsIt) {
    set(VFB_AUTOSAVE_ENABLE, PropertyValue(true));
    set(VFB_AUTOSAVE_FILENAME, PropertyValue(String("/tmp/before.png")));
    set(DR_SYNCH_INTERVAL, PropertyValue(60));
    Nuvela::GenericRenderElement* element = addDepthElement();
    struct Field {
        const wchar_t* rollout;
        int id;
        const char* typed;
        std::function<std::string()> kept; // after the dialog accepted what the window gave
    };
    const Field fields[] = {
        {L"Render Elements", kElementName, "Depth of field", [&] { return String(element->ElementName()).toNarrow(); }},
        {L"VFB Settings", kAutosaveFile, "/tmp/typed.png", [&] { return get(VFB_AUTOSAVE_FILENAME).getString().toNarrow(); }},
        {L"Distributed rendering", kSyncInterval, "17", [&] { return std::to_string(get(DR_SYNCH_INTERVAL).getInt()); }},
    };
    const char* before[] = {"Depth", "/tmp/before.png", "60"};
    enum class End { Ok, TabOk, Cancel };
    for (size_t f = 0; f < std::size(fields); ++f) {
        for (End end : {End::Cancel, End::Ok, End::TabOk}) {
            const Field& field = fields[f];
            const std::string what = String(field.rollout).toNarrow() + " " + std::to_string(field.id) +
                                     (end == End::Ok ? " OK" : end == End::TabOk ? " Tab OK" : " Cancel");
            element->SetElementName(L"Depth");
            set(VFB_AUTOSAVE_FILENAME, PropertyValue(String("/tmp/before.png")));
            set(DR_SYNCH_INTERVAL, PropertyValue(60));
            showWindow(field.rollout);
            clickAt(bringIntoView(field.id), 8);
            xdo("key --delay 30 ctrl+a");
            xdo(std::string("type --delay 20 '") + field.typed + "'");
            if (end == End::TabOk) xdo("key --delay 30 Tab");
            if (f == 0 && end == End::TabOk) shoot("typed-name-after-tab");
            wxRect at;
            Gui::call([&] { at = inFrame(end == End::Cancel ? wxID_CANCEL : wxID_OK)->GetScreenRect(); });
            clickAt(at);
            ASSERT_EQ(closed_.wait_for(std::chrono::seconds(30)), std::future_status::ready) << what;
            const host::SetupChoice choice = closed_.get();
            EXPECT_EQ(choice, end == End::Cancel ? host::SetupChoice::Cancel : host::SetupChoice::Ok) << what;
            if (choice == host::SetupChoice::Ok) dialog->AcceptParams();
            EXPECT_EQ(field.kept(), end == End::Cancel ? before[f] : field.typed) << what;
            elements_.reset();
            close();
        }
    }
}

// A renderer whose settings dialog shows the test's store.
class StoreRenderer : public Renderer {
public:
    StoreRenderer(Nuvela::MaxSettings& store, IParamBlock2* block) : store_(store), block_(block) {}
    int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int, RendProgressCallback*) override { return 0; }
    int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override { return 0; }
    void Close(HWND, RendProgressCallback*) override {}
    RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog) override { return new Nuvela::NuvelaRendParamDlg(ir, prog, store_, nullptr); }
    void ResetParams() override {}
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return block_; }
    void SetReference(int, RefTargetHandle) override {}

private:
    Nuvela::MaxSettings& store_;
    IParamBlock2* block_;
};

// The host's Render Setup in its window: a click on a radio button (stored at once) and on an
// element's Enable, then on Cancel, leave the setting and the element as they were.
TEST_F(TypedValuesWindowTest, ClicksStoredAtOnceAreUndoneByCancel) {
    Nuvela::GenericRenderElement* element = addDepthElement();
    set(DISPLACE_USE_PROJECTION_SIZE, PropertyValue(true));
    StoreRenderer renderer(store, block);
    std::wstring why;
    auto choice = std::async(std::launch::async, [&] {
        return host::runRenderSetup(&renderer, {}, true, L"", nullptr, &why,
                                    [](host::RenderSetupRollups& r, std::wstring* reason) { return host::showRenderSetupWindow(r, nullptr, true, reason); });
    });
    ASSERT_TRUE(waitFor([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* f = dynamic_cast<host::RenderSetupFrame*>(w); f && f->IsShownOnScreen()) frame_ = f;
        return frame_ != nullptr;
    }));
    clickAt(bringIntoView(Ids::Main::WORLD_SIZE), 6);
    ASSERT_TRUE(waitFor([&] { return !get(DISPLACE_USE_PROJECTION_SIZE).getBool(); })) << "the click was not stored";
    clickAt(bringIntoView(host::ElementsUi::ENABLE_CHECK), 6);
    ASSERT_TRUE(waitFor([&] { return !element->IsEnabled(); })) << "the click did not switch the element off";
    wxRect at;
    Gui::call([&] { at = inFrame(wxID_CANCEL)->GetScreenRect(); });
    clickAt(at);
    ASSERT_EQ(choice.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    frame_ = nullptr;
    EXPECT_EQ(choice.get(), host::SetupChoice::Cancel) << String(why).toNarrow();
    EXPECT_TRUE(get(DISPLACE_USE_PROJECTION_SIZE).getBool());
    EXPECT_TRUE(element->IsEnabled());
    EXPECT_EQ(GetCOREInterface()->GetCurRenderElementMgr()->NumRenderElements(), 1);
}

// A field's text is given when a press on a button takes the focus; the window shows the model
// again only after the release, so the button held down still gets its click.
TEST_F(TypedValuesWindowTest, AButtonHeldDownAfterTypingStillClicks) {
    showWindow(L"Distributed rendering");
    clickAt(bringIntoView(Ids::Dr::ADDRESS), 8);
    xdo("type --delay 20 '10.0.0.5'");
    const wxRect plus = bringIntoView(Ids::Dr::ADD);
    xdo("mousemove --sync " + std::to_string(plus.x + plus.width / 2) + " " + std::to_string(plus.y + plus.height / 2) + " mousedown 1");
    // Long enough for the window to show the model again, were it not waiting.
    for (int turn = 0; turn < 10; ++turn) {
        Gui::call([] { wxTheApp->Yield(true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The window's thread writes the model.
    std::wstring address;
    Gui::call([&] { address = ctl(RolloutKey::DR, Ids::Dr::ADDRESS)->text; });
    EXPECT_EQ(address, L"10.0.0.5");
    xdo("mouseup 1");
    EXPECT_TRUE(waitFor([&] {
        const auto& lines = ctl(RolloutKey::DR, Ids::Dr::NODE_LIST)->items;
        return lines.size() == 1 && lines[0].first == L"10.0.0.5 (10.0.0.5)";
    }));
}

// Three notches of the wheel over a spinner and a list without the focus scroll the column and
// leave their values; over a spinner with the focus they change its value.
TEST_F(TypedValuesWindowTest, TheWheelScrollsTheColumnUnlessTheControlUnderItHasTheFocus) {
    set(DR_SYNCH_INTERVAL, PropertyValue(60));
    set(RENDERER, PropertyValue(0));
    struct Case {
        int id;
        bool focused;
        const char* notch; // xdotool button: 4 up, 5 down
    };
    const Case cases[] = {{kSyncInterval, false, "5"}, {kSyncInterval, false, "4"}, {kEngine, false, "5"}, {kSyncInterval, true, "4"}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.id) + (c.focused ? " focused" : " unfocused") + " button " + c.notch;
        showWindow();
        // Room to scroll both ways: the control in the middle of the view.
        const wxRect r = bringIntoView(c.id, 400);
        // On the GUI thread.
        const auto valueNow = [&] {
            if (auto* sp = dynamic_cast<wxSpinCtrlDouble*>(inFrame(c.id))) return sp->GetValue();
            if (auto* ch = dynamic_cast<wxChoice*>(inFrame(c.id))) return static_cast<double>(ch->GetSelection());
            return -1.0;
        };
        const auto value = [&] {
            double v = 0;
            Gui::call([&] { v = valueNow(); });
            return v;
        };
        const double was = value();
        if (c.focused) {
            clickAt(r, 8);
            ASSERT_TRUE(waitFor([&] { return inFrame(c.id)->HasFocus(); })) << what;
        } else {
            xdo("mousemove --sync " + std::to_string(r.x + 8) + " " + std::to_string(r.y + r.height / 2));
        }
        const int top = viewStart();
        if (c.focused) {
            // A notch at a time: a change of value alone keeps the spinner (the marked one) with the
            // focus, so no notch meets a window being shown again.
            for (int notch = 1; notch <= 3; ++notch) {
                Gui::call([&] { inFrame(c.id)->SetName("before the notch"); });
                xdo(std::string("click ") + c.notch);
                EXPECT_TRUE(waitFor([&] {
                    wxWindow* w = inFrame(c.id);
                    return w && w->GetName() == "before the notch" && valueNow() == was + notch && w->HasFocus();
                })) << what << ": " << value() << " after notch " << notch;
            }
        } else {
            xdo(std::string("click --repeat 3 --delay 80 ") + c.notch);
            int now = top;
            EXPECT_TRUE(waitFor([&] {
                int x = 0;
                frame_->column()->GetViewStart(&x, &now);
                return now != top;
            })) << what << ": the column did not scroll";
            EXPECT_EQ(value(), was) << what;
            EXPECT_FALSE(inFrame(c.id)->HasFocus()) << what;
        }
        if (c.id == kSyncInterval && !c.focused && c.notch[0] == '5') shoot("wheel-over-spinner");
        ASSERT_EQ(closeWindow(host::SetupChoice::Ok), host::SetupChoice::Ok) << what;
        dialog->AcceptParams();
        EXPECT_EQ(get(DR_SYNCH_INTERVAL).getInt(), c.focused ? 63 : 60) << what;
        EXPECT_EQ(get(RENDERER).getInt(), 0) << what;
        set(DR_SYNCH_INTERVAL, PropertyValue(60));
        elements_.reset();
        close();
    }
}

// A click on a control near the view's lower edge (its rollout partly out of view) leaves the
// column where it is; Tab then moves the focus on, and the column scrolls only for a control out
// of view, just far enough to show it.
TEST_F(TypedValuesWindowTest, OnlyTheKeyboardFocusOnAControlOutOfViewScrollsTheColumn) {
    showWindow();
    int viewHeight = 0, unit = 0;
    Gui::call([&] {
        int unitX = 0;
        viewHeight = frame_->column()->GetClientSize().y;
        frame_->column()->GetScrollPixelsPerUnit(&unitX, &unit);
    });
    ASSERT_GT(unit, 0);
    const wxRect r = bringIntoView(kSyncInterval, viewHeight - 40);
    const int top = viewStart();
    clickAt(r, 8);
    ASSERT_TRUE(waitFor([&] { return inFrame(kSyncInterval)->HasFocus(); }));
    EXPECT_EQ(viewStart(), top) << "the click scrolled the column";
    // The focused control's place in the column's content, and its height as the column shows it.
    const auto focusedAt = [&](wxRect& at) {
        wxWindow* w = wxWindow::FindFocus();
        while (w && w->GetParent() && dynamic_cast<wxControl*>(w->GetParent())) w = w->GetParent();
        bool inColumn = false;
        for (wxWindow* p = w; p; p = p->GetParent()) inColumn = inColumn || p == frame_->column();
        if (!inColumn) return false;
        int x = 0, y = 0;
        frame_->column()->GetViewStart(&x, &y);
        at = wxRect(frame_->column()->ScreenToClient(w->GetScreenPosition()), w->GetSize());
        at.y += y * unit;
        at.height = std::min(at.height, viewHeight);
        return true;
    };
    bool scrolled = false;
    for (int tab = 0; tab < 12 && !scrolled; ++tab) {
        const int before = viewStart();
        wxWindow* was = nullptr;
        Gui::call([&] { was = wxWindow::FindFocus(); });
        xdo("key --delay 30 Tab");
        if (!waitFor([&] { return wxWindow::FindFocus() != was; }, 3000)) break;
        wxRect at;
        bool inColumn = false;
        Gui::call([&] {
            wxTheApp->Yield(true);
            inColumn = focusedAt(at);
        });
        if (!inColumn) break;
        const int now = viewStart();
        const bool wasInView = at.y >= before * unit && at.GetBottom() < before * unit + viewHeight;
        const bool inView = at.y >= now * unit && at.GetBottom() < now * unit + viewHeight;
        EXPECT_TRUE(inView) << "Tab " << tab << ": the focused control is out of view";
        EXPECT_EQ(now != before, !wasInView) << "Tab " << tab << ": view " << before << " -> " << now;
        // Just far enough: the control at the view's lower edge.
        if (!wasInView) {
            EXPECT_LT(now * unit + viewHeight - at.GetBottom(), 2 * unit) << "Tab " << tab;
        }
        scrolled = !wasInView;
    }
    EXPECT_TRUE(scrolled) << "no Tab reached a control out of view";
    shoot("tab-out-of-view");
}

} // namespace typed
} // namespace rsetup
