// The wizard driven through its window under the virtual display: the page flow and its
// checks, the buttons, the progress line, the requirement rows and the folder choice. Each
// page is written as a screenshot for review.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "InstallState.h"
#include "MainWindow.h"
#include "Support.h"
#include "SystemTests.h"
#include "Widgets.h"

namespace Nuvela::Installer {

using Testing::FakePayload;
using Testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Answers the wizard's questions from a script and records them.
struct ScriptedUi final : InstallerUi {
    struct Question {
        wxString text, caption;
        long style;
    };
    // Used up from the front, one for each question, so a test fills it before the action that
    // asks.
    std::deque<int> answers;
    std::vector<Question> asked;
    // Empty stands for a cancelled dialog.
    wxString folderAnswer;
    std::vector<wxString> folderStarts;

    int ask(wxWindow*, const wxString& text, const wxString& caption, long style) override {
        asked.push_back({text, caption, style});
        // Reports the question as a failure but still gives the wizard an answer to go on with.
        // Calling front() on the empty queue would be undefined.
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return wxCANCEL;
        }
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool chooseFolder(wxWindow*, const wxString&, const wxString& start, wxString& chosen) override {
        // Recorded before the check for a cancel, so cancelled dialogs are listed too.
        folderStarts.push_back(start);
        if (folderAnswer.empty()) return false;
        chosen = folderAnswer;
        return true;
    }
};

// Events from the X server arrive with a delay, so one pass could miss them. Twenty rounds with 5
// ms pauses give the window about a tenth of a second to settle.
void pump() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxMilliSleep(5);
    }
}

void screenshot(wxWindow* window, const std::string& name) {
    window->Refresh();
    window->Update();
    pump();
    // Read from the X server itself: what the display shows, children included.
    const wxRect r = window->GetScreenRect();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    // Copies a part of the root window. The whole rectangle must lie on the screen, else the X
    // server answers with an error instead of an image.
    XImage* pixels = XGetImage(display, DefaultRootWindow(display), r.GetX(), r.GetY(), unsigned(r.GetWidth()),
                               unsigned(r.GetHeight()), AllPlanes, ZPixmap);
    ASSERT_TRUE(pixels);
    wxImage shot(r.GetWidth(), r.GetHeight());
    for (int y = 0; y < r.GetHeight(); ++y)
        for (int x = 0; x < r.GetWidth(); ++x) {
            const unsigned long p = XGetPixel(pixels, x, y);
            // Takes the pixel as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99. This
            // holds for a display with 8 bits per colour in that order.
            shot.SetRGB(x, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        }
    XDestroyImage(pixels);
    XCloseDisplay(display);
    // With the full flag the parent folders are made as well, and a folder that exists already is
    // no error.
    wxFileName::Mkdir(NUVELA_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    shot.SaveFile(wxString(NUVELA_SCREENSHOT_DIR) + "/" + name + ".png", wxBITMAP_TYPE_PNG);
}

// Presses and releases the button, the release at the given point (button coordinates).
void press(MyButton* button, wxPoint release = wxPoint(5, 5)) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(button);
    down.SetPosition(wxPoint(5, 5));
    // ProcessEvent runs the handlers before it returns, so the pressed state and the colour can be
    // checked at once, without pumping events.
    button->GetEventHandler()->ProcessEvent(down);
    EXPECT_TRUE(button->isPressed());
    EXPECT_EQ(button->fillColour(), Colour::YELLOW);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(button);
    up.SetPosition(release);
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(button->fillColour(), Colour::BUTTON_GREY);
}

// SetValue changes the box without sending an event, so the event is built and sent by hand.
// Without it the window's handler would not learn of the new value.
void tick(wxWindow* window, int id, bool value) {
    auto* box = wxDynamicCast(window->FindWindow(id), wxCheckBox);
    ASSERT_TRUE(box) << id;
    box->SetValue(value);
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetInt(value ? 1 : 0);
    event.SetEventObject(box);
    box->GetEventHandler()->ProcessEvent(event);
}

// Answers null when the id is missing or belongs to another kind of control. The callers use the
// result unchecked, so pass the id of a text box.
wxTextCtrl* textBox(wxWindow* window, int id) { return wxDynamicCast(window->FindWindow(id), wxTextCtrl); }

// A wizard over its own state, system answers, payload and questions.
struct Wizard {
    InstallState state;
    bool is64 = true, vista = true, sse41 = true;
    // The functions read the three flags at each call, so a test can change an answer while the
    // window is open. They hold the address of this object, so a Wizard must stay where it was
    // made.
    SystemTests system{[this] { return is64; }, [this] { return vista; }, [this] { return sse41; }};
    FakePayload payload;
    ScriptedUi ui;
    // Null until open(). wxWidgets deletes the window after Destroy(), so this object does not
    // delete it itself.
    MainWindow* window = nullptr;

    // Set the start values in state, the flags and the payload before this call: the pages take
    // them over when they are made.
    void open() {
        window = new MainWindow({state, system, payload, ui});
        window->Show();
        pump();
    }
    ~Wizard() {
        // A window that is closing already must not be destroyed a second time. The pump then lets
        // wxWidgets finish its work while state, payload and ui, which the window uses, still
        // exist.
        if (window && !window->closing()) window->Destroy();
        pump();
    }
    MyButton* button(int id) const { return window->button(id); }
    // Back, Next, Cancel: the order in which the steps of the page flow list them.
    std::vector<bool> shown() const {
        return {button(Id::BACK)->IsShown(), button(Id::NEXT)->IsShown(), button(Id::CANCEL)->IsShown()};
    }
    // The texts of the requirement page, in order.
    std::vector<std::pair<wxString, wxColour>> rows() const {
        std::vector<std::pair<wxString, wxColour>> out;
        // Item n of the main sizer is the sizer of page n, so 2 is the requirement page.
        wxSizer* page = window->content()->mainSizer()->GetItem(std::size_t(2))->GetSizer();
        // Goes depth first through the nested sizers, so the texts come out in layout order. It is
        // a std::function because a lambda cannot call itself by name otherwise. Spacers have no
        // window and fall out at the cast.
        std::function<void(wxSizer*)> walk = [&](wxSizer* s) {
            for (wxSizerItem* item : s->GetChildren()) {
                if (item->GetSizer()) walk(item->GetSizer());
                if (auto* t = wxDynamicCast(item->GetWindow(), wxStaticText))
                    out.emplace_back(t->GetLabel(), t->GetForegroundColour());
            }
        };
        walk(page);
        return out;
    }
};

} // namespace

