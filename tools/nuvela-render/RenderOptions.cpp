/*
 * Turns the nuvela-render command line into settings and checked file names. parseArguments only
 * collects what was typed; the apply functions then write into one Settings object, where a later
 * call overrides an earlier one, so they must run in the order the usage text promises: user
 * defaults, -c files, -D settings, then threads and size. checkFiles tests the output and resume
 * names without writing anything. Bad input is reported by throwing UsageError, and errors of the
 * settings parser are caught and reworded into it.
 */
#include "RenderOptions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits.h>
#include <set>

#include "api/IStats.h"
#include "api/Settings.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"
#include "io/ConfParser.h"
#include "wx/ImageIo.h"
#include "win/RegularFile.h"

namespace Nuvela::Cli {

namespace {

// This text is not built from OPTIONS, so an option added, renamed or removed there must be
// changed here by hand.
const char* const USAGE =
    "Usage: nuvela-render [options]\n"
    "Renders the material preview scene with a built-in set of materials.\n"
    "\n"
    "Options:\n"
    "  -o FILE          write the image to FILE; the format follows the extension\n"
    "                   (.png .jpg .jpeg .bmp: colour mapped; .exr: linear). Repeatable.\n"
    "  --dump FILE      write an EXR dump with sample weights (for --resume)\n"
    "  --resume FILE    continue from a dump of the same size and settings\n"
    "  -c FILE          read settings from a .conf file. Repeatable.\n"
    "  -D KEY=VALUE     set one setting; the value is read by the key's type as in a\n"
    "                   .conf line (vec3: three numbers). Repeatable.\n"
    "  -t N             worker threads (numThreads; 0: one per processor)\n"
    "  -W N, -H N       image width and height (image.width, image.height)\n"
    "  --size WxH       both at once\n"
    "  --window         show the frame buffer window during the render (needs a display);\n"
    "                   its Stop button stops the render. The program ends when the\n"
    "                   window is closed.\n"
    "  --window-close   the same, but the window closes when the render ends\n"
    "  -h, --help       show this text\n"
    "\n"
    "Settings start from the preview scene's values. Over them come, in this order: the keys\n"
    "of the user defaults file Config-<hash>.conf in $XDG_CONFIG_HOME/nuvela/ (default\n"
    "~/.config/nuvela/; written with the built-in defaults when missing) whose values differ\n"
    "from the built-in defaults, the -c files, the -D settings, then -t and the size.\n"
    "Output names may hold render-stamp tokens (%d, %pt, %pp...), expanded without path\n"
    "separators. Files are written only when complete. Ctrl-C stops the render early and\n"
    "still writes the outputs.\n"
    "\n"
    "Exit status: 0 done, 2 bad input, 1 render or write failure, 130 stopped by Ctrl-C.\n";

std::string narrow(const String& text) { return text.toNarrow(); }

// The reason of a ConfParser line error without its file, line and whole-line parts.
std::string lineErrorReason(const std::string& message) {
    // The search string is four characters long, hence the offset of 4 below. A message such as
    // "a.conf(3) : bad number.\n Whole line: x" becomes "bad number"; the full stop goes with the
    // tail. A message without the marker is kept whole.
    const std::size_t head = message.find(") : ");
    if (head == std::string::npos) return oneLine(message);
    std::size_t tail = message.find(".\n Whole line", head);
    if (tail == std::string::npos) tail = message.size();
    return oneLine(message.substr(head + 4, tail - head - 4));
}

// A settings or file error of a .conf file, naming the file when the text does not.
UsageError confError(const std::string& path, const Exception& e) {
    // The text is flattened first, so the search for the path runs on the form the user will see.
    std::string text = oneLine(narrow(e.getMessage()));
    if (text.find(path) == std::string::npos) text = "'" + path + "': " + text;
    return UsageError(text);
}

// Accepts the text only when the number uses all of it: "12" passes, while "12x", " 12", "+12" and
// "" fail. A number too large for int fails through ec. On a false return the caller must not rely
// on value.
bool parseInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Zero and negative numbers are refused here, which lets applyOptionSettings read a size above 0
// as one that was given.
int positiveInt(const std::string& text, const char* what) {
    int value = 0;
    if (!parseInt(text, value) || value <= 0) throw UsageError(std::string("bad ") + what + " '" + text + "'");
    return value;
}

// Exact comparison, with no tolerance for floats, since it decides whether a value was changed
// from its default.
bool sameValue(const PropertyValue& a, const PropertyValue& b) {
    if (a.getType() != b.getType()) return false;
    switch (a.getType()) {
    case PropertyValue::TYPE_INT:
        return a.getInt() == b.getInt();
    case PropertyValue::TYPE_FLOAT:
        return a.getFloat() == b.getFloat();
    case PropertyValue::TYPE_BOOL:
        return a.getBool() == b.getBool();
    case PropertyValue::TYPE_VEC3: {
        const Rgb x = a.getRgb(), y = b.getRgb();
        return x.r == y.r && x.g == y.g && x.b == y.b;
    }
    case PropertyValue::TYPE_STRING:
        return a.getString() == b.getString();
    // Types without a case count as equal, so applyUserDefaults never passes such a value on.
    default:
        return true;
    }
}

// Creates every missing folder of path (mode 0700).
void makeFolders(const std::string& path) {
    // Starts at 1 so that the leading slash of an absolute path is not taken for a folder of its
    // own. For "/a/b" the parts made are "/a" at pos 2 and "/a/b" at pos 4, where the end of the
    // text acts as the last slash. Parents must come first because mkdir creates one level only.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            throw UsageError("cannot create the data folder '" + path + "': " + std::strerror(errno));
    }
    // EEXIST above is also what mkdir gives when a plain file has that name, so the final path
    // still has to be proved a folder.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw UsageError("cannot create the data folder '" + path + "': not a folder");
}

// An output name must fit the file system, lie in an existing, writable folder and must not be
// a folder.
void checkWritable(const std::string& name) {
    // For "out/a.png" slashAt is 3, so the name is 9 - 3 - 1 = 5 bytes and the parent is "out". A
    // name without a slash belongs to the current folder, and one directly under the root keeps
    // "/" instead of an empty parent.
    const std::size_t slashAt = name.rfind('/');
    const std::size_t nameBytes = slashAt == std::string::npos ? name.size() : name.size() - slashAt - 1;
    const std::string parent = slashAt == std::string::npos ? "." : slashAt == 0 ? "/" : name.substr(0, slashAt);
    // pathconf gives -1 when the parent does not exist or has no fixed limit. NAME_MAX then stands
    // in, and a missing folder gets its own message further down.
    const long nameMax = ::pathconf(parent.c_str(), _PC_NAME_MAX);
    const std::size_t limit = nameMax > 0 ? static_cast<std::size_t>(nameMax) : std::size_t(NAME_MAX);
    if (nameBytes > limit)
        throw UsageError("cannot write '" + name + "': the file name is " + std::to_string(nameBytes) +
                         " bytes long, the file system takes at most " + std::to_string(limit));
    // PATH_MAX counts the terminating null, so the longest usable path is one byte shorter.
    if (name.size() >= PATH_MAX)
        throw UsageError("cannot write '" + name + "': the path is longer than " + std::to_string(PATH_MAX - 1) + " bytes");
    // A failing stat is no error here: the output usually does not exist yet. An existing plain
    // file is accepted as well.
    struct stat info;
    if (::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw UsageError("cannot write '" + name + "': it is a folder");
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw UsageError("cannot write '" + name + "': folder '" + folder + "' does not exist");
    if (::access(folder.c_str(), W_OK) != 0)
        throw UsageError("cannot write '" + name + "': folder '" + folder + "' is not writable");
}

} // namespace

const char* usageText() { return USAGE; }

// The same seed and dump give the same result, while a dump with other bytes leads to another
// seed. The result is always from 1 to 2147483647.
std::int32_t resumedSeed(std::int32_t seed, const std::string& dumpPath) {
    // FNV-1a over the dump's bytes, then splitmix64 over the seed and that hash.
    std::uint64_t bits = 0xcbf29ce484222325ull;
    // If the file cannot be opened the hash keeps its start value and no error is raised; refusing
    // an unreadable dump is the task of checkFiles.
    if (std::FILE* in = Win::fopenRegularFile(dumpPath)) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            for (std::size_t i = 0; i < n; ++i) bits = (bits ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ull;
        std::fclose(in);
    }
    // The step through uint32 stops sign extension: a seed of -1 enters as 0xffffffff and not as
    // 64 set bits.
    std::uint64_t h = static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) ^ (bits * 0x9E3779B97F4A7C15ull);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    h ^= h >> 31;
    // Dropping the top bit keeps the value from turning negative in the signed result; 0 is then
    // replaced by 1.
    const auto result = static_cast<std::int32_t>(h & 0x7fffffffu);
    return result == 0 ? 1 : result;
}

