// The frame buffer window: widget state through a render's life, channel choice, zoom fit,
// buttons and the host's callbacks.
#include "GuiSupport.h"

#include <cstring>

#include <wx/aui/auibook.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "vfb/CustomButton.h"
#include "vfb/DrawPane.h"
#include "vfb/VfbIcons.h"

namespace Nuvela::Testing {
namespace {

using VfbFrameTest = WindowTest;

// Copies the entries in their order, so that one comparison checks texts, order and count
// together. It reads a live widget, which is why its callers sit inside onGui.
std::vector<wxString> comboEntries(wxComboBox* combo) {
    std::vector<wxString> out;
    for (unsigned i = 0; i < combo->GetCount(); ++i) out.push_back(combo->GetString(i));
    return out;
}

// Each row gives an image size, an available area and the zoom expected from them. A zoom of -n
// stands for 1:2^n: 2000 x 1500 on 1920 x 1080 gives -1, shown at 1000 x 750, while on 1280 x 720
// that height is too much and -2 gives 500 x 375.
TEST_F(VfbFrameTest, FitZoomChoosesTheLevelAndTitle) {
    struct Case {
        int w, h, aw, ah;
        int zoom;
        const char* title;
    };
    // The 180 and 181 rows differ by one pixel of width and land on different levels, so they pin
    // the exact limit. In the last row even 1:32 leaves 3125 pixels, far wider than 1280, so it is
    // the cap on the level that ends the search there.
    const Case cases[] = {
        {.w = 2000, .h = 1500, .aw = 1920, .ah = 1080, .zoom = -1, .title = "Nuvela wx Frame Buffer (1:2)"},
        {.w = 2000, .h = 1500, .aw = 1280, .ah = 720, .zoom = -2, .title = "Nuvela wx Frame Buffer (1:4)"},
        {.w = 64, .h = 48, .aw = 1280, .ah = 720, .zoom = 0, .title = "Nuvela wx Frame Buffer (1:1)"},
        // Below 640 x 480 the limits of 640 x 480 hold.
        {.w = 180, .h = 310, .aw = 10, .ah = 10, .zoom = 0, .title = "Nuvela wx Frame Buffer (1:1)"},
        {.w = 181, .h = 310, .aw = 10, .ah = 10, .zoom = -1, .title = "Nuvela wx Frame Buffer (1:2)"},
        // At most five levels down.
        {.w = 100000, .h = 10, .aw = 1280, .ah = 720, .zoom = -5, .title = "Nuvela wx Frame Buffer (1:32)"},
    };
    // The window has to exist before frame() is used. It starts without a frame buffer, so the
    // first row is fitted by its own startRender.
    show(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " on " << c.aw << "x" << c.ah);
        FrameBuffer* fb = keep(makeFrameBuffer(c.w, c.h));
        onGui([&] {
            frame()->startRender(fb, &callbacks, wxSize(c.aw, c.ah));
            EXPECT_EQ(frame()->drawPane()->zoom(), c.zoom);
            EXPECT_EQ(frame()->GetTitle(), c.title);
            // Takes the frame buffer away between rows. The first two rows have the same image
            // size, and a repeated size keeps its zoom (see SameSizeKeepsZoomAndNewSizeRefits), so
            // without this the second could stay at the first one's level.
            frame()->startRender(nullptr, &callbacks, wxSize(c.aw, c.ah));
        });
    }
}

TEST_F(VfbFrameTest, SameSizeKeepsZoomAndNewSizeRefits) {
    FrameBuffer* fb = keep(makeFrameBuffer(64, 48));
    FrameBuffer* other = keep(makeFrameBuffer(2000, 1500));
    show(fb);
    onGui([&] {
        DrawPane* pane = frame()->drawPane();
        // Zoom 3 is a level that fitting a 64 x 48 image would not choose (it gives 0), so finding
        // it again later proves that it was kept. It also covers the titles above 1:1, as 2^3
        // gives 8:1.
        pane->setZoom(3);
        pane->updateVirtualSize();
        // False means that the size is the one already fitted and the user's zoom was left alone.
        EXPECT_FALSE(pane->fitZoom(wxSize(1920, 1080)));
        EXPECT_EQ(pane->zoom(), 3);
        EXPECT_EQ(frame()->GetTitle(), "Nuvela wx Frame Buffer (8:1)");
        frame()->startRender(other, &callbacks, wxSize(1920, 1080));
        EXPECT_EQ(pane->zoom(), -1);
        frame()->startRender(nullptr, &callbacks, wxSize(1920, 1080));
    });
}

// Channels are numbered from -2 and combo entries from 0: BEAUTY is channel -1 at entry 0, Alpha
// is channel -2 at entry 1, and pass n sits at entry n + 2. The first two are therefore swapped
// against their numbers, and a plain offset would not do for them.
TEST_F(VfbFrameTest, ComboEntriesAndChannelClamping) {
    FrameBuffer* three = keep(makeFrameBuffer(8, 6, passNames({"Diffuse", "Shadows", "Depth"})));
    FrameBuffer* one = keep(makeFrameBuffer(8, 6, passNames({"Diffuse"})));
    FrameBuffer* none = keep(makeFrameBuffer(8, 6));
    show(three);
    onGui([&] {
        EXPECT_EQ(comboEntries(frame()->channelCombo()),
                  (std::vector<wxString>{"BEAUTY", "Alpha", "Diffuse", "Shadows", "Depth"}));
        EXPECT_EQ(frame()->channel(), -1);
        EXPECT_EQ(frame()->channelCombo()->GetSelection(), 0);
    });
    vfb().selectChannel(2);
    // Pass 2 is the third pass, at entry 2 + 2 = 4.
    onGui([&] { EXPECT_EQ(frame()->channelCombo()->GetSelection(), 4); });
    vfb().selectChannel(3); // not a pass of this render: ignored
    onGui([&] { EXPECT_EQ(frame()->channel(), 2); });

    show(one); // pass 2 falls back to the last pass
    onGui([&] {
        EXPECT_EQ(comboEntries(frame()->channelCombo()), (std::vector<wxString>{"BEAUTY", "Alpha", "Diffuse"}));
        EXPECT_EQ(frame()->channel(), 0);
        EXPECT_EQ(frame()->channelCombo()->GetSelection(), 2);
    });
    show(none); // no passes: BEAUTY
    onGui([&] {
        EXPECT_EQ(comboEntries(frame()->channelCombo()), (std::vector<wxString>{"BEAUTY", "Alpha"}));
        EXPECT_EQ(frame()->channel(), -1);
    });
    // Chosen while the render has no passes: Alpha does not depend on them, so the change of frame
    // buffer that follows must not move it.
    vfb().selectChannel(-2);
    show(one); // Alpha stays Alpha
    onGui([&] {
        EXPECT_EQ(frame()->channel(), -2);
        EXPECT_EQ(frame()->channelCombo()->GetSelection(), 1);
        // Choosing an entry in the combo box sets the channel.
        frame()->channelCombo()->SetSelection(2);
        // In wxWidgets SetSelection changes the entry without sending an event, so the event of a
        // user's choice is built and processed by hand. Entry 2 is the first pass, channel 0.
        wxCommandEvent pick(wxEVT_COMBOBOX, VfbFrame::ID_CHANNEL);
        pick.SetEventObject(frame()->channelCombo());
        frame()->channelCombo()->GetEventHandler()->ProcessEvent(pick);
        EXPECT_EQ(frame()->channel(), 0);
    });
}

TEST_F(VfbFrameTest, StopAndRenderFollowTheRenderAndIconRestsOnLastImage) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    // Asked before the first show, when there may be no window yet; the answer must be a plain
    // false.
    EXPECT_FALSE(vfb().isShown());
    show(fb);
    EXPECT_TRUE(vfb().isShown());
    onGui([&] {
        EXPECT_FALSE(frame()->button(VfbFrame::ID_STOP)->isDisabled());
        EXPECT_TRUE(frame()->button(VfbFrame::ID_RENDER)->isDisabled());
        EXPECT_TRUE(frame()->isRendering());
        EXPECT_TRUE(frame()->iconTimer().IsRunning());
        EXPECT_EQ(frame()->iconTimer().GetInterval(), 70);
    });
    // The icon animates while rendering.
    EXPECT_TRUE(waitFor([&] { return frame()->iconIndex() >= 3; }));
    vfb().renderEnded();
    onGui([&] {
        EXPECT_TRUE(frame()->button(VfbFrame::ID_STOP)->isDisabled());
        EXPECT_FALSE(frame()->button(VfbFrame::ID_RENDER)->isDisabled());
        EXPECT_FALSE(frame()->isRendering());
    });
    // The timer outlives the render: the icon runs on to its last image, index 23, and the timer
    // stops there. That takes several ticks of 70 ms, hence a wait instead of an immediate check.
    EXPECT_TRUE(waitFor([&] { return !frame()->iconTimer().IsRunning(); }, 4000));
    onGui([&] { EXPECT_EQ(frame()->iconIndex(), 23); });
    // Looks again after a pause longer than two ticks, as a tick still to come would move the icon
    // off its last image.
    settle(200);
    onGui([&] { EXPECT_EQ(frame()->iconIndex(), 23); });
}

