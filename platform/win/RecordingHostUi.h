/*
 * Stands in for the user interface in tests: a test queues answers and perhaps a hook, runs the
 * code that prompts, then reads back what was asked. Message boxes, dialogs and file choices have
 * separate first-in, first-out answer queues, and each prompt takes at most one entry; beeps are
 * only logged. One mutex guards the queues, the logs and the hook, and the reading methods return
 * copies, so a test can inspect them while other threads still prompt.
 */
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "win/HostUi.h"

namespace Nuvela::Win {

// Test double: records every request and answers from queued answers, else with the
// request's default. Thread-safe. Install it with ScopedHostUi.
class RecordingHostUi final : public HostUi {
public:
    struct MessageBoxCall {
        MessageBoxRequest request;
        MessageAnswer answer;
    };
    struct DialogCall {
        DialogRequest request;
        int answer;
    };

    void queueMessageAnswer(MessageAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        messageAnswers_.push_back(answer);
    }
    void queueDialogAnswer(int buttonId) {
        std::lock_guard<std::mutex> lock(mutex_);
        dialogAnswers_.push_back(buttonId);
    }
    // nullopt cancels the dialog.
    void queueFileAnswer(std::optional<std::wstring> path) {
        std::lock_guard<std::mutex> lock(mutex_);
        fileAnswers_.push_back(std::move(path));
    }
    // Runs inside showDialog before it answers (while the caller waits), outside the lock.
    void setDialogHook(std::function<void(const DialogRequest&)> hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        dialogHook_ = std::move(hook);
    }

    std::vector<MessageBoxCall> messageBoxes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messageBoxes_;
    }
    std::vector<DialogCall> dialogs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return dialogs_;
    }
    std::vector<FileDialogRequest> fileDialogs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fileDialogs_;
    }
    std::vector<MessageIcon> beeps() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return beeps_;
    }

    MessageAnswer messageBox(const MessageBoxRequest& request) override {
        std::lock_guard<std::mutex> lock(mutex_);
        MessageAnswer answer = request.defaultAnswer;
        if (!messageAnswers_.empty()) {
            answer = messageAnswers_.front();
            messageAnswers_.pop_front();
        }
        messageBoxes_.push_back({request, answer});
        return answer;
    }

    // The hook is copied under the lock and called without it, because the mutex is not recursive:
    // a hook that calls dialogs() or queueDialogAnswer() would otherwise deadlock. The answer is
    // taken only after the hook returns, so with an empty queue the hook can still supply the
    // answer to the dialog that is waiting. That dialog is not yet in dialogs() while the hook
    // runs.
    int showDialog(const DialogRequest& request) override {
        std::function<void(const DialogRequest&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook = dialogHook_;
        }
        if (hook) {
            hook(request);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        int answer = request.defaultButton;
        if (!dialogAnswers_.empty()) {
            answer = dialogAnswers_.front();
            dialogAnswers_.pop_front();
        }
        dialogs_.push_back({request, answer});
        return answer;
    }

    bool chooseFile(const FileDialogRequest& request, std::wstring& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        fileDialogs_.push_back(request);
        // An empty queue and a queued nullopt both count as cancelling, and path keeps its old
        // content. The nullopt still has to be popped, or it would cancel the later choices too.
        if (fileAnswers_.empty() || !fileAnswers_.front()) {
            if (!fileAnswers_.empty()) {
                fileAnswers_.pop_front();
            }
            return false;
        }
        path = *fileAnswers_.front();
        fileAnswers_.pop_front();
        return true;
    }

    void beep(MessageIcon icon) override {
        std::lock_guard<std::mutex> lock(mutex_);
        beeps_.push_back(icon);
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::deque<MessageAnswer> messageAnswers_;
    std::deque<int> dialogAnswers_;
    std::deque<std::optional<std::wstring>> fileAnswers_;
    std::function<void(const DialogRequest&)> dialogHook_;
    std::vector<MessageBoxCall> messageBoxes_;
    std::vector<DialogCall> dialogs_;
    std::vector<FileDialogRequest> fileDialogs_;
    std::vector<MessageIcon> beeps_;
};

} // namespace Nuvela::Win
