/*
 * Turns stage changes, messages and progress reports into console output, as a redrawn status line
 * or as plain lines depending on interactive_. setStage, log, progress and finish take lock_ and
 * then call drawStatus, writeProgressLine or endStatus, which rely on the lock being held and must
 * not take it again. A stage change clears the progress and caption that later calls fill in, so
 * neither carries over into the next stage.
 */
#include "TerminalLogger.h"

#include "RenderOptions.h"

#include <algorithm>
#include <cmath>

namespace Nuvela::Cli {

namespace {
// Shortest time between two redraws of the status line, and between two progress lines when
// the output is not a terminal.
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr auto LINE_INTERVAL = std::chrono::seconds(2);
} // namespace

TerminalLogger::TerminalLogger(std::FILE* out, std::FILE* err, bool interactive)
    : out_(out), err_(err), interactive_(interactive) {}

TerminalLogger::~TerminalLogger() { finish(); }

const char* TerminalLogger::stageName(int stage) {
    switch (stage) {
    case 1: return "Parsing scene";
    case 2: return "Building acceleration structure";
    case 3: return "Precomputing light distribution";
    case 4: return "Precomputing secondary GI";
    case 5: return "Precomputing primary GI";
    case 6: return "Rendering";
    case 7: return "Cleaning up";
    default: return "";
    }
}

void TerminalLogger::setStage(int stage) {
    std::lock_guard<std::mutex> guard(lock_);
    // Forwarded even when the stage is unchanged; the early return below skips only the display.
    if (stats_) stats_->setStage(stage);
    if (stage == stage_) return;
    stage_ = stage;
    fraction_ = 0.0f;
    hasProgress_ = false;
    // Lets the new stage's first progress line through without waiting out LINE_INTERVAL.
    lineWritten_ = false;
    caption_.clear();
    if (interactive_) {
        drawStatus(true);
    } else if (stageName(stage)[0]) {
        std::fprintf(out_, "%s\n", stageName(stage));
        std::fflush(out_);
    }
}

void TerminalLogger::log(const String& text, int kind) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::string narrow = text.toNarrow();
    if (kind == LOG_PASS_CAPTION) {
        caption_ = narrow;
        if (interactive_) drawStatus(false);
        else writeProgressLine();
        return;
    }
    // Moves off the status line so the message gets its own line; the next draw is then immediate,
    // as statusShown_ is false.
    endStatus();
    if (kind == LOG_ERROR || kind == LOG_WARNING) {
        // Errors may quote outside text: one line, control characters escaped.
        std::fprintf(err_, "%s: %s\n", kind == LOG_ERROR ? "error" : "warning", oneLine(narrow).c_str());
        std::fflush(err_);
    } else {
        std::fprintf(out_, "%s\n", narrow.c_str());
        std::fflush(out_);
    }
}

void TerminalLogger::progress(float fraction) {
    std::lock_guard<std::mutex> guard(lock_);
    // NaN and infinities count as 0, which keeps the later conversion to int defined; 1.7 becomes
    // 1 and prints as 100%.
    fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
    const bool first = !hasProgress_;
    hasProgress_ = true;
    if (interactive_) drawStatus(first);
    else writeProgressLine();
}

void TerminalLogger::writeProgressLine() {
    const auto now = std::chrono::steady_clock::now();
    // Skipped lines are not queued: after a line at 0 s, a report at 1.5 s only updates the
    // fields, and one at 2 s prints the latest values.
    if (lineWritten_ && now - lastLine_ < LINE_INTERVAL) return;
    lineWritten_ = true;
    lastLine_ = now;
    std::fprintf(out_, "%s", stageName(stage_));
    if (hasProgress_) std::fprintf(out_, " %d%%", static_cast<int>(fraction_ * 100.0f));
    if (!caption_.empty()) std::fprintf(out_, "  %s", caption_.c_str());
    std::fprintf(out_, "\n");
    std::fflush(out_);
}

void TerminalLogger::finish() {
    std::lock_guard<std::mutex> guard(lock_);
    endStatus();
}

void TerminalLogger::drawStatus(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && statusShown_ && now - lastDraw_ < REDRAW_INTERVAL) return;
    lastDraw_ = now;
    // Carriage return and erase to the end of the line.
    std::fprintf(out_, "\r\033[K%s", stageName(stage_));
    if (hasProgress_) std::fprintf(out_, " %3d%%", static_cast<int>(fraction_ * 100.0f));
    if (!caption_.empty()) std::fprintf(out_, "  %s", caption_.c_str());
    std::fflush(out_);
    statusShown_ = true;
}

void TerminalLogger::endStatus() {
    // Makes repeated calls harmless: finish followed by the destructor ends the line once.
    if (!statusShown_) return;
    std::fprintf(out_, "\n");
    std::fflush(out_);
    statusShown_ = false;
}

} // namespace Nuvela::Cli
