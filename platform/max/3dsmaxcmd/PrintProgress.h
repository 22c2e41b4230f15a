#pragma once
// The renderer's progress on standard output, one line per stage.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "MaxCmd.h"
#include "Render.h"

namespace maxcmd {

// Prints the renderer's progress: one line per stage, with the stage's name and every tenth
// of its work as it grows ("Rendering: 0% 10% 20% ..."). Titles carry counts and elapsed
// times ("Rendering 2nd pass (elapsed: ...)"): a stage is known by the words of its title
// before " (" without those holding digits (and "initial"), and a title whose words begin
// the current stage's, or continue them, stays in that stage. A tag in brackets that leads the
// title ("[Iteration 3] Computing photon map") is kept whole in the name, and another tag
// starts another stage. Within a stage a report below the last is not printed. Other lines
// (log messages, written frames) first end the open line.
class PrintProgress : public RendProgressCallback {
public:
    void SetTitle(const MCHAR* title) override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::wstring name = title ? title : L"";
        const size_t paren = name.find(L" (");
        if (paren != std::wstring::npos) {
            name.resize(paren);
        }
        std::wstring tag;
        if (const size_t close = name.find(L']'); !name.empty() && name[0] == L'[' && close != std::wstring::npos) {
            tag = name.substr(0, close + 1);
            name.erase(0, close + 1);
        }
        std::vector<std::wstring> words;
        std::wstring word;
        for (size_t i = 0; i <= name.size(); ++i) {
            if (i < name.size() && name[i] != L' ') {
                word += name[i];
                continue;
            }
            const bool counted = word == L"initial" || word.find_first_of(L"0123456789") != std::wstring::npos;
            if (!word.empty() && !counted) {
                words.push_back(word);
            }
            word.clear();
        }
        if (words.empty()) {
            return;
        }
        const size_t common = std::min(words.size(), stage_.size());
        if (!stage_.empty() && tag == tag_ &&
            std::equal(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(common), stage_.begin())) {
            if (words.size() > stage_.size()) {
                stage_ = words;
            }
            return;
        }
        endLineLocked();
        stage_ = words;
        tag_ = tag;
        stageName_ = tag.empty() ? std::string() : narrow(tag) + " ";
        stageName_ += narrow(words.front());
        for (size_t i = 1; i < words.size(); ++i) {
            stageName_ += " " + narrow(words[i]);
        }
        lastTenth_ = -1;
    }
    int Progress(int done, int total) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (gStopRequests > 0) {
            if (!stopSaid_) {
                stopSaid_ = true;
                endLineLocked();
                std::printf("stopping; the frame in progress will still be written\n");
                std::fflush(stdout);
            }
            return RENDPROG_ABORT;
        }
        if (total > 0) {
            const int tenth = static_cast<int>(10LL * std::max(0, std::min(done, total)) / total);
            if (tenth > lastTenth_) {
                if (!lineOpen_) {
                    std::printf("%s:", stageName_.empty() ? "Progress" : stageName_.c_str());
                    lineOpen_ = true;
                }
                lastTenth_ = tenth;
                std::printf(" %d%%", tenth * 10);
                std::fflush(stdout);
            }
        }
        return RENDPROG_CONTINUE;
    }
    // Ends the open progress line, if any.
    void endLine() {
        std::lock_guard<std::mutex> lock(mutex_);
        endLineLocked();
    }
    // Prints one whole line, after ending the open progress line.
    void line(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        endLineLocked();
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

private:
    void endLineLocked() {
        if (lineOpen_) {
            std::printf("\n");
            std::fflush(stdout);
            lineOpen_ = false;
        }
    }

    std::mutex mutex_;
    std::vector<std::wstring> stage_;
    std::wstring tag_;
    std::string stageName_;
    int lastTenth_ = -1;
    bool lineOpen_ = false;
    bool stopSaid_ = false;
};

} // namespace maxcmd
