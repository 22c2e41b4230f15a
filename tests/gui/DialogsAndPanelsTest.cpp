// Modal dialogs answered through wx's dialog test hook, the clipboard read back, and the texts
// of the statistics and distributed-rendering panels.
#include <vector>

#include <wx/stattext.h>

#include <wx/string.h>

// Failed dialog expectations are recorded for the test instead of asserting.
#define wxTEST_DIALOG_HOOK_CLASS RecordingModalHook
#include <wx/testing.h>

namespace {
// The tests drive a live window on the GUI thread and compare what the user would see with literal
// values or with values read back from the frame buffer. Failed dialog expectations are appended
// to one static list by the hook class. DialogsTest empties that list before each test, and the
// tests that expect a dialog report its entries at the end. The panel tests write counters or
// install a fake server source, replace the panel's clock so that times are exact, call update and
// compare whole text columns.
std::vector<wxString>& dialogFailures() {
    static std::vector<wxString> failures;
    return failures;
}
} // namespace

// wxTEST_DIALOG constructs the class named by the define above, so the two names must stay equal.
// The inherited constructors accept the source position that the macro passes.
class RecordingModalHook : public wxTestingModalHook {
public:
    using wxTestingModalHook::wxTestingModalHook;

protected:
    // Returning normally lets the code behind the dialog run on; the message surfaces only when
    // the test calls expectNoDialogFailures.
    void ReportFailure(const wxString& message) override { dialogFailures().push_back(message); }
};

#include "GuiSupport.h"

#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include "core/Stats.h"
#include "vfb/VfbPanels.h"