TEST(InstallerWindow, PageFlowThroughEveryPage) {
    TempFolder root;
    const wxString wrong = wxString(root.wide()) + "/no-host";
    const wxString good = wxString(root.wide()) + "/host";
    // Creates the folder "host" with the program the wizard looks for. "no-host" is not created,
    // so it counts as a wrong folder.
    Testing::writeBytes(root.path() / "host/3dsmaxcmd", "host");

    Wizard w;
    // Set before the window opens, so the server slot has a folder later without any typing.
    w.state.folders[SERVER_SLOT] = root.wide() + L"/server";
    w.open();
    MainWindow* win = w.window;
    ProgressBar* progress = win->progressBar();
    const int width = progress->GetClientSize().GetWidth();
    ASSERT_GT(width, 0);
    EXPECT_EQ(win->GetSize(), wxSize(600, 400));
    EXPECT_EQ(win->content()->GetSize(), wxSize(379, 204));

    struct Step {
        const char* what;
        std::function<void()> act;
        // All of them must be used up by the step, and a question beyond them is reported by
        // ScriptedUi.
        std::vector<int> answers;
        int page;
        std::vector<bool> shown; // Back, Next, Cancel
        wxString question;       // the last question asked, or empty for none
    };
    const auto cleanUpReachable = [&] {
        // The targets page scrolls to its last control when it does not fit.
        wxWindow* cleanUp = win->FindWindow(Id::CLEAN_UP);
        // Far past the end, so the panel stops at its last position. Control positions are
        // relative to the visible part, which is why the rectangle is read after scrolling.
        win->content()->Scroll(0, 10000);
        pump();
        const wxRect box = cleanUp->GetRect();
        const bool inside = box.GetBottom() <= win->content()->GetClientSize().GetHeight() && box.GetTop() >= 0;
        screenshot(win, "page-3-scrolled");
        win->content()->Scroll(0, 0);
        return inside;
    };
    const wxString cancelQ = "Really cancel the installation?";
    // The steps run in this order on one wizard and build on each other: page, ticks, typed
    // folders and the 64 bit answer carry over. A step that is moved or removed changes what the
    // later ones find.
    const Step steps[] = {
        {"start", [] {}, {}, 0, {false, true, true}, ""},
        {"cancel on page 0 answered No", [&] { press(w.button(Id::CANCEL)); }, {wxNO}, 0, {false, true, true}, cancelQ},
        {"next", [&] { press(w.button(Id::NEXT)); }, {}, 1, {true, true, true}, ""},
        {"cancel on page 1 answered No", [&] { press(w.button(Id::CANCEL)); }, {wxNO}, 1, {true, true, true}, cancelQ},
        {"next without the licence", [&] { press(w.button(Id::NEXT)); }, {wxOK}, 1, {true, true, true},
         "You must accept the licence terms to continue."},
        {"back", [&] { press(w.button(Id::BACK)); }, {}, 0, {false, true, true}, ""},
        {"next again", [&] { press(w.button(Id::NEXT)); }, {}, 1, {true, true, true}, ""},
        {"licence accepted, next", [&] { tick(win, Id::LICENCE, true); press(w.button(Id::NEXT)); }, {}, 2,
         {true, true, true}, ""},
        {"cancel on page 2 answered No", [&] { press(w.button(Id::CANCEL)); }, {wxNO}, 2, {true, true, true}, cancelQ},
        {"requirements failed, refused", [&] { w.is64 = false; press(w.button(Id::NEXT)); }, {wxCANCEL}, 2,
         {true, true, true},
         "Your system does not meet the minimal requirements. Nuvela Renderer will probably not work. Continue anyway?"},
        {"requirements failed, confirmed", [&] { press(w.button(Id::NEXT)); }, {wxOK}, 3, {true, true, true}, ""},
        {"cancel on page 3 answered No", [&] { w.is64 = true; press(w.button(Id::CANCEL)); }, {wxNO}, 3,
         {true, true, true}, cancelQ},
        {"back with two wrong host folders, refused",
         [&] {
             // Slots 0 and 2 become the 2011 and 2013 of the question. Slot 4 has a folder with
             // the host program and is not named, nor is the unpack slot despite its wrong folder,
             // because that slot needs no host there.
             for (int s : {0, 2, SERVER_SLOT, UNPACK_SLOT}) tick(win, Id::CHECK + s, true);
             tick(win, Id::CHECK + 4, true);
             textBox(win, Id::FOLDER + 0)->SetValue(wrong);
             textBox(win, Id::FOLDER + 2)->SetValue(wrong);
             textBox(win, Id::FOLDER + 4)->SetValue(good);
             textBox(win, Id::FOLDER + UNPACK_SLOT)->SetValue(wrong);
             press(w.button(Id::BACK));
         },
         {wxCANCEL}, 3, {true, true, true},
         "Folders selected for installation of version 2011, 2013 do not appear to contain 3dsmaxcmd. "
         "Continue anyway?"},
        {"back confirmed", [&] { press(w.button(Id::BACK)); }, {wxOK}, 2, {true, true, true}, ""},
        {"next to the targets", [&] {
             // The 64 bit answer was set back to true two steps earlier, so this time no question
             // is asked on the way to page 3.
             press(w.button(Id::NEXT));
             EXPECT_TRUE(cleanUpReachable());
         }, {}, 3, {true, true, true}, ""},
        {"next confirmed: the install runs", [&] { tick(win, Id::CLEAN_UP, true); press(w.button(Id::NEXT)); },
         {wxOK}, 4, {false, false, true}, ""},
    };
    // Counts the visits of each page, so that the picture is taken on the first one alone.
    int screenshotOfPage[PAGE_COUNT] = {0, 0, 0, 0, 0};
    for (const Step& step : steps) {
        w.ui.asked.clear();
        w.ui.answers.assign(step.answers.begin(), step.answers.end());
        step.act();
        pump();
        EXPECT_EQ(w.state.page, step.page) << step.what;
        EXPECT_EQ(w.shown(), step.shown) << step.what;
        EXPECT_TRUE(w.ui.answers.empty()) << step.what << ": a question was not asked";
        const wxString asked = w.ui.asked.empty() ? wxString() : w.ui.asked.front().text;
        // A step without a question needs no comparison: its script is empty, so ScriptedUi has
        // reported a question already.
        if (!step.question.empty()) EXPECT_EQ(asked, step.question) << step.what;
        EXPECT_FALSE(win->closing()) << step.what;
        // The line grows by a fifth per page and the fraction is cut: a width of 101 gives 40 on
        // page 1 (40.4). The float arithmetic is written out so that both sides round alike.
        EXPECT_EQ(progress->filledWidth(), static_cast<int>(static_cast<float>(width) * ((step.page + 1) / 5.0f)))
            << step.what;
        if (!screenshotOfPage[step.page]++) screenshot(win, "page-" + std::to_string(step.page));
    }
    EXPECT_EQ(progress->filledWidth(), width) << "the last page fills the line";
    EXPECT_EQ(w.button(Id::CANCEL)->GetLabel(), "Finish");
    EXPECT_TRUE(w.state.licenceAccepted);
    EXPECT_FALSE(w.state.legacyBuild) << "the tests chose the build when the pages were made";
    EXPECT_TRUE(w.state.cleanUp);
    // The folders typed on page 3 were installed into, the server in its default folder.
    EXPECT_TRUE(fs::is_regular_file(root.path() / "no-host/plugins/Nuvela2011.dlr"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "no-host/plugins/Nuvela2013.dlr"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "host/plugins/Nuvela2015.dlr"));
    EXPECT_TRUE(fs::is_regular_file(root.path() / "server/NuvelaNode/NuvelaNode"));
    // The unpack slot shares the folder "no-host" but writes into a subfolder per version. The one
    // for 2014 holds plug-ins named 2013.
    EXPECT_TRUE(fs::is_regular_file(root.path() / "no-host/2014/plugins/Nuvela2013.dlr"));
    EXPECT_EQ(Testing::readBytes(root.path() / "host/libNuvela_Release.so"), FakePayload::contents(113));
    // The result page: the requirement line was added while the system failed the tests
    // on entering page 3, but the test passes again now, so the install was clean.
    wxTextCtrl* result = textBox(win, Id::RESULT);
    EXPECT_EQ(result->GetValue(), "Nuvela Renderer was successfully installed on your computer");
    EXPECT_EQ(result->GetForegroundColour(), Colour::GREEN);

    w.ui.asked.clear();
    // On the last page the Cancel button is the Finish button. The script is empty, so a question
    // here would also be reported by ScriptedUi.
    press(w.button(Id::CANCEL));
    EXPECT_TRUE(win->closing()) << "Finish closes at once";
    EXPECT_TRUE(w.ui.asked.empty());
}

