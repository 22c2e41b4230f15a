#pragma once
#include <cstdint>
#include <algorithm>
// Developer maps: the visualisation map (false colours of what the renderer hit, or the
// mapping derivative) and the colour mapper (an input's brightness through an editable
// gradient).
#include <mutex>
#include <vector>

#include "ClassIdTable.h"
#include "Maps/MapCommon.h"
#include "Maps/MapTemplate.h"
#include "shaders/Shaders.h"

namespace Nuvela {

class VizTex;
class ColorMapperTex;

ClassDescCommon& vizTexClassDesc();
using VizTexTraits = PluginTraits<VizTex, ::Texmap, vizTexClassDesc>;
ClassDescCommon& colorMapperTexClassDesc();
using ColorMapperTexTraits = PluginTraits<ColorMapperTex, ::Texmap, colorMapperTexClassDesc>;

class VizTex : public MapTemplate<VizTexTraits> {
public:
    void Update(TimeValue t, Interval& valid) override;
    // Black outside the renderer's surface contexts and (reported) for an unknown mode.
    AColor EvalColor(ShadeContext& sc) override;

    int NumSubTexmaps() override { return 0; }
    Texmap* GetSubTexmap(int) override;
    void SetSubTexmap(int, Texmap*) override {}

    int mode = 0;
    DebugShader shader;
};

// One marker of the sorted gradient.
struct GradientRecord {
    Color color;
    float position;
    // Entry of the point table it was made from.
    int index;
};

// The colour of a sorted gradient at e: clamped to the end records, linear between them;
// black for an empty gradient.
Color gradientLookup(const std::vector<GradientRecord>& gradient, float e);

// Marker under the mouse at (x, y) in a window of w x h pixels: the point-table index of the
// first record whose 9 x 12 marker at the window's bottom holds the point, else -1.
int gradientMarkerAt(const std::vector<GradientRecord>& gradient, int x, int y, int w, int h);

// The rollout's "Apply preset:" combo: shown, with no items and nothing attached.
inline constexpr int COLOR_MAPPER_PRESET_LIST = 5128;

class ColorMapperTex : public SingleInputMap<ColorMapperTexTraits> {
public:
    ColorMapperTex();

    void Update(TimeValue t, Interval& valid) override;
    void Reset() override;
    // Red without an input; else the gradient at the input's clamped brightness.
    AColor EvalColor(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(1.f, 0.f, 0.f); }

    // Every index means the input map.
    Texmap* GetSubTexmap(int) override { return SingleInputMap::GetSubTexmap(0); }
    void SetSubTexmap(int, Texmap* map) override { SingleInputMap::SetSubTexmap(0, map); }
    MSTR GetSubTexmapSlotName(int) override { return SingleInputMap::GetSubTexmapSlotName(0); }

    // The input map's own image: the viewport shows the input unchanged.
    BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono = FALSE, int forceW = 0,
                                int forceH = 0) override;

    RefTargetHandle Clone(RemapDir& remap) override;

    // Point-table edits of the gradient window, at time t; an index outside the table is
    // ignored. Each refreshes the sorted gradient.
    void deletePoint(int k, TimeValue t);
    void appendPoint(float position, const Color& c, TimeValue t);
    void recolorPoint(int k, const Color& c, TimeValue t);
    void movePoint(int k, float position, TimeValue t);
    std::mutex lock;
    std::vector<GradientRecord> gradient;
    int interpolationType = 1;

protected:
    const SubMapTable& inputSlot() const override;

private:
    void setDefaultPoints();
    void refresh(TimeValue t);
};

// The gradient window's mouse handling (the painting is the host window's): a click that does
// not move adds a marker (on an empty spot, with the colour shown there) or recolours the one
// under it (through chooseColor); dragging moves a marker other than the first two; a right
// click deletes such a marker.
class GradientEditor {
public:
    // Asks the user for a marker colour; false when cancelled.
    using ColorChooser = bool (*)(void* user, Color& c);

    // Edits happen at *time, the time the dialog remembered last (read at each edit).
    GradientEditor(ColorMapperTex& map, const TimeValue* time, int width, int height) : map_(map), time_(time), w_(width), h_(height) {}

    // The window's client size changed.
    void resize(int width, int height) {
        w_ = std::max(width, 1);
        h_ = std::max(height, 1);
    }
    void leftDown(int x, int y);
    void mouseMove(int x, int y, bool leftHeld);
    void leftUp(int x, int y, ColorChooser chooser, void* user);
    void rightDown(int x, int y);

    int dragged() const { return dragged_; }

private:
    int markerAt(int x, int y);
    float position(int x) const { return static_cast<float>(x) / static_cast<float>(w_); }
    TimeValue now() const { return time_ ? *time_ : 0; }

    ColorMapperTex& map_;
    const TimeValue* time_;
    int w_, h_;
    int downX_ = -1, downY_ = -1;
    int dragged_ = -1;
    bool dialogOpen_ = false;
};

// The marker bitmap (resource 5002): 9 x 12 pixels, an upward-pointing marker in black outline;
// 'R' is pure red, drawn transparently.
inline constexpr const char* GRADIENT_MARKER[12] = {"RRRR#RRRR", "RRR#R#RRR", "RR#RRR#RR", "R#RRRRR#R", "#RRRRRRR#", "#RRRRRRR#",
                                                    "#RRRRRRR#", "#RRRRRRR#", "#RRRRRRR#", "#RRRRRRR#", "#RRRRRRR#", "#########"};

// The gradient window's picture (width x height, 0xRRGGBB row by row): each column the gradient
// at its place, each record's marker bitmap over it at the bottom, its red pixels transparent.
std::vector<uint32_t> paintGradient(const std::vector<GradientRecord>& gradient, int width, int height);

} // namespace Nuvela
