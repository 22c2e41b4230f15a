#pragma once
// The statistics of the core as a host sees them: stages, counters and the render stamp.
#include <cstdint>

#include "base/Object.h"
#include "base/String.h"

namespace Nuvela {

// The texts handed to a render: data folder, scene file name, frame number.
struct RenderPaths {
    String folder;
    String sceneFile;
    String frame;
};

class IStats : public Polymorphic {
public:
    virtual int getStage() const = 0;
    virtual void setStage(int stage) = 0;
    virtual int stageTime(int stage) const = 0;
    virtual std::uint64_t counter(int index) const = 0;
    virtual void reset() = 0;
    // Expands the %-tokens of a render-stamp format. In file-name mode the tokens write no path
    // separators, colons or error text, and a malformed format gives the empty text.
    virtual String formatRenderStamp(const String& format, bool forFileName) const = 0;
};

} // namespace Nuvela