TEST(InstallerWindow, CancelAnsweredYesClosesAndTheQuestionIsAQuestion) {
    Wizard w;
    w.open();
    w.ui.answers = {wxYES};
    press(w.button(Id::CANCEL));
    ASSERT_EQ(w.ui.asked.size(), 1u);
    EXPECT_EQ(w.ui.asked[0].caption, "Confirmation");
    // Compared as a whole, so an added default button or another icon fails the test as well.
    EXPECT_EQ(w.ui.asked[0].style, wxYES_NO | wxICON_QUESTION);
    EXPECT_TRUE(w.window->closing());
}

TEST(InstallerWindow, AButtonReleasedOffItselfStillClicksAndLostCaptureDoesNot) {
    Wizard w;
    w.open();
    press(w.button(Id::NEXT), wxPoint(-300, 200)); // released far off the button
    EXPECT_EQ(w.state.page, 1);

    MyButton* back = w.button(Id::BACK);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(back);
    back->GetEventHandler()->ProcessEvent(down);
    // wxWidgets sends this event when something else takes the mouse away during a press. The
    // button must then forget the press.
    wxMouseCaptureLostEvent lost(back->GetId());
    lost.SetEventObject(back);
    back->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(back->isPressed());
    // The release arrives without a valid press. If it counted as a click, Back would lead to page
    // 0.
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(back);
    back->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(w.state.page, 1) << "a press whose capture was lost does not click";
}

