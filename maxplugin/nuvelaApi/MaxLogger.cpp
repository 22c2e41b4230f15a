/*
 * Writes timestamped lines to a log file and an errors file, and keeps the caption, progress
 * fraction and start times behind the host's progress dialog. A stage change stores the new
 * caption and start time, then logs how long the ending stage took; updateProgressCaption later
 * turns the same values into the dialog's title. Caption and first error share one mutex, while
 * fraction, switch, callback and start times are atomics.
 */
#include "MaxLogger.h"

#include <ctime>
#include <sstream>

#include "Render.h"
#include "api/IStats.h"
#include "base/Exception.h"
#include "win/Clock.h"

namespace Nuvela {

namespace {

struct StageText {
    const char* caption;
    const char* name;
};

// Indexed by stage number; entry 0 stands for no stage. The caption is shown while a stage runs,
// the name goes into its timing line.
constexpr StageText STAGES[8] = {
    {"", ""},
    {"Parsing the scene", "Scene parsing"},
    {"Building acc. structure", "Preparing geometry"},
    {"Precomputing light distribution", "Precomputing light distribution"},
    {"Precomputing secondary GI", "Computing secondary GI"},
    {"Precomputing primary GI", "Computing primary GI"},
    {"Rendering", "Rendering"},
    {"Cleaning up", "Cleaning up"},
};

std::FILE* openAppend(const String& path) {
    std::FILE* file = std::fopen(path.toNarrow().c_str(), "a+");
    if (!file) throw makeFileException(path);
    return file;
}

} // namespace

MaxLogger::MaxLogger(IStats* stats, const String& dataDirectory) : stats_(stats) {
    logFile_ = openAppend(dataDirectory + "NuvelaMax_log.txt");
    // The destructor does not run when a constructor throws, so the first file has to be closed
    // here.
    try {
        errorsFile_ = openAppend(dataDirectory + "NuvelaMax_errors.txt");
    } catch (...) {
        std::fclose(logFile_);
        throw;
    }
}

MaxLogger::~MaxLogger() {
    std::fclose(errorsFile_);
    std::fclose(logFile_);
}

std::string MaxLogger::linePrefix() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // Fills the caller's own buffer, so threads logging at once share no static result.
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0: July 2014 is stored as 114 and 6.
    std::snprintf(text, sizeof text, "%d-%d-%d/%d:%d:%d  ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return text;
}

std::string MaxLogger::formatElapsed(std::int64_t milliseconds) {
    // Negative times count as 0 and fractions of a second are dropped: 3725999 ms still gives
    // 1:02:05.
    const std::int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return text;
}

std::string MaxLogger::stageTimingText(int stage, int milliseconds) {
    // Keeps the index inside the eight entries of STAGES.
    if (stage < 0 || stage > 7) throw makeStopException("nuvelaApi/MaxLogger", 96);
    if (stage == 0) return {};
    std::ostringstream text;
    text << STAGES[stage].name << " took " << milliseconds * 0.001 << " seconds";
    return text.str();
}

// One write per line: the stream's lock keeps it whole against lines of other threads.
void MaxLogger::writeLine(std::FILE* file, const std::string& line, bool flush) {
    const std::string whole = line + "\r\n";
    std::fwrite(whole.data(), 1, whole.size(), file);
    // Unflushed lines can stay in the stream's buffer until it fills, is flushed or the file is
    // closed.
    if (flush) std::fflush(file);
}

void MaxLogger::writeEmptyLine() {
    {
        std::lock_guard<std::mutex> guard(captionLock_);
        firstError_ = String();
    }
    std::fputs("\r\n", logFile_);
    std::fflush(logFile_);
}

void MaxLogger::log(const String& text, int kind) {
    if (!enabled.load()) return;
    if (kind == LOG_PASS_CAPTION) {
        std::lock_guard<std::mutex> guard(captionLock_);
        caption_ = text;
        return;
    }
    if (kind != LOG_ERROR) {
        writeLine(logFile_, linePrefix() + text.toNarrow(), true);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(captionLock_);
        // Later errors do not replace the first one; it stays until writeEmptyLine clears it.
        if (firstError_.empty()) firstError_ = text;
    }
    logNote(text);
}

void MaxLogger::logNote(const String& text) {
    if (!enabled.load()) return;
    // Built once, so both files carry the same time for the same message.
    const std::string line = linePrefix() + text.toNarrow();
    writeLine(errorsFile_, line, false);
    writeLine(logFile_, line, true);
}

void MaxLogger::setStage(int stage) {
    const std::int64_t now = Win::clockMs();
    if (!progressCallback.load()) {
        log("renderProgress is NULL", LOG_ERROR);
    } else {
        if (stage < 1 || stage > 7) throw makeStopException("nuvelaApi/MaxLogger", 121);
        if (stage == 1) totalStart_ = now;
        // This guard must end with the branch: the log call below may take the same mutex, which
        // is not recursive.
        std::lock_guard<std::mutex> guard(captionLock_);
        caption_ = String(STAGES[stage].caption);
    }
    stageStart_ = now;
    // Each stage's progress starts from nothing; a muted logger keeps the fraction it had.
    if (enabled.load()) progressFraction = 0.f;
    // Read before the new stage replaces it. Stage 0 means nothing was running, so no timing line
    // follows; ending stage 6 after 12500 ms logs "Rendering took 12.5 seconds".
    const int ending = stats_->getStage();
    stats_->setStage(stage);
    if (ending == 0) return;
    const std::string timing = stageTimingText(ending, stats_->stageTime(ending));
    log(String(timing), LOG_TIMING);
}

void MaxLogger::progress(float fraction) {
    if (enabled.load()) progressFraction = fraction;
}

String MaxLogger::firstRenderError() const {
    std::lock_guard<std::mutex> guard(captionLock_);
    return firstError_;
}

String MaxLogger::currentCaption() const {
    std::lock_guard<std::mutex> guard(captionLock_);
    return caption_;
}

void MaxLogger::updateProgressCaption() {
    // Loaded once, so the null check and the call below use the same pointer even if another
    // thread changes it.
    RendProgressCallback* callback = progressCallback.load();
    if (!callback) {
        log("renderProgress is NULL", LOG_ERROR);
        return;
    }
    const std::int64_t now = Win::clockMs();
    // Gives, for example, "Rendering (elapsed: 0:01:05, total: 0:03:20)". currentCaption returns a
    // copy, so the mutex is no longer held when the host's SetTitle runs.
    String title = currentCaption() + " (elapsed: " + String(formatElapsed(now - stageStart_)) + ", total: " +
                   String(formatElapsed(now - totalStart_)) + ")";
    callback->SetTitle(title.wideZ());
}

} // namespace Nuvela
