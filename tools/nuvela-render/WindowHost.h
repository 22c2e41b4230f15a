#pragma once
// The frame buffer window of nuvela-render: shown for the render as a host shows it, repainted
// while the render runs; Stop, or closing the window, ends the render (its outputs are still
// written), and closing the window ends the wait after it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "api/ICore.h"

namespace Nuvela::Cli {

class WindowHost : public Abstract::VfbCallbacks {
public:
    // stop: what the window's Stop button (or Esc) does.
    WindowHost(ICore& core, std::function<void()> stop);
    ~WindowHost() override;

    // Shows the window for the frame buffer of the coming render and starts repainting it.
    // Throws Exception when there is no display.
    void show(IFrameBuffer& frameBuffer);
    // Stops repainting and tells the window that the render has ended.
    void renderEnded();
    // Waits until the user closes the window.
    void waitForClose();

    void onClose() override;
    void stop() override;
    // Saving, copying to a host and rendering again are not offered here.
    bool offers(HostAction) const override { return false; }

    // The display has gone (called on the GUI thread, which does not come back): the render is
    // stopped and nothing more waits for the window.
    void displayGone();
    bool gone() const { return gone_.load(); }

private:
    void repaint();

    ICore& core_;
    std::function<void()> stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool rendering_ = false;
    bool closed_ = false;
    std::atomic<bool> gone_{false};
    std::thread painter_;
};

} // namespace Nuvela::Cli