// Makes text fit one line of a message: runs of blanks and line breaks become one space, those at
// both ends vanish, and other control bytes are spelled out. For example a tab, "a", two line
// breaks, "b" and byte 7 give "a b\x07". applyDefine also uses it to trim keys.
std::string oneLine(const std::string& text) {
    static const char* const HEX = "0123456789abcdef";
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // A space is only remembered here and written when another character follows, which is
            // why trailing blanks never reach the result. With out still empty nothing is
            // remembered, so leading ones are dropped too.
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        // Where char is signed, UTF-8 bytes are negative and would pass for control characters
        // below 0x20; as unsigned values they are 0x80 and up and are copied unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The options: name and whether a value follows. A flag without value is handled before the
// value is read; short options take their value attached (-t4) or as the next argument, long
// ones as --name=value or the next argument.
struct OptionSpec {
    const char* name;
    bool takesValue;
};
const OptionSpec OPTIONS[] = {
    {"-h", false},     {"--help", false},   {"-c", true},     {"-D", true},     {"-o", true}, {"-t", true},
    {"-W", true},      {"-H", true},        {"--dump", true}, {"--resume", true}, {"--size", true},
    {"--window", false}, {"--window-close", false},
};

// Only exact names match, so shortened long options such as "--dum" are unknown. Null means not
// found.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& entry : OPTIONS)
        if (name == entry.name) return &entry;
    return nullptr;
}

} // namespace

