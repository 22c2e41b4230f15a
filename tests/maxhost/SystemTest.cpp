/*
 * Checks the host's system services: notifications, scheduled events, time callbacks, the math and
 * container types, and the Win32 calls as carried out on a POSIX system. Much of this state
 * belongs to the whole process, such as registrations, current time, animate mode, master scale
 * and string resources. The tests therefore withdraw their handlers and put such values back
 * before they end. The one change that is not undone, the process priority, is made in a forked
 * child.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <chrono>
#include <atomic>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include <valgrind/memcheck.h>

#include "HostTestSupport.h"

namespace {

// Collects the code and the call parameter of each notification in order of arrival.
struct NotifyLog {
    std::vector<std::pair<int, void*>> calls;
};

// The registration's param is the log itself, which lets one function serve several logs.
void record(void* param, NotifyInfo* info) { static_cast<NotifyLog*>(param)->calls.emplace_back(info->intcode, info->callParam); }

void removeOther(void* param, NotifyInfo* info) {
    // Withdraws the other registration of this code before it runs.
    UnRegisterNotification(record, param, info->intcode);
}

TEST(Notifications, BroadcastReachesRegistrationsOfTheCode) {
    NotifyLog a, b;
    RegisterNotification(record, &a, NOTIFY_PRE_RENDER);
    RegisterNotification(record, &a, NOTIFY_PRE_RENDER); // duplicate: ignored
    RegisterNotification(record, &b, NOTIFY_PRE_RENDER);
    RegisterNotification(record, &b, NOTIFY_POST_RENDER);
    // Only the address matters: the handler must receive this very pointer.
    int payload = 5;
    BroadcastNotification(NOTIFY_PRE_RENDER, &payload);
    BroadcastNotification(NOTIFY_POST_RENDER);
    // Nobody here is registered for this code, so neither log may grow.
    BroadcastNotification(NOTIFY_SYSTEM_SHUTDOWN);
    ASSERT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].second, &payload);
    ASSERT_EQ(b.calls.size(), 2u);
    EXPECT_EQ(b.calls[1].first, NOTIFY_POST_RENDER);
    // Given no code, the call withdraws b without naming one; the broadcast that follows must
    // leave its count at 2.
    EXPECT_TRUE(UnRegisterNotification(record, &b));
    BroadcastNotification(NOTIFY_POST_RENDER);
    EXPECT_EQ(b.calls.size(), 2u);
    // A handler withdrawing a later one during the broadcast.
    NotifyLog c;
    // Registered first so that it runs first. The broadcast then has to notice that the second
    // registration has gone, or c would record a call.
    RegisterNotification(removeOther, &c, 173);
    RegisterNotification(record, &c, 173);
    BroadcastNotification(173);
    EXPECT_TRUE(c.calls.empty());
    UnRegisterNotification(removeOther, &c, 173);
    UnRegisterNotification(record, &a, NOTIFY_PRE_RENDER);
}

TEST(Notifications, ScheduledBroadcastsRunAtTheirPump) {
    NotifyLog log;
    RegisterNotification(record, &log, NOTIFY_SYSTEM_PRE_RESET);
    // The number says at which pump the broadcast runs: two pumps leave the log empty and the
    // third delivers it.
    host::scheduleBroadcast(3, NOTIFY_SYSTEM_PRE_RESET);
    int ran = 0;
    host::scheduleEvent(1, [&] { ++ran; });
    GetCOREInterface()->ProcessPendingMessages();
    EXPECT_EQ(ran, 1);
    GetCOREInterface()->ProcessPendingMessages();
    EXPECT_TRUE(log.calls.empty());
    GetCOREInterface()->ProcessPendingMessages();
    ASSERT_EQ(log.calls.size(), 1u);
    // A fourth pump shows that scheduled work runs once and does not repeat.
    GetCOREInterface()->ProcessPendingMessages();
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(ran, 1);
    UnRegisterNotification(record, &log);
}

TEST(Notifications, TimeChangeCallbacksAndAnimateScope) {
    struct Tc : TimeChangeCallback {
        std::vector<TimeValue> times;
        void TimeChanged(TimeValue t) override { times.push_back(t); }
    } tc;
    GetCOREInterface()->RegisterTimeChangeCallback(&tc);
    GetCOREInterface()->SetTime(320);
    // Setting the time it already has triggers no callback, so 320 appears once in the list.
    GetCOREInterface()->SetTime(320);
    GetCOREInterface()->SetTime(0);
    GetCOREInterface()->UnRegisterTimeChangeCallback(&tc);
    // Comes after the callback was withdrawn, so 160 must not be recorded.
    GetCOREInterface()->SetTime(160);
    EXPECT_EQ(tc.times, (std::vector<TimeValue> {320, 0}));
    GetCOREInterface()->SetTime(0);
    AnimateOn();
    {
        // Suspension lasts as long as this object: animate mode reads as off inside the block and
        // returns when the destructor runs.
        SuspendAll s(TRUE, TRUE, TRUE, TRUE, TRUE, TRUE, FALSE);
        EXPECT_FALSE(Animating());
        EXPECT_EQ(host::suspendAllDepth(), 1);
    }
    EXPECT_TRUE(Animating());
    AnimateOff();
    EXPECT_EQ(GetTicksPerFrame(), 160);
}

TEST(Types, MatrixQuaternionIntervalAndUnits) {
    Matrix3 m = RotateYMatrix(0.7f) * RotateXMatrix(-0.2f);
    m.SetTrans(Point3(3.f, -2.f, 5.f));
    const Point3 p(1.f, 2.f, 3.f);
    // Points are row vectors, multiplied from the left: m is applied first and its inverse then
    // takes the point back.
    const Point3 back = (p * m) * Inverse(m);
    EXPECT_NEAR((back - p).Length(), 0.f, 1e-5f);
    Quat q(m);
    Matrix3 r;
    q.MakeMatrix(r);
    // A quaternion carries rotation only, so the translation is copied over before the matrices
    // are compared.
    r.SetTrans(m.GetTrans());
    EXPECT_TRUE(r.Equals(m, 1e-5f));
    EXPECT_TRUE(Matrix3().IsIdentity());
    EXPECT_FALSE(m.IsIdentity());
    Point3 pos, scale;
    Quat rot;
    // The scale stands on the left and so acts before the rotation, which lets the decomposition
    // return it per axis: y gives 3.
    DecomposeMatrix(ScaleMatrix(Point3(2.f, 3.f, 4.f)) * m, pos, rot, scale);
    EXPECT_NEAR(scale.y, 3.f, 1e-5f);
    EXPECT_EQ(Interval(0, 100) & Interval(50, 200), Interval(50, 100));
    EXPECT_TRUE((Interval(0, 10) & Interval(20, 30)).Empty());
    // The end of an interval belongs to it.
    EXPECT_TRUE(FOREVER.InInterval(TIME_PosInfinity));
    const Box3 box = Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f)) * TransMatrix(Point3(10.f, 0.f, 0.f));
    EXPECT_EQ(box.Center(), Point3(10.f, 0.f, 0.f));
    EXPECT_NEAR(GetMasterScale(UNITS_METERS), 0.0254, 1e-12); // default: one inch
    // One unit is now a millimetre, which reads as 0.001 in metres.
    SetMasterScale(UNITS_MILLIMETERS, 1.0);
    EXPECT_NEAR(GetMasterScale(UNITS_METERS), 0.001, 1e-12);
    EXPECT_NEAR(GetMasterScale(UNITS_MILLIMETERS), 1.0, 1e-12);
    // Back to the default of one inch, since the scale is shared with whatever runs later in this
    // process.
    SetMasterScale(UNITS_INCHES, 1.0);
    EXPECT_THROW(SetMasterScale(42, 1.0), std::invalid_argument);
    EXPECT_EQ(Get3DSMAXVersion() >> 16, 17000u);
    Tab<int> tab;
    EXPECT_THROW(tab[0], std::out_of_range);
    const int v[] = {1, 2, 3};
    tab.Append(3, v);
    // Removes one entry at index 0, so {1, 2, 3} becomes {2, 3}.
    tab.Delete(0, 1);
    EXPECT_EQ(tab[0], 2);
}

// A matrix built from four rows reads only the rows it was given: run under valgrind (the
// Memcheck test), building one where no value was before reports no uninitialised read. Its
// identity flags follow its rows.
TEST(Types, MatrixFromRowsReadsOnlyItsRows) {
    struct Case {
        Point3 rows[4];
        DWORD flags;
    };
    const Point3 x(1.f, 0.f, 0.f), y(0.f, 1.f, 0.f), z(0.f, 0.f, 1.f), o(0.f, 0.f, 0.f);
    // A moved origin costs the position flag, a doubled x row the scale flag. Swapped x and y rows
    // keep only the position flag, although each row still has unit length.
    const Case cases[] = {
        {{x, y, z, o}, MAT_IDENT},
        {{x, y, z, Point3(0.f, -250.f, 0.f)}, ROT_IDENT | SCL_IDENT},
        {{x * 2.f, y, z, o}, POS_IDENT | ROT_IDENT},
        {{y, x, z, o}, POS_IDENT},
    };
    // Outside valgrind the count is 0 both times, so the comparison only says something when run
    // under Memcheck.
    const unsigned before = VALGRIND_COUNT_ERRORS;
    for (const Case& c : cases) {
        // Fresh heap memory counts as undefined for Memcheck until it is written, so a read of an
        // unset member is noticed.
        const auto m = std::make_unique<Matrix3>(c.rows[0], c.rows[1], c.rows[2], c.rows[3]);
        EXPECT_EQ(m->GetIdentFlags(), c.flags);
        EXPECT_EQ(m->GetTrans(), c.rows[3]);
    }
    EXPECT_EQ(VALGRIND_COUNT_ERRORS, before) << "uninitialised reads";
}

TEST(Win32, ProcessFilesLocksAndStrings) {
    // The process id keeps parallel runs apart, and leftovers are removed so that the first _mkdir
    // can succeed.
    const std::string dir = ::testing::TempDir() + "maxhost_mkdir_" + std::to_string(::getpid());
    std::filesystem::remove_all(dir);
    EXPECT_EQ(_mkdir(dir.c_str()), 0);
    EXPECT_EQ(_mkdir(dir.c_str()), -1); // exists
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // Lowering the priority happens in a child, to leave the test process as it is.
    const pid_t pid = fork();
    if (pid == 0) {
        // The class is the whole process's: a thread that runs already moves with it, one
        // below the process stays as far below.
        const int base = getpriority(PRIO_PROCESS, 0);
        // A handshake: both threads have finished their set-up before the class changes, and read
        // the result only after go is set.
        std::atomic<int> ready {0}, go {0};
        // Nice values run from -20 to 19, so -100 marks a reading that was never taken.
        std::atomic<int> niceBefore {-100}, niceAfter {-100}, lowAfter {-100};
        std::thread normal([&] {
            // On Linux each thread has its own nice value, which is read by passing its thread id.
            niceBefore = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            ++ready;
            while (!go.load()) std::this_thread::yield();
            niceAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        std::thread low([&] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), base + 3);
            ++ready;
            while (!go.load()) std::this_thread::yield();
            lowAfter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        while (ready.load() < 2) std::this_thread::yield();
        const bool set = SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
        go = 1;
        normal.join();
        low.join();
        // The class corresponds to nice 10. The normal thread moves from base to 10, and the one 3
        // steps behind ends at 10 + 3 = 13.
        const bool ok = set && getpriority(PRIO_PROCESS, 0) == 10 && GetPriorityClass(GetCurrentProcess()) == BELOW_NORMAL_PRIORITY_CLASS &&
                        niceBefore == base && niceAfter == 10 && lowAfter == 13;
        // A failed expectation in the child would not reach the parent's test result, so the
        // values go to stderr and the verdict into the exit code.
        if (!ok) std::fprintf(stderr, "set %d before %d after %d low %d\n", int(set), niceBefore.load(), niceAfter.load(), lowAfter.load());
        // Leaves without exit handlers or flushing the stdio buffers inherited from the parent,
        // whose output could otherwise appear twice.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x1234));
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs); // re-entrant
    // Starts as true, so false can only come from the other thread's attempt. The owning thread
    // could not test this, since it may enter again.
    bool otherGot = true;
    std::thread t([&] { otherGot = TryEnterCriticalSection(&cs); });
    t.join();
    EXPECT_FALSE(otherGot);
    // One leave for each of the two enters; the section is released at the second.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    const DWORD start = GetTickCount();
    Sleep(20);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(GetTickCount() - start, 19u);
    host::setString(reinterpret_cast<HINSTANCE>(0x10), 2818, L"NuvelaFp");
    wchar_t buf[4];
    // A buffer of 4 holds three characters and the terminator: the text is cut to "Nuv" and the
    // return value is the copied length.
    EXPECT_EQ(LoadString(reinterpret_cast<HINSTANCE>(0x10), 2818, buf, 4), 3);
    EXPECT_STREQ(buf, L"Nuv");
    EXPECT_EQ(LoadString(reinterpret_cast<HINSTANCE>(0x10), 1, buf, 4), 0);
    // A null instance still finds the string that was stored under another one.
    EXPECT_STREQ(host::stringResource(nullptr, 2818), L"NuvelaFp");
    host::removeStrings(reinterpret_cast<HINSTANCE>(0x10));
    EXPECT_EQ(host::stringResource(nullptr, 2818), nullptr);
}

} // namespace
