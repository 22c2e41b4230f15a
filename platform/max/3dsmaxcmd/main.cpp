// 3dsmaxcmd: the host's command-line renderer. Loads the plug-ins and a scene, renders frames
// with the scene's production renderer and writes one image per frame.
#include <arpa/inet.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <new>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ImageWriter.h"
#include "MaxHost.h"
#include "RenderSetupRun.h"
#include "Scripting.h"
#include "window/RenderSetupWindow.h"
#include "window/WxDialogs.h"
#include "distributed/DrProtocol.h"
#include "win/CodePage.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFrameFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitScene = 3;

const char* const kHelp =
    "Usage: 3dsmaxcmd SCENE [options]\n"
    "Renders frames of SCENE (.max, or another scene format the host reads) with the scene's\n"
    "production renderer and writes one image per frame.\n"
    "\n"
    "Options:\n"
    "  -o:FILE              output image (.png, .jpg or .exr); with several frames the frame number\n"
    "                       (four digits) goes before the extension\n"
    "  -start:N             first frame (default: the scene's current frame)\n"
    "  -end:N               last frame (default: the first frame)\n"
    "  -width:N -height:N   image size (default: the scene's output size)\n"
    "  -camera:NAME         render the view of the camera node NAME (default: the first camera)\n"
    "  -plugins:DIR         plug-in folder (default: plugins/ next to this program)\n"
    "  -continueOnError     go on with the next frame when a frame cannot be written\n"
    "  -gammaCorrection:0|1 write PNG images with gamma 2.2 (1, the default) or with the\n"
    "                       linear values (0)\n"
    "  -alpha:0|1           write PNG images with an alpha channel (1) or without (0, the\n"
    "                       default); EXR images always keep it\n"
    "  -param:NAME=VALUE    set the renderer setting NAME (its internal name, e.g.\n"
    "                       progressivemaxPasses=16) for this render; repeatable\n"
    "  -resume:FILE         continue a saved render: the frame starts from the dump FILE (an EXR\n"
    "                       written by the renderer's dump or autosave, e.g. NuvelaFp.dumpVfb)\n"
    "                       and the renderer's passes add to it; -o gets the resumed image. The\n"
    "                       image must have the dump's size (-width and -height, or the scene's);\n"
    "                       one frame only\n"
    "  -region:L,T,R,B      render only the pixels from column L and row T (from the top left)\n"
    "                       up to but not including column R and row B\n"
    "  -rfw:0|1             show the render frame window (no window without a display)\n"
    "  -sf                  accepted for compatibility; no effect\n"
    "  -call:CALL           call a published function before the frames render; CALL is\n"
    "                       INTERFACE.FUNCTION or INTERFACE.FUNCTION(ARG,...), e.g.\n"
    "                       -call:'NuvelaFp.setDisplayedChannel(1)'; repeatable, run in order. A\n"
    "                       render that a call starts (NuvelaFp.loadAndResume) is not written to\n"
    "                       -o: resume with -resume instead\n"
    "  -renderSetup         show Render Setup for the scene's production renderer; OK writes the\n"
    "                       settings back into SCENE (a scene that is not .max is written as\n"
    "                       SCENE.max beside it), whole or not at all; Cancel writes nothing.\n"
    "                       With a display (DISPLAY set) it is a window; without one the dialog\n"
    "                       is listed and the user's actions come from -setup\n"
    "  -setup:ROLLOUT/ID[=VALUE]  one user action on Render Setup: the control ID of the rollout\n"
    "                       captioned ROLLOUT gets VALUE (check box or radio 1/0, list item text,\n"
    "                       spinner number, edit text) or is pressed; repeatable, in order. In\n"
    "                       the window the actions are played on its controls, then it closes\n"
    "                       with OK (or Cancel with -setupCancel)\n"
    "  -setupCancel         close Render Setup with Cancel: nothing is written\n"
    "  -callAfter:CALL      the same after the frames have rendered, e.g.\n"
    "                       -callAfter:'NuvelaFp.dumpVfb(\"out.exr\")'\n"
    "                       Without -o the calls run and no frame is rendered. Each call prints\n"
    "                       its answer; a call that fails or answers a number other than 0 ends\n"
    "                       the program with exit status 1\n"
    "  -jobFolder:DIR       render a render node's job: the output must lie in DIR, and the\n"
    "                       renderer turns off every setting that writes other files\n"
    "  -nodeLink:ADDR       with -jobFolder: the render node's loopback address (127.x.y.z)\n"
    "                       its renderer joins, for a node bound to an address other than\n"
    "                       127.0.0.1\n"
    "  -activeShade:N       render interactively instead: an ActiveShade session of the scene\n"
    "                       with its ActiveShade renderer at -width x -height; after the first\n"
    "                       image the time slider moves one frame forward N times (each a change\n"
    "                       that translates the scene again and restarts the render); -o gets the\n"
    "                       last image. Needs a renderer that offers ActiveShade (Nuvela does in\n"
    "                       developer mode)\n"
    "  --help               this text\n"
    "\n"
    "A render without a pass or time limit in the scene's renderer settings runs until it is\n"
    "stopped: Ctrl-C (or SIGTERM) stops it and still writes the image; a second Ctrl-C ends at once.\n"
    "\n"
    "Exit status: 0 when every frame was written; 1 when a frame failed, was refused by the\n"
    "renderer (its camera, its memory, a file it names) or the render was stopped; 2 for a bad\n"
    "command line; 3 when the scene file, the plug-ins, the renderer or the camera that -camera\n"
    "names cannot be used.\n";

