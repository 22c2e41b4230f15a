#pragma once
// The logger of nuvela-render: stages, messages and the statistics report on the output
// stream, errors on the error stream. On a terminal the stage, progress and last pass caption
// share one status line that is rewritten in place; otherwise they are written as a plain line
// at the start of a stage and then at most every two seconds.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "api/Logger.h"
#include "api/IStats.h"

namespace Nuvela::Cli {

class TerminalLogger : public Abstract::Logger {
public:
    // interactive: out is a terminal.
    TerminalLogger(std::FILE* out, std::FILE* err, bool interactive);
    ~TerminalLogger() override;

    void setStage(int stage) override;
    void log(const String& text, int kind) override;
    void progress(float fraction) override;

    // The statistics object that follows the render's stages (stage times, rates); may be null.
    void setStats(IStats* stats) { stats_ = stats; }

    // Ends the status line, if one is shown.
    void finish();

    // Name of a logger stage (1-7), empty for others.
    static const char* stageName(int stage);

private:
    void drawStatus(bool force);
    void endStatus();
    void writeProgressLine();

    std::mutex lock_;
    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    int stage_ = 0;
    IStats* stats_ = nullptr;
    float fraction_ = 0.0f;
    bool hasProgress_ = false; // the current stage reported progress
    bool lineWritten_ = false;
    std::chrono::steady_clock::time_point lastLine_{};
    std::string caption_;
    bool statusShown_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

} // namespace Nuvela::Cli
