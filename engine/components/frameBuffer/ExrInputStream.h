#pragma once
// The OpenEXR side of the dump reader (kept out of ExrDump.h so that its users need no OpenEXR).
#include <OpenEXR/ImfIO.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "components/frameBuffer/ExrDump.h"

namespace Nuvela {

// Merges a dump read from in into fb (see mergeExrDumpFile).
bool mergeExrDump(ExrBufferView& fb, Imf::IStream& in, std::string* stats = nullptr, std::string* error = nullptr);

// OpenEXR input stream named "{memory}" over bytes owned by the caller.
class MyInputStream : public Imf::IStream {
public:
    MyInputStream(const unsigned char* data, size_t size);
    bool isMemoryMapped() const override { return true; }
    bool read(char c[], int n) override;
    char* readMemoryMapped(int n) override;
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }
    void clear() override {}

private:
    const unsigned char* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

}  // namespace Nuvela