// Frames of one run at most.
constexpr long long kMaxFrames = 100000;
// What the image writer holds at most: two images waiting beside the one being written, and
// 256 MB of pixels in all (one image is always taken, however large).
constexpr std::size_t kQueuedImages = 2;
constexpr std::size_t kQueuedImageBytes = std::size_t(256) << 20;

// The first SIGINT or SIGTERM stops the render (the progress callback aborts it) and the
// frame in progress is still written; another one ends the process at once unless images of
// finished frames are still to be written, which are then written first. The handler may run
// on any thread.
std::atomic<int> gStopRequests {0};
std::atomic<int> gWriting {0}; // images handed to the writer and not yet written
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

void onStopSignal(int) {
    if (gStopRequests.fetch_add(1) + 1 > 1 && !gWriting.load()) {
        static const char text[] = "\n3dsmaxcmd: stopped\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(130);
    }
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::wstring wide(const std::string& s) { return Nuvela::Win::multiByteToWide(s.data(), s.size()); }
std::string narrow(const std::wstring& s) { return Nuvela::Win::wideToMultiByte(s.data(), s.size()); }

// One line on standard error naming the reason; answers the exit code.
int failWith(int code, const std::string& reason) {
    std::string line = reason;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(stderr, "3dsmaxcmd: error: %s\n", line.c_str());
    return code;
}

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
};

bool parseInt(const std::string& text, int lo, int hi, int& out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// One option of the command line: "-name:value" or "-name".
struct Argument {
    std::string arg; // as given
    std::string name;
    std::string value;
    bool hasValue = false;

    explicit Argument(const std::string& given) : arg(given) {
        const size_t colon = arg.find(':');
        name = arg.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
        hasValue = colon != std::string::npos;
        value = hasValue ? arg.substr(colon + 1) : std::string();
    }
    // Each reader answers an empty string or the reason the value is bad.
    std::string number(std::optional<int>& slot, int lo, int hi) const {
        int v = 0;
        if (!hasValue || !parseInt(value, lo, hi, v)) {
            return "bad value in \"" + arg + "\" (a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + " is needed)";
        }
        slot = v;
        return "";
    }
    std::string flag01(bool& slot) const {
        if (!hasValue) {
            slot = true;
            return "";
        }
        if (value != "0" && value != "1") {
            return "bad value in \"" + arg + "\" (0 or 1 is needed)";
        }
        slot = value == "1";
        return "";
    }
    std::string text(std::string& slot) const {
        if (!hasValue || value.empty()) {
            return "option \"" + arg + "\" needs a value (-" + name + ":VALUE)";
        }
        slot = value;
        return "";
    }
};

std::string readRegion(const Argument& a, Options& o) {
    std::array<int, 4> r {};
    size_t from = 0;
    bool good = a.hasValue;
    for (int i = 0; good && i < 4; ++i) {
        const size_t comma = i < 3 ? a.value.find(',', from) : a.value.size();
        good = comma != std::string::npos && parseInt(a.value.substr(from, comma - from), 0, 65536, r[static_cast<size_t>(i)]);
        from = comma + 1;
    }
    if (!good || r[2] <= r[0] || r[3] <= r[1]) {
        return "bad value in \"" + a.arg + "\" (-region:LEFT,TOP,RIGHT,BOTTOM with RIGHT > LEFT and BOTTOM > TOP is needed)";
    }
    o.region = r;
    return "";
}

// The options of the image and its frames; false when `a` is none of them.
bool readRenderOption(const Argument& a, Options& o, std::string& problem) {
    const std::string& name = a.name;
    if (name == "o" || name == "outputName") {
        problem = a.text(o.output);
    } else if (name == "start") {
        problem = a.number(o.start, -1000000, 1000000);
    } else if (name == "end") {
        problem = a.number(o.end, -1000000, 1000000);
    } else if (name == "width") {
        problem = a.number(o.width, 1, 65536);
    } else if (name == "height") {
        problem = a.number(o.height, 1, 65536);
    } else if (name == "camera" || name == "cam") {
        problem = a.text(o.camera);
    } else if (name == "plugins") {
        problem = a.text(o.plugins);
    } else if (name == "continueOnError" && !a.hasValue) {
        o.continueOnError = true;
    } else if (name == "gammaCorrection") {
        problem = a.flag01(o.gammaCorrection);
    } else if (name == "alpha") {
        problem = a.flag01(o.alpha);
    } else if (name == "param") {
        const size_t eq = a.value.find('=');
        if (!a.hasValue || eq == 0 || eq == std::string::npos) {
            problem = "bad value in \"" + a.arg + "\" (-param:NAME=VALUE is needed)";
        } else {
            o.params.emplace_back(a.value.substr(0, eq), a.value.substr(eq + 1));
        }
    } else if (name == "resume") {
        problem = a.text(o.resume);
    } else if (name == "region") {
        problem = readRegion(a, o);
    } else if (name == "rfw") {
        problem = a.flag01(o.frameWindow);
    } else if (name == "sf" && !a.hasValue) {
    } else {
        return false;
    }
    return true;
}