TEST_F(VfbFrameTest, ButtonsReachTheHost) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6, passNames({"Diffuse"})));
    show(fb);
    // Moves the channel off its starting value of -1, so that the 0 recorded by saving and copying
    // shows that the chosen channel was passed on.
    vfb().selectChannel(0);
    onGui([&] {
        // The events go straight to the frame's handler and bypass the button widgets. That is why
        // Render reaches the host here although its button is disabled during a render;
        // CustomButtonPressAndRelease covers the widgets' own check.
        for (int id : {VfbFrame::ID_SAVE, VfbFrame::ID_TO_HOST, VfbFrame::ID_STOP, VfbFrame::ID_RENDER}) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            frame()->GetEventHandler()->ProcessEvent(click);
        }
        // For a menu event the integer is the checked state, so 1 arrives at the host as true
        // beside the id.
        wxCommandEvent menu(wxEVT_MENU, 4711);
        menu.SetInt(1);
        frame()->GetEventHandler()->ProcessEvent(menu);
    });
    EXPECT_EQ(callbacks.saves, std::vector<int>{0});
    EXPECT_EQ(callbacks.copies, std::vector<int>{0});
    EXPECT_EQ(callbacks.stops, 1);
    EXPECT_EQ(callbacks.renders, 1);
    ASSERT_EQ(callbacks.menus.size(), 1u);
    EXPECT_EQ(callbacks.menus[0], std::make_pair(4711, true));
}

