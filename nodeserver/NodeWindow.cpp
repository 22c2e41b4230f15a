// The node's window: a frame with the running log, a tray icon while minimised, the log
// flush every 500 ms. Closing (the close box, the tray's Quit, a signal) blocks the window's
// thread until the server has stopped, that is after a job in progress has ended (a signal
// ends it first), then ends the program.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/taskbar.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <memory>
#include <mutex>

#include "DrNodeServer.h"
#include "NodeLog.h"
#include "NodeQuit.h"

namespace Nuvela::Node {
namespace {

// The program picture: 64 x 64, drawn rather than stored.
wxBitmap loadIconBitmap() {
    wxImage image(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int dx = x - 32, dy = y - 32;
            const bool ring = dx * dx + dy * dy < 900 && dx * dx + dy * dy > 400;
            image.SetRGB(x, y, ring ? 40 : 20, ring ? 160 : 30, ring ? 230 : 60);
        }
    return wxBitmap(image);
}

class DrWindow;

class MyIcon : public wxTaskBarIcon {
public:
    explicit MyIcon(DrWindow* frame);
    ~MyIcon() override = default;

private:
    void restore();
    DrWindow* frame_;
    wxIcon picture_;
};

// The window, on the GUI thread, between its construction and its destruction.
DrWindow* gWindow = nullptr;

class DrWindow : public wxFrame {
public:
    explicit DrWindow(QuitRequest& quit)
        : wxFrame(nullptr, wxID_ANY, "Nuvela NuvelaNode | Alpha v6.1", wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxStaticText(this, wxID_ANY, "Log:"), 0, 0, 0);
        text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(600, 400),
                               wxTE_MULTILINE | wxTE_READONLY);
        sizer->Add(text_, 1, wxEXPAND);
        Bind(wxEVT_CLOSE_WINDOW, &DrWindow::onClose, this);
        Bind(wxEVT_ICONIZE, &DrWindow::onIconize, this);
        wxIcon icon;
        icon.CopyFromBitmap(loadIconBitmap());
        SetIcon(icon);
        SetSizerAndFit(sizer);
        log_.setView([this](const std::string& t) { text_->AppendText(wxString::FromUTF8(t.c_str())); });
        log_.setMessageBox([this](const std::string& t, const std::string& caption) {
            wxMessageBox(wxString::FromUTF8(t.c_str()), wxString::FromUTF8(caption.c_str()), wxOK | wxCENTRE, this);
        });
        log_.log("DR server started");
        server_ = std::make_unique<DrNodeServer>(log_, NodeOptions(), &quit);
        if (server_->failed()) {
            server_.reset();
            Close(true);
            return;
        }
        const std::string path = server_->dataFolder() + "/DrLog.txt";
        if (!log_.open(path)) {
            wxMessageBox(wxString::FromUTF8(("Cannot open/read/write file '" + path + "'").c_str()), "Nuvela Node",
                         wxOK | wxCENTRE);
            Close(true);
            return;
        }
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { log_.flush(); });
        timer_.Start(500);
        tray_ = std::make_unique<MyIcon>(this);
        Iconize(false);
        Show(true);
        Raise();
        tray_->RemoveIcon();
        gWindow = this;
        // A signal that came while the window was being built.
        if (quit.level() != QuitRequest::NONE) CallAfter([this] { Close(true); });
    }
    ~DrWindow() override {
        if (gWindow == this) gWindow = nullptr;
        timer_.Stop();
        log_.flush();
    }

    void restoreFromTray() {
        Iconize(false);
        Show(true);
        Raise();
        if (tray_) tray_->RemoveIcon();
    }
    const wxIcon& trayPicture() const { return trayPicture_; }

private:
    void onIconize(wxIconizeEvent& event) {
        if (!event.IsIconized() || !tray_) return;
        Hide();
        if (!trayPicture_.IsOk()) trayPicture_.CopyFromBitmap(loadIconBitmap());
        tray_->SetIcon(trayPicture_, "Nuvela DR Server");
    }
    void onClose(wxCloseEvent&) {
        if (closing_) return;
        closing_ = true;
        tray_.reset();
        // Blocks until the server has stopped; meanwhile the frame is neither redrawn nor is the
        // log flushed.
        server_.reset();
        Destroy();
    }

    wxTextCtrl* text_ = nullptr;
    NodeLog log_;
    std::unique_ptr<DrNodeServer> server_;
    wxTimer timer_;
    std::unique_ptr<MyIcon> tray_;
    wxIcon trayPicture_;
    bool closing_ = false;
};

// The toolkit's status icon reports a click by its press alone, the left button's as
// wxEVT_TASKBAR_LEFT_DOWN and the right button's as the menu's wxEVT_TASKBAR_CLICK. Restoring
// removes this icon and quitting deletes it, so both run once the icon's handlers have returned.
MyIcon::MyIcon(DrWindow* frame) : frame_(frame) {
    picture_.CopyFromBitmap(loadIconBitmap());
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) { restore(); });
    Bind(wxEVT_TASKBAR_CLICK, [this](wxTaskBarIconEvent&) {
        wxMenu menu;
        menu.Append(1, "Display log window");
        menu.Append(2, "Quit");
        PopupMenu(&menu);
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (e.GetId() == 1) restore();
        if (e.GetId() == 2) frame_->CallAfter([frame = frame_] { frame->Close(true); });
    });
}

void MyIcon::restore() {
    frame_->CallAfter([frame = frame_] { frame->restoreFromTray(); });
}

// The application while it can take events from other threads.
std::mutex gAppLock;
wxApp* gApp = nullptr;

class DrApp : public wxApp {
public:
    explicit DrApp(QuitRequest& quit) : quit_(quit) {}
    bool OnInit() override {
        wxApp::OnInit();
        {
            std::lock_guard<std::mutex> hold(gAppLock);
            gApp = this;
        }
        wxImage::AddHandler(new wxPNGHandler);
        new DrWindow(quit_);
        return true;
    }
    int OnExit() override {
        std::lock_guard<std::mutex> hold(gAppLock);
        gApp = nullptr;
        return wxApp::OnExit();
    }

private:
    QuitRequest& quit_;
};

} // namespace

int runWindow(int argc, char** argv, QuitRequest& quit) {
    wxApp::SetInstance(new DrApp(quit));
    const int code = wxEntry(argc, argv);
    std::lock_guard<std::mutex> hold(gAppLock);
    gApp = nullptr;
    return code;
}

void closeWindowSoon() {
    std::lock_guard<std::mutex> hold(gAppLock);
    if (gApp)
        gApp->CallAfter([] {
            if (gWindow) gWindow->Close(true);
        });
}

} // namespace Nuvela::Node