TEST(InstallerWindow, DraggingTheFrameMovesItWithTheGrabPoint) {
    Wizard w;
    w.open();
    const auto send = [&](wxEventType type, wxPoint at) {
        wxMouseEvent e(type);
        e.SetEventObject(w.window);
        e.SetPosition(at);
        // The motion events carry no pressed button, so the window must know from the earlier
        // press that a drag is going on.
        if (type != wxEVT_MOTION) e.SetLeftDown(type == wxEVT_LEFT_DOWN);
        w.window->GetEventHandler()->ProcessEvent(e);
    };
    const wxPoint start = w.window->GetPosition();
    send(wxEVT_MOTION, wxPoint(40, 30)); // not dragging: remembers the grab point
    EXPECT_EQ(w.window->GetPosition(), start);
    send(wxEVT_LEFT_DOWN, wxPoint(40, 30));
    send(wxEVT_MOTION, wxPoint(70, 20));
    // The pointer went from (40, 30) to (70, 20), so the window moves by the difference of (30,
    // -10).
    EXPECT_EQ(w.window->GetPosition(), start + wxPoint(30, -10));
    send(wxEVT_LEFT_UP, wxPoint(70, 20));
    send(wxEVT_MOTION, wxPoint(90, 90));
    EXPECT_EQ(w.window->GetPosition(), start + wxPoint(30, -10)) << "released: no more moving";
}

