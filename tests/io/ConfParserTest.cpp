/*
 * Exercises the settings file reader and writer end to end: text goes to a real file in a
 * temporary directory, is parsed into a settings store, and the tests compare the stored values,
 * exception codes and texts, log entries or bytes on disk. The fixture fills the shared property
 * registry before each test and clears it afterwards, because both parsing and saving look
 * properties up there. Most cases go through parseText or parseError, while tests about files,
 * missing paths or special devices call the parser directly. Small local types record log calls,
 * supply values of the wrong type, or drop root's file rights for a while.
 */
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <fstream>
#include <sstream>
#include <atomic>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "api/Logger.h"
#include "api/SettingsStore.h"
#include "base/Exception.h"
#include "settings/PropertyDescriptor.h"
#include "io/ConfParser.h"

using namespace Nuvela;

namespace {

constexpr std::uint32_t WRITE_DEFAULT = ConfParser::WRITE_DEFAULT_IF_MISSING;
constexpr std::uint32_t SKIP_BAD = ConfParser::SKIP_BAD_LINES;

// Ids of the built-in keys used below.
constexpr int EXPORT_ONLY = 123, IMAGE_WIDTH = 110, IMAGE_HEIGHT = 111, PRIMARY_FILE = 134, COLOR_EXIT = 193,
              FILTER_WIDTH = 142, SHADOW_BIAS = 196, RENDER_STAMP = 149, RANDOM_SEED = 175, PPM_ALPHA = 702,
              MAX_PASSES = 144;

// Keeps each logged text with its kind number in call order, so a test can check how many lines
// were reported and which ones. Stage and progress calls are ignored.
struct RecordingLogger : Abstract::Logger {
    std::vector<std::pair<std::wstring, int>> messages;
    void setStage(int) override {}
    void log(const String& text, int kind) override { messages.emplace_back(text.toWide(), kind); }
    void progress(float) override {}
};

// Puts a carriage return before each line feed, so "a\nb\n" becomes "a\r\nb\r\n". The input must
// have plain LF ends: a text that already holds CR LF would come out with two carriage returns per
// line.
std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Reads in binary mode so that line ends arrive unchanged for withCrLf. A fixture that cannot be
// opened gives an empty string rather than an error, so it shows up as a failed comparison in the
// caller.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(NUVELA_TEST_DATA) + "/conf/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the complete message expected for a bad line, compared character by character. Line
// numbers start at 1, and whole must already be in the form the parser quotes: trimmed, escaped
// and shortened.
std::string lineError(const std::string& path, int line, const std::string& message, const std::string& whole) {
    return "Error in.conf file '" + path + "' (line " + std::to_string(line) + ") : " + message +
           ".\n Whole line : " + whole;
}

// Gives each test its own directory and a freshly filled registry. The file at path does not exist
// until a test writes it, which the tests for missing files depend on.
class ConfParserTest : public ::testing::Test {
protected:
    // Developer mode keeps the table defaults (no release replacements).
    void SetUp() override { PropertyDescriptor::registerBuiltins(true); }
    // The registry is shared by the whole process, so without this a descriptor added by one test
    // would still be registered in the next.
    void TearDown() override { PropertyDescriptor::clearRegistry(); }

    // Writes the text (LF line ends as given) and parses it into store.
    void parseText(const std::string& text, SettingsStore& store, std::uint32_t flags = 0,
                   Abstract::Logger* logger = nullptr) {
        // Replaces the file on each call, so a test can parse several texts in a row and only the
        // latest one counts.
        TempDir::writeBytes(path, text);
        ConfParser().parseFile(String(path), &store, flags, logger);
    }

    // The exception text of parsing text, or "" when it parsed.
    std::string parseError(const std::string& text, SettingsStore& store, int* code = nullptr) {
        // Parses without flags, so the first bad line throws and ends the parse. On success code
        // is left untouched; callers set it to 0 first, which lets them tell success from an
        // exception.
        try {
            parseText(text, store);
        } catch (const Exception& e) {
            if (code) *code = e.getCode();
            return e.getMessage().toNarrow();
        }
        return "";
    }

