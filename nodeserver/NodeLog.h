#pragma once
// The node's log: time-stamped lines collected from any thread and flushed every 500 ms to the
// log file (DrLog.txt, appended, CR LF line ends) and to an optional view (the window).
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace Nuvela::Node {

// Where the server sends its lines and its message boxes.
class LogTarget {
public:
    virtual ~LogTarget() = default;
    virtual void log(const std::string& text) = 0;
    // A message box (text, caption); a process without a display logs it.
    virtual void messageBox(const std::string& text, const std::string& caption) { log(caption + ": " + text); }
};

// "2015/03/05-09:07:03   text\n" for a local time.
std::string formatLogLine(const std::tm& localTime, const std::string& text);

class NodeLog : public LogTarget {
public:
    NodeLog() = default;
    ~NodeLog() override;
    NodeLog(const NodeLog&) = delete;
    NodeLog& operator=(const NodeLog&) = delete;

    // Opens path for appending; false when it cannot be opened.
    bool open(const std::string& path);
    void log(const std::string& text) override;
    // Writes the pending text to the file and the view and empties it; nothing when empty.
    void flush();
    // Receives each flushed text (on the flushing thread).
    void setView(std::function<void(const std::string&)> view);
    void setMessageBox(std::function<void(const std::string&, const std::string&)> box);
    void messageBox(const std::string& text, const std::string& caption) override;
    // Everything logged so far (for tests).
    std::string history();

private:
    std::mutex lock_;
    std::string pending_;
    std::string history_;
    std::FILE* file_ = nullptr;
    std::function<void(const std::string&)> view_;
    std::function<void(const std::string&, const std::string&)> box_;
};

} // namespace Nuvela::Node
