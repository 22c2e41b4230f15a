/*
 * Checks how registry text, one root\key\name=value per line, becomes a RegistryStore that is
 * searched by root, key and name. A malformed line does not stop the parse: it is skipped and
 * described in the problems list. Values come back as typed bytes, numbers in little-endian order
 * and strings as UTF-16, which numberOf and textOf turn into something comparable. Before the
 * first test a global environment points NUVELA_REGISTRY at a file that does not exist.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "PlatformTestSupport.h"
#include "win/Registry.h"

using namespace Nuvela::Win;
using PlatformTest::ScopedEnv;
using PlatformTest::TempDir;

namespace {

// No test of this program may reach the user's own registry store.
class IsolatedRegistry : public ::testing::Environment {
public:
    // TempDir makes the folder but not this file. The last argument overwrites a value already set
    // in the user's environment.
    void SetUp() override { setenv("NUVELA_REGISTRY", dir_.file("absent-registry").c_str(), 1); }

private:
    TempDir dir_;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// only so that its initialiser registers the environment before the tests run.
[[maybe_unused]] const auto* const gIsolatedRegistry = ::testing::AddGlobalTestEnvironment(new IsolatedRegistry);

std::wstring textOf(const RegistryValue& value) {
    return decodeUtf16(value.data.data(), value.data.size());
}

// Joins up to four bytes, lowest first, so 1F 00 00 00 gives 31; absent bytes count as zero. The
// cast comes before the shift because a byte would otherwise be shifted as a signed int and could
// overflow at 24 bits.
std::uint32_t numberOf(const RegistryValue& value) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < value.data.size() && i < 4; ++i) {
        n |= static_cast<std::uint32_t>(value.data[i]) << (8 * i);
    }
    return n;
}

// One accepted line and what it must yield. For a Dword row text is null and must not be compared;
// for a String row number is unused.
struct GoodLine {
    const char* line;
    RegistryRoot root;
    const wchar_t* key;
    const wchar_t* name;
    RegistryType type;
    std::uint32_t number;  // for numbers
    const wchar_t* text;   // for strings
};

} // namespace

// The text after the first '=' decides the type. A whole decimal, 0x or dword: number becomes a
// Dword, with -1 wrapping to 0xFFFFFFFF and leading zeros still read as decimal. Quotes force a
// string, so "1" stays text, and 12abc or a bare 0x is no number and stays text too.
TEST(RegistryStore, ParsesValuesOfEveryForm) {
    // The last backslash before '=' separates key from name, so HKLM\n=5 has an empty key and
    // HKLM\K\= has an empty name. Inside quotes a backslash escapes a quote or another backslash,
    // and before other characters, as in C:\Program, it is kept.
    const GoodLine cases[] = {
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=1", RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela", L"developmentVer",
         RegistryType::Dword, 1, nullptr},
        {"HKCU\\Software\\A\\n=0x1F", RegistryRoot::CurrentUser, L"Software\\A", L"n", RegistryType::Dword, 31, nullptr},
        {"HKCR\\K\\n=dword:FFFFFFFF", RegistryRoot::ClassesRoot, L"K", L"n", RegistryType::Dword, 0xFFFFFFFFu, nullptr},
        {"HKU\\K\\n=-1", RegistryRoot::Users, L"K", L"n", RegistryType::Dword, 0xFFFFFFFFu, nullptr},
        {"HKLM\\K\\n=-2147483648", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::Dword, 0x80000000u, nullptr},
        {"HKLM\\K\\n=4294967295", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::Dword, 0xFFFFFFFFu, nullptr},
        {"HKLM\\K\\n=00000000000042", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::Dword, 42, nullptr},
        {"  HKEY_LOCAL_MACHINE\\K\\n = 7  \r", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::Dword, 7, nullptr},
        {"HKLM\\K\\n=\"1\"", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0, L"1"},
        {"HKLM\\K\\n=\"say \\\"hi\\\" in C:\\\\dir\"", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0,
         L"say \"hi\" in C:\\dir"},
        {"HKLM\\K\\n=\"C:\\Program Files\\Nuvela\"", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0,
         L"C:\\Program Files\\Nuvela"},
        {"HKLM\\K\\n=plain text = more", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0,
         L"plain text = more"},
        {"HKLM\\K\\n=12abc", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0, L"12abc"},
        {"HKLM\\K\\n=0x", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0, L"0x"},
        {"HKLM\\K\\n=", RegistryRoot::LocalMachine, L"K", L"n", RegistryType::String, 0, L""},
        {"HKLM\\K\\n=Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", RegistryRoot::LocalMachine, L"K", L"n",
         RegistryType::String, 0, L"Gr\u00FC\u00DFe \U0001F600"},
        {"HKLM\\n=5", RegistryRoot::LocalMachine, L"", L"n", RegistryType::Dword, 5, nullptr},
        {"HKLM\\K\\=default", RegistryRoot::LocalMachine, L"K", L"", RegistryType::String, 0, L"default"},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> problems;
        const RegistryStore store = RegistryStore::parse(c.line, &problems);
        // The streamed front() is evaluated only when the check fails, which is when the list has
        // an entry.
        EXPECT_TRUE(problems.empty()) << problems.front();
        const RegistryValue* value = store.find(c.root, c.key, c.name);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, c.type);
        if (c.type == RegistryType::Dword) {
            EXPECT_EQ(value->data.size(), 4u);
            EXPECT_EQ(numberOf(*value), c.number);
        } else {
            EXPECT_EQ(textOf(*value), c.text);
            // Strings are stored with their terminating zero, as the registry holds them.
            ASSERT_GE(value->data.size(), 2u);
            EXPECT_EQ(value->data[value->data.size() - 1], 0);
            EXPECT_EQ(value->data[value->data.size() - 2], 0);
        }
    }
}

// The range rows sit one step past accepted values: 4294967296 follows the largest unsigned number
// and -2147483649 precedes the smallest signed one. Such text is reported and not kept as a
// string, unlike 12abc. A doubled backslash makes an empty key name, which is an error although an
// empty value name is allowed.
TEST(RegistryStore, SkipsAndReportsMalformedLines) {
    const struct {
        const char* line;
        const char* problem;
    } cases[] = {
        {"no equals sign here", "missing '='"},
        {"HKXY\\K\\n=1", "unknown root key 'HKXY'"},
        {"HKLM=1", "missing root key or value name"},
        {"HKLM\\A\\\\B\\n=1", "empty key name"},
        {"HKLM\\\\n=1", "empty key name"},
        {"HKLM\\K\\n=\"unterminated", "unterminated string"},
        {"HKLM\\K\\n=\"a\" b", "text after the closing quote"},
        {"HKLM\\K\\n=4294967296", "out of the 32-bit range"},
        {"HKLM\\K\\n=-2147483649", "out of the 32-bit range"},
        {"HKLM\\K\\n=99999999999999999999999999", "out of the 32-bit range"},
        {"HKLM\\K\\n=0x123456789", "out of the 32-bit range"},
        {"HKLM\\K\\n=dword:xyz", "dword: needs 1 to 8 hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> problems;
        // The bad line goes second, between two good ones, so its reported number is known and
        // damage to either neighbour shows.
        const std::string text = std::string("HKLM\\K\\before=1\n") + c.line + "\nHKLM\\K\\after=2\n";
        const RegistryStore store = RegistryStore::parse(text, &problems);
        ASSERT_EQ(problems.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(problems[0].rfind("line 2: ", 0), 0u) << problems[0];
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
        // The lines around the bad one are kept.
        EXPECT_EQ(store.size(), 2u);
        EXPECT_NE(store.find(RegistryRoot::LocalMachine, L"K", L"before"), nullptr);
        EXPECT_NE(store.find(RegistryRoot::LocalMachine, L"K", L"after"), nullptr);
    }
}

TEST(RegistryStore, LooksUpByRootKeyAndNameIgnoringCase) {
    const RegistryStore store = RegistryStore::parse("HKLM\\SOFTWARE\\Nuvela\\Sub\\value=1\n"
                                                     "HKCU\\SOFTWARE\\Other\\value=2\n");
    EXPECT_NE(store.find(RegistryRoot::LocalMachine, L"software\\NUVELA\\sub", L"VALUE"), nullptr);
    EXPECT_EQ(store.find(RegistryRoot::CurrentUser, L"SOFTWARE\\Nuvela\\Sub", L"value"), nullptr);
    // The value belongs to the Sub key alone; a search in the parent does not reach down to it.
    EXPECT_EQ(store.find(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela", L"value"), nullptr);

    // Parents exist as soon as a deeper key does, even when they hold no value themselves. Names
    // match by whole components, so SOFTWARE\Nuv is not found, and a value's name is not a key.
    EXPECT_TRUE(store.keyExists(RegistryRoot::LocalMachine, L"SOFTWARE"));
    EXPECT_TRUE(store.keyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela"));
    EXPECT_TRUE(store.keyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela\\Sub"));
    EXPECT_FALSE(store.keyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuv"));
    EXPECT_FALSE(store.keyExists(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela\\Sub\\value"));
    EXPECT_FALSE(store.keyExists(RegistryRoot::Users, L"SOFTWARE"));
}

TEST(RegistryStore, LoadsFixtureKeepingGoodLinesAndLastValue) {
    const std::string path = std::string(NUVELA_TEST_DATA) + "/platform/registry-mixed.txt";
    std::vector<std::string> problems;
    const RegistryStore store = RegistryStore::load(path, &problems);

    const RegistryValue* dev = store.find(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela", L"developmentVer");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(numberOf(*dev), 2u); // the later line wins
    const RegistryValue* cpu = store.find(RegistryRoot::LocalMachine,
                                          L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString");
    ASSERT_NE(cpu, nullptr);
    // Runs of spaces inside a value must survive the load.
    EXPECT_EQ(textOf(*cpu), L"Test   CPU   3000");
    const RegistryValue* folder = store.find(RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela", L"installFolder");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(textOf(*folder), L"C:\\Program Files\\Nuvela");

    // Problems come in file order. load() puts the file's path before the line number, where
    // parse() starts directly with "line".
    ASSERT_EQ(problems.size(), 4u);
    const char* expected[] = {"line 4: missing '='", "line 7: unknown root key", "line 9: number out of",
                              "line 10: unterminated string"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(problems[i].rfind(path + ": ", 0), 0u) << problems[i];
        EXPECT_NE(problems[i].find(expected[i]), std::string::npos) << problems[i];
    }
}

TEST(RegistryStore, MissingFileIsEmptyAndUnreadableFileIsReported) {
    TempDir dir;
    std::vector<std::string> problems;
    // A file that is not there counts as an empty store and not as a problem.
    EXPECT_EQ(RegistryStore::load(dir.file("absent"), &problems).size(), 0u);
    EXPECT_TRUE(problems.empty());

    // A folder in place of the file cannot be read.
    EXPECT_EQ(RegistryStore::load(dir.path().string(), &problems).size(), 0u);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cannot read registry file"), std::string::npos);
}

TEST(RegistryStore, ByteOrderMarkAndEmptyTextAreAccepted) {
    std::vector<std::string> problems;
    EXPECT_EQ(RegistryStore::parse("", &problems).size(), 0u);
    // The three bytes EF BB BF must be dropped, or they would become part of the root key's name.
    // The H after \xBF is no hex digit, so the escape ends there.
    const RegistryStore store = RegistryStore::parse("\xEF\xBB\xBFHKLM\\K\\n=3", &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_NE(store.find(RegistryRoot::LocalMachine, L"K", L"n"), nullptr);
}

TEST(RegistryStore, Utf16DecodingStopsAtZeroAndReplacesLoneSurrogates) {
    // Read as little-endian pairs: 0061 is 'a', D800 is a high surrogate with no partner and
    // becomes U+FFFD, 0062 is still read as 'b', and 0000 ends the text before 'c'. With length 3
    // only the first pair is complete.
    const std::uint8_t bytes[] = {'a', 0, 0x00, 0xD8, 'b', 0, 0, 0, 'c', 0};
    EXPECT_EQ(decodeUtf16(bytes, sizeof(bytes)), L"a\uFFFDb");
    // An odd trailing byte is no character.
    EXPECT_EQ(decodeUtf16(bytes, 3), L"a");
}

TEST(RegistryFilePath, ComesFromEnvironmentElseHomeFolder) {
    {
        ScopedEnv registry("NUVELA_REGISTRY", std::string("/some/where/registry"));
        EXPECT_EQ(registryFilePath(), "/some/where/registry");
    }
    // Stays in force for the rest of the test. Without it the path set by IsolatedRegistry would
    // win over HOME in the cases below.
    ScopedEnv registry("NUVELA_REGISTRY", std::nullopt);
    {
        // The trailing slash must not be doubled when the rest of the path is added.
        ScopedEnv home("HOME", std::string("/home/tester/"));
        EXPECT_EQ(registryFilePath(), "/home/tester/.config/nuvela/registry");
    }
    {
        ScopedEnv home("HOME", std::string("/home/other"));
        EXPECT_EQ(registryFilePath(), "/home/other/.config/nuvela/registry");
    }
    {
        // Without HOME the account's home folder is used.
        ScopedEnv home("HOME", std::nullopt);
        const std::string path = registryFilePath();
        // An empty path is accepted here, as the account may have no home folder to offer.
        if (!path.empty()) {
            EXPECT_NE(path.find("/.config/nuvela/registry"), std::string::npos);
        }
    }
}