    // Must stay declared before path: members are initialised in declaration order, and path is
    // built by calling dir.
    TempDir dir;
    std::string path = dir.file("settings.conf");
};

// Compares the generated defaults with a stored fixture byte by byte, so a changed default, a new
// built-in property or a different order means the fixture has to be updated as well.
TEST_F(ConfParserTest, MissingFileWithFlagWritesDefaultFileAndReadsIt) {
    PropertyDescriptor added(PropertyValue::TYPE_INT, 9001, "plugin.only", PropertyValue(5));
    PropertyDescriptor::addDescriptor(&added);

    SettingsStore store;
    // A value other than the default 640, so that the last check can only pass if the new file was
    // really read into the store after being written.
    store.set(IMAGE_WIDTH, PropertyValue(1234));
    ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr);

    // Banner, then the built-in properties in registry order; CR LF on disk; added ones left out.
    EXPECT_EQ(TempDir::readBytes(path), withCrLf(readFixture("default.conf")));
    // The file was read back: the changed value is the default again.
    EXPECT_EQ(store.get(IMAGE_WIDTH).getInt(), 640);
}

// Several programs started at once on an empty folder: each writes the defaults or reads those
// another wrote first, none fails, and the file is whole.
TEST_F(ConfParserTest, ConcurrentFirstStartsAllReadTheDefaults) {
    // The collision depends on thread timing, so one round proves little; 40 rounds of 8 threads
    // give it many chances to occur.
    constexpr int STARTS = 8, ROUNDS = 40;
    const std::string expected = withCrLf(readFixture("default.conf"));
    for (int round = 0; round < ROUNDS; ++round) {
        // Puts the round back to the state without a file. Otherwise only the first round would
        // test the creation, and later ones would just read.
        std::remove(path.c_str());
        std::atomic<int> ready{0};
        // Each thread writes only to its own index, and the vectors are sized beforehand and never
        // grow, so no lock is needed. The results are read after the joins.
        std::vector<std::string> errors(STARTS);
        std::vector<int> widths(STARTS, 0);
        std::vector<std::thread> starts;
        for (int i = 0; i < STARTS; ++i)
            starts.emplace_back([&, i] {
                SettingsStore store;
                store.set(IMAGE_WIDTH, PropertyValue(1234));
                // Counts the thread as ready; the loop that follows holds it until the count
                // reaches STARTS, so that the parse calls begin as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < STARTS) std::this_thread::yield();
                try {
                    ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr);
                } catch (const Exception& e) {
                    // The failure is stored instead of checked here, because an exception that
                    // leaves a thread function ends the whole process.
                    errors[i] = e.getMessage().toNarrow();
                }
                widths[i] = store.get(IMAGE_WIDTH).getInt();
            });
        // Joining comes before the assertions: a failed ASSERT returns from the test at once, and
        // destroying a thread that is still joinable terminates the program.
        for (std::thread& t : starts) t.join();
        for (int i = 0; i < STARTS; ++i) {
            ASSERT_EQ(errors[i], "") << "round " << round << ", start " << i;
            EXPECT_EQ(widths[i], 640) << "the defaults were read";
        }
        ASSERT_EQ(TempDir::readBytes(path), expected) << "round " << round;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("")))
        EXPECT_EQ(entry.path().filename(), "settings.conf") << "no temporary file is left";
}

TEST_F(ConfParserTest, DefaultFileUsesReleaseDefaults) {
    // Runs after SetUp has registered the developer defaults, and switches the table to the
    // release values before the file is written.
    PropertyDescriptor::registerBuiltins(false);
    SettingsStore store;
    ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr);
    std::string text = TempDir::readBytes(path);
    // The search text includes the line end before and after, so it matches a whole line only.
    // Type words are right-aligned to six columns, hence two spaces before Vec3 and bool but one
    // before float.
    EXPECT_NE(text.find("\r\n  Vec3 color.exit      = 0 0 0\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n float maxPtSampleIntensity      = 20\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n  bool renderstamp.use      = false\r\n"), std::string::npos);
}

