/*
 * Exercises registry reads, the developer-mode switch, the stamped debug output and the naming of
 * another thread. A fixture test writes store text into its own registry file, which an
 * environment variable points to, and then reads it back through WinApi. The answer about
 * developer mode is kept for the process, so a test that changes the switch must clear that answer
 * before asking again. Debug lines are caught by a sink object that replaces the current sink for
 * its lifetime.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "PlatformTestSupport.h"
#include "base/Debug.h"
#include "base/WinApi.h"
#include "win/Debugger.h"
#include "win/Thread.h"

using namespace Nuvela;
using PlatformTest::ScopedEnv;
using PlatformTest::TempDir;
using PlatformTest::writeFile;
using Win::RegistryRoot;

namespace {

// Points the registry at a file of the test's own and forgets the developer-mode answer.
class WinApiTest : public ::testing::Test {
protected:
    // registry_ needs the path that dir_ supplies, so dir_ has to stay declared before registry_.
    WinApiTest() : registry_("NUVELA_REGISTRY", dir_.file("registry")) {}
    // Cleared on both sides: before, because an earlier test may have left an answer, and after,
    // so that an answer taken from this test's file does not reach later tests.
    void SetUp() override { detail::resetDevelopmentEnviroForTesting(); }
    void TearDown() override { detail::resetDevelopmentEnviroForTesting(); }

    // The tests count on each call replacing the earlier text: in a table of cases, a leftover
    // developmentVer=1 would spoil the rows that expect false.
    void store(const std::string& text) { writeFile(dir_.file("registry"), text); }

    TempDir dir_;
    ScopedEnv registry_;
};

// Collects the debug output for the lifetime of the object.
class CapturedDebugOutput {
public:
    // The sink captures this, so the object has to stay where it is while installed. It is
    // installed in the constructor body, when mutex_ and lines_ already exist.
    CapturedDebugOutput() {
        previous_ = Win::setDebugOutputSink([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(text);
        });
    }
    // Puts back the sink found at construction. Captures that overlap must therefore end in
    // reverse order, as locals of one scope do.
    ~CapturedDebugOutput() { Win::setDebugOutputSink(previous_); }
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still print.
    std::vector<std::wstring> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    Win::DebugOutputSink previous_;
    mutable std::mutex mutex_;
    std::vector<std::wstring> lines_;
};

} // namespace

TEST_F(WinApiTest, ReadsValuesWithSlashSeparatedKeyPaths) {
    store("HKLM\\SOFTWARE\\Nuvela\\Sub\\count=0x10\n"
          "HKLM\\SOFTWARE\\Nuvela\\Sub\\label=\"two words\"\n");
    int count = 0;
    // The path is given with forward slashes although the store spells the key with backslashes;
    // both must reach the same key.
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("SOFTWARE/Nuvela/Sub"), String("count"), count));
    EXPECT_EQ(count, 16);
    String label;
    EXPECT_TRUE(WinApi::readRegistryString(RegistryRoot::LocalMachine, String("SOFTWARE/Nuvela/Sub"), String("label"), label));
    EXPECT_EQ(label, String("two words"));
    // Backslashes work as well.
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String(L"SOFTWARE\\Nuvela\\Sub"), String("count"), count));
}

TEST_F(WinApiTest, FailedReadsAnswerFalseAndLeaveOutputUntouched) {
    store("HKLM\\SOFTWARE\\Nuvela\\text=\"abc\"\n"
          "HKLM\\SOFTWARE\\Nuvela\\number=5\n");
    const struct {
        RegistryRoot root;
        const char* key;
        const char* name;
    } missing[] = {
        {RegistryRoot::LocalMachine, "SOFTWARE/Nuvela", "absent"},     // no such value
        {RegistryRoot::LocalMachine, "SOFTWARE/Absent", "number"},     // no such key
        {RegistryRoot::CurrentUser, "SOFTWARE/Nuvela", "number"},      // other root
        {RegistryRoot::LocalMachine, "SOFTWARE/Nuvela", "text"},       // 8 bytes do not fit a number
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.name);
        // A value no store line contains, so a failed read that wrote zero or a partial result
        // would show.
        int number = 12345;
        EXPECT_FALSE(WinApi::readRegistryInt(m.root, String(m.key), String(m.name), number));
        EXPECT_EQ(number, 12345);
    }
    String text("unchanged");
    EXPECT_FALSE(WinApi::readRegistryString(RegistryRoot::LocalMachine, String("SOFTWARE/Nuvela"), String("absent"), text));
    EXPECT_EQ(text, String("unchanged"));

    // Without a store file every read fails.
    std::filesystem::remove(dir_.file("registry"));
    // number=5 was readable until the file went, so the failure here comes from the missing store
    // and not from a missing value.
    int number = 7;
    EXPECT_FALSE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("SOFTWARE/Nuvela"), String("number"), number));
    EXPECT_EQ(number, 7);
}

TEST_F(WinApiTest, ValueTypeIsNotChecked) {
    // The number is stored little-endian as the bytes 61 00 62 00, which are the UTF-16 units 'a'
    // and 'b' with no terminator. The text must therefore end where the data ends.
    store("HKLM\\K\\empty=\"\"\n"
          "HKLM\\K\\one=\"1\"\n"
          "HKLM\\K\\number=0x00620061\n");
    // Starts non-empty to show that reading an empty string succeeds and overwrites the output,
    // unlike a failed read.
    String text("junk");
    EXPECT_TRUE(WinApi::readRegistryString(RegistryRoot::LocalMachine, String("K"), String("empty"), text));
    EXPECT_TRUE(text.empty());
    // A number read as text gives the text of its bytes (UTF-16 "ab").
    EXPECT_TRUE(WinApi::readRegistryString(RegistryRoot::LocalMachine, String("K"), String("number"), text));
    EXPECT_EQ(text, String("ab"));
    // A string of 4 bytes ('1' and its terminator) reads as a number.
    int number = 0;
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("K"), String("one"), number));
    // The bytes are 31 00 00 00, so the result is the character code 49 and not the number 1 that
    // the text spells.
    EXPECT_EQ(number, 0x31);
    // The empty string is 2 bytes.
    number = -1;
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("K"), String("empty"), number));
    // Starting from -1 shows that all four bytes of the result are set: overwriting just the low
    // two would leave 0xFFFF0000.
    EXPECT_EQ(number, 0);
}

TEST_F(WinApiTest, MalformedStoreLinesAreReportedOnDebugOutput) {
    store("HKLM\\K\\good=1\nbroken line\n");
    CapturedDebugOutput output;
    int number = 0;
    // A bad line does not spoil the rest of the store; the good value before it is still found.
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("K"), String("good"), number));
    EXPECT_EQ(number, 1);
    const std::vector<std::wstring> lines = output.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"Nuvela registry: "), std::wstring::npos);
    EXPECT_NE(lines[0].find(L"line 2: missing '='"), std::wstring::npos);
    // Every read reads the store again; its faults are said once.
    EXPECT_TRUE(WinApi::readRegistryInt(RegistryRoot::LocalMachine, String("K"), String("good"), number));
    String text;
    EXPECT_FALSE(WinApi::readRegistryString(RegistryRoot::LocalMachine, String("K"), String("other"), text));
    // Three reads by now, the last one failing because the value is absent, and still the one line
    // about the store.
    EXPECT_EQ(output.lines().size(), 1u);
}

TEST_F(WinApiTest, DeveloperModeIsReadOncePerProcess) {
    // No value: off, and still off after the value appears.
    store("");
    EXPECT_FALSE(WinApi::isDevelopmentEnviro());
    store("HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n");
    EXPECT_FALSE(WinApi::isDevelopmentEnviro());
    // A new process (here: a cleared cache) sees it.
    detail::resetDevelopmentEnviroForTesting();
    EXPECT_TRUE(WinApi::isDevelopmentEnviro());
    store("");
    // The kept answer holds in this direction too: on stays on after the value is gone.
    EXPECT_TRUE(WinApi::isDevelopmentEnviro());
}

TEST_F(WinApiTest, DeveloperModeNeedsTheDeveloperNumber) {
    const struct {
        const char* store;
        bool on;
    } cases[] = {
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=1", true},
        {"hklm\\software\\nuvela\\DEVELOPMENTVER=dword:00000001", true},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=0", false},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=2", false},
        {"HKCU\\SOFTWARE\\Nuvela\\developmentVer=1", false},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=\"on\"", false},
        {"HKLM\\SOFTWARE\\Nuvela\\developmentVer=1x", false},
    };
    // The rows show that case does not matter in root, key or name, that the dword: form is
    // accepted, and that the current-user root does not count. "on" takes 6 bytes with its
    // terminator, too many for a number.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        store(c.store);
        // Without this every row would get the answer of the first one.
        detail::resetDevelopmentEnviroForTesting();
        EXPECT_EQ(WinApi::isDevelopmentEnviro(), c.on);
    }
}

// The switch's value as the node server and the core library read it: a value of at most 4
// bytes is a little-endian number whatever its type, a longer one reads as no number.
TEST(DeveloperSwitch, ValuesOfAtMostFourBytesAreReadAsTheNumber) {
    using Win::RegistryValue;
    // Builds a value from raw bytes, so that its length can disagree with its type.
    auto bytes = [](Win::RegistryType type, std::vector<std::uint8_t> data) {
        RegistryValue v;
        v.type = type;
        v.data = std::move(data);
        return v;
    };
    const RegistryValue dword1 = RegistryValue::fromDword(1), dword2 = RegistryValue::fromDword(2);
    const RegistryValue byte1 = bytes(Win::RegistryType::Dword, {1}), word1 = bytes(Win::RegistryType::Dword, {1, 0});
    // Marked Dword on purpose: the eight bytes alone must make it unreadable as a number, even
    // though the low four hold 1.
    const RegistryValue qword1 = bytes(Win::RegistryType::Dword, {1, 0, 0, 0, 0, 0, 0, 0});
    const RegistryValue empty = bytes(Win::RegistryType::Dword, {});
    // With the terminator both strings are 4 bytes. "1" gives 31 00 00 00, which is 49 and so off;
    // U+0001 gives 01 00 00 00, which is 1 and so on.
    const RegistryValue text1 = RegistryValue::fromString(L"1"), control1 = RegistryValue::fromString(L"\x01");
    const struct {
        const char* name;
        const RegistryValue* value;
        bool on;
    } cases[] = {
        {"DWORD 1", &dword1, true},
        {"DWORD 2", &dword2, false},
        {"1-byte 1", &byte1, true},
        {"2-byte 1", &word1, true},
        {"QWORD 1", &qword1, false},
        {"no bytes", &empty, false},
        {"string \"1\"", &text1, false},
        {"string U+0001", &control1, true},
        {"absent", nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(Win::developerModeOn(c.value), c.on) << c.name;
}

TEST_F(WinApiTest, DebugPrintWritesStampedLineOnlyInDeveloperMode) {
    CapturedDebugOutput off;
    store("");
    DEBUG_PRINT(String("hidden"));
    EXPECT_TRUE(off.lines().empty());

    store("HKLM\\SOFTWARE\\Nuvela\\developmentVer=1\n");
    // The answer "off" from the empty store is still kept at this point and would silence the next
    // print.
    detail::resetDevelopmentEnviroForTesting();
    CapturedDebugOutput on;
    // The clock is read on both sides of the print, because a second may tick over in between.
    const std::time_t before = std::time(nullptr);
    DEBUG_PRINT(String(L"Input geometry groups: 3 \u00E9"));
    const std::time_t after = std::time(nullptr);

    const std::vector<std::wstring> lines = on.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The whole line has to match, including the two spaces after the stamp and the final newline.
    const std::wregex stamp(L"#NUVELA \\((\\d+):(\\d+):(\\d+)\\)  Input geometry groups: 3 \u00E9\n");
    std::wsmatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, stamp)) << String(lines[0].c_str()).toNarrow();
    // Numbers carry no zero padding, and the stamp is the local time of the call.
    for (int i = 1; i <= 3; ++i) {
        // A lone "0" is fine; a two-character group starting with 0 is padding. Five past nine and
        // three seconds is 9:5:3, not 09:05:03.
        EXPECT_FALSE(match[i].length() == 2 && match[i].str()[0] == L'0') << i;
    }
    const int h = std::stoi(match[1].str());
    const int m = std::stoi(match[2].str());
    const int s = std::stoi(match[3].str());
    bool matched = false;
    // Tries each second of the bracket, so a print that falls on a tick still finds its match.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local {};
        localtime_r(&t, &local);
        matched = matched || (local.tm_hour == h && local.tm_min == m && local.tm_sec == s);
    }
    EXPECT_TRUE(matched);
}

TEST(WinApiThreadName, NamesAnotherThreadKeepingFullName) {
    std::promise<void> named;
    std::future<void> namedSignal = named.get_future();
    std::string systemName;
    std::string fullName;
    std::thread worker([&] {
        // Holds the worker until its name is set. It also keeps the thread running, so the native
        // handle is valid when setThreadName uses it.
        namedSignal.wait();
        systemName = Win::currentThreadSystemName();
        fullName = Win::currentThreadName();
    });
    WinApi::setThreadName(worker.native_handle(), "_NUVELA_standbyThread");
    named.set_value();
    worker.join();
    // The system name is the first 15 bytes. Both strings are written by the worker and read after
    // join, so they need no lock.
    EXPECT_EQ(systemName, "_NUVELA_standby");
    EXPECT_EQ(fullName, "_NUVELA_standbyThread");
}
