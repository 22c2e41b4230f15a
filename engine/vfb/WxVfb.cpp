#include "vfb/WxVfb.h"

#include <dlfcn.h>

#include <atomic>
#include <vector>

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
// handled, the frame goes through its own Destroy instead. A fallback: the event filter below
// normally sees the destroy first.
int onForeignDestroy(void*, void*, void* vfb);
void onRealized(void* widget, void*);

// X errors about resources that are gone: requests on the frame's window made before the
// toolkit learnt of an outside destroy fail (asynchronously) with BadWindow or BadDrawable, and
// the pixmaps and graphics contexts those requests were to create fail in turn when they are
// used or freed (BadDrawable, BadPixmap, BadGC, the render extension's BadPicture); the toolkit's handler would end the process
// with any of them. Errors on the frame's own window are dropped; once the frame's window is
// known to be gone, every such error is. They are dropped where Xlib converts an error of a
// given code, before any error handler: the toolkit swaps its own handler in while it traps
// errors of its own requests, and that one ends the process on an error it did not expect.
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
// Xlib's conversion of an error from the wire: false drops the error.
using WireToError = int (*)(void*, XErrorFields*, void*);
constexpr unsigned char BAD_WINDOW = 3, BAD_PIXMAP = 4, BAD_DRAWABLE = 9, BAD_GC = 13;
WireToError gPreviousWireToError[256] = {};

int onWireError(void* display, XErrorFields* e, void* wire) {
    const unsigned char code = e->error_code;
    const bool onFrame = (code == BAD_WINDOW || code == BAD_DRAWABLE) && e->resourceid != 0 &&
                         e->resourceid == gFrameWindowId.load();
    if (onFrame) gWindowDestroyedOutside.store(true);
    if (onFrame || gWindowDestroyedOutside.load()) return 0;
    const WireToError previous = gPreviousWireToError[code];
    return previous ? previous(display, e, wire) : 1;
}

// Hooks the conversion of the errors of gone resources on the toolkit's display (once).
void watchGoneResourceErrors() {
    using Hook = WireToError (*)(void*, int, WireToError);
    using DefaultDisplay = void* (*)();
    using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
    static const bool watched = [] {
        const auto hook = reinterpret_cast<Hook>(dlsym(RTLD_DEFAULT, "XESetWireToError"));
        const auto display = reinterpret_cast<DefaultDisplay>(dlsym(RTLD_DEFAULT, "gdk_x11_get_default_xdisplay"));
        const auto query = reinterpret_cast<QueryExtension>(dlsym(RTLD_DEFAULT, "XQueryExtension"));
        void* xdisplay = hook && display ? display() : nullptr;
        if (!xdisplay) return false;
        std::vector<int> codes {BAD_WINDOW, BAD_PIXMAP, BAD_DRAWABLE, BAD_GC};
        int opcode = 0, firstEvent = 0, firstError = 0;
        constexpr int RENDER_BAD_PICTURE = 1;
        if (query && query(xdisplay, "RENDER", &opcode, &firstEvent, &firstError) && firstError + RENDER_BAD_PICTURE < 256)
            codes.push_back(firstError + RENDER_BAD_PICTURE);
        for (const int code : codes) gPreviousWireToError[code] = hook(xdisplay, code, &onWireError);
        return true;
    }();
    (void)watched;
}

// Xlib's XDestroyWindowEvent, as far as it is read here.
struct XDestroyFields {
    int type;
    unsigned long serial;
    int send_event;
    void* display;
    unsigned long event;
    unsigned long window;
};
constexpr int X_DESTROY_NOTIFY = 17;
constexpr int GDK_FILTER_CONTINUE = 0;
using EventFilter = int (*)(void*, void*, void*);
using WindowFilterFn = void (*)(void*, EventFilter, void*);

unsigned long nativeWindowId(void* widget);