// Separates a path with nothing at it, where defaults may be created, from paths that cannot be
// used at all. The failures share code 456 and the same wording, with the path that was asked for.
TEST_F(ConfParserTest, FileOpenFailures) {
    SettingsStore store;
    // Without the flag a missing file is code 456 and nothing is created.
    try {
        ConfParser().parseFile(String(path), &store, SKIP_BAD, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 456);
        EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '" + path + "'"));
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    // With the flag, a default file that cannot be written either gives the second 456.
    std::string nowhere = dir.file("no-such-dir/settings.conf");
    // The parent directory does not exist, so reading fails and so does creating the defaults. The
    // flag must not hide that second failure.
    try {
        ConfParser().parseFile(String(nowhere), &store, WRITE_DEFAULT, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 456);
        EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '" + nowhere + "'"));
    }

    // A directory at the path is not missing: it is reported, not replaced.
    std::filesystem::create_directory(path);
    EXPECT_THROW(ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr), Exception);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Runs file access of this thread without the rights of root, so that mode bits apply.
class UnprivilegedFiles {
public:
    // Root passes permission checks whatever the mode bits say. Changing the file system user id
    // affects only the calling thread and only its file access, so the process stays root and can
    // switch back. For an ordinary user nothing is done.
    UnprivilegedFiles() : root_(geteuid() == 0) {
        if (root_) setfsuid(65534);
    }
    // Restores root's file access on each way out of the scope, including the early return made by
    // GTEST_SKIP.
    ~UnprivilegedFiles() {
        if (root_) setfsuid(0);
    }

private:
    bool root_;
};

// The file exists and could be written but not read, so a parser that took any failed open for a
// missing file would replace the user's settings with defaults.
TEST_F(ConfParserTest, ExistingUnreadableFileIsNeverOverwritten) {
    const std::string content = "int image.width = 800\n";
    TempDir::writeBytes(path, content);
    ASSERT_EQ(chmod(path.c_str(), 0222), 0); // writable, not readable
    // Lets the unprivileged id enter the directory and create files in it. The mode of the file
    // itself is then the only obstacle, and a parser that wanted to replace the file would be able
    // to.
    std::filesystem::permissions(std::filesystem::path(path).parent_path(), std::filesystem::perms::all);

    SettingsStore store;
    // Stays 0 if nothing is thrown, so the later comparison with 456 also catches a parse that
    // wrongly succeeds.
    int code = 0;
    {
        UnprivilegedFiles guard;
        // Checks that the mode bits have an effect in this environment. If the file opens for
        // reading anyway, the situation under test cannot be set up, and the test is skipped
        // instead of failing.
        if (std::FILE* probe = std::fopen(path.c_str(), "r")) {
            std::fclose(probe);
            GTEST_SKIP() << "file rights are not enforced here";
        }
        try {
            ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr);
        } catch (const Exception& e) {
            code = e.getCode();
        }
    }
    EXPECT_EQ(code, 456);
    // Read access has to come back before readBytes, or an ordinary user could not check the
    // content.
    chmod(path.c_str(), 0644);
    EXPECT_EQ(TempDir::readBytes(path), content);
}

