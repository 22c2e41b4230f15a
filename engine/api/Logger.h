#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace Nuvela::Abstract {

// The host's logger. Stages: 1 parsing the scene, 2 building the acceleration structure,
// 3 precomputing light distribution, 4 precomputing secondary GI, 5 precomputing primary GI,
// 6 rendering, 7 cleaning up. Implementations accept calls from several threads at once.
class Logger : public Polymorphic {
public:
    // Message kinds of log().
    static constexpr int LOG_ERROR = 1051;
    static constexpr int LOG_TIMING = 1052;
    static constexpr int LOG_RENDER_START = 1054;
    static constexpr int LOG_PASS_CAPTION = 1057;
    // An error whose image differs from what the scene asks for (an open volume surface, no
    // light to start paths from): logged as LOG_ERROR is, and also shown where the user watches.
    static constexpr int LOG_WARNING = 1058;

    virtual void setStage(int stage) = 0;
    virtual void log(const String& text, int kind) = 0;
    // Progress of the current stage, a fraction in [0, 1].
    virtual void progress(float fraction) = 0;
};

} // namespace Nuvela::Abstract
