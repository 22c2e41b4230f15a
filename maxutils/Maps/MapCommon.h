#pragma once
// What the utility plug-in's maps share: their sub-map slots held in the block, the viewport
// texture baked from map space, and a few colour helpers.
#include <initializer_list>

#include "Mtl.h"
#include "ParamBlock2.h"
#include "ShadeContext.h"

namespace Nuvela {

inline float meanOf(const Color& c) { return (c.r + c.g + c.b) / 3.f; }
inline float meanOf(const AColor& c) { return (c.r + c.g + c.b) / 3.f; }

// A colour parameter at t (narrowing valid), black when the block has none.
Color readColor(IParamBlock2* pb, ParamID id, TimeValue t, Interval& valid);

// One sub-map slot: the block parameter holding it and its slot name.
struct SubMapSlot {
    ParamID id;
    const MCHAR* name;
};

// Sub-map operations over a table of slots. An index outside the table throws the STOP
// exception of (unit, line) for get, set and name.
struct SubMapTable {
    const SubMapSlot* slots;
    int count;
    const char* unit;
    int getLine, setLine, nameLine;

    Texmap* get(IParamBlock2* pb, int i) const;
    // Stores the map at time 0 and refreshes the rollout.
    void set(IParamBlock2* pb, int i, Texmap* map) const;
    MSTR name(int i) const;
    bool valid(int i) const { return i >= 0 && i < count; }
};

// A point (u, v, 0) of map space, for baking viewport textures.
using BakeContext = host::MapSpaceContext;

// Map space sampled for the viewport: an n x n image (n the maker's size) whose row i
// (top first) has v = 1 - (i + 0.5) / n and column j has u = j / n. Each pixel is
// value(u, v) clamped to [0, 1] (NaN: 0) in 16-bit channels. Throws the STOP exception of
// (unit, line) when no bitmap can be made.
using BakeSample = AColor (*)(void* owner, float u, float v);
BITMAPINFO* bakeViewportDib(TexHandleMaker& maker, const MCHAR* bitmapName, int symFlags, int forceW, int forceH,
                            void* owner, BakeSample sample, const char* unit, int line);

// The map's colours at every point of map space, as the shared bake does.
BITMAPINFO* bakeMapDib(Texmap& map, TimeValue t, TexHandleMaker& maker, int forceW, int forceH, const char* unit, int line);

// The viewport handle a map keeps from one request to the next.
class ViewportTexture {
public:
    ViewportTexture() = default;
    ViewportTexture(const ViewportTexture&) = delete;
    ViewportTexture& operator=(const ViewportTexture&) = delete;
    ~ViewportTexture() { release(); }

    void release();
    // Releases the handle made before and keeps one made from dib (null: none).
    DWORD_PTR replace(TexHandleMaker& maker, BITMAPINFO* dib);
    bool held() const { return handle_ != nullptr; }

    Interval validity = NEVER;

private:
    TexHandle* handle_ = nullptr;
};

} // namespace Nuvela
