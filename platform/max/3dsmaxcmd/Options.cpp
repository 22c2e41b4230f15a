// The command line of the command-line renderer: its options, read and checked together.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "MaxCmd.h"
#include "MaxHost.h"

namespace maxcmd {

// One string, joined from the literals by the compiler. It repeats what the code decides
// elsewhere, so keep it in step: the names and ranges in the two readers below, the defaults in
// Options (gammaCorrection on, alpha off) and the exit codes 0 to 3 in MaxCmd.h.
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
    "  -rfw:0|1             accepted for compatibility (render nodes pass -rfw:1); no frame\n"
    "                       window is shown: the image goes to -o\n"
    "  -sf                  accepted for compatibility; no effect\n"
    "  -call:CALL           call a published function before the frames render; CALL is\n"
    "                       INTERFACE.FUNCTION or INTERFACE.FUNCTION(ARG,...), e.g.\n"
    "                       -call:'NuvelaFp.setDisplayedChannel(1)'; repeatable, run in order. A\n"
    "                       render that a call starts (NuvelaFp.loadAndResume) is not written to\n"
    "                       -o: resume with -resume instead\n"
    "  -renderSetup         show Render Setup for the scene's production renderer; OK writes the\n"
    "                       settings back into SCENE (a scene that is not .max is written as\n"
    "                       SCENE.max beside it), whole or not at all; Cancel writes nothing.\n"
    "                       A SCENE that another program changed since it was read is left as\n"
    "                       it is, and the run fails.\n"
    "                       With a display (DISPLAY set) it is a window; without one the dialog\n"
    "                       is listed and the user's actions come from -setup\n"
    "  -setup:ROLLOUT/ID[=VALUE]  one user action on Render Setup: the control ID of the rollout\n"
    "                       captioned ROLLOUT gets VALUE (check box or radio 1/0, list item text,\n"
    "                       spinner number, edit text, colour swatch R,G,B from 0 to 1) or is\n"
    "                       pressed; repeatable, in order. In the window the actions are played\n"
    "                       on its controls, then it closes with OK (or Cancel with -setupCancel)\n"
    "  -setupCancel         close Render Setup with Cancel: nothing is written\n"
    "  -editNode:NAME       open the rollouts of the node NAME: its object's and its modifiers'\n"
    "                       (the command panel) and its material's (the material editor); OK\n"
    "                       writes the edits back into SCENE as -renderSetup does. With a\n"
    "                       display it is a window; without one the rollouts are listed and the\n"
    "                       user's actions come from -edit\n"
    "  -edit:ROLLOUT/ID[=VALUE]  one user action on the node's rollouts, as -setup on Render\n"
    "                       Setup's (a spinner's VALUE must lie within its limits; a hidden or\n"
    "                       disabled control refuses; a map button opens the rollouts of the map\n"
    "                       its slot holds); repeatable, in order\n"
    "  -editCancel          close the node's rollouts with Cancel: nothing is written\n"
    "  -callAfter:CALL      the same after the frames have rendered, e.g.\n"
    "                       -callAfter:'NuvelaFp.dumpVfb(\"out.exr\")'\n"
    "                       Without -o the calls run and no frame is rendered. Each call prints\n"
    "                       its answer; a call that fails or answers a number other than 0 ends\n"
    "                       the program with exit status 1\n"
    "  -jobFolder:DIR       render a render node's job: every file it writes (the output,\n"
    "                       the render elements' files, dumps) must lie in DIR with links\n"
    "                       followed and be a regular file, or the render is refused naming\n"
    "                       it; the renderer turns off every setting that writes other files\n"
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
    "command line or an action -setup or -edit gives that cannot be played; 3 when the scene\n"
    "file, the plug-ins, the renderer or the camera that -camera names cannot be used, or the\n"
    "scene has no node that -editNode names.\n";

namespace {

// Reads a decimal number that must fill the whole text and lie in lo..hi, both included; out is
// written only on success. "12x" fails because strtol stops at the x, while "+12" and " 12" pass
// because strtol takes a sign and leading blanks.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
    // For an empty text strtol answers 0 with end already at the terminator, which would pass
    // below as a valid 0.
    if (text.empty()) {
        return false;
    }
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // look like a failure here.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    // Nothing is lost in the cast: v lies between two ints by now.
    out = static_cast<int>(v);
    return true;
}

// One option of the command line: "-name:value" or "-name".
struct Argument {
    std::string arg; // as given
    std::string name;
    std::string value;
    // Tells "-alpha" from "-alpha:", since value is empty for both.
    bool hasValue = false;

