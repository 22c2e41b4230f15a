#include "WindowHost.h"

#include <chrono>

namespace Nuvela::Cli {

WindowHost::WindowHost(ICore& core, std::function<void()> stop) : core_(core), stop_(std::move(stop)) {}

WindowHost::~WindowHost() { renderEnded(); }

void WindowHost::show(IFrameBuffer& frameBuffer) {
    // Rendering from before the window exists: a close that comes while it is being shown (an
    // outside destroy as it appears) stops the render.
    {
        std::lock_guard<std::mutex> guard(lock_);
        rendering_ = true;
        closed_ = false;
    }
    try {
        IWxVfb::EnviroConfig config;
        core_.getVfb()->show(&frameBuffer, this, config);
    } catch (...) {
        std::lock_guard<std::mutex> guard(lock_);
        rendering_ = false;
        throw;
    }
    std::lock_guard<std::mutex> guard(lock_);
    painter_ = std::thread([this] { repaint(); });
}

void WindowHost::repaint() {
    std::unique_lock<std::mutex> guard(lock_);
    while (rendering_) {
        changed_.wait_for(guard, std::chrono::milliseconds(250));
        if (rendering_) core_.getVfb()->refresh();
    }
}

void WindowHost::renderEnded() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!rendering_) return;
        rendering_ = false;
    }
    changed_.notify_all();
    painter_.join();
    if (gone()) return; // the GUI thread does not answer any more
    core_.getVfb()->refresh();
    core_.getVfb()->renderEnded();
}

void WindowHost::waitForClose() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return closed_ || gone(); });
}

void WindowHost::displayGone() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        gone_.store(true);
    }
    changed_.notify_all();
    if (stop_) stop_();
}

void WindowHost::onClose() {
    bool rendering;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
        rendering = rendering_;
    }
    changed_.notify_all();
    // Closing the window during the render ends it as Stop does: the outputs are still written.
    if (rendering && stop_) stop_();
}

void WindowHost::stop() {
    if (stop_) stop_();
}

} // namespace Nuvela::Cli
