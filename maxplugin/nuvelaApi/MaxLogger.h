#pragma once
// The plug-in's logger: the log and errors files in the data folder, stage timing lines, the
// progress fraction and the caption of the host's progress dialog.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "api/Logger.h"
#include "base/String.h"

class RendProgressCallback;

namespace Nuvela {
class IStats;

class MaxLogger : public Abstract::Logger {
public:
    // Opens "<dataDirectory>NuvelaMax_log.txt" and "<dataDirectory>NuvelaMax_errors.txt" for
    // appending; a file that cannot be opened throws the file exception (nothing stays open).
    MaxLogger(IStats* stats, const String& dataDirectory);
    ~MaxLogger() override;
    MaxLogger(const MaxLogger&) = delete;
    MaxLogger& operator=(const MaxLogger&) = delete;

    void setStage(int stage) override;
    // LOG_PASS_CAPTION becomes the caption; LOG_ERROR goes to the errors file and the log file;
    // every other kind (the core's LOG_WARNING too) to the log file alone.
    void log(const String& text, int kind) override;
    void progress(float fraction) override;
    // Writes a warning to the errors and log files as LOG_ERROR does, without making it the
    // render's first error (a note on how the render lights is no reason for its failure).
    void logNote(const String& text);

    // Sends the caption with the stage's and the render's elapsed times to the progress dialog.
    void updateProgressCaption();
    // The caption as it stands (a copy taken under the caption lock).
    String currentCaption() const;
    // Writes "\r\n" to the log file: separates renders, and forgets the last render's first error.
    void writeEmptyLine();
    // The first error logged since the last writeEmptyLine (the render's own); empty when none.
    String firstRenderError() const;

    // "2014-7-3/9:5:7  " for the local time now.
    static std::string linePrefix();
    // Hours unpadded, minutes and seconds two digits: 3725000 ms gives "1:02:05".
    static std::string formatElapsed(std::int64_t milliseconds);
    // "<name> took <seconds> seconds"; empty for stage 0.
    static std::string stageTimingText(int stage, int milliseconds);

    std::atomic<float> progressFraction {0.f};
    std::atomic<bool> enabled {true};
    std::atomic<RendProgressCallback*> progressCallback {nullptr};

private:
    void writeLine(std::FILE* file, const std::string& line, bool flush);

    IStats* stats_;
    std::FILE* logFile_ = nullptr;
    std::FILE* errorsFile_ = nullptr;
    mutable std::mutex captionLock_;
    String caption_;
    String firstError_; // under captionLock_
    std::atomic<std::int64_t> totalStart_ {0};
    std::atomic<std::int64_t> stageStart_ {0};
};

} // namespace Nuvela