    // Splits at the first colon only, so a value may hold more of them: "-o:a:b.png" gives the
    // name "o" and the value "a:b.png". The argument must not be empty and must start with a dash,
    // which parse has checked before it builds one.
    explicit Argument(const std::string& given) : arg(given) {
        const size_t colon = arg.find(':');
        // The name starts at index 1, so its length is colon - 1: in "-start:5" the colon is at 6
        // and the name has 5 characters.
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
        // Set only for a good value, so an empty slot keeps meaning that the option was not given.
        // A repeated option replaces the earlier number.
        slot = v;
        return "";
    }
    std::string flag01(bool& slot) const {
        // The bare option means on. "-alpha:" does have a value, an empty one, and is refused
        // below.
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
        // An empty value is refused, which lets the checks in checkOptions read an empty string as
        // "option not given".
        if (!hasValue || value.empty()) {
            return "option \"" + arg + "\" needs a value (-" + name + ":VALUE)";
        }
        slot = value;
        return "";
    }
};

// Cuts the value at its commas: "10,20,110,80" gives columns 10 to 109 and rows 20 to 79, a region
// of 100 x 60 pixels. The tests run from the form of the value to its meaning, so the message
// names the first kind of mistake found, and o.region is set only when all of them pass.
std::string readRegion(const Argument& a, Options& o) {
    std::array<int, 4> r {};
    size_t from = 0;
    bool good = a.hasValue;
    for (int i = 0; good && i < 4; ++i) {
        // The fourth field runs to the end of the value. With "1,2,3,4,5" it is "4,5", which
        // parseInt refuses, so a fifth number cannot slip by.
        const size_t comma = i < 3 ? a.value.find(',', from) : a.value.size();
        // Negative numbers are let through here so that the check below can name the edges they
        // belong to. A missing comma makes good false before substr is reached.
        good = comma != std::string::npos && parseInt(a.value.substr(from, comma - from), -65536, 65536, r[static_cast<size_t>(i)]);
        // After a missing comma this wraps round to 0, but good is false then and the loop ends
        // without using it.
        from = comma + 1;
    }
    const std::string bad = "bad value in \"" + a.arg + "\" ";
    if (!good) {
        return bad + "(-region:LEFT,TOP,RIGHT,BOTTOM: four whole numbers from 0 to 65536 are needed)";
    }
    static const char* const kEdges[] = {"LEFT", "TOP", "RIGHT", "BOTTOM"};
    std::string negative;
    int negatives = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (r[i] >= 0) continue;
        // Tests the count before raising it, so the first edge gets no comma in front:
        // "-5,0,10,-2" gives "LEFT -5, BOTTOM -2", followed by "are negative".
        negative += std::string(negatives++ ? ", " : "") + kEdges[i] + " " + std::to_string(r[i]);
    }
    if (negatives > 0) {
        return bad + "(-region:LEFT,TOP,RIGHT,BOTTOM counts pixels from 0 at the image's top left: " + negative +
               (negatives > 1 ? " are" : " is") + " negative)";
    }
    // RIGHT and BOTTOM are not part of the region, so equal edges would leave it without pixels:
    // 10,20,10,80 is 0 columns wide.
    if (r[2] <= r[0] || r[3] <= r[1]) {
        return bad + "(-region:LEFT,TOP,RIGHT,BOTTOM with RIGHT > LEFT and BOTTOM > TOP is needed)";
    }
    o.region = r;
    return "";
}

