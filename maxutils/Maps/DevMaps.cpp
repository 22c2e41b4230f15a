/*
 * Two texture maps for 3ds Max: one shows shading data as colour for debugging, the other
 * recolours its input through an editable gradient. For both maps, Update copies the block's
 * parameters into members and EvalColor works from those members, so Update has to come first. The
 * gradient's points live in the parameter block; Update turns them into a list sorted by position,
 * which lookup, painting and hit testing share. The rollout's procedure owns the gradient window
 * and forwards mouse messages to the editor, whose edits write to the parameter block and then
 * rebuild that list.
 */
#include "Maps/DevMaps.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "Maps/MapBridge.h"
#include "Maps/MapDesc.h"
#include "Maps/MapsPb.h"
#include "HostDialogs.h"
#include "MaxWin.h"
#include "base/Exception.h"
#include "scene/IShadeContext.h"

namespace Nuvela {

namespace {

using VizTexCd = MapClassDesc<VizTex>;
using ColorMapperTexCd = MapClassDesc<ColorMapperTex>;
// Both descriptors are defined above the parameter block descriptors that take their addresses;
// objects within one source file are constructed from top to bottom.
VizTexCd gVizCd(L"NuvelaVizTex", ClassIdTable::VizTex, TEXMAP_CAT_2D);
ColorMapperTexCd gColorMapperCd(L"NuvelaColorMapper", ClassIdTable::ColorMapperTex, TEXMAP_CAT_COLMOD);

// The position in the combo list is the stored value, so the five texts, the range 0 to 4 and the
// cases in VizTex::EvalColor have to stay in step.
void buildVizBlock(ParamBlockDesc2& pb) {
    pb.AddRollout(0, 5954, L"Nuvela Visualization Texmap");
    pb.AddParam(VizTexPb::mode, L"mode", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0).Range(0, 4).Map(0)
        .IntComboText(5955, {L"Primitive type", L"Material type", L"BSDF type", L"DUVW", L"Abs(DUVW)"})
        .LocalName(L"What to visualize");
}

// A point packs its colour in x, y, z and its position in w: black at 0, white at 1.
const Point4 DEFAULT_POINTS[2] = {Point4(0.f, 0.f, 0.f, 0.f), Point4(1.f, 1.f, 1.f, 1.f)};

// The colour-mapper rollout's procedure: it opens the gradient window (a window of its own,
// 300 x 150 at first) with the rollout and closes it with the rollout. The window's mouse
// messages edit the markers at its real size; it paints the gradient and the markers, and a
// click on a marker recolours it through the host's colour chooser.
class ColorMapperDlgProc : public MyDlgProc {
public:
    // The opening size, and also the size windowProc falls back to when the client area reports no
    // width or height.
    static constexpr int WIDTH = 300;
    static constexpr int HEIGHT = 150;

    // Time and owner are taken afresh from each message, because one static procedure object
    // serves whichever map's rollout is calling. A null parameter map, or an owner of another
    // type, leaves mapper_ null, and open() then creates no editor.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        rollout_ = hWnd;
        time_ = t;
        IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
        mapper_ = pb ? dynamic_cast<ColorMapperTex*>(pb->GetOwner()) : nullptr;
        if (msg == WM_INITDIALOG) {
            open();
        } else if (msg == WM_DESTROY) {
            close();
        }
        return 0;
    }

