#pragma once
// An OpenEXR input stream over a file opened by the readers' rule (regular files only, never
// waiting on a named pipe or device): OpenEXR is handed this stream instead of the path.
#include <OpenEXR/ImfIO.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace Nuvela {

class ExrFileInputStream : public Imf::IStream {
public:
    // Opens path; throws Iex::InputExc with the reason (not a regular file, the system's message).
    explicit ExrFileInputStream(const std::string& path);
    ~ExrFileInputStream() override;
    ExrFileInputStream(const ExrFileInputStream&) = delete;
    ExrFileInputStream& operator=(const ExrFileInputStream&) = delete;

    bool read(char c[], int n) override;
    std::uint64_t tellg() override;
    void seekg(std::uint64_t pos) override;
    void clear() override;

private:
    std::FILE* file_ = nullptr;
};

} // namespace Nuvela
