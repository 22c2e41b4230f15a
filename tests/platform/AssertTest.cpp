/*
 * Exercises preAssert, assertImpl, assertImplS and the macros over them against a dialog host that
 * records requests and replays queued answers. The calls work in pairs: preAssert takes a lock,
 * and the assertImpl or assertImplS call after it shows the dialog, writes the chosen button's
 * effect to the site's flag and releases the lock. A preAssert without its partner would leave
 * other threads shut out. The ignore-all state is shared by the whole process, so the fixture
 * clears it before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/Assert.h"
#include "win/RecordingHostUi.h"

using namespace Nuvela;
using Win::RecordingHostUi;

namespace {

class AssertTest : public ::testing::Test {
protected:
    void SetUp() override { detail::resetAssertionsForTesting(); }
    void TearDown() override { detail::resetAssertionsForTesting(); }

    // One failed assertion as the macro runs it.
    void fail(bool& ignoreThis, const char* condition = "x > 0") {
        // A true result is recorded as a failure but does not return early, because assertImpl
        // must still run to release the lock.
        if (preAssert(ignoreThis)) {
            ADD_FAILURE() << "no debugger expected";
        }
        assertImpl("scene/GeometryCore", "125", condition, ignoreThis, ASSERT_NO_VALUE, ASSERT_NO_VALUE);
    }

    // Gives an empty string when no dialog was shown, so a comparison fails cleanly instead of
    // calling back() on an empty vector.
    std::wstring lastMessage() const {
        const auto dialogs = ui_.dialogs();
        return dialogs.empty() ? std::wstring() : dialogs.back().request.detail;
    }

    // The attempt has to come from another thread, since the caller may itself hold the lock.
    // std::launch::async forces that; the default policy could run the lambda on the calling
    // thread inside get().
    static bool lockIsFreeForOthers() {
        return std::async(std::launch::async, [] { return detail::tryAssertionLockForTesting(); }).get();
    }

    // Declared before installed_, so it is built first and destroyed last, and stays alive for as
    // long as it is the installed host.
    RecordingHostUi ui_;
    Win::ScopedHostUi installed_ {ui_};
};

// Gives the macro one fixed site, so repeated calls share one ignore flag. The parameter's name is
// part of the expected message, because the macro turns the expression into text.
int assertingSite(bool condition) {
    NUVELA_ASSERT("misc/Sample", 42, condition == true);
    return 0;
}

} // namespace

// Each row starts the flag at the opposite of the expected result, so a button that leaves it
// untouched is caught. A dialog appears even when the flag starts as true, since fail() does not
// consult it first.
TEST_F(AssertTest, ButtonsSetTheSiteFlag) {
    const struct {
        int button;
        bool initial;
        bool ignoreThis;
        bool laterAssertionsShown;
    } cases[] = {
        {ASSERT_DISMISS, true, false, true},
        {ASSERT_IGNORE_THIS, false, true, true},
        {ASSERT_IGNORE_ALL, true, false, false},
        {9999, true, false, true}, // a button the dialog does not know dismisses it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        detail::resetAssertionsForTesting();
        // A host for each row hides the fixture's one, so the dialog counts start from zero.
        RecordingHostUi ui;
        Win::ScopedHostUi installed(ui);
        ui.queueDialogAnswer(c.button);
        bool ignoreThis = c.initial;
        fail(ignoreThis);
        EXPECT_EQ(ignoreThis, c.ignoreThis);
        EXPECT_EQ(ui.dialogs().size(), 1u);
        EXPECT_TRUE(lockIsFreeForOthers());

        // Asserts again at a second site with no answer queued. After ASSERT_DISMISS this gives a
        // second dialog and leaves otherSite false; after ASSERT_IGNORE_ALL the count stays at one
        // and otherSite becomes true.
        bool otherSite = false;
        fail(otherSite);
        EXPECT_EQ(ui.dialogs().size(), c.laterAssertionsShown ? 2u : 1u);
        EXPECT_EQ(otherSite, !c.laterAssertionsShown);
    }
}

TEST_F(AssertTest, IgnoreAllSilencesLaterAssertionsAndReleasesTheLock) {
    ui_.queueDialogAnswer(ASSERT_IGNORE_ALL);
    bool first = false;
    fail(first);
    ASSERT_EQ(ui_.beeps().size(), 1u);

    // Under ignore-all preAssert sets the flag itself but still takes the lock, so the assertImplS
    // call is needed even though it shows nothing.
    bool site = false;
    EXPECT_FALSE(preAssert(site));
    EXPECT_TRUE(site);
    EXPECT_FALSE(lockIsFreeForOthers());
    assertImplS("f", "1", "c", site, String("extra"));
    EXPECT_TRUE(lockIsFreeForOthers());
    EXPECT_EQ(ui_.dialogs().size(), 1u);
    EXPECT_EQ(ui_.beeps().size(), 1u);

    // Another thread's assertion proceeds without a dialog.
    std::thread other([] {
        bool flag = false;
        // This would wait forever if the main thread still held the lock.
        preAssert(flag);
        assertImpl("f", "2", "c", flag, 1.0, 2.0);
        EXPECT_TRUE(flag);
    });
    other.join();
    EXPECT_EQ(ui_.dialogs().size(), 1u);
}

TEST_F(AssertTest, MessageHoldsFileLineConditionAndValues) {
    // The expected numbers go through Str::fromDouble as well, so the test fixes the layout of the
    // message and not the number format.
    const String v1 = Str::fromDouble(1.5);
    const String v2 = Str::fromDouble(-2.25);
    const double none = ASSERT_NO_VALUE;
    const double nan = std::nan("");
    // NaN is left out just as ASSERT_NO_VALUE is, while 0.0 counts as a value. Var 1 brings its
    // own trailing space, so {1.5, none} ends in a blank and {none, -2.25} has Var 2 right after
    // the line break.
    const struct {
        double first;
        double second;
        std::wstring extra;
    } cases[] = {
        {none, none, L""},
        {nan, none, L""},
        {none, -2.25, L"\r\nVar 2: " + v2.toWide()},
        {1.5, none, L"\r\nVar 1: " + v1.toWide() + L" "},
        {1.5, -2.25, L"\r\nVar 1: " + v1.toWide() + L" Var 2: " + v2.toWide()},
        {0.0, nan, L"\r\nVar 1: " + Str::fromDouble(0.0).toWide() + L" "},
    };
    for (const auto& c : cases) {
        bool site = false;
        preAssert(site);
        // The two UTF-8 bytes C3 A9 must arrive in the dialog as the single wide character U+00E9.
        assertImpl("scene/Disp\xC3\xA9", "77", "a < b", site, c.first, c.second);
        EXPECT_EQ(lastMessage(), L"File: scene/Disp\u00E9\r\nLine: 77\r\nCondition: a < b" + c.extra);
    }
    bool site = false;
    preAssert(site);
    // An empty extra string must not leave a dangling line break after the condition.
    assertImplS("f", "1", "c", site, String());
    EXPECT_EQ(lastMessage(), L"File: f\r\nLine: 1\r\nCondition: c");
    preAssert(site);
    assertImplS("f", "1", "c", site, String("more"));
    EXPECT_EQ(lastMessage(), L"File: f\r\nLine: 1\r\nCondition: c\r\nmore");
}

TEST_F(AssertTest, DialogOffersTheFiveChoicesAndBeeps) {
    bool site = false;
    fail(site);
    const auto dialogs = ui_.dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const Win::DialogRequest& request = dialogs[0].request;
    EXPECT_EQ(request.caption, L"Nuvela debug assert");
    EXPECT_FALSE(request.prompt.empty());
    EXPECT_FALSE(request.closable);
    EXPECT_EQ(request.defaultButton, ASSERT_DISMISS);
    EXPECT_EQ(request.owner, nullptr);
    // Ids are spelled as numbers and compared position by position, so a renumbered constant or a
    // reordered button fails here.
    const std::vector<std::pair<int, std::wstring>> expected = {
        {1003, L"Dismiss"},
        {1004, L"Dismiss+ignore this"},
        {1007, L"Dismiss+ignore all"},
        {1006, L"Crash app (to get dump)"},
        {1005, L"Kill application"},
    };
    ASSERT_EQ(request.buttons.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(request.buttons[i].id, expected[i].first);
        EXPECT_EQ(request.buttons[i].label, expected[i].second);
    }
    EXPECT_EQ(ui_.beeps(), std::vector<Win::MessageIcon> {Win::MessageIcon::Error});
}

TEST_F(AssertTest, MacroReportsSiteOnceIgnored) {
    assertingSite(true);
    EXPECT_TRUE(ui_.dialogs().empty());

    // The first call is dismissed and leaves the flag clear, the second sets it, and the third and
    // fourth are then skipped, so four failures give two dialogs.
    ui_.queueDialogAnswer(ASSERT_DISMISS);
    ui_.queueDialogAnswer(ASSERT_IGNORE_THIS);
    for (int i = 0; i < 4; ++i) {
        assertingSite(false);
    }
    const auto dialogs = ui_.dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].request.detail, L"File: misc/Sample\r\nLine: 42\r\nCondition: condition == true");

    // The int 3 is shown as the double 3.0, and the condition text keeps the variable's name
    // instead of its value.
    int three = 3;
    NUVELA_ASSERT_VALUES("misc/Other", 7, three < 2, three, ASSERT_NO_VALUE);
    EXPECT_EQ(lastMessage(), L"File: misc/Other\r\nLine: 7\r\nCondition: three < 2\r\nVar 1: " +
                                 Str::fromDouble(3.0).toWide() + L" ");
}

TEST_F(AssertTest, AssertionsOfManyThreadsAreSerialised) {
    std::atomic<int> open {0};
    std::atomic<int> overlaps {0};
    std::atomic<int> lockedWhileOpen {0};
    // Runs while a dialog is open. A nonzero old count means another thread's dialog is open too,
    // and the yield gives such an overlap a chance to happen.
    ui_.setDialogHook([&](const Win::DialogRequest&) {
        if (open.fetch_add(1) != 0) {
            ++overlaps;
        }
        if (!lockIsFreeForOthers()) {
            ++lockedWhileOpen;
        }
        std::this_thread::yield();
        open.fetch_sub(1);
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i) {
                // With no answers queued nothing ever selects ignore-all, so each of the 4 * 25 =
                // 100 assertions must reach the dialog.
                bool site = false;
                preAssert(site);
                assertImpl("f", "1", "c", site, double(i), ASSERT_NO_VALUE);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(ui_.dialogs().size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(lockedWhileOpen.load(), kThreads * kEach);
    EXPECT_TRUE(lockIsFreeForOthers());
}

namespace {

// Just showDialog throws, so an exception that reaches the test can have come from nowhere else in
// the host.
class ThrowingHostUi final : public Win::HostUi {
public:
    Win::MessageAnswer messageBox(const Win::MessageBoxRequest&) override { return Win::MessageAnswer::Ok; }
    int showDialog(const Win::DialogRequest&) override { throw std::runtime_error("no dialog"); }
    bool chooseFile(const Win::FileDialogRequest&, std::wstring&) override { return false; }
    void beep(Win::MessageIcon) override {}
};

// Stops the deliberate abort from leaving a core file. It also lowers the hard limit, which an
// ordinary process cannot raise again, so call it only inside a death test's child process.
void disableCoreDumps() {
    rlimit none {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

} // namespace

TEST_F(AssertTest, FailingDialogStillReleasesTheLock) {
    ThrowingHostUi throwing;
    Win::ScopedHostUi installed(throwing);
    bool site = false;
    preAssert(site);
    // The exception must reach the caller, and the lock must be given up on the way out.
    EXPECT_THROW(assertImpl("f", "1", "c", site, 1.0, ASSERT_NO_VALUE), std::runtime_error);
    EXPECT_TRUE(lockIsFreeForOthers());
}

TEST_F(AssertTest, KillAndCrashEndTheProcess) {
    // In this style the child process runs the test afresh up to the death statement instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ui_.queueDialogAnswer(ASSERT_KILL);
            bool site = false;
            fail(site);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            disableCoreDumps();
            ui_.queueDialogAnswer(ASSERT_CRASH);
            bool site = false;
            fail(site);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}
