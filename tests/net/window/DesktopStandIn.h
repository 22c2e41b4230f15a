#pragma once
// What a desktop does for the node's window on a bare X server: a notification area that docks
// tray icons (the XEmbed system-tray protocol), and the window manager's part of a minimise (a
// client's WM_CHANGE_STATE request to the root window, carried out by unmapping the window).
// Its own connection is served on a thread of its own.
#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace Nuvela::Testing {

class DesktopStandIn {
public:
    DesktopStandIn() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        const Window root = DefaultRootWindow(display_);
        tray_ = XCreateSimpleWindow(display_, root, 0, 0, 120, 32, 0, 0, 0x303030);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        XChangeWindowAttributes(display_, tray_, CWOverrideRedirect, &a);
        XSelectInput(display_, tray_, SubstructureNotifyMask);
        XMapRaised(display_, tray_);
        const long horizontal = 0;
        XChangeProperty(display_, tray_, atom("_NET_SYSTEM_TRAY_ORIENTATION"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&horizontal), 1);
        const Atom selection = atom("_NET_SYSTEM_TRAY_S0");
        XSetSelectionOwner(display_, selection, tray_, CurrentTime);
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.window = root;
        m.xclient.message_type = atom("MANAGER");
        m.xclient.format = 32;
        m.xclient.data.l[0] = CurrentTime;
        m.xclient.data.l[1] = static_cast<long>(selection);
        m.xclient.data.l[2] = static_cast<long>(tray_);
        XSendEvent(display_, root, False, StructureNotifyMask, &m);
        // Minimise requests are sent to the root window.
        XSelectInput(display_, root, SubstructureNotifyMask);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~DesktopStandIn() {
        done_.store(true);
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // The icons docked and not taken back (their windows, inside the notification area; an
    // icon that is not shown stays docked but unmapped).
    std::vector<Window> icons() {
        std::lock_guard<std::mutex> hold(lock_);
        return icons_;
    }
    // How many windows were minimised.
    int minimised() const { return minimised_.load(); }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void serve() {
        const Atom opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        const Atom changeState = atom("WM_CHANGE_STATE");
        const Atom xembed = atom("_XEMBED");
        const Atom wmState = atom("WM_STATE");
        while (!done_.load()) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0) {
                    // SYSTEM_TRAY_REQUEST_DOCK: embed the icon's window, then tell it.
                    const Window icon = static_cast<Window>(e.xclient.data.l[2]);
                    XSelectInput(display_, icon, StructureNotifyMask);
                    XReparentWindow(display_, icon, tray_, 4, 4);
                    XResizeWindow(display_, icon, 24, 24);
                    XMapRaised(display_, icon);
                    XEvent n{};
                    n.xclient.type = ClientMessage;
                    n.xclient.window = icon;
                    n.xclient.message_type = xembed;
                    n.xclient.format = 32;
                    n.xclient.data.l[0] = CurrentTime;
                    n.xclient.data.l[1] = 0; // XEMBED_EMBEDDED_NOTIFY
                    n.xclient.data.l[3] = static_cast<long>(tray_);
                    XSendEvent(display_, icon, False, NoEventMask, &n);
                    std::lock_guard<std::mutex> hold(lock_);
                    icons_.push_back(icon);
                } else if (e.type == ClientMessage && e.xclient.message_type == changeState &&
                           e.xclient.data.l[0] == IconicState) {
                    const long state[2] = {IconicState, 0};
                    XChangeProperty(display_, e.xclient.window, wmState, wmState, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(state), 2);
                    XUnmapWindow(display_, e.xclient.window);
                    ++minimised_;
                } else if (e.type == DestroyNotify || (e.type == ReparentNotify && e.xreparent.parent != tray_)) {
                    const Window gone = e.type == DestroyNotify ? e.xdestroywindow.window : e.xreparent.window;
                    std::lock_guard<std::mutex> hold(lock_);
                    icons_.erase(std::remove(icons_.begin(), icons_.end(), gone), icons_.end());
                }
            }
            XFlush(display_);
            pollfd p{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
    }

    Display* display_ = nullptr;
    Window tray_ = 0;
    std::atomic<bool> done_{false};
    std::atomic<int> minimised_{0};
    std::mutex lock_;
    std::vector<Window> icons_;
    std::thread thread_;
};

} // namespace Nuvela::Testing