namespace Nuvela::Testing {
namespace {

class DialogsTest : public WindowTest {
protected:
    // The list is static and outlives a test, so old messages would otherwise be blamed on the
    // next one.
    void SetUp() override { dialogFailures().clear(); }
    void expectNoDialogFailures() {
        // ADD_FAILURE does not return, so one run prints all recorded messages.
        for (const wxString& f : dialogFailures()) ADD_FAILURE() << f.utf8_string();
    }
};

TEST_F(DialogsTest, EraseAsksAndClearsOnlyOnOk) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    fb->addSample(Vector2(2.5f, 2.5f), Rgb(1.0f, 1.0f, 1.0f), 1.0f, nullptr);
    show(fb);
    // Looks the cell up again at each call. Reading it from the test thread is orderly here
    // because onGui has returned before each use.
    auto weight = [&] { return fb->record(0).cells[static_cast<std::size_t>(fb->record(0).pixelIndex(2, 2))].w; };
    onGui([&] {
        wxCommandEvent erase(wxEVT_BUTTON, VfbFrame::ID_ERASE);
        // The handler is called directly, so the modal dialog opens and is answered inside the
        // macro. Cancel must leave the sample's weight at 1.
        wxTEST_DIALOG(frame()->onButton(erase), wxExpectModal<wxMessageDialog>(wxID_CANCEL)
                                                     .Describe("Really clear the VFB?"));
    });
    EXPECT_EQ(weight(), 1.0f);
    onGui([&] {
        wxCommandEvent erase(wxEVT_BUTTON, VfbFrame::ID_ERASE);
        wxTEST_DIALOG(frame()->onButton(erase), wxExpectModal<wxMessageDialog>(wxID_OK));
    });
    EXPECT_EQ(weight(), 0.0f);
    expectNoDialogFailures();
}

TEST_F(DialogsTest, CopyPutsTheMappedImageOnTheClipboard) {
    FrameBuffer* fb = keep(makeFrameBuffer(5, 4, passNames({"P"})));
    const Rgb pass[1] = {Rgb(0.2f, 0.4f, 0.6f)};
    // Red grows by column and green by row, so a mirrored or shifted copy cannot pass: pixel (4,
    // 3) gets red 0.4 and green 0.15.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) fb->addSample(Vector2(x + 0.5f, y + 0.5f), Rgb(0.1f * x, 0.05f * y, 0.3f), 1.0f, pass);
    // Top-left (frame buffer row 3): black, so its red byte is raised to 1.
    const int region[4] = {0, 3, 1, 4};
    fb->clearRegion(region, false);
    show(fb);
    for (int channel : {-1, 0}) {
        SCOPED_TRACE(channel);
        vfb().selectChannel(channel);
        wxImage got;
        onGui([&] {
            frame()->copyToClipboard();
            // A failing ASSERT leaves only this lambda. The size checks after it then stop the
            // test itself, because the image is still empty.
            ASSERT_TRUE(wxTheClipboard->Open());
            wxBitmapDataObject data;
            ASSERT_TRUE(wxTheClipboard->GetData(data));
            wxTheClipboard->Close();
            got = data.GetBitmap().ConvertToImage();
        });
        ASSERT_EQ(got.GetWidth(), 5);
        ASSERT_EQ(got.GetHeight(), 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                Rgb c;
                // Image rows count from the top and frame buffer rows from the bottom, hence 3 -
                // y.
                fb->readPixels(Pixel(x, 3 - y), 1, channel, true, true, &c, nullptr);
                auto b = [](float v) { return static_cast<int>(std::lrint(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
                int r = b(c.r);
                // The top-left pixel must not have equal red and blue bytes: red drops by one, or
                // rises to 1 when it is 0.
                if (x == 0 && y == 0 && r == b(c.b)) r = r == 0 ? 1 : r - 1;
                EXPECT_EQ(got.GetRed(x, y), r) << x << "," << y;
                EXPECT_EQ(got.GetGreen(x, y), b(c.g)) << x << "," << y;
                EXPECT_EQ(got.GetBlue(x, y), b(c.b)) << x << "," << y;
            }
        }
        // A literal check, so the black corner is tested even if the formula above changes.
        if (channel == -1) {
            EXPECT_EQ(got.GetRed(0, 0), 1);
        }
    }
}

TEST_F(DialogsTest, ClipboardInUseShowsTheWarning) {
    FrameBuffer* fb = keep(makeFrameBuffer(4, 4));
    show(fb);
    onGui([&] {
        // The clipboard is held open across the copy so that the copy finds it in use. It is one
        // object for the whole process and has to be closed again for later tests.
        ASSERT_TRUE(wxTheClipboard->Open());
        wxTEST_DIALOG(frame()->copyToClipboard(), wxExpectModal<wxMessageDialog>(wxID_OK));
        wxTheClipboard->Close();
    });
    expectNoDialogFailures();
}

class PanelsTest : public WindowTest {};

TEST_F(PanelsTest, StatisticsTexts) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    Stats& stats = core->stats;
    stats.reset();
    // Shown as 1,234 M, cut and not rounded, while the 99,999,999 of counter 5 is still written
    // out in full.
    stats.set(1, 1234567890ULL); // unique primitives
    stats.set(0, 7);
    stats.set(4, 2);
    stats.set(6, 3);
    stats.set(5, 99999999ULL);
    stats.set(7, 1);
    // Counters 3 and 2 share the last scene line: 3 + 1 = 4, with counter 28 in brackets.
    stats.set(3, 3);
    stats.set(2, 1);
    stats.set(28, 2);
    stats.set(15, 12345);
    // Rays and samples are counted in thousands: 5000 prints as 5,000,000. The rate stays in
    // thousands, 5000 / 10 s = 500, and the last line is 5000 / 2000 = 2.5 rays per sample.
    stats.set(11, 5000); // rays
    stats.set(13, 2000); // samples
    stats.set(14, 4);    // passes
    show(fb);
    onGui([&] {
        StatsWindow* panel = frame()->statsWindow();
        // Milliseconds, captured by reference so that the test can move time forward between
        // updates.
        std::int64_t now = 10000;
        panel->clock = [&] { return now; };
        panel->setRefreshTime(17);
        panel->update();
        EXPECT_EQ(panel->timesText(), "0:00:00\n0:00:00\n0:00:00\n0:00:00\n0:00:00\n0:00:00");
        EXPECT_EQ(panel->sceneText(), "1,234 M\n7\n2\n3\n99,999,999\n1\n4 (2)");
        EXPECT_EQ(panel->cachesText(), "12,345\n0\n0.0");
        // Actual rates of the first update run over the whole clock (10 s).
        EXPECT_EQ(panel->performanceText(), "4\n5,000,000\n500\n2,000,000\n200\n2.5");
        EXPECT_EQ(panel->refreshText(), "VFB refresh time: 17ms");
        // Each value column is laid out tall enough for all its lines (not cut to the first).
        std::vector<wxWindow*> pending(panel->GetChildren().begin(), panel->GetChildren().end());
        int columns = 0;
        while (!pending.empty()) {
            wxWindow* w = pending.back();
            pending.pop_back();
            for (wxWindow* c : w->GetChildren()) pending.push_back(c);
            auto* text = dynamic_cast<wxStaticText*>(w);
            if (!text) continue;
            const wxString label = text->GetLabel();
            // The columns are found by their text, as the panel's child windows are otherwise
            // unknown here.
            if (label != panel->timesText() && label != panel->sceneText() && label != panel->cachesText() &&
                label != panel->performanceText())
                continue;
            ++columns;
            EXPECT_GE(text->GetSize().y, text->GetBestSize().y) << label;
            EXPECT_GT(text->GetSize().x, 0) << label;
        }
        // Without this count the size checks could pass by matching no column at all.
        EXPECT_EQ(columns, 4);
        // The next second: the actual rates see only the new rays and samples.
        core->stats.add(0, 11, 1000);
        core->stats.add(0, 13, 100);
        now = 11000;
        panel->update();
        // The ratio uses the totals, 6000 / 2100 = 2.9; the new counts alone would give 10.
        EXPECT_EQ(panel->performanceText(), "4\n6,000,000\n1,000\n2,100,000\n100\n2.9");
        // No time passed: no actual rate.
        panel->update();
        EXPECT_EQ(panel->performanceText(), "4\n6,000,000\n0\n2,100,000\n0\n2.9");
        // The DR page hides the statistics: no updates.
        frame()->notebook()->SetSelection(1);
        core->stats.set(0, 8);
        panel->update();
        EXPECT_EQ(panel->sceneText(), "1,234 M\n7\n2\n3\n99,999,999\n1\n4 (2)");
        frame()->notebook()->SetSelection(0);
        panel->update();
        EXPECT_EQ(panel->sceneText(), "1,234 M\n8\n2\n3\n99,999,999\n1\n4 (2)");
    });
    // After the render the panel keeps its last values.
    vfb().renderEnded();
    onGui([&] {
        StatsWindow* panel = frame()->statsWindow();
        core->stats.set(0, 9);
        panel->update();
        EXPECT_EQ(panel->sceneText(), "1,234 M\n8\n2\n3\n99,999,999\n1\n4 (2)");
    });
}

TEST_F(PanelsTest, HdSuccessRate) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    core->stats.reset();
    // The rate matches (999 - 99) / (999 + 1) = 90.0, whereas 900 / 999 would round to 90.1. The
    // added one also fits the 0.0 shown when nothing was counted.
    core->stats.set(23, 50);
    core->stats.set(25, 999);
    core->stats.set(26, 99);
    show(fb);
    onGui([&] {
        frame()->statsWindow()->update();
        EXPECT_EQ(frame()->statsWindow()->cachesText(), "0\n50\n90.0");
    });
}

TEST_F(PanelsTest, DistributedRenderingTexts) {
    FrameBuffer* fb = keep(makeFrameBuffer(8, 6));
    show(fb);
    onGui([&] {
        DrStats* panel = frame()->drStats();
        frame()->notebook()->SetSelection(1);
        panel->update();
        EXPECT_EQ(panel->textControl()->GetValue(), "Distributed rendering not used");

        struct Server {
            bool active;
            int time;
            const char* address;
        };
        // The first server was last heard 61.9 s before the fixed clock and shows 61s, so seconds
        // are cut. A time of -1 shows as dashes.
        const std::vector<Server> servers = {{true, 100000 - 61900, "10.0.0.2"}, {false, -1, ""}, {true, 100000, "h"}};
        panel->clock = [] { return std::int64_t{100000}; };
        panel->setSource({[&] { return static_cast<int>(servers.size()); },
                          [&](int i, bool& active, int& time, String& address) {
                              active = servers[i].active;
                              time = servers[i].time;
                              address = String(servers[i].address);
                          }});
        panel->update();
        const wxString text = panel->textControl()->GetValue();
        EXPECT_EQ(text, "Distributed rendering with 3 slaves:\n1: OK [10.0.0.2] last: 61s\n2: FAILED [] last: ---\n"
                        "3: OK [h] last: 0s\n");
        auto colourAt = [&](const wxString& needle) {
            wxTextAttr style;
            // One character past the start lies inside the coloured run, not on its border.
            panel->textControl()->GetStyle(text.Find(needle) + 1, style);
            return style.GetTextColour();
        };
        EXPECT_EQ(colourAt("1: OK"), wxColour(0, 255, 0));
        EXPECT_EQ(colourAt("2: FAILED"), wxColour(255, 0, 0));
        frame()->notebook()->SetSelection(0);
    });
}

} // namespace
} // namespace Nuvela::Testing
