#include "wx/CancelWindow.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "distributed/DistributedRender.h"
#include "wx/GuiThread.h"

namespace Nuvela {

namespace {

constexpr int SPACING = 20;

// The master's handle on its window: creation, polling and destruction from the render thread.
class WxCancelWindow final : public DrCancelWindow {
public:
    WxCancelWindow() {
        Gui::call([this] {
            frame_ = new CancelWindow(cancelled_);
            frame_->Show();
        });
    }
    ~WxCancelWindow() override {
        try {
            Gui::call([frame = frame_] {
                frame->Hide();
                frame->Destroy();
            });
        } catch (...) {
            // The GUI has ended and taken its windows with it.
        }
    }

    bool pollCancelled() override {
        // Called on the GUI thread itself, the wait would block the window's own messages.
        if (Gui::isGuiThread()) {
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->Yield(true);
        }
        return cancelled_->load();
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    CancelWindow* frame_ = nullptr; // touched on the GUI thread only
};

} // namespace

CancelWindow::CancelWindow(std::shared_ptr<std::atomic<bool>> cancelled)
    : wxFrame(nullptr, wxID_ANY, "Nuvela Distributed Rendering", wxDefaultPosition, wxSize(400, 300), wxCAPTION),
      cancelled_(std::move(cancelled)) {
    auto* panel = new wxPanel(this);
    text_ = new wxStaticText(panel, wxID_ANY, "Collecting any extra data from slaves. Press cancel to discard the rest.");
    button_ = new wxButton(panel, wxID_CANCEL, "Cancel");
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->AddSpacer(SPACING);
    box->Add(text_, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, SPACING);
    box->AddSpacer(SPACING);
    box->Add(button_, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, SPACING);
    box->AddSpacer(SPACING);
    panel->SetSizer(box);
    auto* frameBox = new wxBoxSizer(wxVERTICAL);
    frameBox->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(frameBox);

    button_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled_->store(true); });
    // The frame offers no close box; a close asked for by other means counts as Cancel, and
    // the frame stays until the master is done with it.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        cancelled_->store(true);
        if (event.CanVeto()) event.Veto();
    });
}

DrCancelWindow* createCancelWindow() {
    if (!Gui::isAvailable()) return nullptr;
    try {
        return new WxCancelWindow;
    } catch (...) {
        return nullptr;
    }
}

void registerCancelWindow() {
    if (Gui::isAvailable()) DistributedRender::setCancelWindowFactory(createCancelWindow);
}

void unregisterCancelWindow() { DistributedRender::setCancelWindowFactory(nullptr); }

} // namespace Nuvela