    HWND window() const { return window_; }

private:
    void open() {
        // Closing first means a repeated init message cannot leave an earlier window behind
        // without an owner.
        close();
        // The editor exists before the window does, so messages arriving during creation already
        // find it. It is given the address of time_, not a copy, and DlgProc keeps that variable
        // current.
        editor_.reset(mapper_ ? new GradientEditor(*mapper_, &time_, WIDTH, HEIGHT) : nullptr);
        window_ = host::createDialog(moduleHandle(), 0, rollout_,
                                     [this](HWND, UINT msg, WPARAM w, LPARAM l) { return windowProc(msg, w, l); }, 0);
        if (window_) {
            SetWindowText(window_, L"Gradient control");
            host::setClientSize(window_, WIDTH, HEIGHT);
            ShowWindow(window_, SW_SHOWNORMAL);
            InvalidateRect(window_, nullptr, FALSE);
            host::presentWindow(window_);
        }
    }
    void close() {
        if (window_ && IsWindow(window_)) {
            // window_ is cleared before the destroy call, so messages sent during destruction
            // neither paint nor invalidate. The editor goes last, since windowProc may still use
            // it until the window is gone.
            HWND w = window_;
            window_ = nullptr;
            DestroyWindow(w);
        }
        window_ = nullptr;
        editor_.reset();
    }
    INT_PTR windowProc(UINT msg, WPARAM w, LPARAM l) {
        if (!editor_) {
            return 0;
        }
        // The casts to short keep the sign: a pointer left of or above the client area gives -1,
        // which would otherwise read as 65535.
        const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
        int width = 0, height = 0;
        host::clientSize(window_, width, height);
        // The editor gets the current size before any handler runs, so hit tests and positions
        // match what is on screen.
        editor_->resize(width > 0 ? width : WIDTH, height > 0 ? height : HEIGHT);
        switch (msg) {
        // Painting returns at once; falling through to the invalidation below would request
        // another paint without end.
        case WM_PAINT: paint(); return 0;
        case WM_SIZE: break;
        case WM_LBUTTONDOWN: editor_->leftDown(x, y); break;
        case WM_MOUSEMOVE: editor_->mouseMove(x, y, (w & MK_LBUTTON) != 0); break;
        case WM_LBUTTONUP: editor_->leftUp(x, y, &ColorMapperDlgProc::chooseColor, this); break;
        case WM_RBUTTONDOWN: editor_->rightDown(x, y); break;
        default: return 0;
        }
        // window_ is null while the window is still being created or already being closed.
        if (window_) {
            InvalidateRect(window_, nullptr, FALSE);
        }
        return 0;
    }

    void paint() {
        if (!mapper_ || !window_) {
            return;
        }
        int width = 0, height = 0;
        host::clientSize(window_, width, height);
        if (width <= 0 || height <= 0) {
            return;
        }
        std::vector<uint32_t> pixels;
        {
            std::lock_guard<std::mutex> guard(mapper_->lock);
            pixels = paintGradient(mapper_->gradient, width, height);
        }
        host::setPaintedPixels(window_, width, height, std::move(pixels));
    }
    // A marker's new colour from the host's colour chooser, owned by the gradient window.
    static bool chooseColor(void* self, Color& c) {
        // The colour passes through a COLORREF with 8 bits per channel, so an accepted colour
        // comes back rounded to 1/255 steps. On cancel, c is left untouched.
        COLORREF rgb = c.toRGB();
        if (!HSVDlg_Do(static_cast<ColorMapperDlgProc*>(self)->window_, &rgb, L"Marker color")) {
            return false;
        }
        c = Color(rgb);
        return true;
    }

