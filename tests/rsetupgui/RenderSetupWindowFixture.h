// Render Setup's window on the virtual display, for the tests that drive it with xdotool.
#pragma once

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/collpane.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/scrolwin.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "RenderElementsRollout.h"
#include "RenderSetupFixture.h"
#include "api/ICore.h"
#include "wx/GuiThread.h"
#include "window/RenderSetupFrame.h"

namespace rsetup {

// Runs cond on the GUI thread until it holds (about ms milliseconds at most).
inline bool waitFor(const std::function<bool()>& cond, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        bool ok = false;
        Gui::call([&] { ok = cond(); });
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The client area of w as it is on screen, saved as name.png among the shots (GUI thread).
inline void saveShot(wxWindow* w, const std::string& name) {
    const wxSize size = w->GetClientSize();
    wxBitmap bmp(size.x, size.y, 24);
    wxMemoryDC mem(bmp);
    wxClientDC dc(w);
    mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    mem.SelectObject(wxNullBitmap);
    std::filesystem::create_directories(RSETUP_SHOT_DIR);
    bmp.SaveFile(wxString(std::string(RSETUP_SHOT_DIR) + "/" + name + ".png"), wxBITMAP_TYPE_PNG);
}

// The model of RenderSetupTest shown in a Render Setup frame at the screen's top left corner.
class RenderSetupWindowTest : public RenderSetupTest {
protected:
    // Skips without a display or xdotool; a subclass that adds to it returns when IsSkipped().
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
        ICore::initLib(false);
        started_ = true;
        if (!Gui::isAvailable()) GTEST_SKIP() << "the display cannot be opened";
        RenderSetupTest::SetUp();
    }
    void TearDown() override {
        elements_.reset();
        if (block) RenderSetupTest::TearDown();
        if (started_) ICore::shutdownLib();
    }

    // Render Setup, height pixels tall, with only the rollout of that title open, or every
    // rollout when none is named; with the scene's render elements when elements.
    void showRenderSetup(const std::wstring& rollout, int height, bool elements) {
        open();
        if (elements) elements_ = std::make_unique<host::RenderElementsRollout>(*rollups, nullptr);
        auto done = std::make_shared<std::promise<host::SetupChoice>>();
        closed_ = done->get_future();
        Gui::call([&] {
            frame_ = new host::RenderSetupFrame(*rollups, [done, this](host::SetupChoice c, const std::wstring&) {
                frame_ = nullptr;
                done->set_value(c);
            });
            frame_->SetPosition(wxPoint(0, 0));
            frame_->SetClientSize(frame_->GetClientSize().x, height);
            frame_->Show();
            const auto& pages = rollups->pages();
            for (size_t i = 0; i < pages.size(); ++i) {
                wxCollapsiblePane* pane = frame_->panes()[i];
                pane->Collapse(!rollout.empty() && pages[i].title != rollout);
                wxCollapsiblePaneEvent e(pane, pane->GetId(), pane->IsCollapsed());
                pane->ProcessWindowEvent(e);
            }
            frame_->column()->Scroll(0, 0);
        });
        Gui::call([&] { wxTheApp->Yield(true); });
    }
    // Closes the window (if still open) and answers how it closed.
    host::SetupChoice closeWindow(host::SetupChoice how) {
        if (!closed_.valid()) return how;
        Gui::call([&] {
            if (frame_) frame_->finish(how);
        });
        EXPECT_EQ(closed_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        return closed_.get();
    }
    wxWindow* inFrame(int id) { return frame_ ? wxWindow::FindWindowById(id, frame_) : nullptr; }
    void xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

    host::RenderSetupFrame* frame_ = nullptr;
    std::future<host::SetupChoice> closed_;
    std::unique_ptr<host::RenderElementsRollout> elements_;
    bool started_ = false;
};

} // namespace rsetup