// The options of calls, Render Setup, node jobs and ActiveShade; false when `a` is none of them.
bool readSessionOption(const Argument& a, Options& o, std::string& problem) {
    const std::string& name = a.name;
    if (name == "call" || name == "callAfter") {
        host::ScriptCall call;
        std::wstring why;
        if (!a.hasValue || !host::parseScriptCall(wide(a.value), call, &why)) {
            problem = a.hasValue ? narrow(why) : "option \"" + a.arg + "\" needs a value (-" + name + ":INTERFACE.FUNCTION(ARG,...))";
        } else {
            (name == "call" ? o.callsBefore : o.callsAfter).push_back(call);
        }
    } else if (name == "nodeLink") {
        in_addr addr {};
        if (!a.hasValue || ::inet_pton(AF_INET, a.value.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
            problem = "bad value in \"" + a.arg + "\" (a loopback address 127.x.y.z is needed)";
        } else {
            o.nodeLink = a.value;
        }
    } else if (name == "jobFolder") {
        problem = a.text(o.jobFolder);
    } else if (name == "activeShade") {
        problem = a.number(o.activeShadeChanges, 0, 10000);
    } else if (name == "renderSetup" && !a.hasValue) {
        o.renderSetup = true;
    } else if (name == "setupCancel" && !a.hasValue) {
        o.setupCancel = true;
    } else if (name == "setup") {
        host::SetupAction action;
        std::wstring why;
        if (!a.hasValue || !host::parseSetupAction(wide(a.value), action, &why)) {
            problem = a.hasValue ? narrow(why) : "option \"" + a.arg + "\" needs a value (-setup:ROLLOUT/ID=VALUE)";
        } else {
            o.setupActions.push_back(action);
        }
    } else {
        return false;
    }
    return true;
}

std::string checkResume(const Options& o) {
    if (o.output.empty()) {
        return "-resume needs an output file (-o:FILE) for the resumed image";
    }
    if (o.activeShadeChanges) {
        return "-resume and -activeShade cannot be combined";
    }
    if (o.start && o.end && *o.end != *o.start) {
        return "-resume continues the render of one frame: -start and -end must name the same frame";
    }
    std::error_code ec;
    const auto kind = std::filesystem::status(o.resume, ec).type();
    if (kind != std::filesystem::file_type::regular) {
        const bool missing = kind == std::filesystem::file_type::not_found || ec;
        return "cannot resume from \"" + o.resume + "\": " + (missing ? "no such file" : "not a regular file");
    }
    return "";
}

std::string checkJobFolder(const Options& o) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(o.jobFolder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return "the job folder \"" + o.jobFolder + "\" is not a folder";
    }
    const std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(o.output, ec), ec);
    const auto rel = out.lexically_relative(folder);
    if (ec || rel.empty() || rel.begin()->string() == ".." || rel.is_absolute()) {
        return "the output \"" + o.output + "\" lies outside the job folder \"" + o.jobFolder + "\"";
    }
    return "";
}

// The checks of the options taken together.
std::string checkOptions(const Options& o) {
    if (o.scene.empty()) {
        return "no scene file given (see --help)";
    }
    // File names are UTF-8 text: a name that is not would reach the plug-ins changed.
    for (const std::string* name : {&o.scene, &o.output, &o.resume, &o.jobFolder}) {
        std::error_code ec;
        const std::string whole = name->empty() ? std::string() : std::filesystem::absolute(*name, ec).string();
        if (narrow(wide(whole)) != whole) {
            return "the path \"" + narrow(wide(whole)) + "\" is not UTF-8 text (Nuvela reads file names as UTF-8): rename the file or folder";
        }
    }
    if ((!o.setupActions.empty() || o.setupCancel) && !o.renderSetup) {
        return "-setup and -setupCancel need -renderSetup";
    }
    const bool callsOnly = !o.callsBefore.empty() || !o.callsAfter.empty() || o.renderSetup;
    if (o.output.empty() && !callsOnly) {
        return "no output file given (-o:FILE)";
    }
    if (!o.output.empty() && !host::isBitmapOutputName(wide(o.output))) {
        return "output \"" + o.output + "\" is not a .png, .jpg or .exr file";
    }
    if (!o.resume.empty()) {
        if (std::string problem = checkResume(o); !problem.empty()) {
            return problem;
        }
    }
    if (o.start && o.end && *o.end < *o.start) {
        return "the last frame " + std::to_string(*o.end) + " comes before the first frame " + std::to_string(*o.start);
    }
    if (!o.jobFolder.empty() && !o.output.empty()) {
        return checkJobFolder(o);
    }
    return "";
}

// Answers an empty string or the reason the command line is bad.
std::string parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-help" || arg == "-?" || arg == "-h") {
            o.help = true;
            continue;
        }
        if (arg.empty() || arg[0] != '-') {
            if (!o.scene.empty()) {
                return "more than one scene file given (\"" + o.scene + "\" and \"" + arg + "\")";
            }
            o.scene = arg;
            continue;
        }
        const Argument a(arg);
        std::string problem;
        if (!readRenderOption(a, o, problem) && !readSessionOption(a, o, problem)) {
            problem = "unknown option \"" + arg + "\" (see --help)";
        }
        if (!problem.empty()) {
            return problem;
        }
    }
    if (o.help) {
        return "";
    }
    return checkOptions(o);
}

