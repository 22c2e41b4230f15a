// Option parsing and configuration of the command-line renderer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

#include "RenderOptions.h"
#include "api/SettingsStore.h"
#include "components/frameBuffer/FrameBuffer.h"
#include "core/Stats.h"
#include "base/Exception.h"
#include "api/IStats.h"
#include "settings/PropertyDescriptor.h"
#include "settings/SettingIds.h"

using namespace Nuvela;
using namespace Nuvela::Cli;
namespace fs = std::filesystem;

namespace {

// Checks in-process how command-line arguments, -D defines, configuration files and output names
// become settings or one-line refusals. Tests that need files build their names with path inside a
// temporary folder, which SetUp creates and TearDown deletes for each test, so no test sees
// another's files. Refusals are compared as text: errorOf turns a UsageError into its message, and
// an empty string means the call was accepted. The property descriptors are registered once,
// before the first test, because defines and configuration files name their keys as text.
class CliOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PropertyDescriptor::registerBuiltins(); }

    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern has to be a writable string, and
        // dir may be taken from it only after the call succeeded.
        std::string pattern = (fs::temp_directory_path() / "nuvela-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A trailing slash in name survives, as in path("home/"). The user-defaults tests depend on
    // that, because the file name is appended straight to the folder string.
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next statement reads it.
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The message of the UsageError that call throws; empty when it throws none.
    template <class F>
    static std::string errorOf(F&& call) {
        // Only UsageError is turned into text. An exception of another type passes through and
        // fails the test, so a refusal of the wrong type cannot go unnoticed.
        try {
            call();
        } catch (const UsageError& e) {
            return e.what();
        }
        return std::string();
    }

    // Puts a program name in front, as argv[0] would have it. Unlike a real argv, the array has no
    // null pointer after the last argument, so parseArguments has to stop at the count.
    static RenderOptions parse(std::vector<const char*> args) {
        args.insert(args.begin(), "nuvela-render");
        return parseArguments(static_cast<int>(args.size()), args.data());
    }

    // The refusal of an unknown image format quotes the path in lower case, so the expected text
    // must be lowered too, including the random part of the temporary folder's name. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    fs::path dir;
};

TEST_F(CliOptions, ParsesEveryOptionForm) {
    RenderOptions o = parse({"-c", "a.conf", "-cb.conf", "-D", "numThreads=3", "-Drenderer=0", "-o", "x.png", "-oy.exr",
                             "--dump", "d.exr", "--resume=r.exr", "-t", "2", "--size", "64x48"});
    // Repeated options add up in command-line order, whether the value is a separate argument or
    // attached to the letter.
    EXPECT_EQ(o.configFiles, (std::vector<std::string>{"a.conf", "b.conf"}));
    EXPECT_EQ(o.defines, (std::vector<std::string>{"numThreads=3", "renderer=0"}));
    EXPECT_EQ(o.images, (std::vector<std::string>{"x.png", "y.exr"}));
    EXPECT_EQ(o.dump, "d.exr");
    EXPECT_EQ(o.resume, "r.exr");
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(o.width, 64);
    EXPECT_EQ(o.height, 48);
    EXPECT_FALSE(o.help);

    o = parse({"-W", "10", "-H20", "--help"});
    EXPECT_EQ(o.width, 10);
    EXPECT_EQ(o.height, 20);
    // This call has no -t and parse returned a new object, so -1 is the value that means the
    // option was absent.
    EXPECT_EQ(o.threads, -1);
    EXPECT_TRUE(o.help);
}

TEST_F(CliOptions, RejectsBadArguments) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // A size is split at the x before its halves are checked: "64x" has a good width and an empty
    // height, "ax48" fails on the width, and "64" has no x, so the expected form is shown instead.
    const Case cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--output", "a.png"}, "unknown option '--output'"},
        {{"scene.max"}, "unexpected argument 'scene.max'"},
        {{"-o"}, "option '-o' needs a value"},
        {{"--dump"}, "option '--dump' needs a value"},
        {{"--resume="}, "option '--resume' needs a value"},
        {{"-t", "two"}, "bad thread count 'two'"},
        {{"-t", "-1"}, "bad thread count '-1'"},
        {{"-t", "4x"}, "bad thread count '4x'"},
        {{"-W", "0"}, "bad image width '0'"},
        {{"--size", "64"}, "bad image size '64' (expected WxH)"},
        {{"--size", "64x"}, "bad image height ''"},
        {{"--size", "ax48"}, "bad image width 'a'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { parse(c.args); }), c.message) << c.args[0];
    }
}

