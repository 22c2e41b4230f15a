// The steps of the command-line renderer before the frames: Render Setup, a node's rollouts and
// the calls of published functions.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "MaxCmd.h"
#include "MaxHost.h"
#include "NodeRolloutsRun.h"
#include "PrintProgress.h"
#include "SelectByName.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"

namespace maxcmd {
namespace {

// The host while the calls before the frames run: counts the renders a call starts itself (the
// host's quick render), whose image never reaches -o.
class CallHost : public Interface {
public:
    int QuickRender(TimeValue t, Bitmap* bm, RendProgressCallback* prog) override {
        ++quickRenders;
        return Interface::QuickRender(t, bm, prog);
    }
    int quickRenders = 0;
};

} // namespace

int runCalls(const std::vector<host::ScriptCall>& calls, bool framesFollow, PrintProgress& progress) {
    for (const host::ScriptCall& call : calls) {
        // A node's job writes only into its folder.
        for (const std::wstring& file : host::filesScriptCallWrites(call)) {
            if (const std::wstring why = host::jobFolderProblem(file); !why.empty()) {
                return failWith(kExitFrameFailed, "-call " + narrow(call.text) + ": cannot write \"" + narrow(file) + "\": " + narrow(why));
            }
        }
        FPValue result;
        std::wstring error;
        CallHost callHost;
        Interface* previous = framesFollow ? host::setCoreInterface(&callHost) : nullptr;
        const bool ran = host::runScriptCall(call, result, &error);
        if (framesFollow) host::setCoreInterface(previous);
        if (ran && callHost.quickRenders > 0) {
            // The user asked for -o: an image rendered here and then replaced by a fresh
            // render would pass for the one the call made.
            return failWith(kExitUsage, "-call " + narrow(call.text) + " rendered a frame of its own, which -o does not get; " +
                                            "to continue a dump into the -o image use -resume:FILE");
        }
        if (!ran) {
            return failWith(kExitFrameFailed, "-call " + narrow(call.text) + ": " + narrow(error));
        }
        // A failed call's answer is said once, on its failure line.
        if ((result.type == TYPE_INT && result.i != 0) || (result.type == TYPE_VALUE && !result.v)) {
            return failWith(kExitFrameFailed, narrow(call.text) + " failed (answered " + narrow(host::valueText(result)) + ")");
        }
        progress.line(narrow(call.text) + " = " + narrow(host::valueText(result)));
    }
    return kExitOk;
}

namespace {

// Runs a dialog on the scene: whether it closes with OK, the edited scene's file, the report and
// reason to fill, and the window to show it in (empty without a display).
using DialogRun = std::function<host::SetupChoice(bool ok, const std::wstring& sceneOut, std::wstring* report, std::wstring* why,
                                                  const host::RenderSetupWindow& window)>;

// A dialog step (Render Setup, a node's rollouts): shown, or listed and scripted; its edits
// are written on OK into SCENE (SCENE.max beside a scene that is not .max). Listed without an
// action it edits nothing and writes nothing. written names what OK writes; answers the exit
// code.
int runDialogStep(const Options& o, const host::SetupWindowNames& names, const std::vector<host::SetupAction>& actions, bool cancel,
                  const std::string& written, const DialogRun& run, PrintProgress& progress) {
    std::filesystem::path target(o.scene);
    if (target.extension() != ".max") {
        target += ".max";
    }
    const std::string name = narrow(names.caption);
    std::wstring report, why;
    // With a display the window runs on the GUI thread the core library started; the
    // actions given, if any, are played on it.
    host::RenderSetupWindow window;
    if (host::renderSetupWindowAvailable()) {
        const bool scripted = !actions.empty() || cancel;
        // Said as the window opens: a dialog that fails before (nothing to edit) says only why.
        window = [&actions, &names, &name, &progress, scripted, cancel](host::RenderSetupRollups& rollups, std::wstring* reason) {
            progress.line(name + ": shown in a window");
            return host::showRenderSetupWindow(rollups, scripted ? &actions : nullptr, !cancel, reason,
                                               [] { return gStopRequests.load() > 0; }, names);
        };
    }
    const bool edited = window || !actions.empty();
    const host::SetupChoice choice = run(!cancel && edited, wide(target.string()), &report, &why, window);
    std::fputs(narrow(names.caption + L"\n" + report).c_str(), stdout);
    if (choice == host::SetupChoice::Failed) {
        return failWith(kExitUsage, name + ": " + narrow(why));
    }
    if (choice == host::SetupChoice::Cancel && gStopRequests > 0) {
        return failWith(kExitFrameFailed, name + " stopped; nothing written");
    }
    if (choice == host::SetupChoice::Cancel) {
        progress.line(name + (cancel || window ? " cancelled" : ": nothing edited") + "; nothing written");
    } else {
        progress.line(name + ": " + written + " written to \"" + target.string() + "\"");
    }
    return kExitOk;
}

// The -renderSetup step: Render Setup with the production renderer's settings.
int runRenderSetupStep(const Options& o, Renderer* renderer, PrintProgress& progress) {
    return runDialogStep(
        o, {}, o.setupActions, o.setupCancel, "settings",
        [&](bool ok, const std::wstring& sceneOut, std::wstring* report, std::wstring* why, const host::RenderSetupWindow& window) {
            return host::runRenderSetup(renderer, o.setupActions, ok, sceneOut, report, why, window);
        },
        progress);
}

// The -editNode step: the node's object, modifier and material rollouts.
int runEditNodeStep(const Options& o, PrintProgress& progress) {
    const std::wstring node = wide(o.editNode);
    if (!host::findNodeByName(node)) {
        return failWith(kExitScene, "-editNode: no node named \"" + o.editNode + "\" in the scene");
    }
    host::SetupWindowNames names;
    names.caption = L"Node \"" + node + L"\"";
    names.tab = L"Object, modifiers and material";
    return runDialogStep(
        o, names, o.editActions, o.editCancel, "edits",
        [&](bool ok, const std::wstring& sceneOut, std::wstring* report, std::wstring* why, const host::RenderSetupWindow& window) {
            return host::runNodeRollouts(node, o.editActions, ok, sceneOut, report, why, window);
        },
        progress);
}

} // namespace

// With a display, the host's dialogs (message boxes, file choices, the browser, the node and
// colour choosers) are windows for the person at the screen meanwhile; a node's job has nobody
// there and keeps the console answers.
int runSetupAndCalls(const Options& o, Renderer* renderer, PrintProgress& progress) {
    std::optional<host::WindowedDialogs> windowed;
    if (o.jobFolder.empty()) {
        windowed.emplace();
        if (!windowed->installed()) windowed.reset();
    }
    // A stop request closes a box or dialog a call left open, as if cancelled (the windows of
    // the dialog steps watch for it themselves).
    std::jthread stopWatch;
    if (windowed) {
        stopWatch = std::jthread([](std::stop_token done) {
            for (int seen = 0; !done.stop_requested(); std::this_thread::sleep_for(std::chrono::milliseconds(30))) {
                const int now = gStopRequests.load();
                if (now != seen) {
                    seen = now;
                    host::cancelWindowedDialogs();
                }
            }
        });
    }
    int code = kExitOk;
    if (o.renderSetup) {
        code = runRenderSetupStep(o, renderer, progress);
    }
    if (code == kExitOk && !o.editNode.empty()) {
        code = runEditNodeStep(o, progress);
    }
    if (code == kExitOk) {
        code = runCalls(o.callsBefore, !o.output.empty(), progress);
    }
    return code;
}

} // namespace maxcmd
