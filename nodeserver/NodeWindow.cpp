// The node's window: a frame with the running log, a tray icon while minimised, the log
// flush every 500 ms. Closing hides the window at once and ends the program once the server
// has stopped (after a job in progress), without blocking the window's thread.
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

#include <atomic>
#include <memory>
#include <thread>

#include "DrNodeServer.h"
#include "NodeLog.h"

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

class DrWindow : public wxFrame {
public:
    DrWindow()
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
        server_ = std::make_unique<DrNodeServer>(log_);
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
    }
    ~DrWindow() override {
        timer_.Stop();
        // The stopper's last step posted this window's destruction: it ends at once.
        if (stopper_.joinable()) stopper_.join();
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
        Hide();
        if (!server_) {
            Destroy();
            return;
        }
        // The server waits for a job in progress: stop it off this thread.
        stopper_ = std::thread([this] {
            server_.reset();
            CallAfter([this] { Destroy(); });
        });
    }

    wxTextCtrl* text_ = nullptr;
    NodeLog log_;
    std::unique_ptr<DrNodeServer> server_;
    wxTimer timer_;
    std::unique_ptr<MyIcon> tray_;
    wxIcon trayPicture_;
    bool closing_ = false;
    std::thread stopper_; // stops the server when the window closes; joined by the destructor
};

MyIcon::MyIcon(DrWindow* frame) : frame_(frame) {
    picture_.CopyFromBitmap(loadIconBitmap());
    Bind(wxEVT_TASKBAR_LEFT_UP, [this](wxTaskBarIconEvent&) { restore(); });
    Bind(wxEVT_TASKBAR_RIGHT_UP, [this](wxTaskBarIconEvent&) {
        wxMenu menu;
        menu.Append(1, "Display log window");
        menu.Append(2, "Quit");
        PopupMenu(&menu);
    });
    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (e.GetId() == 1) restore();
        if (e.GetId() == 2) frame_->Close(true);
    });
}

void MyIcon::restore() { frame_->restoreFromTray(); }

class DrApp : public wxApp {
public:
    bool OnInit() override {
        wxApp::OnInit();
        wxImage::AddHandler(new wxPNGHandler);
        new DrWindow();
        return true;
    }
};

} // namespace

int runWindow(int argc, char** argv) {
    wxApp::SetInstance(new DrApp());
    return wxEntry(argc, argv);
}

} // namespace Nuvela::Node