// Refuses, before anything is allocated, an image whose bitmap (RGBA floats) and frame buffer
// (at least one cell of four floats and an alpha per pixel) cannot fit in memory or be indexed.
std::string sizeProblem(int width, int height) {
    const double pixels = double(width) * double(height);
    const double bytes = pixels * (16 + 16 + 4);
    const double memory = double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGE_SIZE));
    const std::string image = std::to_string(width) + " x " + std::to_string(height);
    if (pixels > double(INT_MAX)) {
        return "the image " + image + " is too large: at most " + std::to_string(INT_MAX) + " pixels";
    }
    if (memory > 0 && bytes > memory) {
        char text[160];
        std::snprintf(text, sizeof text, "the image %s needs at least %.1f GB of memory; this machine has %.1f GB", image.c_str(),
                      bytes / 1e9, memory / 1e9);
        return text;
    }
    return "";
}

std::string programFolder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        self = std::filesystem::absolute(argv0, ec);
    }
    return self.parent_path().string();
}

// out.png with frame 7 of several: out0007.png.
std::string frameFileName(const std::string& output, int frame, bool several) {
    if (!several) {
        return output;
    }
    const size_t slash = output.find_last_of('/');
    size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        dot = output.size();
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, frame < 0 ? "-%04d" : "%04d", frame < 0 ? -frame : frame);
    return output.substr(0, dot) + digits + output.substr(dot);
}

// Prints the renderer's progress: one line per stage, with the stage's name and every tenth
// of its work as it grows ("Rendering: 0% 10% 20% ..."). Titles carry counts and elapsed
// times ("Rendering 2nd pass (elapsed: ...)"): a stage is known by the words of its title
// before " (" without those holding digits (and "initial"), and a title whose words begin
// the current stage's, or continue them, stays in that stage. A tag in brackets that leads the
// title ("[Iteration 3] Computing photon map") is kept whole in the name, and another tag
// starts another stage. Within a stage a report below the last is not printed. Other lines
// (log messages, written frames) first end the open line.
class PrintProgress : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::wstring name = title ? title : L"";
        const size_t paren = name.find(L" (");
        if (paren != std::wstring::npos) {
            name.resize(paren);
        }
        std::wstring tag;
        if (const size_t close = name.find(L']'); !name.empty() && name[0] == L'[' && close != std::wstring::npos) {
            tag = name.substr(0, close + 1);
            name.erase(0, close + 1);
        }
        std::vector<std::wstring> words;
        std::wstring word;
        for (size_t i = 0; i <= name.size(); ++i) {
            if (i < name.size() && name[i] != L' ') {
                word += name[i];
                continue;
            }
            const bool counted = word == L"initial" || word.find_first_of(L"0123456789") != std::wstring::npos;
            if (!word.empty() && !counted) {
                words.push_back(word);
            }
            word.clear();
        }
        if (words.empty()) {
            return;
        }
        const size_t common = std::min(words.size(), stage_.size());
        if (!stage_.empty() && tag == tag_ &&
            std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(common), stage_.begin())) {
            if (words.size() > stage_.size()) {
                stage_ = words;
            }
            return;
        }
        endLineLocked();
        stage_ = words;
        tag_ = tag;
        stageName_ = tag.empty() ? std::string() : narrow(tag) + " ";
        stageName_ += narrow(words.front());
        for (size_t i = 1; i < words.size(); ++i) {
            stageName_ += " " + narrow(words[i]);
        }
        lastTenth_ = -1;
    }
    int Progress(int done, int total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gStopRequests > 0) {
            if (!stopSaid_) {
                stopSaid_ = true;
                endLineLocked();
                std::printf("stopping; the frame in progress will still be written\n");
                std::fflush(stdout);
            }
            return RENDPROG_ABORT;
        }
        if (total > 0) {
            const int tenth = static_cast<int>(10LL * std::max(0, std::min(done, total)) / total);
            if (tenth > lastTenth_) {
                if (!lineOpen_) {
                    std::printf("%s:", stageName_.empty() ? "Progress" : stageName_.c_str());
                    lineOpen_ = true;
                }
                lastTenth_ = tenth;
                std::printf(" %d%%", tenth * 10);
                std::fflush(stdout);
            }
        }
        return RENDPROG_CONTINUE;
    }
    // Ends the open progress line, if any.
    void endLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        endLineLocked();
    }
    // Prints one whole line, after ending the open progress line.
    void line(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        endLineLocked();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

private:
    void endLineLocked() {
        if (lineOpen_) {
            std::printf("\n");
            std::fflush(stdout);
            lineOpen_ = false;
        }
    }

    std::mutex mutex_;
    std::vector<std::wstring> stage_;
    std::wstring tag_;
    std::string stageName_;
    int lastTenth_ = -1;
    bool lineOpen_ = false;
    bool stopSaid_ = false;
};