// Saves a store with awkward values, checks some of the written lines literally, then loads the
// file into a second store and compares the two property by property.
TEST_F(ConfParserTest, SaveThenParseRestoresEveryValue) {
    SettingsStore saved;
    saved.set(EXPORT_ONLY, PropertyValue(true));
    saved.set(IMAGE_WIDTH, PropertyValue(1920));
    // The largest 32-bit signed integer: a detour through float would round it to 2147483648 and
    // the round trip would fail.
    saved.set(RANDOM_SEED, PropertyValue(2147483647));
    saved.set(SHADOW_BIAS, PropertyValue(-7.125f));
    saved.set(FILTER_WIDTH, PropertyValue(5.0f / 3.0f)); // six significant digits survive
    saved.set(PPM_ALPHA, PropertyValue(1e-5f * 1234.5f));
    saved.set(COLOR_EXIT, PropertyValue::fromVec3(0.25f, -1e-7f, 3e12f));
    // Inner quotation marks are written without escaping, which works because the parser takes
    // what lies between the first and last mark on the line. The space before the closing mark
    // must survive too, and the umlaut must reach the file as the two UTF-8 bytes c3 a4.
    saved.set(PRIMARY_FILE, PropertyValue(String(L"/tmp/a \"quoted\" n\u00e4me.ngd ")));
    saved.set(RENDER_STAMP, PropertyValue(""));
    ConfParser().save(&saved, String(path));

    std::string bytes = TempDir::readBytes(path);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test.
    EXPECT_EQ(bytes.rfind("  bool exportOnly      = true\r\n", 0), 0u) << "no banner, first property first";
    EXPECT_NE(bytes.find("\r\n   int image.width      = 1920\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n  Vec3 color.exit      = 0.25 -1e-07 3e+12\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nstring gi.primaryFile      = \"/tmp/a \"quoted\" n\xc3\xa4me.ngd \"\r\n"),
              std::string::npos);

    SettingsStore loaded;
    loaded.set(IMAGE_HEIGHT, PropertyValue(99)); // overwritten by the file
    ConfParser().parseFile(String(path), &loaded, 0, nullptr);
    // Walks the whole registry, so properties that were never set are compared as well: their
    // defaults must be written and read back like the others.
    for (int i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        PropertyValue a = saved.get(d->id), b = loaded.get(d->id);
        ASSERT_EQ(a.getType(), b.getType()) << d->name;
        switch (d->type) {
        case PropertyValue::TYPE_INT: EXPECT_EQ(a.getInt(), b.getInt()) << d->name; break;
        case PropertyValue::TYPE_BOOL: EXPECT_EQ(a.getBool(), b.getBool()) << d->name; break;
        case PropertyValue::TYPE_STRING: EXPECT_EQ(a.getString(), b.getString()) << d->name; break;
        // Six significant digits are off by at most 5 units in the seventh, a relative error of
        // 5e-6. For 5/3 the file holds 1.66667, about 3.3e-6 away, within the allowed 8.3e-6.
        case PropertyValue::TYPE_FLOAT: EXPECT_NEAR(a.getFloat(), b.getFloat(), 5e-6f * std::fabs(a.getFloat())) << d->name; break;
        case PropertyValue::TYPE_VEC3:
            // Exact equality works here although floats are written with six digits, because the
            // components set above are short decimals such as 0.25 and 3e12 that read back to the
            // same float.
            EXPECT_EQ(a.getRgb().r, b.getRgb().r);
            EXPECT_EQ(a.getRgb().g, b.getRgb().g);
            EXPECT_EQ(a.getRgb().b, b.getRgb().b);
            break;
        }
    }
    // Confirms the rounding itself: the loaded value is the float nearest to the six-digit text,
    // not the original 5/3.
    EXPECT_EQ(loaded.get(FILTER_WIDTH).getFloat(), 1.66667f);
}

