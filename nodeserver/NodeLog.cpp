/*
 * Collects stamped lines in memory under one lock and passes them on in batches. log only appends
 * to the pending text and the history; flush takes the pending text away and hands it to the file
 * and the view. Text flushed before open has succeeded reaches only the view, so open belongs
 * before the first flush.
 */
#include "NodeLog.h"

namespace Nuvela::Node {

std::string formatLogLine(const std::tm& t, const std::string& text) {
    char stamp[64];
    // tm counts years from 1900 and months from 0: 115 and 2 give "2015/03".
    std::snprintf(stamp, sizeof stamp, "%d/%02d/%02d-%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(stamp) + "   " + text + "\n";
}

NodeLog::~NodeLog() {
    // This last flush may still call the view, so whatever the view uses must be alive.
    flush();
    if (file_) std::fclose(file_);
}

bool NodeLog::open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "ab");
    return file_ != nullptr;
}

void NodeLog::log(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = formatLogLine(local, text);
    std::lock_guard<std::mutex> guard(lock_);
    pending_ += line;
    history_ += line;
}

void NodeLog::flush() {
    std::string text;
    std::function<void(const std::string&)> view;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (pending_.empty()) return;
        text.swap(pending_);
        view = view_;
        if (file_) {
            // Text mode on disk: CR LF line ends.
            std::string disk;
            disk.reserve(text.size() + text.size() / 16);
            for (char c : text) {
                if (c == '\n') disk += '\r';
                disk += c;
            }
            std::fwrite(disk.data(), 1, disk.size(), file_);
            std::fflush(file_);
        }
    }
    // Called after the lock is released: a view that logs would otherwise block on the same mutex.
    if (view) view(text);
}

void NodeLog::setView(std::function<void(const std::string&)> view) {
    std::lock_guard<std::mutex> guard(lock_);
    view_ = std::move(view);
}

void NodeLog::setMessageBox(std::function<void(const std::string&, const std::string&)> box) {
    std::lock_guard<std::mutex> guard(lock_);
    box_ = std::move(box);
}

void NodeLog::messageBox(const std::string& text, const std::string& caption) {
    std::function<void(const std::string&, const std::string&)> box;
    {
        std::lock_guard<std::mutex> guard(lock_);
        box = box_;
    }
    // Also outside the lock, since the fallback goes through log, which takes it.
    if (box)
        box(text, caption);
    else
        LogTarget::messageBox(text, caption);
}

std::string NodeLog::history() {
    std::lock_guard<std::mutex> guard(lock_);
    return history_;
}

} // namespace Nuvela::Node
