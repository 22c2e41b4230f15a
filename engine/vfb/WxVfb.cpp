#include "vfb/WxVfb.h"

#include <dlfcn.h>

#include <atomic>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/menu.h>

#include "components/frameBuffer/FrameBuffer.h"
#include "vfb/VfbFrame.h"
#include "wx/GuiThread.h"

namespace Nuvela {

namespace {

// The toolkit's "destroy-event" of a top-level window whose native window another client
// destroyed: left alone, the toolkit destroys the widget under the frame's feet. Answering
// handled, the frame goes through its own Destroy instead.
int onForeignDestroy(void*, void*, void* vfb);

// X errors about windows that are gone: requests on the frame's window made before the
// toolkit learnt of an outside destroy fail (asynchronously) with BadWindow or BadDrawable,
// which the toolkit's handler would end the process with. Those on the frame's own window, and
// once a frame was destroyed from outside any such error, are ignored; every other error goes
// to the toolkit's handler.
std::atomic<bool> gWindowDestroyedOutside {false};
std::atomic<unsigned long> gFrameWindowId {0};
struct XErrorFields {
    int type;
    void* display;
    unsigned long resourceid;
    unsigned long serial;
    unsigned char error_code;
    unsigned char request_code;
    unsigned char minor_code;
};
using XErrorHandlerFn = int (*)(void*, XErrorFields*);
XErrorHandlerFn gToolkitXErrorHandler = nullptr;

int onXError(void* display, XErrorFields* e) {
    constexpr unsigned char BAD_WINDOW = 3, BAD_DRAWABLE = 9;
    const bool gone = e->error_code == BAD_WINDOW || e->error_code == BAD_DRAWABLE;
    if (gone && (gWindowDestroyedOutside.load() || (e->resourceid != 0 && e->resourceid == gFrameWindowId.load()))) return 0;
    return gToolkitXErrorHandler ? gToolkitXErrorHandler(display, e) : 0;
}

void watchForeignDestroy(wxWindow* frame, WxVfb* vfb) {
#ifdef __WXGTK__
    using SetHandler = XErrorHandlerFn (*)(XErrorHandlerFn);
    static const bool errorsWatched = [] {
        const auto set = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
        if (!set) return false;
        gToolkitXErrorHandler = set(&onXError);
        return true;
    }();
    (void)errorsWatched;
    using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
    static const auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    if (connect && frame->GetHandle()) {
        connect(frame->GetHandle(), "destroy-event", reinterpret_cast<void (*)()>(&onForeignDestroy), vfb, nullptr, 0);
    }
#else
    (void)frame;
    (void)vfb;
#endif
}

int onForeignDestroy(void*, void*, void* vfb) {
    gWindowDestroyedOutside.store(true);
    static_cast<WxVfb*>(vfb)->windowDestroyed();
    return 1;
}

// The native window id of a shown frame (0 when unknown).
unsigned long nativeWindowId(wxWindow* frame) {
#ifdef __WXGTK__
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    static const auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    static const auto x11Type = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_type"));
    static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    if (!getWindow || !getXid || !x11Type || !isA || !frame->GetHandle()) return 0;
    void* gdkWindow = getWindow(frame->GetHandle());
    // Only a window of the X11 backend has one.
    return gdkWindow && isA(gdkWindow, x11Type()) ? getXid(gdkWindow) : 0;
#else
    (void)frame;
    return 0;
#endif
}

} // namespace

WxVfb::WxVfb(ICore* core) : core_(core) {}

WxVfb::~WxVfb() { destroyWindow(); }

void WxVfb::destroyWindow() {
    if (!frame_ || !Gui::isAvailable()) return;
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

void WxVfb::windowDestroyed() {
    if (!frame_) return;
    VfbFrame* frame = frame_;
    frame_ = nullptr;
    shown_.store(false);
    Abstract::VfbCallbacks* callbacks = frame->callbacks();
    frame->detach();
    frame->Destroy();
    // As a close: the host stops a running render and writes its outputs.
    if (callbacks) callbacks->onClose();
}

void WxVfb::updateShown() { shown_.store(frame_ && frame_->IsShown()); }

void* WxVfb::show(IFrameBuffer* frameBuffer, Abstract::VfbCallbacks* callbacks, const EnviroConfig& config) {
    void* handle = nullptr;
    Gui::call([&] {
        if (!frame_) {
            // No host window is adopted on this platform: the frame has no parent.
            frame_ = new VfbFrame(nullptr, config, core_);
            if (callbacks) {
                if (wxMenuBar* menu = callbacks->getMenuBar()) frame_->SetMenuBar(menu);
            }
            wxTheApp->SetTopWindow(frame_);
            watchForeignDestroy(frame_, this);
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
        gFrameWindowId.store(nativeWindowId(frame_));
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
    Gui::post([this] {
        if (frame_) frame_->Refresh(true);
    });
}

void WxVfb::selectChannel(int channel) {
    if (!Gui::isAvailable()) return;
    Gui::call([this, channel] {
        if (!frame_) return;
        FrameBuffer* fb = frame_->frameBuffer();
        const int passes = fb ? fb->passCount() : 0;
        // Channels outside Alpha, BEAUTY and the passes are ignored.
        if (channel < -2 || channel >= passes) return;
        frame_->selectChannel(channel);
    });
}

} // namespace Nuvela