// A stand-alone tool: no saving, copying to a host or rendering again.
struct StandAloneCallbacks : RecordingCallbacks {
    // Refuses every action alike, while the recording of callbacks is inherited unchanged.
    bool offers(HostAction) const override { return false; }
};

TEST_F(VfbFrameTest, ButtonsOfActionsTheHostLacksAreHiddenAndLabelsFit) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    StandAloneCallbacks alone;
    // Calls the window directly because the fixture's show passes the fixture's own callbacks. The
    // local host must outlive its use by the window; the later show(fb) replaces it before the
    // test ends.
    vfb().show(fb, &alone, config);
    settle();
    const int hostOnly[] = {VfbFrame::ID_SAVE, VfbFrame::ID_TO_HOST, VfbFrame::ID_RENDER};
    onGui([&] {
        for (int id : hostOnly) EXPECT_FALSE(frame()->button(id)->IsShown()) << id;
        for (int id : {VfbFrame::ID_COPY, VfbFrame::ID_REFRESH, VfbFrame::ID_ERASE, VfbFrame::ID_STATS, VfbFrame::ID_STOP}) {
            CustomButton* b = frame()->button(id);
            EXPECT_TRUE(b->IsShown()) << id;
            // The whole label lies inside the button.
            wxStaticText* label = b->labelChild();
            // Uses the best size, the room the text needs, since the label's actual size could
            // have been cut to fit and would then hide the fault.
            EXPECT_LE(label->GetPosition().x + label->GetBestSize().x, b->GetClientSize().x) << label->GetLabel();
        }
    });
    show(fb); // a host that offers them shows them again
    onGui([&] {
        for (int id : hostOnly) EXPECT_TRUE(frame()->button(id)->IsShown()) << id;
    });
}