    HWND rollout_ = nullptr;
    HWND window_ = nullptr;
    TimeValue time_ = 0;
    ColorMapperTex* mapper_ = nullptr;
    std::unique_ptr<GradientEditor> editor_;
};

ColorMapperDlgProc gColorMapperDlgProc;

void buildColorMapperBlock(ParamBlockDesc2& pb) {
    using namespace ColorMapperTexPb;
    pb.AddRollout(0, 5902, L"Nuvela Color Mapper", 0, 0, &gColorMapperDlgProc);
    pb.AddParam(submap, L"submap", TYPE_TEXMAP, 0, 0).SubTexNo(0).Map(0).TexmapButton(5903).LocalName(L"Submap");
    pb.AddParam(interpolationType, L"interpolationType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(1).Range(0, 1).Map(0).IntComboText(5904, {L"Nearest neighbour", L"Linear"}).LocalName(L"Interpolation type");
    // The row count varies because the gradient window appends and deletes points. No control is
    // attached here, and the 0 to 1 range covers colour and position alike.
    pb.AddParam(points, L"points", TYPE_POINT4_TAB, P_ANIMATABLE | P_VARIABLE_SIZE, 0)
        .Default(Point4(0.5f, 0.5f, 0.5f, 0.5f)).Range(0.0, 1.0).LocalName(L"Points");
}

ParamBlockDesc2 gVizPbDesc(0, L"NuvelaVizTexCd", 0, &gVizCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// The comma expression runs both calls during static initialisation and then yields true; the bool
// exists only to trigger them. It must stay below the descriptor it fills in.
const bool gVizPbBuilt = (buildVizBlock(gVizPbDesc),
                          addMapBlock(gVizPbDesc, L"VizTex paramblock", {216, 0, {field(L"Mode:", {{5955, host::ControlKind::Window, L""}}, 5956), text(L"Mostly just debugging stuff", 5957)}}),
                          true);
ParamBlockDesc2 gColorMapperPbDesc(0, L"NuvelaColorMapperPb", 0, &gColorMapperCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
const bool gColorMapperPbBuilt = (buildColorMapperBlock(gColorMapperPbDesc),
                                  addMapBlock(gColorMapperPbDesc, L"Color mapper paramblock",
                                              {216,
                                               0,
                                               {text(L"Experimental unstable stuff!", 5905),
                                                field(L"Input map:", {{5903, host::ControlKind::Window, L""}}, 5906),
                                                field(L"Interpolation type:", {{5904, host::ControlKind::Window, L""}}, 5907),
                                                field(L"Apply preset:", {{COLOR_MAPPER_PRESET_LIST, host::ControlKind::ComboBox, L""}}, 5908)}}),
                                  true);

constexpr SubMapSlot COLOR_MAPPER_SLOTS[] = {{ColorMapperTexPb::submap, L"Color mapping source"}};
// Every index is the input slot (the map passes 0), so no index is checked with STOP.
constexpr SubMapTable COLOR_MAPPER_SUBMAPS {COLOR_MAPPER_SLOTS, 1, "ColorMapperTex/ColorMapperTex", 0, 0, 0};

// The marker size is also the extent of the GRADIENT_MARKER bitmap that paintGradient indexes, so
// a change here needs a matching bitmap.
constexpr int MARKER_WIDTH = 9;
constexpr int MARKER_HEIGHT = 12;

} // namespace

ClassDescCommon& vizTexClassDesc() { return gVizCd; }
ClassDescCommon& colorMapperTexClassDesc() { return gColorMapperCd; }

// ---- VizTex -------------------------------------------------------------------------------

void VizTex::Update(TimeValue t, Interval& valid) {
    if (!pblock) {
        return;
    }
    mode = pblock->GetInt(VizTexPb::mode, t);
    // Modes 0 to 2 are evaluated by the shader, which reads its own copy of the mode.
    shader.mode = mode;
    // The block's validity is gathered from FOREVER and then intersected, so the caller's interval
    // can only shrink.
    Interval v = FOREVER;
    pblock->GetValidity(t, v);
    valid &= v;
}

AColor VizTex::EvalColor(ShadeContext& sc) {
    const IShadeContext* core = surfaceCore(sc);
    if (!core) {
        return AColor(0.f, 0.f, 0.f, 1.f);
    }
    switch (mode) {
    case 0:
    case 1:
    case 2: {
        const Rgb c = shader.eval(*core);
        return AColor(c.r, c.g, c.b, 1.f);
    }
    case 3: {
        // The derivatives of map channel 1 go out as they are, so negative components stay
        // negative.
        const Point3 d = sc.DUVW(1);
        return AColor(d.x, d.y, d.z, 1.f);
    }
    case 4: {
        // This is the vector's length, not an absolute value per component: (0.3, -0.4, 0) shows
        // as grey 0.5.
        const float l = Length(sc.DUVW(1));
        return AColor(l, l, l, 1.f);
    }
    default:
        reportMapFault(sc, "NuvelaVizTex: unknown visualisation mode; it shows black");
        return AColor(0.f, 0.f, 0.f, 1.f);
    }
}

// The map has no inputs, so every index is an error.
Texmap* VizTex::GetSubTexmap(int) { throw makeStopException("VizTex/VizTex", 50); }

// ---- gradient -----------------------------------------------------------------------------

Color gradientLookup(const std::vector<GradientRecord>& gradient, float e) {
    if (gradient.empty()) {
        return Color(0.f, 0.f, 0.f);
    }
    // Finds the first record strictly beyond e. Where several records share a position, the last
    // of them becomes the left neighbour, which gives a hard colour step there.
    const auto q = std::upper_bound(gradient.begin(), gradient.end(), e,
                                    [](float value, const GradientRecord& r) { return value < r.position; });
    if (q == gradient.end()) {
        return gradient.back().color;
    }
    if (q == gradient.begin()) {
        return q->color;
    }
    const GradientRecord& p = *(q - 1);
    // The divisor is above zero, because p.position <= e < q->position. With the default points
    // and e = 0.25, h is 0.25 and the result is grey 0.25.
    const float h = (e - p.position) / (q->position - p.position);
    return p.color * (1.f - h) + q->color * h;
}

// Returns the point's row in the parameter table, not its place in the sorted list, or -1 for a
// miss. With w = 300 and h = 150, a point at 0.5 covers columns 146 to 154 and rows 138 to 149.
// Where markers overlap, the one with the lowest position wins.
int gradientMarkerAt(const std::vector<GradientRecord>& gradient, int x, int y, int w, int h) {
    for (const GradientRecord& r : gradient) {
        const int left = static_cast<int>(static_cast<float>(w) * r.position - 4.f);
        if (left <= x && x < left + MARKER_WIDTH && h - MARKER_HEIGHT <= y && y < h) {
            return r.index;
        }
    }
    return -1;
}

// ---- ColorMapperTex -----------------------------------------------------------------------

ColorMapperTex::ColorMapperTex() { setDefaultPoints(); }

// Empties the table before appending, so black and white always land in rows 0 and 1, the two rows
// that GradientEditor refuses to drag or delete. The sorted gradient itself changes only at the
// next Update.
void ColorMapperTex::setDefaultPoints() {
    if (!pblock) {
        return;
    }
    pblock->SetCount(ColorMapperTexPb::points, 0);
    pblock->Append(ColorMapperTexPb::points, 2, DEFAULT_POINTS);
}

void ColorMapperTex::Reset() {
    PluginTemplate<ColorMapperTexTraits>::Reset();
    // An empty interval contains no time, so nothing held for the viewport still counts as valid.
    viewport.validity = NEVER;
    setDefaultPoints();
}

RefTargetHandle ColorMapperTex::Clone(RemapDir& remap) { return PluginTemplate<ColorMapperTexTraits>::Clone(remap); }

void ColorMapperTex::Update(TimeValue t, Interval& valid) {
    using namespace ColorMapperTexPb;
    if (!pblock) {
        return;
    }
    // The input is updated here too, which folds its validity into the caller's.
    input = pblock->GetTexmap(submap, t);
    if (input) {
        input->Update(t, valid);
    }
    interpolationType = pblock->GetInt(ColorMapperTexPb::interpolationType, t);
    const int count = pblock->Count(points);
    std::vector<GradientRecord> sorted;
    if (count > 0) {
        sorted.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Point4 p = pblock->GetPoint4(points, t, i);
            // The row number travels with the record through the sort, so a marker hit can be
            // traced back to the table row to edit.
            sorted[static_cast<size_t>(i)] = GradientRecord {Color(p.x, p.y, p.z), p.w, i};
        }
        // Stability keeps points at equal positions in table order, so which colour wins at a
        // shared position does not vary between updates.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const GradientRecord& a, const GradientRecord& b) { return a.position < b.position; });
    } else {
        // An emptied table (a script, a damaged file) reads as the default gradient.
        for (int i = 0; i < 2; ++i) {
            // These records carry rows 0 and 1 although the table is empty; the range checks in
            // leftUp and in the edit methods turn such rows away.
            const Point4& p = DEFAULT_POINTS[i];
            sorted.push_back(GradientRecord {Color(p.x, p.y, p.z), p.w, i});
        }
    }
    gradient.swap(sorted);
    Interval v = FOREVER;
    pblock->GetValidity(t, v);
    valid &= v;
}

AColor ColorMapperTex::EvalColor(ShadeContext& sc) {
    if (!input) {
        // Opaque red marks a map without an input.
        return AColor(1.f, 0.f, 0.f, 1.f);
    }
    const AColor c = input->EvalColor(sc);
    float e = meanOf(c);
    // NaN needs its own test, since std::clamp would let it through and the lookup would then
    // return the last colour. Here it maps to 0, the start of the gradient; a mean of 1.7 is
    // clamped to 1.
    e = std::isnan(e) ? 0.f : std::clamp(e, 0.f, 1.f);
    const Color g = gradientLookup(gradient, e);
    return AColor(g.r, g.g, g.b, 1.f);
}

const SubMapTable& ColorMapperTex::inputSlot() const { return COLOR_MAPPER_SUBMAPS; }

BITMAPINFO* ColorMapperTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& maker, Interval& valid, BOOL mono, int forceW,
                                            int forceH) {
    // Update comes first so that input is the one for time t. The picture returned is the input's
    // own, without the gradient applied.
    Update(t, valid);
    return input ? input->GetVPDisplayDIB(t, maker, valid, mono, forceW, forceH) : nullptr;
}

// Rebuilds the gradient right after an edit, so the next paint and hit test see it. The interval
// is a throwaway, as no caller is asking for validity.
void ColorMapperTex::refresh(TimeValue t) {
    Interval empty = NEVER;
    Update(t, empty);
}

void ColorMapperTex::deletePoint(int k, TimeValue t) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pblock || k < 0 || k >= pblock->Count(ColorMapperTexPb::points)) {
            return;
        }
        // Later rows move down by one, so row numbers obtained before this call no longer hold.
        pblock->Delete(ColorMapperTexPb::points, k, 1);
    }
    refresh(t);
}

