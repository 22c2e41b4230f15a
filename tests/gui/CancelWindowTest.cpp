// The window of the master's wait for the last results of its servers, and the same wait
// without a display.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "GuiSupport.h"
#include "distributed/DistributedRender.h"
#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "wx/CancelWindow.h"

namespace Nuvela::Testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Set in the child process that runs the headless case without a display.
constexpr const char* HEADLESS_VARIABLE = "NUVELA_GUI_TEST_HEADLESS";

// A render server on a port of its own that takes the master's job and then sends nothing:
// after END the master waits for final dumps (4 s) until the link closes or Cancel is pressed.
class SilentNode {
public:
    explicit SilentNode(DistributedRender& dr) : dr_(dr), listener_(Dr::Listener::listen("127.0.0.1", 0)) {
        folder_ = fs::temp_directory_path() / ("nuvela_cancel_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        std::ofstream(folder_ / "scene.max") << "scene";
        if (listener_) dr_.setRemotePort(listener_->port());
    }
    ~SilentNode() {
        dr_.terminateSlaves(false);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Starts a job for this server and takes it; true once the master has sent the scene.
    bool startJob(IFrameBuffer* fb) {
        if (!listener_) return false;
        DrJob job;
        job.addresses.push(String("127.0.0.1"));
        job.frameBuffer = fb;
        job.sceneFile = String((folder_ / "scene.max").string());
        job.parameters = String("2015 1");
        dr_.start(job);
        link = listener_->accept(5000, "silent-node");
        if (!link || !link->writeWord(DrSignal::ACKNOWLEDGE, 1000)) return false;
        if (link->readWord(5000) != DrSignal::MASTER_HELLO) return false;
        std::string text;
        std::vector<unsigned char> scene;
        return Dr::receiveText(*link, text, 64, 1000, 1000) && Dr::receiveBytes(*link, scene, 5000, 1 << 20);
    }
    // True once the master has sent END: it now waits for final dumps.
    bool ended() { return link && link->readWord(3000) == DrSignal::END; }

    std::unique_ptr<Dr::Connection> link;

private:
    DistributedRender& dr_;
    std::unique_ptr<Dr::Listener> listener_;
    fs::path folder_;
};

// The window shown at the moment (GUI thread only); destroyed windows do not count.
CancelWindow* shownCancelWindow() {
    for (wxWindow* w : wxTopLevelWindows) {
        auto* c = dynamic_cast<CancelWindow*>(w);
        if (c && c->IsShown() && !wxTheApp->IsScheduledForDestruction(c)) return c;
    }
    return nullptr;
}

// True when no cancel window exists any more, not even one waiting for deletion.
bool noCancelWindowLeft() {
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<CancelWindow*>(w)) return false;
    return true;
}

// Presses Cancel as a click would (GUI thread only); false without a window.
bool pressCancel() {
    CancelWindow* window = shownCancelWindow();
    if (!window) return false;
    wxCommandEvent click(wxEVT_BUTTON, window->cancelButton()->GetId());
    click.SetEventObject(window->cancelButton());
    return window->cancelButton()->GetEventHandler()->ProcessEvent(click);
}

std::atomic<int> windowsMade{0};
DrCancelWindow* countingFactory() {
    ++windowsMade;
    return createCancelWindow();
}

class CancelWindowTest : public WindowTest {
protected:
    DistributedRender& dr() { return core->distributedRender; }
    FrameBuffer* fb = keep(makeFrameBuffer(16, 8));
};

TEST_F(CancelWindowTest, ShowsDuringTheWaitAndCancelEndsItAtOnce) {
    EXPECT_EQ(DistributedRender::cancelWindowFactory(), &createCancelWindow);
    SilentNode node(dr());
    ASSERT_TRUE(node.startJob(fb));
    onGui([] { EXPECT_EQ(shownCancelWindow(), nullptr); });

    auto waiting = std::async(std::launch::async, [&] { dr().terminateSlaves(true); });
    ASSERT_TRUE(waitFor([] { return shownCancelWindow() != nullptr; }));
    ASSERT_TRUE(node.ended());
    onGui([] {
        CancelWindow* w = shownCancelWindow();
        EXPECT_EQ(w->GetTitle(), "Nuvela Distributed Rendering");
        EXPECT_TRUE(w->IsTopLevel());
        EXPECT_EQ(w->GetParent(), nullptr);
        const long style = w->GetWindowStyleFlag();
        EXPECT_TRUE(style & wxCAPTION);
        EXPECT_FALSE(style & (wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER | wxSYSTEM_MENU));
        EXPECT_EQ(w->text()->GetLabel(), "Collecting any extra data from slaves. Press cancel to discard the rest.");
        EXPECT_EQ(w->cancelButton()->GetLabel(), "Cancel");
        // Text and button centred, 20 pixels above, between and below; the frame fits them.
        const wxRect text = w->text()->GetRect(), button = w->cancelButton()->GetRect();
        const wxSize client = w->GetClientSize();
        EXPECT_EQ(text.y, 20);
        EXPECT_EQ(button.y, text.GetBottom() + 1 + 20);
        EXPECT_EQ(client.y, button.GetBottom() + 1 + 20);
        EXPECT_NEAR(text.x + text.width / 2.0, client.x / 2.0, 1.0);
        EXPECT_NEAR(button.x + button.width / 2.0, client.x / 2.0, 1.0);
        EXPECT_EQ(client, w->GetSizer()->GetMinSize());
        EXPECT_NE(w->GetSize(), wxSize(400, 300));
    });
    // The master waits for final dumps that do not come.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    const auto pressed = Clock::now();
    onGui([] { EXPECT_TRUE(pressCancel()); });
    ASSERT_TRUE(waitFor([] { return shownCancelWindow() == nullptr; }, 1000));
    // The final wait would last 4 s; after Cancel only the handler's current read (1 s) remains.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready);
    EXPECT_LT(Clock::now() - pressed, std::chrono::milliseconds(2500));
    EXPECT_TRUE(waitFor(noCancelWindowLeft));
    EXPECT_EQ(dr().slaveCount(), 0);
    // The master has closed the link.
    EXPECT_EQ(node.link->readWord(1000), DrSignal::NONE);
    EXPECT_FALSE(node.link->isOpen());
}

// Without Cancel the window goes as soon as the last server has ended.
TEST_F(CancelWindowTest, GoesWhenTheLastServerEnds) {
    SilentNode node(dr());
    ASSERT_TRUE(node.startJob(fb));
    auto waiting = std::async(std::launch::async, [&] { dr().terminateSlaves(true); });
    ASSERT_TRUE(waitFor([] { return shownCancelWindow() != nullptr; }));
    ASSERT_TRUE(node.ended());
    node.link.reset();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready);
    EXPECT_TRUE(waitFor(noCancelWindowLeft));
}

