/*
 * Hands jobs one at a time to a single long-lived thread. invoke writes the job into the shared
 * fields, sets posted_ and waits for handshake_; the worker copies the job, turns posted_ into
 * busy_, and runs it with stateLock_ released. The thread is idle when neither flag is set, which
 * is what the destructor, takeFailure, waitForJob and the next invoke wait for. invokeLock_ is
 * taken before stateLock_ and also covers started_.
 */
#include "threads/StandbyThread.h"

#include <algorithm>
#include <cstdio>

#include "api/Logger.h"
#include "threads/ThreadPriority.h"
#include "threads/ThreadStart.h"
#include "win/HostUi.h"
#include "win/Thread.h"

namespace Nuvela {

namespace {

// The cause goes to the logger, if any; the box (caption "WTF", the exception's text, OK) goes
// through the host's dialogs, which without a display write it to the console. The worker
// waits for the box to close.
void reportJobFailure(Abstract::Logger* logger, const char* text) {
    // Each report has its own try block, so a throwing logger does not suppress the box, and
    // nothing escapes into the worker, which must still clear busy_.
    try {
        if (logger) logger->log(String("Standby thread job failed: ") + String(text), Abstract::Logger::LOG_ERROR);
    } catch (...) {
    }
    try {
        Win::MessageBoxRequest box;
        box.caption = L"WTF";
        box.text = String(text).toWide();
        box.buttons = Win::MessageButtons::Ok;
        Win::hostUi().messageBox(box);
    } catch (...) {
        std::fprintf(stderr, "Standby thread job failed: %s\n", text);
    }
}

} // namespace

StandbyThread::StandbyThread() : name_("_NUVELA_standbyThread") {}

StandbyThread::~StandbyThread() {
    std::lock_guard<std::mutex> invokeGuard(invokeLock_);
    if (!started_) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(stateLock_);
        stateCondition_.wait(lock, [this] { return !busy_ && !posted_; });
        // The end request travels through the same fields as a job, so it may only be written once
        // the previous job is done.
        job_ = nullptr;
        jobArgument_ = nullptr;
        posted_ = true;
        wakeCondition_.notify_all();
    }
    // stateLock_ is released by now; the worker needs it to wake up and see the request.
    pthread_join(thread_, nullptr);
}

void StandbyThread::setLogger(Abstract::Logger* logger) {
    std::lock_guard<std::mutex> lock(stateLock_);
    logger_ = logger;
}

void* StandbyThread::workerProcedure(void* self) {
    static_cast<StandbyThread*>(self)->workerLoop();
    return nullptr;
}

void StandbyThread::start() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // A size of 0 or less keeps the platform's default stack; a smaller positive size is raised to
    // the platform minimum.
    if (stackSize_ > 0) {
        pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize_, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
    }
    const int error = pthread_create(&thread_, &attributes, &StandbyThread::workerProcedure, this);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        failThreadStart(error, "cannot start standby thread");
    }
    started_ = true;
}

void StandbyThread::workerLoop() {
    // The name is fixed before the first invoke, which creates this thread.
    Win::setCurrentThreadName(name_.toNarrow());
    bool lowPriority = false;
    std::unique_lock<std::mutex> lock(stateLock_);
    for (;;) {
        // Spurious wake-ups find nothing posted and sleep again.
        wakeCondition_.wait(lock, [this] { return posted_; });
        // posted_ falls and busy_ rises under one hold of the lock, so no waiter can see the
        // thread as idle in between.
        posted_ = false;
        handshake_ = true;
        const Job job = job_;
        void* const argument = jobArgument_;
        busy_ = job != nullptr;
        stateCondition_.notify_all();
        if (!job) {
            return;
        }
        if (lowPriority_ != lowPriority) {
            if (setCurrentThreadPriority(lowPriority_)) {
                lowPriority = lowPriority_;
            }
        }
        // Copied under the lock: setLogger during a job takes effect from the next job on.
        Abstract::Logger* const logger = logger_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job(reinterpret_cast<std::uintptr_t>(argument));
        } catch (const std::exception& e) {
            failure = std::current_exception();
            reportJobFailure(logger, e.what());
        } catch (...) {
            failure = std::current_exception();
            reportJobFailure(logger, "unknown exception");
        }
        lock.lock();
        // A later failure replaces an earlier one, while a job that succeeds leaves it in place.
        // busy_ is still set here, so waiters resume only after the failure is both reported and
        // stored.
        if (failure) {
            failure_ = std::move(failure);
        }
        job_ = nullptr;
        jobArgument_ = nullptr;
        busy_ = false;
        stateCondition_.notify_all();
    }
}

void StandbyThread::invoke(Job job, void* argument, bool lowPriority) {
    if (!job) {
        return; // a null job would end the worker
    }
    std::lock_guard<std::mutex> invokeGuard(invokeLock_);
    if (!started_) {
        start();
        lowPriority = false;
    }
    std::unique_lock<std::mutex> lock(stateLock_);
    // Wait for the previous job to finish.
    stateCondition_.wait(lock, [this] { return !busy_ && !posted_; });
    lowPriority_ = lowPriority;
    job_ = job;
    jobArgument_ = argument;
    // Left over as true from the previous job, it would let this invoke return before the worker
    // has taken the new one.
    handshake_ = false;
    posted_ = true;
    wakeCondition_.notify_all();
    // Waiting for busy_ instead could miss a short job that has already ended; handshake_ stays
    // true until the next invoke. The job may still be running on return, so whatever argument
    // points to must last as long as the job uses it.
    stateCondition_.wait(lock, [this] { return handshake_; });
}

// Must not be called from the job itself, which would wait for its own end; the same holds for
// waitForJob. The swap hands each failure out once.
std::exception_ptr StandbyThread::takeFailure() {
    std::unique_lock<std::mutex> lock(stateLock_);
    stateCondition_.wait(lock, [this] { return !busy_ && !posted_; });
    std::exception_ptr failure;
    failure.swap(failure_);
    return failure;
}

void StandbyThread::waitForJob() {
    std::unique_lock<std::mutex> lock(stateLock_);
    stateCondition_.wait(lock, [this] { return !busy_ && !posted_; });
}

bool StandbyThread::isBusy() {
    // The worker does not hold this lock while a job runs, so the call does not wait for the job.
    std::lock_guard<std::mutex> lock(stateLock_);
    return busy_ || posted_;
}

} // namespace Nuvela
