#pragma once
// An OpenEXR output stream into a ReplacingFile: every write is checked, so that a full disk
// fails the whole file (OpenEXR writes its offset table while closing and hides errors there).
#include <OpenEXR/ImfIO.h>
#include <Iex.h>

#include <cstdint>

#include "misc/io/TemporaryFile.h"

namespace Nuvela {

class ExrOutputStream : public Imf::OStream {
public:
    ExrOutputStream(ReplacingFile& file, const char* name) : Imf::OStream(name), file_(file) {}

    void write(const char c[], int n) override {
        if (n < 0 || !file_.writeAt(c, static_cast<std::size_t>(n), pos_)) throw Iex::IoExc(file_.error());
        pos_ += static_cast<std::uint64_t>(n);
    }
    std::uint64_t tellp() override { return pos_; }
    void seekp(std::uint64_t pos) override { pos_ = pos; }

private:
    ReplacingFile& file_;
    std::uint64_t pos_ = 0;
};

} // namespace Nuvela
