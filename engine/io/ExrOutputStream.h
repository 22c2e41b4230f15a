#pragma once
// An OpenEXR output stream into a ReplacingFile: every write is checked, so that a full disk
// fails the whole file (OpenEXR writes its offset table while closing and hides errors there).
// Writes are gathered into large blocks; call flush() once the OpenEXR file object is gone.
#include <OpenEXR/ImfIO.h>
#include <Iex.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "io/TemporaryFile.h"

namespace Nuvela {

class ExrOutputStream : public Imf::OStream {
public:
    ExrOutputStream(ReplacingFile& file, const char* name) : Imf::OStream(name), file_(file) {
        buffer_.reserve(BLOCK);
    }

    void write(const char c[], int n) override {
        if (n < 0) throw Iex::IoExc("negative write size");
        const auto size = static_cast<std::size_t>(n);
        // A write that does not continue the gathered block (after a seek) or would overflow it
        // sends the block first; a write larger than a block goes out directly.
        if (pos_ != start_ + buffer_.size() || buffer_.size() + size > BLOCK) sendBlock();
        if (size >= BLOCK) {
            if (!file_.writeAt(c, size, pos_)) throw Iex::IoExc(file_.error());
            start_ = pos_ + size;
        } else {
            if (buffer_.empty()) start_ = pos_;
            buffer_.insert(buffer_.end(), c, c + size);
        }
        pos_ += size;
    }
    std::uint64_t tellp() override { return pos_; }
    void seekp(std::uint64_t pos) override { pos_ = pos; }

    // Writes what is gathered; false (the file's error set) when that fails.
    bool flush() {
        if (buffer_.empty()) return !file_.failed();
        const bool written = file_.writeAt(buffer_.data(), buffer_.size(), start_);
        buffer_.clear();
        return written;
    }

private:
    static constexpr std::size_t BLOCK = std::size_t(1) << 20;

    void sendBlock() {
        if (!flush()) throw Iex::IoExc(file_.error());
        start_ = pos_;
    }

    ReplacingFile& file_;
    std::vector<char> buffer_;
    std::uint64_t start_ = 0; // file offset of buffer_[0]
    std::uint64_t pos_ = 0;
};

} // namespace Nuvela