// A window only when the caller waits and a server is still active.
TEST_F(CancelWindowTest, NoWindowWithoutAWait) {
    DistributedRender::setCancelWindowFactory(countingFactory);
    windowsMade = 0;
    {
        SilentNode node(dr());
        ASSERT_TRUE(node.startJob(fb));
        dr().terminateSlaves(false);
    }
    DrJob none;
    none.frameBuffer = fb;
    dr().start(none);
    dr().terminateSlaves(true);
    DistributedRender::setCancelWindowFactory(createCancelWindow);
    EXPECT_EQ(windowsMade.load(), 0);
    onGui([] { EXPECT_TRUE(noCancelWindowLeft()); });
}

// Called on the GUI thread itself, the wait keeps the window's events flowing.
TEST_F(CancelWindowTest, WaitOnTheGuiThreadStillTakesTheClick) {
    SilentNode node(dr());
    ASSERT_TRUE(node.startJob(fb));
    bool clicked = false;
    const auto begin = Clock::now();
    onGui([&] {
        wxTheApp->CallAfter([&] { clicked = pressCancel(); });
        dr().terminateSlaves(true);
    });
    EXPECT_TRUE(clicked);
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(2500));
    EXPECT_TRUE(waitFor(noCancelWindowLeft));
}

// Runs in a child process without a display (the parent starts it): no window is made and
// the wait ends with the servers.
TEST(CancelWindowHeadless, NoDisplayTakesTheHeadlessPath) {
    if (!std::getenv(HEADLESS_VARIABLE)) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ASSERT_EQ(self.find('\''), std::string::npos);
        const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + HEADLESS_VARIABLE + "=1 '" + self +
                                    "' --gtest_filter=CancelWindowHeadless.NoDisplayTakesTheHeadlessPath 2>&1";
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
        const int status = ::pclose(child);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    ICore::initLib(false);
    EXPECT_FALSE(Gui::isAvailable());
    EXPECT_EQ(DistributedRender::cancelWindowFactory(), nullptr);
    EXPECT_EQ(createCancelWindow(), nullptr);
    {
        struct CoreDeleter {
            void operator()(Core* c) const { ICore::destroyInstance(c); }
        };
        std::unique_ptr<FrameBuffer> fb = makeFrameBuffer(16, 8);
        std::unique_ptr<Core, CoreDeleter> core(static_cast<Core*>(ICore::createInstance()));
        SilentNode node(core->distributedRender);
        ASSERT_TRUE(node.startJob(fb.get()));
        auto waiting = std::async(std::launch::async, [&] { core->distributedRender.terminateSlaves(true); });
        ASSERT_TRUE(node.ended());
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        node.link.reset();
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(2500)), std::future_status::ready);
    }
    ICore::shutdownLib();
}

} // namespace
} // namespace Nuvela::Testing