// The file of a render element beside the main image: element "Z Depth" of out.png is
// out_Z_Depth.png (frame 7 of several: out_Z_Depth0007.png).
std::string elementFileName(const std::string& output, const std::wstring& element, const std::wstring& file, int frame,
                            bool several) {
    if (!file.empty()) {
        return frameFileName(narrow(file), frame, several);
    }
    std::string tag;
    for (char c : narrow(element)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        tag += plain ? c : '_';
    }
    const size_t dot = output.find_last_of('.');
    return frameFileName(output.substr(0, dot) + "_" + (tag.empty() ? "element" : tag) + output.substr(dot), frame, several);
}

// Whether the scene's production renderer has a pass or time limit; true when it cannot tell
// (a renderer without these parameters).
bool rendererHasLimit(Renderer* renderer) {
    IParamBlock2* block = renderer ? renderer->GetParamBlock(0) : nullptr;
    if (!block || !block->GetDesc()) return true;
    bool known = false, limited = false;
    for (const MCHAR* name : {L"progressivemaxPasses", L"progressivetimeLimit"}) {
        const int index = block->GetDesc()->NameToIndex(name);
        if (index < 0) continue;
        known = true;
        if (block->GetInt(block->IndextoID(index), 0) > 0) limited = true;
    }
    return !known || limited;
}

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

// How long the ActiveShade mode waits for an image before it gives up.
constexpr int kActiveShadeWaitMs = 120000;