// The key's type decides how the text is read: colour components may be separated by a comma with
// or without a space, a string keeps its quotes and bar as they are, and spaces around the key are
// dropped.
TEST_F(CliOptions, DefinesAreReadByTheKeysType) {
    SettingsStore settings;
    applyDefine("numThreads=3", settings);
    applyDefine("imagefilter.width=2.5", settings);
    applyDefine("doAa=false", settings);
    applyDefine("color.exit=0.1, 0.2,0.3", settings);
    applyDefine("renderStamp=Time %pt | \"quoted\"", settings);
    applyDefine(" image.width =32", settings);
    EXPECT_EQ(settings.get(SettingId::NUM_THREADS).getInt(), 3);
    EXPECT_FLOAT_EQ(settings.get(SettingId::IMAGEFILTER_WIDTH).getFloat(), 2.5f);
    EXPECT_FALSE(settings.get(SettingId::DO_AA).getBool());
    // 193 is the numeric id of color.exit, which was set by name above.
    const Rgb exit = settings.get(193).getRgb();
    EXPECT_FLOAT_EQ(exit.r, 0.1f);
    EXPECT_FLOAT_EQ(exit.g, 0.2f);
    EXPECT_FLOAT_EQ(exit.b, 0.3f);
    EXPECT_EQ(settings.get(SettingId::RENDER_STAMP).getString(), String("Time %pt | \"quoted\""));
    EXPECT_EQ(settings.get(SettingId::IMAGE_WIDTH).getInt(), 32);
}

TEST_F(CliOptions, BadDefinesNameTheirReasonAndChangeNothing) {
    struct Case {
        const char* define;
        const char* message;
    };
    // An integer is read up to the first character that does not fit, so "4x" and "2.5" both fail
    // on the text left over, while "x" and an empty value fail at once. A colour takes exactly
    // three numbers: two give an invalid declaration, four leave text over.
    const Case cases[] = {
        {"numThreads", "-D needs KEY=VALUE, got 'numThreads'"},
        {"=3", "-D needs KEY=VALUE, got '=3'"},
        {"noSuchKey=1", "-D noSuchKey=1: unknown key 'noSuchKey'"},
        {"numThreads=x", "-D numThreads=x: invalid value declaration"},
        {"numThreads=", "-D numThreads=: invalid value declaration"},
        {"numThreads=4x", "-D numThreads=4x: unexpected text after the value"},
        {"numThreads=2.5", "-D numThreads=2.5: unexpected text after the value"},
        {"numThreads=500", "-D numThreads=500: Property 'numThreads' value 500 is outside [0, 128]"},
        {"doAa=yes", "-D doAa=yes: boolean needs to be 'true' or 'false'"},
        {"color.exit=1 2", "-D color.exit=1 2: invalid value declaration"},
        {"color.exit=1 2 3 4", "-D color.exit=1 2 3 4: unexpected text after the value"},
    };
    for (const Case& c : cases) {
        SettingsStore settings;
        // The copy has to be independent of settings; otherwise it would follow a change and the
        // comparisons below could not fail.
        const SettingsStore before = settings;
        EXPECT_EQ(errorOf([&] { applyDefine(c.define, settings); }), c.message) << c.define;
        EXPECT_EQ(settings.get(SettingId::NUM_THREADS).getInt(), before.get(SettingId::NUM_THREADS).getInt());
        EXPECT_TRUE(settings.get(SettingId::DO_AA).getBool() == before.get(SettingId::DO_AA).getBool());
    }
}

TEST_F(CliOptions, UserDefaultsAreWrittenWhenMissingAndOnlyChangedKeysApply) {
    // Neither folder of this path exists yet, so applyUserDefaults must create both before it can
    // write the file.
    const std::string folder = path("xdg/nuvela/");
    SettingsStore settings;
    settings.set(140, PropertyValue(2));  // fb.internalResolutionMult as a preview sets it
    applyUserDefaults(folder, settings);

    const std::string file = userDefaultsPath(folder);
    // The name carries the hash of the registered descriptors, so a property set with another hash
    // uses another file.
    EXPECT_EQ(file, folder + "Config-" + std::to_string(PropertyDescriptor::descriptorsHash()) + ".conf");
    std::string text = read(file);
    // The key must be listed in the file; without that, the next check would pass even if every
    // listed value were applied.
    ASSERT_NE(text.find("fb.internalResolutionMult"), std::string::npos);
    EXPECT_EQ(settings.get(140).getInt(), 2) << "an unchanged default must not undo the preview's value";

    // The user changes one key: it applies; the others still do not.
    const std::size_t at = text.find("numThreads");
    ASSERT_NE(at, std::string::npos);
    const std::size_t eol = text.find('\n', at);
    // Only the text from the key to the end of its line is replaced, so whatever stands before the
    // key stays. The added carriage return gives the line a CRLF ending, which must not count as
    // part of the value.
    text.replace(at, eol - at, "numThreads = 5\r");
    std::ofstream(file, std::ios::trunc) << text;
    applyUserDefaults(folder, settings);
    EXPECT_EQ(settings.get(SettingId::NUM_THREADS).getInt(), 5);
    EXPECT_EQ(settings.get(140).getInt(), 2);
}

