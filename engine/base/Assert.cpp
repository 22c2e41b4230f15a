/*
 * Handles failed assertions one at a time, from the first look at the shared state until the user
 * has answered the dialog. preAssert returns with the lock held; assertImpl turns the optional
 * values into text and passes on to assertImplS, which shows the message and releases the lock.
 * The answer ends up in the flag of the one site or in the library-wide ignoreAll.
 */
#include "base/Assert.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "win/CriticalSection.h"
#include "win/HostUi.h"

namespace Nuvela {

namespace {

// Library-wide assertion state; the flag and the message change only under the lock.
struct AssertionState {
    Win::CriticalSection lock;
    std::atomic<bool> ignoreAll {false};
    String message;
};

AssertionState gAssertions;

// Leaves the assertion lock on every way out, exceptions from the dialog included.
class LockLeaver {
public:
    // Enters nothing: the guard takes over the lock that preAssert has already entered.
    LockLeaver() = default;
    LockLeaver(const LockLeaver&) = delete;
    LockLeaver& operator=(const LockLeaver&) = delete;
    ~LockLeaver() { gAssertions.lock.leave(); }
};

void setSiteFlag(bool& ignoreThis, bool value) {
    // The site's flag is a plain bool that other threads read without the lock, hence the atomic
    // access. Relaxed order is enough because no other data is published through it.
    std::atomic_ref<bool>(ignoreThis).store(value, std::memory_order_relaxed);
}

String narrowText(const char* text) {
    return String(text ? text : "");
}

bool isValueGiven(double value) {
    return value != ASSERT_NO_VALUE && !std::isnan(value);
}

int showAssertDialog() {
    Win::DialogRequest request;
    request.caption = L"Nuvela debug assert";
    request.prompt = L"Please report the message below together with the scene or a description of how to "
                     L"reproduce it.";
    request.detail = gAssertions.message.toWide();
    request.buttons = {
        {ASSERT_DISMISS, L"Dismiss"},
        {ASSERT_IGNORE_THIS, L"Dismiss+ignore this"},
        {ASSERT_IGNORE_ALL, L"Dismiss+ignore all"},
        {ASSERT_CRASH, L"Crash app (to get dump)"},
        {ASSERT_KILL, L"Kill application"},
    };
    request.defaultButton = ASSERT_DISMISS;
    request.closable = false;
    request.placed = true;
    request.offsetX = -240;
    request.offsetY = -100;
    return Win::hostUi().showDialog(request);
}

} // namespace

bool preAssert(bool& ignoreThis) {
    gAssertions.lock.enter();
    if (gAssertions.ignoreAll.load()) {
        // Marking the site lets its later checks stop before they evaluate the condition or take
        // the lock. The lock stays entered on this path too.
        setSiteFlag(ignoreThis, true);
        return false;
    }
    return Win::isDebuggerPresent();
}

void assertImplS(const char* file, const char* line, const char* condition, bool& ignoreThis, const String& extra) {
    // Must stand before the early return, which would otherwise keep the lock entered.
    LockLeaver leaver;
    if (gAssertions.ignoreAll.load()) {
        return;
    }
    Win::hostUi().beep(Win::MessageIcon::Error);
    String message = "File: " + narrowText(file) + "\r\nLine: " + narrowText(line) + "\r\nCondition: " + narrowText(condition);
    if (!extra.empty()) {
        message += "\r\n";
        message += extra;
    }
    gAssertions.message = std::move(message);
    // A button the dialog procedure does not handle counts as a plain dismissal.
    const int result = assertDialogProc(showAssertDialog());
    // Only "Dismiss+ignore this" gives 1. After "Dismiss+ignore all" the site's flag is still
    // false here, and preAssert sets it at the site's next failure.
    setSiteFlag(ignoreThis, result == 1);
}

void assertImpl(const char* file, const char* line, const char* condition, bool& ignoreThis, double value1,
                double value2) {
    String extra;
    try {
        if (isValueGiven(value1)) {
            extra = "Var 1: " + Str::fromDouble(value1) + " ";
        }
        if (isValueGiven(value2)) {
            extra += "Var 2: " + Str::fromDouble(value2);
        }
    } catch (...) {
        // No LockLeaver exists yet, so a failure while building the text must leave the lock here.
        // assertImplS is called outside the try block, so its own guard cannot cause a second
        // leave.
        gAssertions.lock.leave();
        throw;
    }
    assertImplS(file, line, condition, ignoreThis, extra);
}

int assertDialogProc(int command) {
    switch (command) {
    case ASSERT_DISMISS:
        return 0;
    case ASSERT_IGNORE_THIS:
        return 1;
    case ASSERT_IGNORE_ALL:
        gAssertions.ignoreAll.store(true);
        return 0;
    case ASSERT_KILL:
        // exit runs the atexit handlers and destroys static objects; abort below skips both.
        std::exit(1);
    case ASSERT_CRASH:
        // Abnormal end: the system writes a core dump where dumps are enabled.
        std::abort();
    default:
        return -1;
    }
}

namespace detail {

void resetAssertionsForTesting() {
    Win::CriticalSection& lock = gAssertions.lock;
    lock.enter();
    gAssertions.ignoreAll.store(false);
    gAssertions.message.clear();
    lock.leave();
}

bool tryAssertionLockForTesting() {
    if (!gAssertions.lock.tryEnter()) {
        return false;
    }
    gAssertions.lock.leave();
    return true;
}

} // namespace detail

} // namespace Nuvela