// Shows how tolerant the parser is: type words in other letter case, tabs as separators, no space
// after '=', and text after a complete value. White space before '=' is still required, as the
// LineErrors table shows.
TEST_F(ConfParserTest, AcceptedLineForms) {
    struct Case {
        const char* line;
        int id;
        PropertyValue expected;
    };
    const Case cases[] = {
        {"INT image.width = 800", IMAGE_WIDTH, PropertyValue(800)},
        {"Int image.width =801", IMAGE_WIDTH, PropertyValue(801)},
        {"int\timage.width\t=\t\t802", IMAGE_WIDTH, PropertyValue(802)},
        {"int image.width = +803", IMAGE_WIDTH, PropertyValue(803)},
        {"float imagefilter.width = 2.5e0", FILTER_WIDTH, PropertyValue(2.5f)},
        {"float imagefilter.width = 1E+000", FILTER_WIDTH, PropertyValue(1.0f)},
        {"FLOAT imagefilter.width = .25e1", FILTER_WIDTH, PropertyValue(2.5f)},
        {"bool exportOnly = true", EXPORT_ONLY, PropertyValue(true)},
        {"bool exportOnly =false", EXPORT_ONLY, PropertyValue(false)},
        {"vec3 color.exit = 1 0 0", COLOR_EXIT, PropertyValue::fromVec3(1, 0, 0)},
        {"Vec3 color.exit = -1.5 2e-3 7", COLOR_EXIT, PropertyValue::fromVec3(-1.5f, 2e-3f, 7)},
        {"string gi.primaryFile = \"\"", PRIMARY_FILE, PropertyValue("")},
        {"string gi.primaryFile = \"a\"b\"", PRIMARY_FILE, PropertyValue("a\"b")},
        {"string gi.primaryFile =\"  spaced  \"", PRIMARY_FILE, PropertyValue("  spaced  ")},
        {"string gi.primaryFile = \"=\"", PRIMARY_FILE, PropertyValue("=")},
        // Whatever follows a value is ignored (a comment); a string keeps what lies between its
        // first and last quotation mark, so only a comment holding a quote changes it.
        {"int progressive.maxPasses = 1 2 3", MAX_PASSES, PropertyValue(1)},
        {"int image.width = 803.9", IMAGE_WIDTH, PropertyValue(803)},
        {"float imagefilter.width = 1junk", FILTER_WIDTH, PropertyValue(1.0f)},
        {"float imagefilter.width = 1,5", FILTER_WIDTH, PropertyValue(1.0f)},
        {"bool exportOnly = true # comment", EXPORT_ONLY, PropertyValue(true)},
        {"vec3 color.exit = 1 0 0   # red", COLOR_EXIT, PropertyValue::fromVec3(1, 0, 0)},
        {"string gi.primaryFile = \"x\" # comment", PRIMARY_FILE, PropertyValue("x")},
        {"string gi.primaryFile = \"x\" tail", PRIMARY_FILE, PropertyValue("x")},
        {"string gi.primaryFile = \"a\" # \"b\"", PRIMARY_FILE, PropertyValue("a\" # \"b")},
        {"string gi.primaryFile = x \"y\"", PRIMARY_FILE, PropertyValue("y")},
    };
    for (const Case& c : cases) {
        // A fresh store per case keeps a value from an earlier line from making a later one pass.
        SettingsStore store;
        // Surrounds each form with leading blanks and a trailing blank plus CR LF, so trimming is
        // tested with each case. Nothing catches an exception here, so a refused line fails the
        // test.
        parseText(std::string("  ") + c.line + " \r\n", store);
        PropertyValue got = store.get(c.id);
        ASSERT_EQ(got.getType(), c.expected.getType()) << c.line;
        switch (got.getType()) {
        case PropertyValue::TYPE_INT: EXPECT_EQ(got.getInt(), c.expected.getInt()) << c.line; break;
        case PropertyValue::TYPE_FLOAT: EXPECT_EQ(got.getFloat(), c.expected.getFloat()) << c.line; break;
        case PropertyValue::TYPE_BOOL: EXPECT_EQ(got.getBool(), c.expected.getBool()) << c.line; break;
        case PropertyValue::TYPE_STRING: EXPECT_EQ(got.getString(), c.expected.getString()) << c.line; break;
        case PropertyValue::TYPE_VEC3:
            EXPECT_EQ(got.getRgb().r, c.expected.getRgb().r) << c.line;
            EXPECT_EQ(got.getRgb().g, c.expected.getRgb().g) << c.line;
            EXPECT_EQ(got.getRgb().b, c.expected.getRgb().b) << c.line;
            break;
        }
    }
}

TEST_F(ConfParserTest, SkippedLinesCountAndDuplicatesLastWins) {
    SettingsStore store;
    // Comments, sections and blank lines are skipped but counted: the error is on line 7.
    std::string text = "# comment\n\n[section]\n \t \r\nint image.width = 100\nint image.width = 200\nbogus\n";
    EXPECT_EQ(parseError(text, store), lineError(path, 7, "Missing '='", "bogus"));
    EXPECT_EQ(store.get(IMAGE_WIDTH).getInt(), 200) << "lines before the error stay applied";
}

TEST_F(ConfParserTest, CommentedValueLinesDoNotStopTheFile) {
    // As a user edits the defaults file: every line after a commented one still applies.
    TempDir::writeBytes(path, "int image.width = 100 # wide\r\nvec3 color.exit = 1 0 0   # red\r\n"
                              "string gi.primaryFile = \"a.dat\" was b.dat\r\nint image.height = 50\r\n");
    SettingsStore store;
    // The flag is set although the file exists, so this also checks that existing settings are
    // read and not replaced by defaults.
    ConfParser().parseFile(String(path), &store, WRITE_DEFAULT, nullptr);
    EXPECT_EQ(store.get(IMAGE_WIDTH).getInt(), 100);
    EXPECT_EQ(store.get(COLOR_EXIT).getRgb().r, 1.0f);
    EXPECT_EQ(store.get(PRIMARY_FILE).getString(), String("a.dat"));
    EXPECT_EQ(store.get(IMAGE_HEIGHT).getInt(), 50);
}

