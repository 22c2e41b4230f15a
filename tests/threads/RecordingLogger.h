#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/Logger.h"

namespace Nuvela::Testing {

// Keeps every log line with its kind; safe to call from several threads.
class RecordingLogger : public Abstract::Logger {
public:
    void setStage(int) override {}
    void progress(float) override {}
    void log(const String& text, int kind) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(text.toNarrow(), kind);
    }
    std::vector<std::pair<std::string, int>> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, int>> lines_;
};

} // namespace Nuvela::Testing