// Sees the X events before the toolkit does. The toolkit takes an outside destroy of the frame's
// window down in an order that leaves the widgets without their frame clock, so that
// destroying them afterwards reports critical errors (a widget with a running animation cannot
// disconnect from a clock that is gone). Unrealizing the frame first takes it down in the
// usual order while the clock is still there; the toolkit then only forgets the window.
int filterForeignDestroy(void* xevent, void*, void* data) {
    const auto* e = static_cast<const XDestroyFields*>(xevent);
    if (e->type != X_DESTROY_NOTIFY) return GDK_FILTER_CONTINUE;
    auto* vfb = static_cast<WxVfb*>(data);
    VfbFrame* frame = vfb->frame();
    if (!frame || e->window == 0 || e->window != nativeWindowId(frame->GetHandle())) return GDK_FILTER_CONTINUE;
    gWindowDestroyedOutside.store(true);
    using Unrealize = void (*)(void*);
    static const auto unrealize = reinterpret_cast<Unrealize>(dlsym(RTLD_DEFAULT, "gtk_widget_unrealize"));
    if (unrealize && frame->GetHandle()) unrealize(frame->GetHandle());
    vfb->windowDestroyed();
    return GDK_FILTER_CONTINUE;
}

void watchForeignDestroy(wxWindow* frame, WxVfb* vfb) {
#ifdef __WXGTK__
    watchGoneResourceErrors();
    static const auto addFilter = reinterpret_cast<WindowFilterFn>(dlsym(RTLD_DEFAULT, "gdk_window_add_filter"));
    if (addFilter) addFilter(nullptr, &filterForeignDestroy, vfb);
    using Connect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
    static const auto connect = reinterpret_cast<Connect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
    if (connect && frame->GetHandle()) {
        connect(frame->GetHandle(), "destroy-event", reinterpret_cast<void (*)()>(&onForeignDestroy), vfb, nullptr, 0);
        // The window's errors are recognised from its creation on: an outside destroy may come
        // while the frame is still being shown.
        constexpr int CONNECT_AFTER = 1;
        connect(frame->GetHandle(), "realize", reinterpret_cast<void (*)()>(&onRealized), nullptr, nullptr, CONNECT_AFTER);
        gFrameWindowId.store(nativeWindowId(frame->GetHandle()));
    }
#else
    (void)frame;
    (void)vfb;
#endif
}

// Undoes watchForeignDestroy's event filter (the error handler stays).
void unwatchForeignDestroy(WxVfb* vfb) {
#ifdef __WXGTK__
    static const auto removeFilter = reinterpret_cast<WindowFilterFn>(dlsym(RTLD_DEFAULT, "gdk_window_remove_filter"));
    if (removeFilter) removeFilter(nullptr, &filterForeignDestroy, vfb);
#else
    (void)vfb;
#endif
}

void onRealized(void* widget, void*) { gFrameWindowId.store(nativeWindowId(widget)); }

int onForeignDestroy(void*, void*, void* vfb) {
    gWindowDestroyedOutside.store(true);
    static_cast<WxVfb*>(vfb)->windowDestroyed();
    return 1;
}

// The native window id of a realized top-level widget (0 when unknown).
unsigned long nativeWindowId(void* widget) {
#ifdef __WXGTK__
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    static const auto getWindow = reinterpret_cast<GetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto getXid = reinterpret_cast<GetXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    using GetType = unsigned long (*)();
    using IsA = int (*)(void*, unsigned long);
    static const auto x11Type = reinterpret_cast<GetType>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_type"));
    static const auto isA = reinterpret_cast<IsA>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    if (!getWindow || !getXid || !x11Type || !isA || !widget) return 0;
    void* gdkWindow = getWindow(widget);
    // Only a window of the X11 backend has one.
    return gdkWindow && isA(gdkWindow, x11Type()) ? getXid(gdkWindow) : 0;
#else
    (void)widget;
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
            unwatchForeignDestroy(this);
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
    unwatchForeignDestroy(this);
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
            // A new native window: errors of the one destroyed before are long answered.
            gWindowDestroyedOutside.store(false);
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
