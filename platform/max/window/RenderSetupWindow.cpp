// Render Setup shown from another thread than the GUI thread, which runs the window.
#include <chrono>
#include <future>
#include <memory>

#include <wx/app.h>
#include <wx/thread.h>

#include "RenderSetupFrame.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"

namespace host {

// Lets another thread open the window on the GUI thread and block until it closes.
// showRenderSetupWindow queues the frame's creation, then waits on a future that the frame's
// closed callback fulfils, waking every 50 ms to poll stop. The frame pointer is touched only in
// GUI-thread calls; the result crosses threads through the promise. The availability test comes
// first because without a running loop the queued call would not run and the wait would not end.
bool renderSetupWindowAvailable() {
    wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI() && app->IsMainLoopRunning();
}

SetupChoice showRenderSetupWindow(RenderSetupRollups& rollups, const std::vector<SetupAction>* script, bool ok, std::wstring* why,
                                  const std::function<bool()>& stop, const SetupWindowNames& names) {
    if (!renderSetupWindowAvailable() || wxThread::IsMain()) {
        if (why) *why = L"no GUI thread to show " + names.caption + L" on";
        return SetupChoice::Failed;
    }
    struct Outcome {
        std::promise<std::pair<SetupChoice, std::wstring>> done;
        RenderSetupFrame* frame = nullptr; // GUI thread only
    };
    auto outcome = std::make_shared<Outcome>();
    auto closed = outcome->done.get_future();
    std::vector<SetupAction> actions = script ? *script : std::vector<SetupAction>();
    const bool scripted = script != nullptr;
    // rollups and names are captured by reference, which holds because the caller stays in this
    // function until the promise is fulfilled.
    wxAppConsole::GetInstance()->CallAfter([&rollups, &names, outcome, actions = std::move(actions), scripted, ok]() mutable {
        RenderSetupFrame* frame = nullptr;
        try {
            frame = new RenderSetupFrame(
                rollups,
                [outcome](SetupChoice c, const std::wstring& reason) {
                    outcome->frame = nullptr;
                    outcome->done.set_value({c, reason});
                },
                names);
        } catch (const std::exception& e) {
            // A constructor that throws must still fulfil the promise, or the caller would wait
            // forever.
            outcome->done.set_value({SetupChoice::Failed, L"the " + names.caption + L" window failed: " + wxString(e.what()).ToStdWstring()});
            return;
        }
        outcome->frame = frame;
        frame->Show();
        frame->Raise();
        if (scripted) frame->play(std::move(actions), ok);
    });
    bool stopping = false;
    while (closed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (stopping || !stop || !stop()) continue;
        // Stopped: the dialogs the window opened answer Cancel, then the window closes.
        stopping = true;
        cancelWindowedDialogs();
        // The frame may close before this call runs; its callback has then cleared the pointer,
        // and nothing is left to finish.
        wxAppConsole::GetInstance()->CallAfter([outcome] {
            if (outcome->frame) outcome->frame->finish(SetupChoice::Cancel);
        });
    }
    const auto [choice, reason] = closed.get();
    if (why && choice == SetupChoice::Failed) *why = reason;
    return choice;
}

} // namespace host