TEST(InstallerWindow, RequirementRowsVerdictAndBuild) {
    const wxColour G = Colour::GREEN, R = Colour::RED, O = Colour::ORANGE;
    struct Case {
        bool is64, vista, sse41;
        std::vector<wxColour> results; // of the three rows
        wxString verdictStart;
        wxColour verdict;
        bool legacy;
        // Has a default so that rows which do not need it can leave it out.
        bool oneVariant = false;
    };
    // The slower build is chosen as soon as one of the three answers is no, so the row with an old
    // system has it despite SSE4.1. A missing SSE4.1 alone gives orange instead of red, because
    // the minimum is still met.
    const Case cases[] = {
        {false, true, true, {R, G, G}, "Your system does not meet", R, true},
        {true, true, false, {G, G, O}, "Your system can run Nuvela, but", O, true},
        {true, true, true, {G, G, G}, "Your system can run the full-speed version of Nuvela.", G, false},
        {true, false, true, {G, R, G}, "Your system does not meet", R, true},
        // One build for every processor: no slower build is promised.
        {true, true, false, {G, G, O}, "Your system can run Nuvela. Your CPU does not support", G, true, true},
    };
    for (const Case& c : cases) {
        Wizard w;
        // All answers are set before open(), since the rows and the build are decided when the
        // pages are made.
        w.payload.oneVariant = c.oneVariant;
        w.is64 = c.is64;
        w.vista = c.vista;
        w.sse41 = c.sse41;
        w.open();
        const auto rows = w.rows();
        // One text in front, then three pairs of label and result, then the verdict. The result of
        // row i is therefore text 2 + 2 * i (2, 4 and 6) and the verdict is text 7.
        ASSERT_EQ(rows.size(), 8u);
        EXPECT_EQ(rows[1].first, "64bit operating system: ");
        for (int i = 0; i < 3; ++i) {
            const wxColour& expected = c.results[std::size_t(i)];
            // Red and orange both read "NO", so the colour check is what tells a failed minimum
            // from a slower build.
            EXPECT_EQ(rows[std::size_t(2 + 2 * i)].first, expected == G ? "OK" : "NO");
            EXPECT_EQ(rows[std::size_t(2 + 2 * i)].second, expected);
        }
        EXPECT_TRUE(rows[7].first.StartsWith(c.verdictStart)) << rows[7].first;
        EXPECT_EQ(rows[7].second, c.verdict);
        EXPECT_EQ(w.state.legacyBuild, c.legacy);
    }
}

