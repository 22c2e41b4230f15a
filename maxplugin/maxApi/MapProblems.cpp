// Reports of host maps that ask the bridges what they cannot answer (kept apart from the
// bridges: the plug-in state's headers and the core's map headers do not mix).
#include <atomic>

#include "api/Logger.h"
#include "core/MaxEnvironment.h"
#include "maxApi/MapProblems.h"

namespace Nuvela {

namespace {

constexpr int PROBLEM_KINDS = static_cast<int>(MapProblem::COUNT);
std::atomic<long> problemCounts[PROBLEM_KINDS];
std::atomic<Abstract::Logger*> problemLogger {nullptr};

const char* problemText(int kind) {
    switch (kind) {
    case 0: return "A map could not answer and gives a neutral value";
    default: return "A map asked for something the renderer cannot answer";
    }
}

} // namespace

void reportMapFault(const char* what) {
    constexpr int kind = static_cast<int>(MapProblem::MAP_FAULT);
    if (problemCounts[kind].fetch_add(1, std::memory_order_relaxed) != 0) return;
    Abstract::Logger* logger = problemLogger.load();
    if (!logger) {
        PluginState* state = pluginState();
        logger = state ? state->logger.get() : nullptr;
    }
    if (!logger) return;
    String text(problemText(kind));
    if (what && *what) {
        text += L": ";
        text += String(what);
    }
    logger->log(text, Abstract::Logger::LOG_ERROR);
}

long mapProblemCount(MapProblem problem) {
    const int kind = static_cast<int>(problem);
    return kind >= 0 && kind < PROBLEM_KINDS ? problemCounts[kind].load() : 0;
}

void resetMapProblems() {
    for (auto& count : problemCounts) count.store(0);
}

void setMapProblemLogger(Abstract::Logger* logger) { problemLogger.store(logger); }

} // namespace Nuvela