// Later values replace earlier ones for the single options, so -W after --size changes the width
// alone, while -c, -D and -o add to their lists in the order typed.
RenderOptions parseArguments(int argc, const char* const* argv) {
    RenderOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') throw UsageError("unexpected argument '" + arg + "'");
        const bool isLong = arg[1] == '-';
        const std::size_t eq = isLong ? arg.find('=') : std::string::npos;
        // When there is no equals sign eq is npos and substr takes the whole argument.
        // "--size=4x3" gives the name "--size", "-t4" gives "-t".
        const std::string name = isLong ? arg.substr(0, eq) : arg.substr(0, 2);
        const OptionSpec* entry = findOption(name);
        if (!entry) throw UsageError("unknown option '" + name + "'");
        // For a flag this also refuses bundled short options: "-hc" is -h with the value "c"
        // attached.
        const bool attached = isLong ? eq != std::string::npos : arg.size() > 2;
        if (!entry->takesValue) {
            if (attached) throw UsageError("option '" + name + "' takes no value");
            if (name == "-h" || name == "--help") options.help = true;
            if (name == "--window") options.window = RenderOptions::WINDOW_UNTIL_CLOSED;
            if (name == "--window-close") options.window = RenderOptions::WINDOW_DURING_RENDER;
            continue;
        }
        std::string value;
        if (attached) {
            value = isLong ? arg.substr(eq + 1) : arg.substr(2);
        } else {
            if (i + 1 >= argc) throw UsageError("option '" + name + "' needs a value");
            // The next argument is taken as it stands, even with a leading dash, so "-o -h" names
            // an output file "-h". Advancing i keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        // Catches both "--dump=" and an empty next argument. checkFiles relies on this, since it
        // reads an empty dump or resume name as not given.
        if (value.empty()) throw UsageError("option '" + name + "' needs a value");

        if (name == "-c") {
            options.configFiles.push_back(value);
        } else if (name == "-D") {
            options.defines.push_back(value);
        } else if (name == "-o") {
            options.images.push_back(value);
        } else if (name == "--dump") {
            options.dump = value;
        } else if (name == "--resume") {
            options.resume = value;
        } else if (name == "-t") {
            if (!parseInt(value, options.threads) || options.threads < 0)
                throw UsageError("bad thread count '" + value + "'");
        } else if (name == "-W") {
            options.width = positiveInt(value, "image width");
        } else if (name == "-H") {
            // The last branch takes whatever is left, so a new option with a value needs its own
            // branch above or it will be parsed as a size.
            options.height = positiveInt(value, "image height");
        } else { // --size
            // "640x480" splits at index 3 into "640" and "480". "640x" leaves an empty height and
            // "1x2x3" leaves "2x3"; positiveInt refuses both.
            const std::size_t x = value.find_first_of("xX");
            if (x == std::string::npos) throw UsageError("bad image size '" + value + "' (expected WxH)");
            options.width = positiveInt(value.substr(0, x), "image width");
            options.height = positiveInt(value.substr(x + 1), "image height");
        }
    }
    return options;
}