// The pages fit the window: every control lies in the visible part and is ticked by a real
// click (xdotool), no text is cut at the right edge, and the toolkit prints no warning.
TEST(InstallerWindow, EveryControlIsReachableByMouseAndNothingWarns) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    TempFolder root;
    const fs::path log = root.path() / "stderr.txt";
    // Sends out what is still buffered, so that earlier text does not end up in the log.
    std::fflush(stderr);
    // The toolkit writes its warnings straight to descriptor 2, so the descriptor itself is
    // redirected. This copy is what brings the old target back afterwards.
    const int saved = ::dup(2);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
    {
        // The wizard lives in a block of its own, so it is closed while the log is still connected
        // and warnings from closing are caught too.
        Wizard w;
        w.state.folders[SERVER_SLOT] = root.wide() + L"/server";
        w.open();
        MainWindow* win = w.window;
        // In the panel's own coordinates, like the rectangles of its controls. This fits as long
        // as the panel is not scrolled.
        const wxRect visible(wxPoint(0, 0), win->content()->GetClientSize());
        const auto click = [&](int id) {
            wxWindow* target = win->FindWindow(id);
            ASSERT_NE(target, nullptr) << id;
            const wxRect r = target->GetScreenRect();
            // On the box itself, at its left end.
            const std::string at = std::to_string(r.x + 8) + " " + std::to_string(r.y + r.height / 2);
            ASSERT_EQ(std::system(("xdotool mousemove --sync " + at + " click 1").c_str()), 0);
            // The click travels through the X server and comes back as an event, so it gets about
            // a second to arrive.
            for (int i = 0; i < 10; ++i) pump();
        };
        const auto checkPage = [&](int page) {
            // Visits the nested sizers of one page. Spacers have no window and are skipped, as
            // there is nothing to click or read.
            std::function<void(wxSizer*)> walk = [&](wxSizer* s) {
                for (wxSizerItem* item : s->GetChildren()) {
                    if (item->GetSizer()) walk(item->GetSizer());
                    wxWindow* c = item->GetWindow();
                    if (!c) continue;
                    EXPECT_TRUE(visible.Contains(c->GetRect())) << "page " << page << ": " << c->GetLabel() << " at "
                                                                << c->GetRect().x << "," << c->GetRect().y << " "
                                                                << c->GetRect().width << "x" << c->GetRect().height;
                    if (auto* t = wxDynamicCast(c, wxStaticText)) {
                        int widest = 0;
                        // A label can have several lines, and its widest line decides whether the
                        // text fits.
                        for (const wxString& line : wxSplit(t->GetLabel(), '\n')) widest = std::max(widest, t->GetTextExtent(line).x);
                        EXPECT_LE(widest, t->GetSize().x) << "page " << page << ": " << t->GetLabel();
                    }
                }
            };
            // Page n is item n of the main sizer. The page must be the one on display, because
            // hidden controls need not have their final position.
            walk(win->content()->mainSizer()->GetItem(std::size_t(page))->GetSizer());
        };
        checkPage(0);
        press(w.button(Id::NEXT));
        pump();
        checkPage(1);
        click(Id::LICENCE);
        EXPECT_TRUE(w.state.licenceAccepted) << "the licence box did not take the click";
        press(w.button(Id::NEXT));
        pump();
        checkPage(2);
        press(w.button(Id::NEXT));
        pump();
        ASSERT_EQ(w.state.page, 3);
        checkPage(3);
        // Not scrolled, so what checkPage() found visible is also where the clicks below land.
        EXPECT_EQ(win->content()->GetViewStart(), wxPoint(0, 0));
        click(Id::CHECK + UNPACK_SLOT);
        click(Id::CLEAN_UP);
        EXPECT_TRUE(wxDynamicCast(win->FindWindow(Id::CHECK + UNPACK_SLOT), wxCheckBox)->GetValue());
        EXPECT_TRUE(w.state.cleanUp);
    }
    // Pushes buffered text into the log before the descriptor goes back to its old target.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::ifstream in(log);
    const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // GLib marks its messages with these words. Other output on the error stream is allowed.
    EXPECT_EQ(printed.find("CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
}

// The sizers of the licence and targets pages: the licence box with its spacers and the
// accepting box right below it, inside the panel; the target rows 5 pixels apart.
TEST(InstallerWindow, LicenceAndTargetPagesKeepTheirSpacing) {
    Wizard w;
    w.open();
    MainWindow* win = w.window;
    const int height = win->content()->GetClientSize().GetHeight();
    wxSizer* pages = win->content()->mainSizer();

    // Goes straight to the page, past the checks of the Next button, so the licence need not be
    // accepted for page 3 below.
    win->setPage(1);
    pump();
    const wxSizerItemList& licence = pages->GetItem(std::size_t(1))->GetSizer()->GetChildren();
    ASSERT_EQ(licence.size(), 5u);
    // The list has no access by index, so the item is reached by stepping from the start.
    const auto item = [&licence](std::size_t i) { return *std::next(licence.begin(), long(i)); };
    EXPECT_TRUE(wxDynamicCast(item(0)->GetWindow(), wxStaticText));
    EXPECT_TRUE(item(1)->IsSpacer());
    EXPECT_EQ(item(1)->GetSize().GetHeight(), 10);
    auto* box = wxDynamicCast(item(2)->GetWindow(), wxTextCtrl);
    ASSERT_TRUE(box);
    // With 2 here and 1 for the last spacer, the licence box gets two thirds of the spare height
    // and the spacer one third.
    EXPECT_EQ(item(2)->GetProportion(), 2);
    wxWindow* accept = item(3)->GetWindow();
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->GetId(), Id::LICENCE);
    EXPECT_TRUE(item(4)->IsSpacer());
    EXPECT_EQ(item(4)->GetProportion(), 1);
    // GetBottom() is the last pixel row inside the box. A box at 20 with a height of 100 ends at
    // 119, so the accepting box must start at 120, without a gap.
    EXPECT_EQ(box->GetRect().GetBottom() + 1, accept->GetRect().GetTop());
    EXPECT_LE(accept->GetRect().GetBottom(), height - 1) << "the accepting box lies in the panel";
    EXPECT_GE(box->GetSize().GetHeight(), 100);

    win->setPage(3);
    pump();
    auto* grid = wxDynamicCast(pages->GetItem(std::size_t(3))->GetSizer()->GetItem(std::size_t(0))->GetSizer(),
                               wxFlexGridSizer);
    ASSERT_TRUE(grid);
    int spacers = 0;
    for (wxSizerItem* i : grid->GetChildren())
        if (i->IsSpacer()) {
            ++spacers;
            EXPECT_EQ(i->GetSize(), wxSize(5, 5));
        }
    // Three spacers for each gap between neighbouring rows and none after the last row: 18 with
    // seven slots.
    EXPECT_EQ(spacers, 3 * (SLOT_COUNT - 1));
    for (int s = 0; s + 1 < SLOT_COUNT; ++s) {
        const wxRect a = win->FindWindow(Id::BROWSE + s)->GetRect(), b = win->FindWindow(Id::BROWSE + s + 1)->GetRect();
        // Counts the free pixel rows between two buttons: a bottom at 29 and the next top at 35
        // leave 35 - 29 - 1 = 5.
        EXPECT_GE(b.GetTop() - a.GetBottom() - 1, 5) << "rows " << s << " and " << s + 1;
    }
    EXPECT_LE(win->FindWindow(Id::CLEAN_UP)->GetRect().GetBottom(), height - 1);
}