void ColorMapperTex::appendPoint(float position, const Color& c, TimeValue t) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pblock) {
            return;
        }
        // The new point takes the last row whatever its position; only the sorted copy puts it in
        // order.
        const Point4 p(c.r, c.g, c.b, position);
        pblock->Append(ColorMapperTexPb::points, 1, &p);
    }
    refresh(t);
}

void ColorMapperTex::recolorPoint(int k, const Color& c, TimeValue t) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pblock || k < 0 || k >= pblock->Count(ColorMapperTexPb::points)) {
            return;
        }
        const Point4 old = pblock->GetPoint4(ColorMapperTexPb::points, t, k);
        // The position is carried over from the old value, since colour and position share one
        // Point4.
        pblock->SetValue(ColorMapperTexPb::points, t, Point4(c.r, c.g, c.b, old.w), k);
    }
    refresh(t);
}

void ColorMapperTex::movePoint(int k, float position, TimeValue t) {
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pblock || k < 0 || k >= pblock->Count(ColorMapperTexPb::points)) {
            return;
        }
        const Point4 old = pblock->GetPoint4(ColorMapperTexPb::points, t, k);
        // Only w changes and the row stays the same, so a drag can carry a marker past its
        // neighbours without losing hold of it.
        pblock->SetValue(ColorMapperTexPb::points, t, Point4(old.x, old.y, old.z, position), k);
    }
    refresh(t);
}