TEST_F(VfbFrameTest, EscapeStopsAndCloseHides) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    onGui([&] {
        // Key-up of any themed control goes to the frame's handler.
        wxKeyEvent key(wxEVT_KEY_UP);
        key.m_keyCode = WXK_ESCAPE;
        // Sent to the combo box and not to the frame, to prove that Escape works wherever the
        // keyboard focus is among such controls.
        frame()->channelCombo()->GetEventHandler()->ProcessEvent(key);
        frame()->Close();
    });
    // One stop after both steps: it comes from Escape, and closing reports a close without a
    // second stop.
    EXPECT_EQ(callbacks.stops, 1);
    EXPECT_EQ(callbacks.closes, 1);
    EXPECT_TRUE(waitFor([&] { return !frame()->IsShown(); }));
    EXPECT_FALSE(vfb().isShown());
    // Closing hid the window without destroying it, so the same frame can be shown again.
    vfb().setVisible(true);
    EXPECT_TRUE(waitFor([&] { return frame()->IsShown(); }));
    EXPECT_TRUE(vfb().isShown());
}

TEST_F(VfbFrameTest, StatsButtonTwiceRestoresTheWidth) {
    FrameBuffer* fb = keep(makeFrameBuffer(1000, 200));
    show(fb);
    settle();
    int before = 0, hidden = 0, notebookWidth = 0, smallest = 0;
    onGui([&] {
        before = frame()->GetSize().x;
        notebookWidth = frame()->notebook()->GetSize().x;
        wxCommandEvent click(wxEVT_BUTTON, VfbFrame::ID_STATS);
        frame()->GetEventHandler()->ProcessEvent(click);
        // With made-up widths, 1400 less a panel of 300 gives 1100 if the toolbar needs 900, but
        // 1200 if it needs 1200.
        hidden = frame()->GetSize().x;
        smallest = frame()->GetMinSize().x;
        EXPECT_FALSE(frame()->notebook()->IsShown());
    });
    settle();
    onGui([&] {
        // Narrower by the panel, unless the toolbar needs the width.
        EXPECT_EQ(hidden, std::max(before - notebookWidth, smallest));
        frame()->toggleStats();
        EXPECT_TRUE(frame()->notebook()->IsShown());
    });
    settle();
    // The old width must come back exactly. Adding the panel's width to the narrowed one would not
    // do: where the minimum held at 1200, it would give 1500 instead of 1400.
    onGui([&] { EXPECT_EQ(frame()->GetSize().x, before); });
}

// Press and release through real pointer events on the button, its icon and its label.
TEST_F(VfbFrameTest, CustomButtonPressAndRelease) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    // Processes the event synchronously, so the button's state can be checked on the next line.
    // Positions are relative to the target, whether that is the button or one of its children.
    auto send = [](wxWindow* target, wxEventType type, wxPoint at) {
        wxMouseEvent e(type);
        e.SetPosition(at);
        e.SetEventObject(target);
        target->GetEventHandler()->ProcessEvent(e);
    };
    onGui([&] {
        CustomButton* save = frame()->button(VfbFrame::ID_SAVE);
        const wxColour face = vfbColour(config.backgroundColour);
        // Release outside: face restored, no command.
        send(save, wxEVT_LEFT_DOWN, wxPoint(2, 2));
        EXPECT_TRUE(save->isPressed());
        EXPECT_EQ(save->GetBackgroundColour(), vfbColour(config.highlightColour));
        save->Update();
        // A negative x lies left of the button, which makes this a release outside it.
        send(save, wxEVT_LEFT_UP, wxPoint(-5, 2));
        EXPECT_FALSE(save->isPressed());
        EXPECT_EQ(save->GetBackgroundColour(), face);
        // Press on the label, release on the icon: a command.
        send(save->labelChild(), wxEVT_LEFT_DOWN, wxPoint(1, 1));
        send(save->iconChild(), wxEVT_LEFT_UP, wxPoint(1, 1));
        // Release without a press: nothing.
        send(save, wxEVT_LEFT_UP, wxPoint(2, 2));
        // Disabled buttons ignore presses.
        CustomButton* render = frame()->button(VfbFrame::ID_RENDER);
        send(render, wxEVT_LEFT_DOWN, wxPoint(2, 2));
        EXPECT_FALSE(render->isPressed());
        send(render, wxEVT_LEFT_UP, wxPoint(2, 2));
    });
    // Save saw three releases: outside, on the icon after a press, and without a press. The middle
    // one alone counts.
    EXPECT_EQ(callbacks.saves.size(), 1u);
    EXPECT_EQ(callbacks.renders, 0);
}