// Real pointer gestures (xdotool) at screen points of the window: pressing a button and
// releasing it off the button still clicks; pressing on the frame's own surface drags the
// window with the grab point; a press on a black pixel of the outline (a corner) lies outside
// the window's shape and neither drags it nor reaches a button.
TEST(InstallerWindow, RealPointerClicksDragsAndTheShape) {
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    const auto xdo = [](const std::string& args) {
        // ASSERT in a lambda leaves the lambda alone, so the test goes on after a failed command
        // and the later checks show what followed from it.
        ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
        for (int i = 0; i < 3; ++i) pump();
    };
    const auto at = [](wxPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };

    Wizard w;
    w.open();
    MainWindow* win = w.window;
    const wxRect next = w.button(Id::NEXT)->GetScreenRect();
    // The press and the release are separate commands, so the button can be checked while the
    // pointer holds it down.
    xdo("mousemove --sync " + at(next.GetPosition() + wxPoint(10, 10)) + " mousedown 1");
    EXPECT_TRUE(w.button(Id::NEXT)->isPressed());
    xdo("mousemove --sync " + at(next.GetPosition() + wxPoint(-150, -120)) + " mouseup 1");
    EXPECT_EQ(w.state.page, 1) << "a press released off the button clicks";
    EXPECT_FALSE(w.button(Id::NEXT)->isPressed());

    struct Case {
        const char* what;
        wxPoint press; // window coordinates
        bool moves;
    };
    const Case cases[] = {
        {"the frame's own surface", wxPoint(100, 330), true},
        {"a black corner of the outline", wxPoint(1, 1), false},
    };
    for (const Case& c : cases) {
        // Read anew for each case, because the first one moves the window.
        const wxPoint start = win->GetScreenPosition();
        xdo("mousemove --sync " + at(start + c.press) + " mousedown 1");
        xdo("mousemove --sync " + at(start + c.press + wxPoint(40, 25)));
        xdo("mousemove --sync " + at(start + c.press + wxPoint(60, 30)) + " mouseup 1");
        // Moves on after the release. The window must stay at the offset of the release, (60, 30),
        // and not follow to (90, 90).
        xdo("mousemove --sync " + at(start + c.press + wxPoint(90, 90)));
        EXPECT_EQ(win->GetScreenPosition(), c.moves ? start + wxPoint(60, 30) : start) << c.what;
        // The page is still 1, so neither press reached a button.
        EXPECT_EQ(w.state.page, 1) << c.what;
    }
}

