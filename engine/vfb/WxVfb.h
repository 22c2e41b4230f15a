#pragma once
#include <atomic>

#include "api/ICore.h"

namespace Nuvela {

class VfbFrame;

// The core's frame buffer window object. The frame is created on the first show, on the
// library's GUI thread, and lives until this object is destroyed.
class WxVfb final : public IWxVfb {
public:
    explicit WxVfb(ICore* core);
    ~WxVfb() override;

    void* show(IFrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const EnviroConfig& config) override;
    void renderEnded() override;
    void setVisible(bool visible) override;
    void refresh() override;
    void selectChannel(int channel) override;
    bool isShown() const override { return shown_.load(); }

    ICore* core() const { return core_; }
    // Destroys the frame (when it exists); the core's objects it reads may go afterwards.
    void destroyWindow();
    // The frame (null before the first show); use it on the GUI thread only.
    VfbFrame* frame() const { return frame_; }

    // The frame's window was destroyed from outside (another client, a window manager's
    // destroy): the frame's host is told as for a close, and the frame goes (GUI thread).
    void windowDestroyed();

private:
    void updateShown();

    ICore* core_;
    VfbFrame* frame_ = nullptr;
    std::atomic<bool> shown_{false};
};

} // namespace Nuvela