TEST_F(VfbFrameTest, PressedButtonSwapsTheBevel) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    CustomButton* copy = nullptr;
    const wxColour light = vfbColour(config.bevelLightColour), dark = vfbColour(config.bevelDarkColour);
    onGui([&] {
        copy = frame()->button(VfbFrame::ID_COPY);
        copy->Refresh();
    });
    // The colours are those last used in painting, and Refresh merely queues a paint, so the test
    // waits for it.
    EXPECT_TRUE(waitFor([&] { return copy->paintedLight() == light && copy->paintedDark() == dark; }));
    onGui([&] {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetPosition(wxPoint(2, 2));
        copy->GetEventHandler()->ProcessEvent(down);
    });
    EXPECT_TRUE(waitFor([&] { return copy->paintedLight() == dark && copy->paintedDark() == light; }));
    onGui([&] {
        // Ends the press without a release, as when another window takes the mouse. The button
        // must drop its pressed look by itself, since no button-up may follow.
        wxMouseCaptureLostEvent lost(copy->GetId());
        lost.SetEventObject(copy);
        copy->GetEventHandler()->ProcessEvent(lost);
        EXPECT_FALSE(copy->isPressed());
        EXPECT_EQ(copy->GetBackgroundColour(), vfbColour(config.backgroundColour));
    });
}

TEST_F(VfbFrameTest, DisabledButtonWithoutDisabledIconShowsItsIcon) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    onGui([&] {
        IWxVfb::EnviroConfig c;
        // The empty last image stands for a missing disabled icon. The button is a child of the
        // real frame, so it is destroyed at the end to leave the window as it was.
        auto* b = new CustomButton(frame(), c, 99, "X", vfbButtonIcon(VfbIcon::SAVE, false), wxImage());
        const wxImage normal = b->iconChild()->GetBitmap().ConvertToImage();
        b->setDisabled(true);
        const wxImage disabled = b->iconChild()->GetBitmap().ConvertToImage();
        // wxImage keeps three bytes per pixel, so a 20 x 20 icon is 1200 bytes; transparency is
        // stored apart and is not compared.
        EXPECT_EQ(std::memcmp(normal.GetData(), disabled.GetData(), 20 * 20 * 3), 0);
        b->Destroy();
    });
}

// The tabs draw their labels in the configuration's text colour on its tab colours (active tab
// highlighted).
TEST_F(VfbFrameTest, TabLabelsTakeTheTextColour) {
    // Magenta cannot be confused with the white the bitmap is cleared to. It is set before the
    // window and the tab style are made from the configuration.
    config.textColour[0] = 255, config.textColour[1] = 0, config.textColour[2] = 255;
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    onGui([&] {
        MyNotebookStyle art(config);
        wxBitmap bitmap(200, 40, 24);
        wxMemoryDC dc(bitmap);
        for (const bool active : {true, false}) {
            SCOPED_TRACE(active);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            wxAuiNotebookPage page;
            page.caption = "WWWWWW";
            page.active = active;
            page.window = frame()->notebook();
            wxRect tab, button;
            int extent = 0;
            art.DrawTab(dc, frame()->notebook(), page, wxRect(0, 0, 200, 40), wxAUI_BUTTON_STATE_HIDDEN, &tab, &button,
                        &extent);
            // A bitmap should not be read while a device context holds it, so it is released for
            // the conversion and selected again for the next pass.
            dc.SelectObject(wxNullBitmap);
            const wxImage image = bitmap.ConvertToImage();
            dc.SelectObject(bitmap);
            int text = 0;
            // Counts pixels close to magenta, not just exact ones, because smoothed letter edges
            // blend with the tab's face. White fails on its green value.
            for (int y = 0; y < image.GetHeight(); ++y)
                for (int x = 0; x < image.GetWidth(); ++x)
                    text += image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) > 200;
            EXPECT_GT(text, 10) << "label pixels in the text colour";
            // The face beside the label: the active tab's colour or the tabs' colour.
            const unsigned char* face = active ? config.highlightColour : config.backgroundColour;
            // The sample point lies two pixels inside the tab's left edge, so a narrower tab would
            // make the colour checks below meaningless.
            ASSERT_GT(tab.width, 4);
            const wxPoint beside(tab.x + 2, tab.y + tab.height / 2);
            EXPECT_EQ(image.GetRed(beside.x, beside.y), face[0]);
            EXPECT_EQ(image.GetGreen(beside.x, beside.y), face[1]);
            EXPECT_EQ(image.GetBlue(beside.x, beside.y), face[2]);
        }
    });
}

} // namespace
} // namespace Nuvela::Testing