TEST(InstallerWindow, BrowseStartsAtTheStoredFolderAndTicksTheSlot) {
    Wizard w;
    w.state.folders[1] = L"/stored/2012";
    w.state.install[4] = true; // a detected version
    w.state.folders[4] = L"/hosts/2015";
    w.state.folders[SERVER_SLOT] = L"/opt/Nuvela";
    // Accepted beforehand, so that three clicks on Next reach page 3 without a question.
    w.state.licenceAccepted = true;
    w.open();
    for (int i = 0; i < 3; ++i) press(w.button(Id::NEXT));
    ASSERT_EQ(w.state.page, 3);
    // The page shows the start values: ticked with its folder when detected, the server
    // unticked with its default folder, "Just unpack" unticked and empty.
    const auto ticked = [&](int slot) { return wxDynamicCast(w.window->FindWindow(Id::CHECK + slot), wxCheckBox)->GetValue(); };
    EXPECT_TRUE(ticked(4));
    EXPECT_EQ(textBox(w.window, Id::FOLDER + 4)->GetValue(), "/hosts/2015");
    EXPECT_FALSE(ticked(1));
    EXPECT_FALSE(ticked(SERVER_SLOT));
    EXPECT_EQ(textBox(w.window, Id::FOLDER + SERVER_SLOT)->GetValue(), "/opt/Nuvela");
    EXPECT_FALSE(ticked(UNPACK_SLOT));
    EXPECT_EQ(textBox(w.window, Id::FOLDER + UNPACK_SLOT)->GetValue(), "");
    // Typed into the box but not stored, to show below that a cancelled dialog keeps the text and
    // that the dialog starts elsewhere.
    textBox(w.window, Id::FOLDER + 1)->SetValue("/typed");
    w.ui.folderAnswer = "";
    press(static_cast<MyButton*>(w.window->FindWindow(Id::BROWSE + 1)));
    EXPECT_EQ(textBox(w.window, Id::FOLDER + 1)->GetValue(), "/typed") << "a cancelled dialog changes nothing";
    w.ui.folderAnswer = "/chosen/2012";
    press(static_cast<MyButton*>(w.window->FindWindow(Id::BROWSE + 1)));
    // Both dialogs started at the stored folder although the box showed "/typed", so the start
    // comes from the state and not from the text box.
    EXPECT_EQ(w.ui.folderStarts, (std::vector<wxString>{"/stored/2012", "/stored/2012"}));
    EXPECT_EQ(textBox(w.window, Id::FOLDER + 1)->GetValue(), "/chosen/2012");
    EXPECT_TRUE(wxDynamicCast(w.window->FindWindow(Id::CHECK + 1), wxCheckBox)->GetValue());
    // A chosen folder goes into the state at once, without leaving the page first.
    EXPECT_EQ(w.state.folders[1], L"/chosen/2012");
    screenshot(w.window, "page-3-browse");
}

TEST(InstallerWindow, ErrorsTurnTheResultRed) {
    TempFolder root;
    // A regular file in the path keeps the install from creating the folder below it, so each file
    // of the slot is logged as an error.
    Testing::writeBytes(root.path() / "blocked", "a file where a folder must be");
    Wizard w;
    w.state.licenceAccepted = true;
    w.state.install[UNPACK_SLOT] = true;
    w.state.folders[UNPACK_SLOT] = root.wide() + L"/blocked/out";
    w.open();
    // Four clicks run through to the install. The licence is accepted, the system answers all pass
    // and no host slot is ticked, so no question comes up on the way.
    for (int i = 0; i < 4; ++i) press(w.button(Id::NEXT));
    ASSERT_EQ(w.state.page, 4);
    wxTextCtrl* result = textBox(w.window, Id::RESULT);
    // Compares the start alone, because the rest names paths in the temporary folder, one line for
    // each file.
    EXPECT_TRUE(result->GetValue().StartsWith("There were errors during the install:\n\nCannot create folder for file \""));
    EXPECT_EQ(result->GetForegroundColour(), Colour::RED);
    screenshot(w.window, "page-4-errors");
}

} // namespace Nuvela::Installer

namespace {

class TestApp : public wxApp {
public:
    // Replaces the standard version, which would parse the command line and could refuse the
    // options meant for the tests.
    bool OnInit() override { return true; }
};

} // namespace

// Tells wxWidgets which application class to create but defines no main(), since the one below has
// to set up the tests first.
wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // An assertion inside the toolkit counts as a test failure, where the default handler could
    // open a dialog and wait for an answer.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE() << "wx assertion " << cond << " " << msg << " at " << file << ":" << line << " " << func;
    });
    // Listing the tests (their discovery at build time) needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "the window tests need a display (run them under xvfb-run)\n");
        return 1;
    }
    // wxEntryStart() creates the application object but does not call its OnInit(), so that is
    // done here. No main loop is started; the tests pump the events themselves.
    wxTheApp->CallOnInit();
    // Needed before the first screenshot is saved as PNG. wxImage takes over the handler and
    // deletes it during the clean-up.
    wxImage::AddHandler(new wxPNGHandler);
    // Kept in a variable because the toolkit must be closed down after the last test and before
    // the result is returned.
    const int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