// The -activeShade mode: a session, N time-slider changes each waited for until the restarted
// render shows its image, then the last image written to -o.
int renderActiveShade(const Options& o, int width, int height, INode* camera, TimeValue start, PrintProgress& progress) {
    Interface* ip = GetCOREInterface();
    Renderer* renderer = ip->GetActiveShadeRenderer();
    ip->SetTime(start);
    host::ActiveShadeSession session(renderer, width, height, camera);
    if (!session.begin()) {
        return failWith(kExitScene, "the ActiveShade renderer offers no interactive render (the Nuvela renderer offers it in "
                                    "developer mode: developmentVer=1 under HKLM\\SOFTWARE\\Nuvela in the registry store)");
    }
    std::string problem;
    // Waits for the image of a pass that started after `since`; at most one image of the pass
    // before it may come first.
    auto waitForImage = [&](const std::string& what, std::chrono::steady_clock::time_point since, int images) {
        for (int i = 0; i < images; ++i) {
            if (!session.waitForDisplayUpdates(1, kActiveShadeWaitMs) || !session.interactive()->IsRendering()) {
                problem = "ActiveShade showed no image " + what;
                return false;
            }
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
        progress.line("ActiveShade: image " + what + " shown " + std::to_string(ms) + " ms after the change");
        return true;
    };
    bool good = waitForImage("of the scene", std::chrono::steady_clock::now(), 1);
    const int changes = *o.activeShadeChanges;
    for (int k = 1; good && k <= changes && gStopRequests == 0; ++k) {
        const TimeValue t = start + k * GetTicksPerFrame();
        const auto changed = std::chrono::steady_clock::now();
        session.setTime(t);
        good = waitForImage("at frame " + std::to_string(t / GetTicksPerFrame()) + " (change " + std::to_string(k) + " of " +
                                std::to_string(changes) + ")",
                            changed, 2);
    }
    session.end();
    if (!good) return failWith(kExitFrameFailed, problem);
    BitmapInfo bi(wide(o.output).c_str());
    bi.SetGamma(o.gammaCorrection ? 2.2f : 1.f);
    if (o.alpha) bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bm = session.bitmap();
    BMMRES res = bm->OpenOutput(&bi);
    if (res == BMMRES_SUCCESS) res = bm->Write(&bi, BMM_SINGLEFRAME);
    bm->Close(&bi);
    if (res != BMMRES_SUCCESS) return failWith(kExitFrameFailed, "the ActiveShade image was not written: " + narrow(bm->outputError()));
    progress.line("ActiveShade image written to \"" + o.output + "\"");
    return kExitOk;
}

// Sends the messages of the host and the plug-ins to the console, sets what kind of run this
// is and loads the plug-ins.
void startHost(const Options& o, const char* argv0, PrintProgress& progress) {
    // Messages go to standard output; boxes never wait.
    host::setLogSink([&progress](host::LogLevel, const std::wstring& line) { progress.line(narrow(line)); });
    // Only a node's job runs as a network-render server: the renderer then joins the node and
    // writes no file beyond its output.
    host::setNetServer(!o.jobFolder.empty());
    host::setQuietMode(true);
    if (!o.jobFolder.empty() && !o.nodeLink.empty()) {
        ::setenv(Nuvela::DR_NODE_LINK_VARIABLE, o.nodeLink.c_str(), 1);
    }
    installStopHandlers();
    host::registerNativeClasses();
    const std::string pluginDir = o.plugins.empty() ? programFolder(argv0) + "/plugins" : o.plugins;
    // The loader reports each module it skips through the log.
    const int loaded = host::PluginManager::instance().loadFolder(wide(pluginDir));
    std::printf("%d plug-in module(s) loaded from \"%s\"\n", loaded, pluginDir.c_str());
}

// Answers the exit code.
int loadSceneFile(const Options& o) {
    std::wstring error;
    std::error_code ec;
    const auto kind = std::filesystem::status(o.scene, ec).type();
    if (kind != std::filesystem::file_type::regular) {
        const bool missing = kind == std::filesystem::file_type::not_found || ec;
        return failWith(kExitScene, "cannot open scene \"" + o.scene + "\": " + (missing ? "no such file" : "not a regular file"));
    }
    bool loaded = false;
    try {
        loaded = host::loadScene(wide(o.scene), error);
    } catch (const std::bad_alloc&) {
        error = L"out of memory";
    }
    return loaded ? kExitOk : failWith(kExitScene, "cannot load scene: " + narrow(error));
}

// Finds the scene's production renderer and gives it the -param settings; answers the exit code.
int prepareRenderer(const Options& o, Renderer*& renderer) {
    host::setCurrentFile(wide(o.scene));
    renderer = GetCOREInterface()->GetProductionRenderer();
    if (!renderer) {
        return failWith(kExitScene, "the scene has no production renderer and no renderer plug-in is loaded");
    }
    for (const auto& [name, value] : o.params) {
        std::wstring error;
        if (!host::setPropertyFromText(renderer, wide(name), wide(value), &error)) {
            return failWith(kExitUsage, "-param:" + name + "=" + value + ": " + narrow(error));
        }
    }
    return kExitOk;
}

// Runs published functions in order; answers the exit code (after the message of the call that
// failed).
int runCalls(const std::vector<host::ScriptCall>& calls, bool framesFollow, PrintProgress& progress) {
    for (const host::ScriptCall& call : calls) {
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

// The -renderSetup step: Render Setup shown (or listed and scripted), its settings written on
// OK; answers the exit code.
int runRenderSetupStep(const Options& o, Renderer* renderer, PrintProgress& progress) {
    std::filesystem::path target(o.scene);
    if (target.extension() != ".max") {
        target += ".max";
    }
    std::wstring report, why;
    // With a display the window runs on the GUI thread the core library started; the
    // actions given, if any, are played on it.
    host::RenderSetupWindow window;
    if (host::renderSetupWindowAvailable()) {
        const bool scripted = !o.setupActions.empty() || o.setupCancel;
        window = [&o, scripted](host::RenderSetupRollups& rollups, std::wstring* reason) {
            return host::showRenderSetupWindow(rollups, scripted ? &o.setupActions : nullptr, !o.setupCancel, reason,
                                               [] { return gStopRequests.load() > 0; });
        };
        progress.line("Render Setup: shown in a window");
    }
    const host::SetupChoice choice = host::runRenderSetup(renderer, o.setupActions, !o.setupCancel, wide(target.string()), &report, &why, window);
    std::fputs(narrow(L"Render Setup\n" + report).c_str(), stdout);
    if (choice == host::SetupChoice::Failed) {
        return failWith(kExitUsage, "Render Setup: " + narrow(why));
    }
    if (choice == host::SetupChoice::Cancel && gStopRequests > 0) {
        return failWith(kExitFrameFailed, "Render Setup stopped; nothing written");
    }
    if (choice == host::SetupChoice::Cancel) {
        progress.line("Render Setup cancelled; nothing written");
    } else {
        progress.line("Render Setup: settings written to \"" + target.string() + "\"");
    }
    return kExitOk;
}

// The steps before the frames: Render Setup and the calls. With a display, the host's dialogs
// (message boxes, file choices, the browser, the node and colour choosers) are windows for the
// person at the screen meanwhile; a node's job has nobody there and keeps the console answers.
int runSetupAndCalls(const Options& o, Renderer* renderer, PrintProgress& progress) {
    std::optional<host::WindowedDialogs> windowed;
    if (o.jobFolder.empty()) {
        windowed.emplace();
        if (!windowed->installed()) windowed.reset();
    }
    int code = kExitOk;
    if (o.renderSetup) {
        code = runRenderSetupStep(o, renderer, progress);
    }
    if (code == kExitOk) {
        code = runCalls(o.callsBefore, !o.output.empty(), progress);
    }
    return code;
}

// The frames and the image size of the render.
struct FrameRange {
    int first = 0, last = 0, width = 0, height = 0;
};

// Answers the frames and size from the options and the scene, or the reason they are bad.
std::string readFrameRange(const Options& o, FrameRange& r) {
    Interface* ip = GetCOREInterface();
    const int tpf = GetTicksPerFrame();
    r.first = o.start.value_or(ip->GetTime() / tpf);
    r.last = o.end.value_or(r.first);
    r.width = o.width.value_or(ip->GetRendWidth());
    r.height = o.height.value_or(ip->GetRendHeight());
    if (r.last < r.first) {
        return "the last frame " + std::to_string(r.last) + " comes before the first frame " + std::to_string(r.first);
    }
    if (static_cast<long long>(r.first) * tpf < INT_MIN || static_cast<long long>(r.last) * tpf > INT_MAX) {
        return "frames out of range";
    }
    const long long count = static_cast<long long>(r.last) - r.first + 1;
    if (count > kMaxFrames) {
        return "frames " + std::to_string(r.first) + " to " + std::to_string(r.last) + " are " + std::to_string(count) +
               " frames; at most " + std::to_string(kMaxFrames) + " are rendered in one run";
    }
    return sizeProblem(r.width, r.height);
}

// The images of the frames and their elements, written on a thread of their own while the next
// frame renders. A write that failed shows at the next frame (or at the end) and, without
// -continueOnError, ends the render there.
class FrameImages {
public:
    FrameImages(const Options& o, bool several, PrintProgress& progress)
        : o_(o), several_(several), progress_(progress), writer_(kQueuedImages, kQueuedImageBytes) {}

    // Queues one image of a frame (the main image or, with `element`, an element's); false ends
    // the render.
    bool write(const Bitmap* bm, const std::string& name, const std::string& what, int frame, bool element = false) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (count_ > 0 && !o_.continueOnError) return false;
        }
        ++gWriting;
        try {
            writer_.submit(*bm, [this, name, what, frame, element](Bitmap& image) { writeNow(image, name, what, frame, element); });
        } catch (...) {
            --gWriting;
            throw;
        }
        return true;
    }
    // Waits for every queued image.
    void finish() { writer_.finish(); }
    // The first failure, with the count of failed frames when several failed; empty when none.
    std::string failure() const {
        if (first_.empty() || count_ <= 1) return first_;
        return first_ + " (" + std::to_string(count_) + " frames failed)";
    }

private:
    // The writes run in order, a frame's image before its elements: the elements of a frame
    // whose image was not written are not written either (no frame is left half on disk).
    void writeNow(Bitmap& image, const std::string& name, const std::string& what, int frame, bool element) {
        bool imageFailed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            imageFailed = element && failedFrames_.count(frame) != 0;
        }
        BMMRES res = BMMRES_SUCCESS;
        if (!imageFailed) {
            BitmapInfo bi(wide(name).c_str());
            bi.SetGamma(o_.gammaCorrection ? 2.2f : 1.f);
            if (o_.alpha) {
                bi.SetFlags(MAP_HAS_ALPHA);
            }
            res = image.OpenOutput(&bi);
            if (res == BMMRES_SUCCESS) {
                res = image.Write(&bi, several_ ? frame : BMM_SINGLEFRAME);
            }
            image.Close(&bi);
        }
        if (gWriting.fetch_sub(1) == 1 && gStopRequests > 1) {
            std::fprintf(stderr, "3dsmaxcmd: stopped after writing \"%s\"\n", name.c_str());
            std::_Exit(130);
        }
        if (imageFailed) {
            progress_.line(what + " not written: the frame's image was not written");
            return;
        }
        if (res != BMMRES_SUCCESS) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++count_;
                if (!element) {
                    failedFrames_.insert(frame);
                }
                if (first_.empty()) {
                    first_ = what + " was not written: " + narrow(image.outputError());
                }
            }
            progress_.line(what + " failed: " + narrow(image.outputError()));
            return;
        }
        progress_.line(what + " written to \"" + name + "\"");
    }

    const Options& o_;
    const bool several_;
    PrintProgress& progress_;
    std::mutex lock_;
    int count_ = 0;
    std::string first_;
    std::set<int> failedFrames_;
    maxcmd::ImageWriter writer_; // last: its thread ends before the rest goes
};

