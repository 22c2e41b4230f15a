#pragma once
// Autosaves of a production frame: periodic dumps of the production frame buffer into rotating
// slot files, a final dump when the frame ends, and the start of a frame from a dump (resume).
#include <cstdint>

#include "base/String.h"

namespace Nuvela {
class IFrameBuffer;
namespace Abstract {
class Settings;
class Logger;
}

class AutosaveState {
public:
    // Reads the autosave settings once; a material-editor render (or autosave off) saves nothing.
    // nowMs is the monotonic clock at construction (the first periodic save comes one interval later).
    AutosaveState(const Abstract::Settings& settings, bool materialEditor, const String& dataDir, std::int64_t nowMs,
                  Abstract::Logger* logger = nullptr);

    // base + slot number (i + 1, at least four digits) + ".exr". A base that begins with '/' is
    // an absolute path; every other base (relative, with a drive letter, a network name) lies
    // inside the data folder.
    String slotFileName(const String& base, int i) const;
    // The first slot of n whose file does not exist; when all exist, the one written longest
    // ago (the lowest index among equals). -1 for n <= 0.
    int chooseSlot(const String& base, int n) const;

    // One iteration of the polling loop: saves frameBuffer into the next slot once interval has
    // passed since the last save. A failed save ends periodic saving for this frame and is
    // logged once (a line of the log file).
    void periodic(IFrameBuffer& frameBuffer, std::int64_t nowMs);
    // The final save of the frame into the slot chosen among the final-save files; its failure
    // is logged and otherwise ignored.
    void finalSave(IFrameBuffer& frameBuffer);
    // Before the render: a kind of autosave whose next file cannot be written (the next
    // periodic slot, the final one) is off for this frame, with one line of the log file naming
    // the file; a name outside a node's job folder refuses the frame (RenderRefusal).
    void stopUnwritable();

    String dataDir;
    String fileName;
    String finishedFileName;
    int finishedCount = 0;
    int count = 0;
    std::int64_t lastSave = 0;
    std::int64_t interval = 0;
    int nextIndex = -1;

private:
    void reportFailure(const char* what, const String& path, const String& reason);
    // "Autosave cannot write '<file>': <why>"; empty when the file can be written.
    String unwritableFile(const String& path) const;
    Abstract::Logger* logger_ = nullptr;
};

// Before the render thread gets its job: clears the render region, or with resumeRendering on
// keeps the frame buffer (empty resumeFilename) or adds the dump resumeFilename to the cleared
// region. A dump that cannot be read or does not fit the frame buffer throws RenderRefusal
// ("Cannot read EXR, or the file does not correspond to the current VFB", then on the next
// line "Cannot resume from '<file>': <why>").
void resumeOrClear(IFrameBuffer& frameBuffer, const Abstract::Settings& settings, const int region[4],
                   Abstract::Logger* logger = nullptr);

} // namespace Nuvela