// Each entry must give the exact framed message, which fixes the order of the checks too: '='
// first, then the value, then the key. Thus an unknown key with a bad value is reported as a bad
// value. Key names are case-sensitive, unlike the type words.
TEST_F(ConfParserTest, LineErrors) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"int image.width=800", "Missing '='"},
        {"int image.width", "Missing '='"},
        {"int image.width : 800", "Missing '='"},
        {"int", "Missing '='"},
        {"matrix image.width 5", "Missing '='"}, // '=' is checked before the type word
        {"int image.width = x", "invalid value declaration"},
        {"int image.width =", "invalid value declaration"},
        {"int image.width = 99999999999", "invalid value declaration"},
        {"float imagefilter.width = nan", "invalid value declaration"},
        {"float imagefilter.width = 1e99", "invalid value declaration"},
        {"float no.such.key = x", "invalid value declaration"}, // the value is read before the key
        {"float no.such.key = 1", "Unknown property"},
        {"int Image.Width = 5", "Unknown property"},
        {"bool exportOnly = True", "boolean needs to be 'true' or 'false'"},
        {"bool exportOnly = 1", "boolean needs to be 'true' or 'false'"},
        {"bool exportOnly =", "incomplete line"},
        {"vec3 color.exit = 1, 0, 0", "invalid value declaration"},
        {"vec3 color.exit = 1 0", "invalid value declaration"},
        {"string gi.primaryFile = no quotes", "string missing starting or ending quotation marks"},
        {"string gi.primaryFile = \"one", "string missing starting or ending quotation marks"},
        {"string gi.primaryFile =", "string missing starting or ending quotation marks"},
        {"string gi.primaryFile = x # \"", "string missing starting or ending quotation marks"},
        {"bool exportOnly = true#comment", "boolean needs to be 'true' or 'false'"},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        // The comment line put in front makes the tested line number 2. The tab and trailing
        // blanks around it must not appear in the quoted line. An empty message in the table would
        // mean that the line is expected to parse.
        std::string expected = *c.message ? lineError(path, 2, c.message, c.line) : "";
        EXPECT_EQ(parseError("# first\n\t" + std::string(c.line) + "  \n", store), expected) << c.line;
    }
}

// These errors are thrown with code 123 but without file name and line number, unlike the syntax
// errors in LineErrors. The property must also keep its default of 640 after the refusal.
TEST_F(ConfParserTest, StoreRejectionsAndUnknownTypeWordsAreNotFramed) {
    struct Case {
        const char* line;
        const char* exact; // expected message, or null for "anything from the store"
    };
    const Case cases[] = {
        {"matrix image.width = 5", "STOP@NuvelaCore\\misc\\io\\ConfParser(104)"},
        {"int image.width = 0", nullptr},          // below the minimum
        {"float image.width = 5", nullptr},        // float value for an int property
        {"string image.width = \"5\"", nullptr},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        int code = 0;
        std::string message = parseError(std::string(c.line) + "\n", store, &code);
        EXPECT_EQ(code, 123) << c.line;
        if (c.exact) {
            EXPECT_EQ(message, c.exact);
        }
        EXPECT_FALSE(message.empty()) << c.line;
        EXPECT_EQ(message.find("Error in.conf file"), std::string::npos) << c.line;
        EXPECT_EQ(store.get(IMAGE_WIDTH).getInt(), 640) << c.line;
    }
}