// Tells the renderer to start from the -resume dump; answers the exit code.
int prepareResume(const Options& o, Renderer* renderer, PrintProgress& progress) {
    auto* resume = static_cast<IRendererResume*>(renderer->GetInterface(IRENDERERRESUME_INTERFACE_ID));
    if (!resume) {
        return failWith(kExitScene, "the scene's renderer cannot resume a render (-resume)");
    }
    std::error_code ec;
    const std::filesystem::path dump = std::filesystem::absolute(o.resume, ec);
    resume->ResumeNextRender(wide(ec ? o.resume : dump.string()).c_str());
    progress.line("resuming from \"" + o.resume + "\"");
    return kExitOk;
}

// Each frame frees and makes again buffers of megabytes (meshes, structures), and the heap
// keeps what is freed in pieces that the next frame's sizes do not always fit: a long animation
// grows frame by frame. Each time the process has grown by kGrowthBytes since, the heap's unused
// pages go back to the system (between frames, and seldom: pages given back fault in again).
constexpr long kGrowthBytes = 2L << 20;
long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}
void releaseFreeHeap() {
    static long trimmedAt = 0;
    if (const long now = residentBytes(); now > trimmedAt + kGrowthBytes) {
        malloc_trim(0);
        trimmedAt = residentBytes();
    }
}