// ---- The gradient window's picture -------------------------------------------------------

std::vector<uint32_t> paintGradient(const std::vector<GradientRecord>& gradient, int width, int height) {
    // Negative sizes count as zero and give an empty picture.
    std::vector<uint32_t> pixels(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)));
    if (pixels.empty()) {
        return pixels;
    }
    const auto pack = [](const Color& c) {
        // Clamping comes before scaling so that no channel spills into its neighbour. The layout
        // is 0x00RRGGBB: (1, 0.5, 0) packs to 0xFF8000, as 127.5 rounds up to 128.
        const auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    };
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        // Column i samples i / width, so at width 300 the last column shows 299/300, just short of
        // position 1. One row is computed and then copied to all the others.
        row[static_cast<size_t>(i)] = pack(gradientLookup(gradient, static_cast<float>(i) / static_cast<float>(width)));
    }
    for (int y = 0; y < height; ++y) {
        std::copy(row.begin(), row.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    // The markers where the hit test finds them: left edge int(w x position - 4), bottom 12 rows;
    // the mask keeps the gradient under the bitmap's red pixels, the outline is black.
    for (const GradientRecord& r : gradient) {
        // This has to remain the same formula as in gradientMarkerAt, or clicks would miss the
        // drawn markers.
        const int left = static_cast<int>(static_cast<float>(width) * r.position - 4.f);
        for (int dy = 0; dy < MARKER_HEIGHT; ++dy) {
            const int y = height - MARKER_HEIGHT + dy;
            for (int dx = 0; dx < MARKER_WIDTH; ++dx) {
                const int x = left + dx;
                // Markers at the ends overhang the picture: at position 0 the left edge is -4, so
                // only five columns are drawn. A window lower than 12 pixels cuts off their top
                // rows.
                if (x < 0 || x >= width || y < 0 || GRADIENT_MARKER[dy][dx] == 'R') continue;
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 0u;
            }
        }
    }
    return pixels;
}

// ---- GradientEditor -----------------------------------------------------------------------

int GradientEditor::markerAt(int x, int y) { return gradientMarkerAt(map_.gradient, x, y, w_, h_); }

void GradientEditor::leftDown(int x, int y) {
    downX_ = x;
    downY_ = y;
    const int k = markerAt(x, y);
    // Rows 0 and 1 cannot be dragged, though a click can still recolour them.
    if (k > 1) {
        dragged_ = k;
    }
}

void GradientEditor::mouseMove(int x, int, bool leftHeld) {
    if (leftHeld && dragged_ >= 0) {
        map_.movePoint(dragged_, position(x), now());
    }
}

void GradientEditor::leftUp(int x, int y, ColorChooser chooser, void* user) {
    const int k = markerAt(x, y);
    // A release counts as a click only on the very pixel of the press; otherwise it just ends the
    // drag.
    if (x == downX_ && y == downY_) {
        if (k == -1) {
            const float c = position(x);
            // The new point takes the colour the gradient already has there, so adding it leaves
            // the blend unchanged until it is moved or recoloured.
            map_.appendPoint(c, gradientLookup(map_.gradient, c), now());
        } else if (!dialogOpen_ && chooser) {
            const int count = map_.paramBlock() ? map_.paramBlock()->Count(ColorMapperTexPb::points) : 0;
            // The hit comes from the sorted copy, so its row is checked against the table before
            // it is read.
            if (k < count) {
                const Point4 p = map_.paramBlock()->GetPoint4(ColorMapperTexPb::points, now(), k);
                Color c(p.x, p.y, p.z);
                dialogOpen_ = true;
                const bool chosen = chooser(user, c);
                dialogOpen_ = false;
                if (chosen) {
                    map_.recolorPoint(k, c, now());
                }
            }
        }
    }
    // Press and drag state are cleared on every release, so a later move cannot go on dragging the
    // old point.
    downX_ = downY_ = -1;
    dragged_ = -1;
}

void GradientEditor::rightDown(int x, int y) {
    const int k = markerAt(x, y);
    // The first two rows cannot be deleted, so the editor never takes the table below them.
    if (k > 1) {
        map_.deletePoint(k, now());
    }
}

} // namespace Nuvela