TEST_F(CliOptions, BadConfigFilesGiveOneLineNamingTheFile) {
    write("bad.conf", "int numThreads = 2\nint noSuchKey = 1\n");
    write("range.conf", "int numThreads = 900\n");
    write("control.conf", "int numThreads = \x1b[2J\x07\n");
    fs::create_directories(path("folder.conf"));
    struct Case {
        std::string file;
        const char* fragment;
    };
    // /dev/zero has no end, so it must be refused without trying to read it whole. The control
    // characters of control.conf must come back as visible escapes, so that a quoted line cannot
    // steer the terminal.
    const Case cases[] = {
        {path("missing.conf"), "Cannot open/read/write file"},
        {path("folder.conf"), "Cannot open/read/write file"},
        {path("bad.conf"), "(line 2) : Unknown property."},
        {path("range.conf"), "value 900 is outside [0, 128]"},
        {path("control.conf"), "Whole line : int numThreads = \\x1b[2J\\x07"},
        {"/dev/zero", "Cannot open/read/write file"},
    };
    for (const Case& c : cases) {
        SettingsStore settings;
        const std::string message = errorOf([&] { applyConfigFile(c.file, settings); });
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        EXPECT_NE(message.find(c.file), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
    EXPECT_FALSE(fs::exists(path("missing.conf"))) << "-c files are never created";

    // A broken user-defaults file is reported, not replaced.
    const std::string folder = path("home/");
    fs::create_directories(folder);
    std::ofstream(userDefaultsPath(folder)) << "bool doAa = maybe\n";
    SettingsStore settings;
    const std::string message = errorOf([&] { applyUserDefaults(folder, settings); });
    EXPECT_NE(message.find("boolean needs to be 'true' or 'false'"), std::string::npos) << message;
    // The broken file must keep its exact text, so that the user can correct it.
    EXPECT_EQ(read(userDefaultsPath(folder)), "bool doAa = maybe\n");
}

TEST_F(CliOptions, OutputNamesAreCheckedBeforeRendering) {
    Stats stats(1);
    // This text is no image, yet the first case accepts the file for resuming: checkFiles does not
    // judge its contents.
    write("dump.exr", "not really");
    fs::create_directories(path("sub"));
    struct Case {
        std::vector<std::string> images;
        std::string dump;
        std::string resume;
        std::string message;  // empty: accepted
    };
    // The length limit counts the extension: 251 letters plus ".png" make 255 bytes and pass, 252
    // make 256 and fail. Extensions match in any case, as c.JPEG shows, and an image and a dump
    // may not share a name.
    const Case cases[] = {
        {{path("a.png"), path("b.exr"), path("c.JPEG")}, path("d.exr"), path("dump.exr"), ""},
        {{path("sub/%d-%pt.png")}, path("sub/%n-%pp.exr"), "", ""},
        {{path("A.tga")}, "", "", "Unrecognized file format in filename \"" + lower(path("A.tga")) + "\""},
        {{path("none/a.png")}, "", "", "cannot write '" + path("none/a.png") + "': folder '" + path("none") + "' does not exist"},
        {{}, path("none/d.exr"), "", "cannot write '" + path("none/d.exr") + "': folder '" + path("none") + "' does not exist"},
        {{}, path("sub"), "", "cannot write '" + path("sub") + "': it is a folder"},
        {{path("a.exr")}, path("a.exr"), "", "'" + path("a.exr") + "' is named twice as an output"},
        {{path("a%x.png")}, "", "", "bad render-stamp token in file name '" + path("a%x.png") + "'"},
        {{}, path("d%.exr"), "", "bad render-stamp token in file name '" + path("d%.exr") + "'"},
        {{}, "", path("gone.exr"), "cannot read '" + path("gone.exr") + "': No such file or directory"},
        {{}, "", path("sub"), "cannot read '" + path("sub") + "': not a file"},
        {{path(std::string(251, 'n') + ".png")}, path(std::string(251, 'd') + ".exr"), "", ""},
        {{path(std::string(252, 'n') + ".png")}, "", "",
         "cannot write '" + path(std::string(252, 'n') + ".png") + "': the file name is 256 bytes long, the file system takes at most 255"},
        {{}, path(std::string(300, 'd') + ".exr"), "",
         "cannot write '" + path(std::string(300, 'd') + ".exr") + "': the file name is 304 bytes long, the file system takes at most 255"},
    };
    for (const Case& c : cases) {
        RenderOptions options;
        options.images = c.images;
        options.dump = c.dump;
        options.resume = c.resume;
        EXPECT_EQ(errorOf([&] { checkFiles(options, stats); }), c.message);
    }
    // A default-constructed directory_iterator is the end iterator, so equality means the folder
    // is empty, even after the accepted cases that name files in it.
    EXPECT_EQ(fs::directory_iterator(path("sub")) == fs::directory_iterator(), true) << "checks create nothing";
}

TEST_F(CliOptions, MessagesStayOnOneLineWithControlCharactersEscaped) {
    // A run of spaces, tabs and line breaks shrinks to one space.
    EXPECT_EQ(oneLine("a\n  b\r\n\tc"), "a b c");
    EXPECT_EQ(oneLine("red \x1b[31m bell\x07 del\x7f"), "red \\x1b[31m bell\\x07 del\\x7f");
}

TEST_F(CliOptions, FrameBuffersTooLargeForMemoryAreRefusedBeforeAllocating) {
    struct Case {
        int width, height, multiplier;
        const char* start;  // of the message; null: accepted
    };
    const Case cases[] = {
        {64, 48, 2, nullptr},
        {100000, 100000, 2, "Image 100000 x 100000 at resolution multiplier 2 needs 800.0 GB of memory for its frame buffer"},
        {30000, 30000, 1, "Image 30000 x 30000 needs 18.0 GB of memory"},
    };
    for (const Case& c : cases) {
        // The expected sizes follow from 20 bytes per internal pixel: 100000 x 100000 x 2 x 2 x 20
        // is 8e11 bytes, shown as 800.0 GB. Starting with a double keeps the product from
        // overflowing int.
        const double bytes = double(c.width) * c.height * c.multiplier * c.multiplier * 20;
        // A machine with more physical memory than the case needs would accept it and really
        // allocate the buffer, so the case is skipped there.
        if (c.start && bytes < double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE))) continue;
        SettingsStore settings;
        settings.set(SettingId::IMAGE_WIDTH, PropertyValue(c.width));
        settings.set(SettingId::IMAGE_HEIGHT, PropertyValue(c.height));
        settings.set(SettingId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue(c.multiplier));
        std::unique_ptr<IFrameBuffer> fb = std::make_unique<FrameBuffer>();
        std::string message;
        try {
            fb->setup(&settings, nullptr);
        } catch (const Exception& e) {
            message = e.getMessage().toNarrow();
        }
        if (!c.start) {
            EXPECT_EQ(message, "");
            // The reported size is the image size, without the multiplier of 2.
            EXPECT_EQ(fb->getSize(), Pixel(c.width, c.height));
            continue;
        }
        // rfind with position 0 matches only at the start of the message. The rest names this
        // machine's memory and cannot be compared exactly.
        EXPECT_EQ(message.rfind(c.start, 0), 0u) << message;
        EXPECT_NE(message.find("; this machine has "), std::string::npos) << message;
        EXPECT_EQ(fb->getSize(), Pixel(0, 0)) << "nothing was set up";
    }
}

TEST_F(CliOptions, StampTokensInNamesAddNoSeparators) {
    Stats stats(1);
    // The scene name holds both a slash and a colon, the separators that must not reach the
    // expanded file name.
    stats.setRenderPaths(RenderPaths{String("/data/"), String("scenes/a:b.max"), String("7")});
    const std::string name = expandOutputName("out/%f_%d_%pt_%n.exr", stats);
    EXPECT_EQ(name.rfind('/'), 3u) << name;  // only the folder's own separator
    EXPECT_EQ(name.find(':'), std::string::npos) << name;
    EXPECT_EQ(name.find("ERROR"), std::string::npos) << name;
    // The slash became an underscore and the colon a dash. The final 2 is the first character of
    // the %d text, whose remainder is left unchecked.
    EXPECT_EQ(name.substr(0, 20), "out/scenes_a-b.max_2");
}

} // namespace
