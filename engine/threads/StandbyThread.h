#pragma once
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

#include "api/Export.h"
#include "base/String.h"

namespace Nuvela {

namespace Abstract {
class Logger;
}

// One persistent thread that runs a job on demand. invoke returns as soon as the worker has
// taken the job; a second invoke first waits for the previous job to finish. A job must not
// invoke its own StandbyThread.
class StandbyThread : public Object {
public:
    using Job = void (*)(std::uint64_t argument);

    NUVELA_API StandbyThread();
    StandbyThread(const StandbyThread&) = delete;
    StandbyThread& operator=(const StandbyThread&) = delete;
    // Waits for a running job, then ends and joins the worker.
    NUVELA_API ~StandbyThread();

    // Before the first invoke only.
    void setStackSize(int bytes) { stackSize_ = bytes; }
    void setName(const String& name) { name_ = name; }
    // Receives the report of a job that threw (kind LOG_ERROR); otherwise the standard error stream.
    void setLogger(Abstract::Logger* logger);

    // Posts job(argument) and returns once the worker has taken it. lowPriority runs the job at
    // the lowest thread priority; the flag of the very first invoke is not honoured.
    NUVELA_API void invoke(Job job, void* argument, bool lowPriority);

    // The exception of the last job that threw since the previous call, or null. Waits for a
    // running job to finish first.
    std::exception_ptr takeFailure();

    // Returns once no job is running or waiting (the job lock taken and released).
    NUVELA_API void waitForJob();
    // True while a job is running or waiting to be taken; read without waiting.
    bool isBusy();

private:
    static void* workerProcedure(void* self);
    void workerLoop();
    void start();

    // Guarded by stateLock_.
    std::mutex stateLock_;
    std::condition_variable wakeCondition_;  // the worker waits for a posted job
    std::condition_variable stateCondition_; // invokers wait for the job to be taken or finished
    bool handshake_ = false;                 // set by the worker when it takes a posted job
    bool posted_ = false;                    // a job (or the end request) waits for the worker
    bool busy_ = false;                      // the worker runs a job
    Job job_ = nullptr;                      // null with posted_ set ends the worker
    void* jobArgument_ = nullptr;
    bool lowPriority_ = false;
    Abstract::Logger* logger_ = nullptr;
    std::exception_ptr failure_;

    pthread_t thread_ {};
    bool started_ = false;
    int stackSize_ = 5 * 1024 * 1024;
    String name_;
    std::mutex invokeLock_; // serialises invoke and the destructor

    friend struct StandbyThreadTestAccess;
};

} // namespace Nuvela
