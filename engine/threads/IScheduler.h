#pragma once
#include <cstdint>

#include "base/Object.h"

namespace Nuvela {

namespace Abstract {

// A parallel work item: each participating worker calls run once per IScheduler::run and
// pulls index ranges with IScheduler::getWork until it reports done.
class Runnable : public Polymorphic {
public:
    virtual void run(int threadIndex) = 0;
};

} // namespace Abstract

class IScheduler : public Polymorphic {
public:
    // Next range [begin, end) of the current run; true when nothing is left (or time is up).
    virtual bool getWork(std::int64_t& begin, std::int64_t& end) = 0;

    // Runs task on the workers and returns when every participant has returned from it.
    // chunk: preferred indices per getWork (at least 1); maxThreads: 0 or more than the pool
    // means all workers; timeLimitMs: 0 means no limit. Rethrows the first exception that a
    // participant's task threw.
    virtual void run(bool lowPriority, Abstract::Runnable* task, std::int64_t itemCount, int chunk,
                     int maxThreads, std::uint32_t timeLimitMs) = 0;
};

} // namespace Nuvela