TEST_F(ConfParserTest, SkipFlagLogsEachBadLineAndGoesOn) {
    std::string text =
        "int image.width = 1000\n"
        "int image.height=5\n"
        "matrix a = 1\n"
        "int image.height = 0\n"
        "\n"
        "bool exportOnly = yes\n"
        "int image.height = 700\n"
        "string gi.primaryFile = \"kept\"";
    RecordingLogger logger;
    SettingsStore store;
    parseText(text, store, SKIP_BAD, &logger);
    EXPECT_EQ(store.get(IMAGE_WIDTH).getInt(), 1000);
    EXPECT_EQ(store.get(IMAGE_HEIGHT).getInt(), 700);
    EXPECT_EQ(store.get(EXPORT_ONLY).getBool(), false);
    EXPECT_EQ(store.get(PRIMARY_FILE).getString(), String("kept"));

    // Must be an ASSERT, since the entries are accessed by index below. Entry 2 is the store's
    // refusal of height 0, whose wording is not checked here.
    ASSERT_EQ(logger.messages.size(), 4u);
    for (const auto& m : logger.messages) EXPECT_EQ(m.second, 1051);
    EXPECT_EQ(String(logger.messages[0].first), String(lineError(path, 2, "Missing '='", "int image.height=5")));
    EXPECT_EQ(String(logger.messages[1].first), String("STOP@NuvelaCore\\misc\\io\\ConfParser(104)"));
    EXPECT_EQ(String(logger.messages[3].first),
              String(lineError(path, 6, "boolean needs to be 'true' or 'false'", "bool exportOnly = yes")));

    // Without a logger the bad lines are skipped silently.
    SettingsStore quiet;
    parseText(text, quiet, SKIP_BAD, nullptr);
    EXPECT_EQ(quiet.get(IMAGE_HEIGHT).getInt(), 700);
}

// A store whose every value is a float.
struct FloatSettings : Abstract::Settings {
    PropertyValue get(int) const override { return PropertyValue(1.0f); }
    void set(int, const PropertyValue&) override {}
};

TEST_F(ConfParserTest, SaveRejectsValuesOfTheWrongTypeAndUnknownTypeCodes) {
    FloatSettings floats;
    try {
        ConfParser().save(&floats, String(path));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), 123);
        // The complaint is about bool because exportOnly, the first property written, is a bool
        // and the store hands out a float for it.
        EXPECT_EQ(e.getMessage(), String("Property TODO is float, not bool"));
    }
    EXPECT_EQ(TempDir::readBytes(path), "") << "nothing of the failing line is written";

    // The type code 999 matches none of the known value types, while the default value is an
    // ordinary int. This way the save has to fail on the descriptor's type and not on the value.
    PropertyDescriptor odd(999, 9002, "odd.type", PropertyValue(1));
    PropertyDescriptor::addDescriptor(&odd);
    // Needed because added descriptors are left out of generated files. It is set after
    // registration, so the test relies on the registry using this very object.
    odd.isBuiltIn = true;
    SettingsStore store;
    try {
        ConfParser().save(&store, String(path));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getMessage(), String("STOP@NuvelaCore\\misc\\io\\ConfParser(193)"));
    }

    EXPECT_THROW(ConfParser().save(&store, String(dir.file("no-such-dir/x.conf"))), Exception);
}

