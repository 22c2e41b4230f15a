#pragma once
// A logger that drops everything: renders of tests and benchmarks that read no captions.
#include "api/Logger.h"

namespace Nuvela::Testing {

class SilentLogger : public Abstract::Logger {
public:
    void setStage(int) override {}
    void log(const String&, int) override {}
    void progress(float) override {}
};

} // namespace Nuvela::Testing