// The options of the image and its frames; false when `a` is none of them.
bool readRenderOption(const Argument& a, Options& o, std::string& problem) {
    // The answer says only whether the name is known. A known option with a bad value still
    // answers true and leaves its reason in problem, so parse reports that reason and not an
    // unknown option.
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
        // Taken only without a value. "-continueOnError:1" matches no branch of either reader and
        // is reported as an unknown option; the other bare switches work the same way.
        o.continueOnError = true;
    } else if (name == "gammaCorrection") {
        problem = a.flag01(o.gammaCorrection);
    } else if (name == "alpha") {
        problem = a.flag01(o.alpha);
    } else if (name == "param") {
        const size_t eq = a.value.find('=');
        // A value that starts with "=" has no name and is refused. An empty text after the "=" is
        // allowed.
        if (!a.hasValue || eq == 0 || eq == std::string::npos) {
            problem = "bad value in \"" + a.arg + "\" (-param:NAME=VALUE is needed)";
        } else {
            // Cut at the first "=", so "a=b=c" sets a to "b=c". Entries are kept in the order
            // given, and a name given twice is stored twice.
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

// The options of calls, Render Setup, a node's rollouts, node jobs and ActiveShade; false when
// `a` is none of them.
bool readSessionOption(const Argument& a, Options& o, std::string& problem) {
    // Answers as readRenderOption does: true for a known name, with any fault of its value in
    // problem.
    const std::string& name = a.name;
    if (name == "call" || name == "callAfter") {
        host::ScriptCall call;
        std::wstring why;
        if (!a.hasValue || !host::parseScriptCall(wide(a.value), call, &why)) {
            // Without a value the parser was never called and why is empty, so the message has to
            // be made here; otherwise the parser's own reason is passed on.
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
    } else if (name == "setup" || name == "edit") {
        host::SetupAction action;
        std::wstring why;
        // -setup and -edit share one form and one parser; the name decides only which list the
        // action joins. Both lists keep the order of the command line, which is the order the
        // actions are to be played in.
        if (!a.hasValue || !host::parseSetupAction(wide(a.value), action, &why)) {
            problem = a.hasValue ? narrow(why) : "option \"" + a.arg + "\" needs a value (-" + name + ":ROLLOUT/ID=VALUE)";
        } else {
            (name == "setup" ? o.setupActions : o.editActions).push_back(action);
        }
    } else if (name == "editNode") {
        problem = a.text(o.editNode);
    } else if (name == "editCancel" && !a.hasValue) {
        o.editCancel = true;
    } else {
        return false;
    }
    return true;
}

// Called only when -resume was given, so o.resume is not empty here.
std::string checkResume(const Options& o) {
    if (o.output.empty()) {
        return "-resume needs an output file (-o:FILE) for the resumed image";
    }
    // Tests whether the option was given, not its number: "-activeShade:0" counts as well.
    if (o.activeShadeChanges) {
        return "-resume and -activeShade cannot be combined";
    }
    // Compared only when both are given. With one of them missing, the other end of the range is
    // not known from the command line.
    if (o.start && o.end && *o.end != *o.start) {
        return "-resume continues the render of one frame: -start and -end must name the same frame";
    }
    std::error_code ec;
    // status follows links, so a link to a regular file is accepted, while a folder or a device is
    // refused. The overload with an error code reports a failed lookup without throwing.
    const auto kind = std::filesystem::status(o.resume, ec).type();
    if (kind != std::filesystem::file_type::regular) {
        const bool missing = kind == std::filesystem::file_type::not_found || ec;
        return "cannot resume from \"" + o.resume + "\": " + (missing ? "no such file" : "not a regular file");
    }
    return "";
}

// Compares both paths with links resolved, so a link inside the folder that leads out of it is
// refused. The caller makes sure that neither path is empty.
std::string checkJobFolder(const Options& o) {
    std::error_code ec;
    // canonical needs the folder to exist and sets ec when it does not.
    const std::filesystem::path folder = std::filesystem::canonical(o.jobFolder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        return "the job folder \"" + o.jobFolder + "\" is not a folder";
    }
    // The output need not exist yet: weakly_canonical resolves the part of the path that does
    // exist and appends the rest.
    const std::filesystem::path out = std::filesystem::weakly_canonical(std::filesystem::absolute(o.output, ec), ec);
    // With the folder /jobs/7, /jobs/7/a.png gives "a.png" and is accepted, while /jobs/70/a.png
    // gives "../70/a.png" and is refused. A plain comparison of the leading text would take the
    // second for a file of the folder.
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
        // The absolute path is tested, so the name of the current folder counts even when the
        // option itself is a plain file name. An option that was not given stays empty and passes.
        const std::string whole = name->empty() ? std::string() : std::filesystem::absolute(*name, ec).string();
        // Text that does not survive the way to wide characters and back is not valid, and the
        // difference shows it.
        if (narrow(wide(whole)) != whole) {
            return "the path \"" + narrow(wide(whole)) + "\" is not UTF-8 text (Nuvela reads file names as UTF-8): rename the file or folder";
        }
    }
    // Checked here and not while reading, so the options may come in any order: -setup may stand
    // before -renderSetup.
    if ((!o.setupActions.empty() || o.setupCancel) && !o.renderSetup) {
        return "-setup and -setupCancel need -renderSetup";
    }
    if ((!o.editActions.empty() || o.editCancel) && o.editNode.empty()) {
        return "-edit and -editCancel need -editNode:NAME";
    }
    // Each writes the scene: one of them failing after the other has written would leave the
    // file half edited.
    if (o.renderSetup && !o.editNode.empty()) {
        return "-renderSetup and -editNode cannot be combined: run them one after the other";
    }
    // The work that makes sense without an image. -activeShade is not in the list, so on its own
    // it still needs -o.
    const bool callsOnly = !o.callsBefore.empty() || !o.callsAfter.empty() || o.renderSetup || !o.editNode.empty();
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
    // Equal numbers are fine and mean one frame. When only -end is given the first frame comes
    // from the scene, which is not read here, so the order of the two is not tested.
    if (o.start && o.end && *o.end < *o.start) {
        return "the last frame " + std::to_string(*o.end) + " comes before the first frame " + std::to_string(*o.start);
    }
    if (!o.jobFolder.empty() && !o.output.empty()) {
        // Returns the result directly, so a new check placed after this block would be skipped for
        // jobs; add it above. Without -o there is no output to compare and the folder is not
        // looked at here.
        return checkJobFolder(o);
    }
    return "";
}

} // namespace

// Reads every argument into o, then checks the options together. It stops at the first problem,
// and o then holds whatever was read up to that point, so it is of use only after an empty answer.
std::string parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-help" || arg == "-?" || arg == "-h") {
            // Reading goes on after a help option, so a bad argument beside it is still reported.
            o.help = true;
            continue;
        }
        // An empty argument lands here too, which also keeps arg[0] and Argument from being used
        // on it. It leaves the scene empty, and checkOptions then says that none was given. A
        // scene file whose name starts with a dash has to be given with a folder, as in ./-a.max.
        if (arg.empty() || arg[0] != '-') {
            if (!o.scene.empty()) {
                return "more than one scene file given (\"" + o.scene + "\" and \"" + arg + "\")";
            }
            o.scene = arg;
            continue;
        }
        const Argument a(arg);
        std::string problem;
        // The second reader is asked only when the first does not know the name. Neither touches
        // problem when it answers false, so the text set here is the only one.
        if (!readRenderOption(a, o, problem) && !readSessionOption(a, o, problem)) {
            problem = "unknown option \"" + arg + "\" (see --help)";
        }
        if (!problem.empty()) {
            return problem;
        }
    }
    // Help needs no scene or output, so the checks of the options together are left out.
    if (o.help) {
        return "";
    }
    return checkOptions(o);
}

} // namespace maxcmd