// A variable that is unset, empty or relative is passed over, so a relative XDG_CONFIG_HOME falls
// back to HOME. The result ends in a slash, which userDefaultsPath needs because it appends the
// file name directly.
std::string dataFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/nuvela/";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/nuvela/";
    throw UsageError("no data folder: neither XDG_CONFIG_HOME nor HOME names an absolute folder");
}

// The hash in the name ties the file to the set of property descriptors: when the hash changes,
// another file is read.
std::string userDefaultsPath(const std::string& folder) {
    return folder + "Config-" + std::to_string(PropertyDescriptor::descriptorsHash()) + ".conf";
}

void applyUserDefaults(const std::string& folder, Abstract::Settings& settings) {
    makeFolders(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder);
    const std::string path = userDefaultsPath(folder);
    // The file is read into a store of its own, not into settings, so that each value can first be
    // compared with its built-in default.
    SettingsStore file;
    try {
        ConfParser().parseFile(String(path), &file, ConfParser::WRITE_DEFAULT_IF_MISSING, nullptr);
    } catch (const Exception& e) {
        throw confError(path, e);
    }
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        const PropertyValue value = file.get(d->id);
        // Skipping defaults keeps the preview scene's values: if the scene has set a key and the
        // file still holds the built-in default, the scene's value stays. Without this test a
        // freshly written file would undo the scene's settings.
        if (sameValue(value, d->defaultValue)) continue;
        try {
            settings.set(d->id, value);
        } catch (const Exception& e) {
            throw confError(path, e);
        }
    }
}

// Unlike the user defaults, these values go straight into settings, so a key set to its built-in
// default here does override the scene's value.
void applyConfigFile(const std::string& path, Abstract::Settings& settings) {
    try {
        ConfParser().parseFile(String(path), &settings, 0, nullptr);
    } catch (const Exception& e) {
        throw confError(path, e);
    }
}

