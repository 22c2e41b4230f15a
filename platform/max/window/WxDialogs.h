#pragma once
// The host's dialogs as windows, for a process with a display: message boxes with their buttons,
// button dialogs, open and save file dialogs with their filters, a list chooser (the material and
// map browser), a colour chooser, and the window model's modal dialogs (include/exclude, select
// by name) shown with their controls. Everything runs on the GUI thread of the process's wx
// application; a caller on another thread waits for the answer.
#include <memory>

#include "HostDialogs.h"
#include "win/HostUi.h"

namespace host {

class WxDialogs final : public Nuvela::Win::HostUi, public HostDialogs {
public:
    Nuvela::Win::MessageAnswer messageBox(const Nuvela::Win::MessageBoxRequest& request) override;
    int showDialog(const Nuvela::Win::DialogRequest& request) override;
    bool chooseFile(const Nuvela::Win::FileDialogRequest& request, std::wstring& path) override;
    void beep(Nuvela::Win::MessageIcon icon) override;

    int chooseFromList(const std::wstring& caption, const std::wstring& prompt, const std::vector<std::wstring>& entries) override;
    bool chooseColor(const std::wstring& caption, COLORREF& color) override;
    void presentModal(HWND dlg, const std::function<bool()>& ended) override;
    void presentWindow(HWND window) override;
};

// Installs the windowed dialogs for the guard's lifetime when a wx GUI loop runs in this process
// (else the headless answers stay); restores what was installed before.
class WindowedDialogs {
public:
    WindowedDialogs();
    ~WindowedDialogs();
    WindowedDialogs(const WindowedDialogs&) = delete;
    WindowedDialogs& operator=(const WindowedDialogs&) = delete;
    bool installed() const { return dialogs_ != nullptr; }

private:
    std::unique_ptr<WxDialogs> dialogs_;
    Nuvela::Win::HostUi* previousUi_ = nullptr;
    HostDialogs* previousDialogs_ = nullptr;
};

// Ends every modal window the dialogs show as if cancelled (from any thread; a stop request).
void cancelWindowedDialogs();

} // namespace host