// Feeds files that are not reasonable text: NUL bytes, too many bytes, a pipe without a writer and
// an endless device. Each must end in a specific error instead of a hang or a huge message.
TEST_F(ConfParserTest, HostileFilesEndWithAClearErrorQuickly) {
    using namespace std::string_literals;
    struct Case {
        // A std::string built with the s suffix keeps embedded NUL bytes; a plain character
        // pointer would stop at the first one and the cases would lose their point.
        std::string bytes;
        std::string message;
    };
    // Exactly as long as the limit allows, so the line feed added in the table makes the file one
    // byte too large. The content is a single comment line, so nothing but its size can be
    // refused.
    const std::string big(ConfParser::MAX_FILE_BYTES, '#');
    const Case cases[] = {
        {"int image.width = 5\n\0\0\0\n"s, lineError(path, 2, "NUL byte in the line (not a text file)", "\\x00\\x00\\x00")},
        {"int image.width = 5\r\nint image.height = 7\0 junk"s,
         lineError(path, 2, "NUL byte in the line (not a text file)", "int image.height = 7\\x00 junk")},
        {big + "\n", "Error in.conf file '" + path + "' : larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        int code = 0;
        EXPECT_EQ(parseError(c.bytes, store, &code), c.message) << c.message;
        EXPECT_EQ(code, 123);
    }

    // 100 MB of zero bytes (sparse): line 1 holds NUL bytes.
    {
        const std::string zeros = dir.file("zeros.conf");
        TempDir::writeBytes(zeros, "");
        ASSERT_EQ(truncate(zeros.c_str(), 100 << 20), 0);
        SettingsStore store;
        try {
            ConfParser().parseFile(String(zeros), &store, 0, nullptr);
            ADD_FAILURE() << zeros << " was accepted";
        } catch (const Exception& e) {
            const std::string message = e.getMessage().toNarrow();
            EXPECT_NE(message.find("(line 1) : NUL byte"), std::string::npos) << message.substr(0, 400);
            // A NUL is quoted as the four characters \x00, so an excerpt of 80 takes 320; the rest
            // of the allowance is for the path and the fixed text.
            EXPECT_LT(message.size(), 600u) << "the line is quoted as an excerpt";
        }
    }

    // A named pipe without a writer and the zero device are refused as files, without waiting
    // for a writer; defaults never replace them.
    const std::string pipe = dir.file("pipe.conf");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& device : {pipe, std::string("/dev/zero")}) {
        // Parsing runs in another thread so that a blocked open can be noticed after five seconds
        // instead of stopping the whole test run.
        auto parsed = std::async(std::launch::async, [&] {
            SettingsStore store;
            try {
                ConfParser().parseFile(String(device), &store, WRITE_DEFAULT, nullptr);
            } catch (const Exception& e) {
                return e.getMessage().toNarrow();
            }
            return std::string("parsed");
        });
        if (parsed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "parsing a named pipe waits for a writer";
            // Opening the pipe for writing releases a reader that is stuck in its open call.
            // Without it, the get call below would wait forever.
            std::ofstream unblock(pipe);
        }
        EXPECT_EQ(parsed.get(), "Cannot open/read/write file '" + device + "'");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST_F(ConfParserTest, ErrorsQuoteAnEscapedExcerptOfTheLine) {
    SettingsStore store;
    const std::string line = "int image.width = \x1b[31mred\x07" + std::string(50000, 'x');
    const std::string message = parseError(line + "\n", store);
    // The limit of 80 counts characters of the original line, before escaping. The text up to and
    // including the \x07 byte has 27 of them, so 53 of the 50000 x follow, then the dots, and the
    // quoted form ends up longer than 80.
    const std::string quoted = "int image.width = \\x1b[31mred\\x07" + std::string(80 - 27, 'x') + "...";
    EXPECT_EQ(message, lineError(path, 1, "invalid value declaration", quoted));
    // A tab is escaped like other control characters, and a text below the limit gets no dots.
    EXPECT_EQ(ConfParser::excerpt(String("tab\there"), 80), String("tab\\x09here"));
    EXPECT_EQ(ConfParser::excerpt(String("abcdef"), 3), String("abc..."));
}

TEST_F(ConfParserTest, FullDiskKeepsTheOldFileAndLeavesNoPartialDefaults) {
    SettingsStore store;
    store.set(IMAGE_WIDTH, PropertyValue(321));
    TempDir::writeBytes(path, "old");
    {
        // The limit sits in its own block so that it is gone again before the file is read back
        // and compared.
        FileSizeLimit full(64);
        EXPECT_THROW(ConfParser().save(&store, String(path)), Exception);
    }
    EXPECT_EQ(TempDir::readBytes(path), "old");

    // A default file that cannot be written whole is not written at all (a cut one would stay
    // and be read at every start).
    const std::string fresh = dir.file("fresh.conf");
    {
        FileSizeLimit full(64);
        int code = 0;
        try {
            ConfParser().parseFile(String(fresh), &store, WRITE_DEFAULT, nullptr);
        } catch (const Exception& e) {
            code = e.getCode();
        }
        EXPECT_EQ(code, 456);
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The one entry left is settings.conf from the first half of the test, so neither fresh.conf
    // nor a leftover from either failed write may be present.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), std::filesystem::directory_iterator()), 1)
        << "no temporary is left";
}

} // namespace
