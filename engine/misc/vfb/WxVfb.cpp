/*
 * Owns the frame buffer window and carries each operation on it over to the GUI thread through
 * Gui::call or Gui::post. The window is created by the first show and reused by later ones until
 * destroyWindow. Because frame_ can be null before and after that, the queued work checks it on
 * arrival, and shown_ mirrors the visibility in an atomic.
 */
#include "misc/vfb/WxVfb.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/menu.h>

#include "components/frameBuffer/FrameBuffer.h"
#include "misc/vfb/VfbFrame.h"
#include "misc/wx/GuiThread.h"

namespace Nuvela {

WxVfb::WxVfb(ICore* core) : core_(core) {}

WxVfb::~WxVfb() { destroyWindow(); }

void WxVfb::destroyWindow() {
    if (!frame_ || !Gui::isAvailable()) return;
    // The destructor comes through here, and an exception leaving a destructor would end the
    // program.
    try {
        Gui::call([this] {
            frame_->detach();
            frame_->Destroy();
            frame_ = nullptr;
            shown_.store(false);
        });
    } catch (...) {
    }
}

void WxVfb::updateShown() { shown_.store(frame_ && frame_->IsShown()); }

void* WxVfb::show(IFrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const EnviroConfig& config) {
    void* handle = nullptr;
    Gui::call([&] {
        if (!frame_) {
            // No host window is adopted on this platform: the frame has no parent.
            frame_ = new VfbFrame(nullptr, config, core_);
            // Asked for only when the frame is created, so callbacks passed to a later show do not
            // replace the menu bar.
            if (callbacks) {
                if (wxMenuBar* menu = callbacks->getMenuBar()) frame_->SetMenuBar(menu);
            }
            wxTheApp->SetTopWindow(frame_);
            frame_->Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
                shown_.store(event.IsShown());
                event.Skip();
            });
        }
        const bool wasHidden = !frame_->IsShown();
        const wxSize available = wxGetDisplaySize();
        frame_->startRender(static_cast<FrameBuffer*>(frameBuffer), callbacks, available);
        if (frame_->IsIconized()) frame_->Iconize(false);
        frame_->Show();
        // A window that was hidden is made one pixel lower and then restored, 600 to 599 to 600
        // for example, so that its size really changes and the contents are laid out again. A
        // maximised frame has to leave that state first; Freeze hides the steps.
        if (wasHidden) {
            const wxSize size = frame_->GetSize();
            frame_->Freeze();
            const bool maximised = frame_->IsMaximized();
            if (maximised) frame_->Maximize(false);
            frame_->SetSize(wxSize(size.x, size.y - 1));
            frame_->SetSize(size);
            if (maximised) frame_->Maximize(true);
            frame_->Thaw();
        }
        updateShown();
        handle = frame_->GetHandle();
    });
    return handle;
}

void WxVfb::renderEnded() {
    if (!Gui::isAvailable()) return;
    Gui::call([this] {
        if (frame_) frame_->renderEnded();
    });
}

void WxVfb::setVisible(bool visible) {
    if (!Gui::isAvailable()) return;
    Gui::call([this, visible] {
        if (!frame_) return;
        if (visible) {
            if (frame_->IsIconized()) frame_->Iconize(false);
            frame_->Show();
        } else {
            frame_->Hide();
        }
        updateShown();
    });
}

void WxVfb::refresh() {
    // Does not wait for the repaint, so the frame may be gone by the time this runs and is checked
    // there.
    Gui::post([this] {
        if (frame_) frame_->Refresh(true);
    });
}

void WxVfb::selectChannel(int channel) {
    if (!Gui::isAvailable()) return;
    Gui::call([this, channel] {
        if (!frame_) return;
        FrameBuffer* fb = frame_->frameBuffer();
        // Without a frame buffer the count is 0, which leaves only channels -2 and -1 selectable.
        const int passes = fb ? fb->passCount() : 0;
        // Channels outside Alpha, BEAUTY and the passes are ignored.
        if (channel < -2 || channel >= passes) return;
        frame_->selectChannel(channel);
    });
}

} // namespace Nuvela
