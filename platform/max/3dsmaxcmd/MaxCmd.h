#pragma once
// The command-line renderer's steps, each in a file of its own: the options (Options.cpp), the
// console and the stop signals (Console.cpp), the steps before the frames: Render Setup, a
// node's rollouts and the calls (SetupSteps.cpp), and the render (RenderRun.cpp).
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RenderSetupRun.h"
#include "Scripting.h"

class Renderer;

namespace maxcmd {

constexpr int kExitOk = 0;
constexpr int kExitFrameFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitScene = 3;

// The first SIGINT or SIGTERM stops the render (the progress callback aborts it) and the
// frame in progress is still written; another one ends the process at once unless images of
// finished frames are still to be written, which are then written first. The handler may run
// on any thread.
extern std::atomic<int> gStopRequests;
extern std::atomic<int> gWriting; // images handed to the writer and not yet written
void installStopHandlers();

std::wstring wide(const std::string& s);
std::string narrow(const std::wstring& s);
// One line on standard error naming the reason; answers the exit code.
int failWith(int code, const std::string& reason);

struct Options {
    std::string scene;
    std::string output;
    std::optional<int> start, end, width, height;
    std::string camera;
    std::string plugins;
    bool continueOnError = false;
    bool gammaCorrection = true;
    bool alpha = false;
    std::vector<std::pair<std::string, std::string>> params;
    std::optional<std::array<int, 4>> region;
    std::string resume;
    bool frameWindow = false;
    bool help = false;
    std::string jobFolder;
    std::string nodeLink;
    std::vector<host::ScriptCall> callsBefore, callsAfter;
    std::optional<int> activeShadeChanges;
    bool renderSetup = false;
    bool setupCancel = false;
    std::vector<host::SetupAction> setupActions;
    // -editNode: the node whose rollouts open, the actions on them and how they close.
    std::string editNode;
    bool editCancel = false;
    std::vector<host::SetupAction> editActions;
};

extern const char* const kHelp;
// Answers an empty string or the reason the command line is bad.
std::string parse(int argc, char** argv, Options& o);

class PrintProgress;

// The steps before the frames: Render Setup, a node's rollouts and the calls; answers the exit code.
int runSetupAndCalls(const Options& o, Renderer* renderer, PrintProgress& progress);
// Runs published functions in order; answers the exit code (after the message of the call that
// failed).
int runCalls(const std::vector<host::ScriptCall>& calls, bool framesFollow, PrintProgress& progress);

// The files the calls after the frames write (NuvelaFp.dumpVfb) are checked before the frames
// render; answers the exit code.
int checkCallsAfter(const Options& o);
// The -o step: the camera, the frames, then the frame loop (or the ActiveShade mode); answers
// the exit code.
int renderFrames(const Options& o, Renderer* renderer, PrintProgress& progress);

} // namespace maxcmd
