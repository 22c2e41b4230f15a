#pragma once
// Records the wire events of every connection of the process (Dr::setTrace) for one test.
#include <mutex>
#include <string>
#include <vector>

#include "distributed/DrSocket.h"

namespace Nuvela::Testing {

struct WireEvent {
    Dr::TraceEvent::Kind kind;
    std::string role;
    std::size_t asked, moved;
    int timeoutMs;
    std::uint32_t word;
};

class TraceRecorder {
public:
    TraceRecorder() { Dr::setTrace(&TraceRecorder::record); }
    ~TraceRecorder() { Dr::setTrace(nullptr); }
    // Events of one role, reads that moved nothing left out when skipEmptyReads is set.
    std::vector<WireEvent> of(const std::string& role, bool skipEmptyReads = true) const {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<WireEvent> out;
        for (const WireEvent& e : events())
            if (e.role == role && !(skipEmptyReads && e.kind == Dr::TraceEvent::READ && e.moved == 0)) out.push_back(e);
        return out;
    }

private:
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<WireEvent>& events() {
        static std::vector<WireEvent> e;
        return e;
    }
    static void record(const Dr::TraceEvent& e) {
        std::lock_guard<std::mutex> guard(lock());
        events().push_back(WireEvent{e.kind, e.role, e.asked, e.moved, e.timeoutMs, e.word});
    }

public:
    static void clear() {
        std::lock_guard<std::mutex> guard(lock());
        events().clear();
    }
};

} // namespace Nuvela::Testing