// Renders the frames with the production renderer and writes their images; answers the exit code.
int renderFrameLoop(const Options& o, Renderer* renderer, INode* camera, const FrameRange& range, PrintProgress& progress) {
    const int tpf = GetTicksPerFrame();
    host::RenderJob job;
    job.width = range.width;
    job.height = range.height;
    job.camera = camera;
    job.netRender = true;
    job.region = o.region ? Box2((*o.region)[0], (*o.region)[1], (*o.region)[2], (*o.region)[3]) : host::renderRegion();
    job.progress = &progress;
    for (int f = range.first; f <= range.last; ++f) {
        job.frames.push_back(f * tpf);
    }
    const bool several = range.first != range.last;
    FrameImages images(o, several, progress);
    job.frameDone = [&](TimeValue t, Bitmap* bm) {
        const int frame = t / tpf;
        const bool written = images.write(bm, frameFileName(o.output, frame, several), "frame " + std::to_string(frame), frame);
        releaseFreeHeap();
        return written;
    };
    // Render elements go to the file their bitmap names, else beside the main image, named
    // after the element.
    job.elementDone = [&](TimeValue t, const std::wstring& element, const std::wstring& file, Bitmap* bm) {
        const int frame = t / tpf;
        return images.write(bm, elementFileName(o.output, element, file, frame, several),
                            "element \"" + narrow(element) + "\" of frame " + std::to_string(frame), frame, true);
    };
    // The driver checks these before the render starts; with -continueOnError a frame that
    // cannot be written is one failure among the others.
    if (!o.continueOnError) {
        job.outputFile = [&](TimeValue t, const std::wstring& element, const std::wstring& file) {
            const int frame = t / tpf;
            return wide(element.empty() ? frameFileName(o.output, frame, several) : elementFileName(o.output, element, file, frame, several));
        };
    }
    progress.line("rendering frames " + std::to_string(range.first) + " to " + std::to_string(range.last) + " at " +
                  std::to_string(job.width) + " x " + std::to_string(job.height));
    if (!rendererHasLimit(renderer)) {
        progress.line("the renderer has no pass or time limit (progressivemaxPasses, progressivetimeLimit): it renders "
                      "until stopped; Ctrl-C writes the image");
    }
    int code = o.resume.empty() ? kExitOk : prepareResume(o, renderer, progress);
    // A stopped render still writes the frame it was rendering, from this bitmap.
    host::RenderResult result;
    try {
        if (code == kExitOk) result = host::renderProduction(renderer, job);
    } catch (const std::bad_alloc&) {
        code = failWith(kExitFrameFailed, "out of memory while rendering " + std::to_string(range.width) + " x " + std::to_string(range.height));
    }
    progress.endLine();
    if (result.aborted && gStopRequests > 0 && result.bitmap) {
        const TimeValue t = job.frames[std::min(result.framesRendered.size(), job.frames.size() - 1)];
        progress.line("render stopped: writing frame " + std::to_string(t / tpf) + " as it is");
        job.frameDone(t, result.bitmap.get());
    }
    images.finish();
    progress.endLine();
    if (code != kExitOk) {
        return code;
    }
    if (const std::string failure = images.failure(); !failure.empty()) {
        return failWith(kExitFrameFailed, failure);
    }
    if (!result.ok()) {
        return failWith(kExitFrameFailed, narrow(result.error));
    }
    if (result.framesRendered.size() != job.frames.size()) {
        return failWith(kExitFrameFailed, "only " + std::to_string(result.framesRendered.size()) + " of " +
                                              std::to_string(job.frames.size()) + " frames were rendered");
    }
    return kExitOk;
}

// The files the calls after the frames write (NuvelaFp.dumpVfb) are checked before the frames
// render; answers the exit code.
int checkCallsAfter(const Options& o) {
    for (const host::ScriptCall& call : o.callsAfter) {
        for (const std::wstring& file : host::filesScriptCallWrites(call)) {
            if (const std::wstring why = host::outputFileProblem(file); !why.empty()) {
                return failWith(kExitFrameFailed, "-callAfter " + narrow(call.text) + ": cannot write \"" + narrow(file) + "\": " + narrow(why));
            }
        }
    }
    return kExitOk;
}

// The -o step: the camera, the frames, then the frame loop (or the ActiveShade mode); answers
// the exit code.
int renderFrames(const Options& o, Renderer* renderer, PrintProgress& progress) {
    INode* camera = host::findCameraNode(wide(o.camera));
    if (!camera && !o.camera.empty()) {
        return failWith(kExitScene, "no camera named \"" + o.camera + "\" in the scene");
    }
    FrameRange range;
    if (const std::string problem = readFrameRange(o, range); !problem.empty()) {
        return failWith(kExitUsage, problem);
    }
    if (o.activeShadeChanges) {
        return renderActiveShade(o, range.width, range.height, camera, range.first * GetTicksPerFrame(), progress);
    }
    return renderFrameLoop(o, renderer, camera, range, progress);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    const std::string problem = parse(argc, argv, o);
    if (o.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    if (!problem.empty()) {
        return failWith(kExitUsage, problem);
    }
    PrintProgress progress;
    startHost(o, argv[0], progress);
    Renderer* renderer = nullptr;
    int code = loadSceneFile(o);
    if (code == kExitOk) {
        code = prepareRenderer(o, renderer);
    }
    if (code == kExitOk) {
        code = runSetupAndCalls(o, renderer, progress);
    }
    // A render runs unattended: what it reports goes to the console and never waits.
    if (code == kExitOk && !o.output.empty()) {
        code = checkCallsAfter(o);
    }
    if (code == kExitOk && !o.output.empty()) {
        code = renderFrames(o, renderer, progress);
    }
    if (code == kExitOk) {
        code = runCalls(o.callsAfter, false, progress);
    }
    host::clearScene();
    host::resetRenderSettings();
    host::PluginManager::instance().unloadAll();
    progress.endLine();
    host::setLogSink(nullptr);
    std::fflush(stdout);
    return code;
}
