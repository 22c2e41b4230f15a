#pragma once
#include <functional>
#include <string>
#include <vector>

#include "api/Export.h"

namespace Nuvela::Win {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Error, Warning, Question, Information };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

// A message box or confirmation.
struct MessageBoxRequest {
    std::wstring caption;
    std::wstring text;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
    // The focused button; a process without a display answers with it.
    MessageAnswer defaultAnswer = MessageAnswer::Ok;
    // Host window that owns the box, or null for none.
    void* owner = nullptr;
    bool topMost = false;
};

struct DialogButton {
    int id;
    std::wstring label;
};

// A modal dialog: a prompt line, a read-only scrollable text and a row of buttons.
struct DialogRequest {
    std::wstring caption;
    std::wstring prompt;
    std::wstring detail;
    std::vector<DialogButton> buttons; // left to right
    int defaultButton = 0;             // id answered without a display
    // Whether the close box and Escape end the dialog (with defaultButton).
    bool closable = true;
    // Top-left corner relative to the desktop centre, in pixels; used when placed is set.
    bool placed = false;
    int offsetX = 0;
    int offsetY = 0;
    void* owner = nullptr;
};

// A file open or save dialog.
struct FileDialogRequest {
    std::wstring caption;
    std::wstring folder;
    std::wstring fileName;
    // Pairs of description and pattern, e.g. {L"Config files", L"*.conf"}.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    bool save = false;
    void* owner = nullptr;
};

// Everything the library asks of the person at the screen. Implementations may be called
// from any thread; they block the caller until answered and never block a process that has
// no display. Exported so that a host program can install its own.
class NUVELA_API HostUi {
public:
    virtual ~HostUi() = default;
    virtual MessageAnswer messageBox(const MessageBoxRequest& request) = 0;
    // Answers the id of the pressed button.
    virtual int showDialog(const DialogRequest& request) = 0;
    // Answers false when cancelled; otherwise path holds the chosen file.
    virtual bool chooseFile(const FileDialogRequest& request, std::wstring& path) = 0;
    virtual void beep(MessageIcon icon) = 0;
};

// Logs every request and takes its default answer; file dialogs are cancelled.
class HeadlessHostUi final : public HostUi {
public:
    using LogFunction = std::function<void(const std::wstring& line)>;
    // Without a log function the lines go to standard error.
    explicit HeadlessHostUi(LogFunction log = {});

    MessageAnswer messageBox(const MessageBoxRequest& request) override;
    int showDialog(const DialogRequest& request) override;
    bool chooseFile(const FileDialogRequest& request, std::wstring& path) override;
    void beep(MessageIcon icon) override;

private:
    void log(const std::wstring& line) const;
    LogFunction log_;
};

// The current implementation: the one installed, else a headless one.
NUVELA_API HostUi& hostUi();

// Whether an implementation is installed (a person may be at the screen); false while the
// headless one answers.
NUVELA_API bool hostUiInstalled();

// Installs an implementation (null restores the headless one) and returns the previous
// installed one (null when it was the headless one). The caller keeps ownership and must
// keep it alive until it is replaced.
NUVELA_API HostUi* setHostUi(HostUi* ui);

// Installs a HostUi for the lifetime of the guard and restores the previous one.
class ScopedHostUi {
public:
    explicit ScopedHostUi(HostUi& ui) : previous_(setHostUi(&ui)) {}
    ~ScopedHostUi() { setHostUi(previous_); }
    ScopedHostUi(const ScopedHostUi&) = delete;
    ScopedHostUi& operator=(const ScopedHostUi&) = delete;

private:
    HostUi* previous_;
};

// Text of an answer ("OK", "Cancel", "Yes", "No", "Retry").
const wchar_t* messageAnswerText(MessageAnswer answer);

} // namespace Nuvela::Win
