/*
 * Chooses who answers the library's questions to the user, and supplies the answers when no one is
 * installed. A single atomic pointer holds the installed implementation; while it is null,
 * requests go to a built-in headless object. That object writes each question with the answer it
 * took to its log function or standard error, and returns without waiting. Its answers come from
 * the request's default, corrected when the default is not among the buttons.
 */
#include "win/HostUi.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "win/CodePage.h"

namespace Nuvela::Win {

namespace {

// Not owned here. The exchange that installs a pointer releases and the loads acquire, so a thread
// that sees the pointer also sees the object's finished construction.
std::atomic<HostUi*> gInstalled {nullptr};

// Built on first use, which the language makes thread-safe, and given no log function.
HeadlessHostUi& headless() {
    static HeadlessHostUi ui;
    return ui;
}

// A value outside the enumeration matches no case and counts as not offered.
bool answerOffered(MessageButtons buttons, MessageAnswer answer) {
    switch (buttons) {
    case MessageButtons::Ok:
        return answer == MessageAnswer::Ok;
    case MessageButtons::OkCancel:
        return answer == MessageAnswer::Ok || answer == MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        return answer == MessageAnswer::Yes || answer == MessageAnswer::No;
    case MessageButtons::YesNoCancel:
        return answer == MessageAnswer::Yes || answer == MessageAnswer::No || answer == MessageAnswer::Cancel;
    case MessageButtons::RetryCancel:
        return answer == MessageAnswer::Retry || answer == MessageAnswer::Cancel;
    }
    return false;
}

// The default case covers both Ok and OkCancel, whose first button is OK.
MessageAnswer firstAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Yes;
    case MessageButtons::RetryCancel:
        return MessageAnswer::Retry;
    default:
        return MessageAnswer::Ok;
    }
}

} // namespace

const wchar_t* messageAnswerText(MessageAnswer answer) {
    switch (answer) {
    case MessageAnswer::Ok:
        return L"OK";
    case MessageAnswer::Cancel:
        return L"Cancel";
    case MessageAnswer::Yes:
        return L"Yes";
    case MessageAnswer::No:
        return L"No";
    case MessageAnswer::Retry:
        return L"Retry";
    }
    return L"?";
}

HeadlessHostUi::HeadlessHostUi(LogFunction log) : log_(std::move(log)) {}

void HeadlessHostUi::log(const std::wstring& line) const {
    if (log_) {
        log_(line);
        return;
    }
    // The line feed is added only here; a log function receives the line without one.
    const std::string narrow = wideToMultiByte(line.data(), line.size()) + "\n";
    const char* data = narrow.data();
    std::size_t size = narrow.size();
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Gives up on an error or when nothing was written, so a closed standard error cannot hold
        // up the caller.
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A YesNo request left at its default of Ok is answered Yes, since that box has no OK button.
MessageAnswer HeadlessHostUi::messageBox(const MessageBoxRequest& request) {
    // A default that the box does not offer falls back to its first button.
    const MessageAnswer answer =
        answerOffered(request.buttons, request.defaultAnswer) ? request.defaultAnswer : firstAnswer(request.buttons);
    // The caption is the box's title; an error box says so in its line, whatever its title.
    const wchar_t* kind = request.icon == MessageIcon::Error ? L"error: " : L"";
    log(L"[" + request.caption + L"] " + kind + request.text + L" (answered " + messageAnswerText(answer) + L")");
    return answer;
}

// The log line joins caption, prompt and detail; an empty prompt adds no blank line.
int HeadlessHostUi::showDialog(const DialogRequest& request) {
    std::wstring line = L"[" + request.caption + L"] ";
    if (!request.prompt.empty()) {
        line += request.prompt + L"\n";
    }
    line += request.detail;
    int answer = request.defaultButton;
    const DialogButton* chosen = nullptr;
    // The loop runs to the end, so if two buttons share the default id, the label of the last one
    // is logged.
    for (const DialogButton& button : request.buttons) {
        if (button.id == request.defaultButton) {
            chosen = &button;
        }
    }
    // A default id that matches no button falls back to the leftmost: default 0 with buttons 3 and
    // 4 answers 3. With no buttons at all, the default id is returned as it stands.
    if (!chosen && !request.buttons.empty()) {
        chosen = &request.buttons.front();
        answer = chosen->id;
    }
    if (chosen) {
        line += L"\n(answered " + chosen->label + L")";
    }
    log(line);
    return answer;
}

// Leaves path unchanged, so callers must test the result before using it.
bool HeadlessHostUi::chooseFile(const FileDialogRequest& request, std::wstring& path) {
    log(L"[" + request.caption + L"] no display, file choice cancelled");
    return false;
}

void HeadlessHostUi::beep(MessageIcon) {}

bool hostUiInstalled() { return gInstalled.load(std::memory_order_acquire) != nullptr; }

// Looked up on each call, so a newly installed implementation takes effect with the next request.
HostUi& hostUi() {
    HostUi* ui = gInstalled.load(std::memory_order_acquire);
    return ui ? *ui : headless();
}

// Swapping in one atomic step returns exactly the pointer that was replaced, which the scoped
// guard needs to restore it. Nested guards must therefore end in reverse order.
HostUi* setHostUi(HostUi* ui) {
    return gInstalled.exchange(ui, std::memory_order_acq_rel);
}

} // namespace Nuvela::Win