void applyDefine(const std::string& define, Abstract::Settings& settings) {
    // Splits at the first equals sign, so "a=b=c" sets key "a" to "b=c". Without one the key stays
    // empty and shares the error of "=value".
    const std::size_t eq = define.find('=');
    std::string key = eq == std::string::npos ? std::string() : oneLine(define.substr(0, eq));
    if (key.empty()) throw UsageError("-D needs KEY=VALUE, got '" + define + "'");
    const PropertyDescriptor* d = PropertyDescriptor::get(String(key));
    if (!d) throw UsageError("-D " + define + ": unknown key '" + key + "'");
    // The type name is needed because the setting is rebuilt as a typed .conf line, which lets -D
    // follow the parser's own rules for values.
    const char* type = PropertyValue::typeName(d->type);
    if (!type) throw UsageError("-D " + define + ": key '" + key + "' has no settable type");
    std::string value = define.substr(eq + 1);
    if (d->type == PropertyValue::TYPE_VEC3) {
        // Lets a vector be typed without shell quotes: "1,0,0.5" becomes "1 0 0.5".
        for (char& c : value)
            if (c == ',') c = ' ';
    }
    if (d->type == PropertyValue::TYPE_STRING) value = "\"" + value + "\"";
    const std::string line = std::string(type) + " " + key + " = " + value;
    try {
        ConfParser().parseProperty(String(line), String("-D"), &settings, true);
    } catch (const Exception& e) {
        throw UsageError("-D " + define + ": " + lineErrorReason(narrow(e.getMessage())));
    }
}

void applyOptionSettings(const RenderOptions& options, Abstract::Settings& settings) {
    try {
        // 0 is a real choice, one thread per processor, so only a negative count means that -t was
        // not given.
        if (options.threads >= 0) settings.set(SettingId::NUM_THREADS, PropertyValue(options.threads));
    } catch (const Exception& e) {
        throw UsageError("-t " + std::to_string(options.threads) + ": " + oneLine(narrow(e.getMessage())));
    }
    try {
        if (options.width > 0) settings.set(SettingId::IMAGE_WIDTH, PropertyValue(options.width));
        if (options.height > 0) settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(options.height));
    } catch (const Exception& e) {
        throw UsageError("image size: " + oneLine(narrow(e.getMessage())));
    }
}

// An empty expansion is taken as the sign of a bad token, so callers always get a name that is not
// empty.
std::string expandOutputName(const std::string& path, const IStats& stats) {
    const std::string name = narrow(stats.formatRenderStamp(String(path), true));
    if (name.empty()) throw UsageError("bad render-stamp token in file name '" + path + "'");
    return name;
}

// The names are checked after their tokens are expanded, since that is the form in which length,
// folder and duplicates matter.
void checkFiles(const RenderOptions& options, const IStats& stats) {
    std::set<std::string> names;
    // Shared by the images and the dump, so two patterns that expand to the same name are refused
    // before one output could replace the other. The resume file is not claimed and may also be
    // the dump's name.
    auto claim = [&names](const std::string& name) {
        if (!names.insert(name).second) throw UsageError("'" + name + "' is named twice as an output");
    };
    for (const std::string& image : options.images) {
        const std::string name = expandOutputName(image, stats);
        try {
            // Called only for its exception on a name whose format it does not accept; the
            // returned format is not needed. The dump skips this test, as its format does not
            // follow the extension.
            imageFormatFromName(String(name));
        } catch (const Exception& e) {
            throw UsageError(oneLine(narrow(e.getMessage())));
        }
        checkWritable(name);
        claim(name);
    }
    if (!options.dump.empty()) {
        const std::string name = expandOutputName(options.dump, stats);
        checkWritable(name);
        claim(name);
    }
    if (!options.resume.empty()) {
        // The file is opened, not just looked up, so missing permissions show now. errno must be
        // read before any other call can change it.
        const int fd = Win::openRegularFile(options.resume);
        if (fd < 0 && (errno == EINVAL || errno == EISDIR))
            throw UsageError("cannot read '" + options.resume + "': not a file");
        if (fd < 0) throw UsageError("cannot read '" + options.resume + "': " + std::strerror(errno));
        ::close(fd);
    }
}

} // namespace Nuvela::Cli
