#pragma once
// What the process writes to its standard error while a capture lives: the toolkit's warnings.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace support {

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        char pattern[] = "/tmp/nuvela-stderr-XXXXXX";
        const int fd = ::mkstemp(pattern);
        path_ = pattern;
        ::dup2(fd, 2);
        ::close(fd);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture() { text(); }

    // Ends the capture (the standard error is the process's again) and answers what was written.
    std::string text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::ifstream in(path_, std::ios::binary);
            text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            std::filesystem::remove(path_);
        }
        return text_;
    }

private:
    int saved_ = -1;
    std::filesystem::path path_;
    std::string text_;
};

} // namespace support
