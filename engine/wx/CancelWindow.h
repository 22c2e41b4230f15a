#pragma once
// The window that distributed rendering shows while the master collects the last results of
// its servers. It lives on the library's GUI thread.
#include <atomic>
#include <memory>

#include <wx/frame.h>

class wxButton;
class wxStaticText;

namespace Nuvela {

class DrCancelWindow;

class CancelWindow : public wxFrame {
public:
    // cancelled is set when the button is pressed (or the window manager asks to close).
    explicit CancelWindow(std::shared_ptr<std::atomic<bool>> cancelled);

    wxStaticText* text() const { return text_; }
    wxButton* cancelButton() const { return button_; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    wxStaticText* text_;
    wxButton* button_;
};

// Shows a CancelWindow on the GUI thread; null (nothing shown) when there is no GUI.
DrCancelWindow* createCancelWindow();
// Installs createCancelWindow as the master's window when a GUI runs, and removes it again.
void registerCancelWindow();
void unregisterCancelWindow();

} // namespace Nuvela
