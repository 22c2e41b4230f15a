#pragma once
// The render settings a scene file keeps after its globals: the renderers, environment map,
// global shadow type and render elements (as object-table indices), background colour,
// output size and switches.
#include <functional>
#include <vector>

#include "MaxTypes.h"

class ReferenceTarget;
namespace host {
class ChunkWriter;
class ChunkReader;

constexpr USHORT kRenderSettingsChunk = 0x4E11;

// The objects to add to the scene file's table.
std::vector<ReferenceTarget*> renderSettingsTargets();

struct RenderSettingsRecord {
    std::vector<int32_t> globals; // one index per scene-global slot, -1 for none
    std::vector<int32_t> elements;
    float background[3] = {0.f, 0.f, 0.f};
    int32_t useEnvMap = 1, displacement = 1, width = 640, height = 480, elementsActive = 1, displayElements = 1;
};

void writeRenderSettings(ChunkWriter& w, const std::function<int(ReferenceTarget*)>& index);
// Reads the chunk (already opened); every index is checked against the table size.
bool readRenderSettings(ChunkReader& r, int32_t objectCount, RenderSettingsRecord& out, std::wstring& error);
// Checks the classes of the objects the record names; false (and nothing applied) on a
// mismatch.
bool checkRenderSettings(const RenderSettingsRecord& rec, const std::function<ReferenceTarget*(int)>& target, std::wstring& error);
void applyRenderSettings(const RenderSettingsRecord& rec, const std::function<ReferenceTarget*(int)>& target);
// Whether the object is held by the record (so the loader keeps it though nothing in the
// scene refers to it).
bool recordHolds(const RenderSettingsRecord& rec, int index);
} // namespace host
