/*
 * Colours a surface either by a wire test against the rendered triangle's edges and corners, or
 * with one constant colour taken from a swatch, HDR numbers or a temperature. For both maps the
 * static part describes parameters, controls and layout, and a dialog procedure greys out the
 * controls that the current mode ignores. Update reduces the block to ready values: shader
 * settings, three colours and their means for the wire map, one output colour and its mean for the
 * solid map. Shading reads those cached values alone, so Update has to come first.
 */
#include "Maps/WireSolidTex.h"

#include <algorithm>
#include <limits>

#include "Maps/MapBridge.h"
#include "Maps/MapCommon.h"
#include "Maps/MapDesc.h"
#include "rollouts/RolloutTable.h"
#include "Maps/MapsPb.h"
#include "MaxWin.h"
#include "colors/ColorSpaces.h"
#include "colors/ColorTransform.h"

namespace Nuvela {

namespace {

// The largest float, kept as a double for Range: an upper limit that a float parameter can still
// hold.
constexpr double INF = std::numeric_limits<float>::max();

// ---- wire ---------------------------------------------------------------------------------

MapClassDesc<WireTex> gWireCd(L"NuvelaWireTex", ClassIdTable::WireTex, TEXMAP_CAT_3D);

// The ids count up from 5960, so an insertion shifts those below it. Each spinner directly follows
// its edit field, for example 5967 and 5968 for the edge width in pixels.
enum WireControl : int {
    IDC_WIRE_BASE = 5960,
    IDC_WIRE_EDGE_COLOR,
    IDC_WIRE_VERTEX_COLOR,
    IDC_WIRE_PIXELS,
    IDC_WIRE_WORLD,
    IDC_WIRE_ALL_EDGES,
    IDC_WIRE_VERTICES,
    IDC_WIRE_EDGE_PIXELS,
    IDC_WIRE_EDGE_PIXELS_SPIN,
    IDC_WIRE_EDGE_WORLD,
    IDC_WIRE_EDGE_WORLD_SPIN,
    IDC_WIRE_VERTEX_PIXELS,
    IDC_WIRE_VERTEX_PIXELS_SPIN,
    IDC_WIRE_VERTEX_WORLD,
    IDC_WIRE_VERTEX_WORLD_SPIN,
    IDC_WIRE_EDGES,
};

void enableControl(HWND dialog, int id, bool on) {
    // EnableWindow is called only on a real change. It makes the control repaint, and this helper
    // runs from a WM_PAINT handler, so calling it unconditionally could keep the dialog painting.
    // A control the dialog lacks is skipped.
    if (HWND control = GetDlgItem(dialog, id); control && (IsWindowEnabled(control) != 0) != on) {
        EnableWindow(control, on ? TRUE : FALSE);
    }
}

// Brings the enabled state of the wire controls in line with the block whenever the rollout is
// painted. It keeps no state of its own, so one static instance can serve several open rollouts.
// Returning 0 leaves the message to the normal handling.
class WireTexDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        if (msg != WM_PAINT || !map || !map->GetParamBlock()) {
            return 0;
        }
        IParamBlock2* pb = map->GetParamBlock();
        const bool edges = pb->GetInt(WireTexPb::edgesOn, t) != 0;
        const bool vertices = pb->GetInt(WireTexPb::verticesOn, t) != 0;
        const int method = pb->GetInt(WireTexPb::widthMethod, t);
        enableControl(hWnd, IDC_WIRE_EDGE_COLOR, edges);
        enableControl(hWnd, IDC_WIRE_ALL_EDGES, edges);
        enableControl(hWnd, IDC_WIRE_VERTEX_COLOR, vertices);
        // A width field needs both its display switched on and its unit chosen. With edges on,
        // vertices off and method 1, only the edge width in world units can be edited.
        for (int id : {IDC_WIRE_EDGE_PIXELS, IDC_WIRE_EDGE_PIXELS_SPIN}) enableControl(hWnd, id, edges && method == 0);
        for (int id : {IDC_WIRE_VERTEX_PIXELS, IDC_WIRE_VERTEX_PIXELS_SPIN}) enableControl(hWnd, id, vertices && method == 0);
        for (int id : {IDC_WIRE_EDGE_WORLD, IDC_WIRE_EDGE_WORLD_SPIN}) enableControl(hWnd, id, edges && method == 1);
        for (int id : {IDC_WIRE_VERTEX_WORLD, IDC_WIRE_VERTEX_WORLD_SPIN}) enableControl(hWnd, id, vertices && method == 1);
        return 0;
    }
};

// The rollout keeps the address of this object, so it has to be a static and to be defined before
// the block is built.
WireTexDlgProc gWireDlgProc;

void buildWireBlock(ParamBlockDesc2& pb) {
    using namespace WireTexPb;
    pb.AddRollout(0, 5958, L"Nuvela Wire texmap", 0, 0, &gWireDlgProc);
    pb.AddParam(solidColor, L"solidColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 1.f, 1.f)).Map(0).ColorSwatch(IDC_WIRE_BASE).LocalName(L"Solid color");
    pb.AddParam(edgeColor, L"edgeColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.5f, 0.5f, 0.5f)).Map(0).ColorSwatch(IDC_WIRE_EDGE_COLOR).LocalName(L"Edge color");
    pb.AddParam(vertexColor, L"vertexColor", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(0.f, 0.f, 0.f)).Map(0).ColorSwatch(IDC_WIRE_VERTEX_COLOR).LocalName(L"Vertex color");
    // The stored numbers are 0 for pixels and 1 for world units; WireTex::Update and the dialog
    // procedure compare against the same two values.
    pb.AddParam(widthMethod, L"widthMethod", TYPE_INT, P_ANIMATABLE, 0)
        .Default(1).Range(0, 1).Map(0).Radio({IDC_WIRE_PIXELS, IDC_WIRE_WORLD}, {0, 1}).LocalName(L"Width method")
        .Tooltip(L"Determines the way to compute the thickness of edge/vertex coloring. \"World\" means all edges/vertices "
                 L"are the same width, measured in the world units. \"Pixels\" means the width changes so it is always "
                 L"projected to the same number of pixels in the result image.");
    pb.AddParam(allEdgesOn, L"allEdgesOn", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).Map(0).CheckBox(IDC_WIRE_ALL_EDGES).LocalName(L"Show all edges")
        .Tooltip(L"Shows all edges, including the hidden triangle mesh edges in quad/ngon geometry");
    pb.AddParam(verticesOn, L"verticesOn", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(false).Map(0).CheckBox(IDC_WIRE_VERTICES).LocalName(L"Vertices display");
    // A width of 0 is a legal entry; Update treats it as switching that display off.
    pb.AddParam(screenWidth, L"screenWidth", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.3f).Range(0.0, 99.0).Map(0).Spinner(EDITTYPE_FLOAT, IDC_WIRE_EDGE_PIXELS, IDC_WIRE_EDGE_PIXELS_SPIN)
        .LocalName(L"Width (screen pixels)");
    pb.AddParam(worldWidth, L"worldWidth", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0, INF).Map(0).Spinner(EDITTYPE_UNIVERSE, IDC_WIRE_EDGE_WORLD, IDC_WIRE_EDGE_WORLD_SPIN)
        .LocalName(L"Width (world units)");
    pb.AddParam(verticesScreenScale, L"verticesScreenScale", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(0.3f).Range(0.0, 99.0).Map(0)
        .Spinner(EDITTYPE_FLOAT, IDC_WIRE_VERTEX_PIXELS, IDC_WIRE_VERTEX_PIXELS_SPIN).LocalName(L"Vertices screen width");
    pb.AddParam(verticesWorldScale, L"verticesWorldScale", TYPE_WORLD, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0, INF).Map(0)
        .Spinner(EDITTYPE_UNIVERSE, IDC_WIRE_VERTEX_WORLD, IDC_WIRE_VERTEX_WORLD_SPIN).LocalName(L"Vertices world width");
    pb.AddParam(edgesOn, L"edgesOn", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).Map(0).CheckBox(IDC_WIRE_EDGES).LocalName(L"Display edges");
}

ParamBlockDesc2 gWirePbDesc(0, L"NuvelaWireTexPb", 0, &gWireCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
// Runs the builder and then registers the layout, all during static initialisation. The blank
// cells stand in for the captions of the edge column, so that the vertex widths line up with the
// edge widths beside them.
const bool gWirePbBuilt = (buildWireBlock(gWirePbDesc),
                           addMapBlock(gWirePbDesc, L"Wire tex paramblock",
                                       {216,
                                        0,
                                        {field(L"Base color:", IDC_WIRE_BASE), framedColumns(), caption(IDC_WIRE_EDGES, L"Edges"),
                                         field(L"", IDC_WIRE_EDGE_COLOR), caption(IDC_WIRE_WORLD, L"Width (world units):"),
                                         field(L"", IDC_WIRE_EDGE_WORLD), caption(IDC_WIRE_PIXELS, L"Width (pixels):"),
                                         field(L"", IDC_WIRE_EDGE_PIXELS), caption(IDC_WIRE_ALL_EDGES, L"All edges"), column(),
                                         caption(IDC_WIRE_VERTICES, L"Vertices"), field(L"", IDC_WIRE_VERTEX_COLOR), blank(),
                                         field(L"", IDC_WIRE_VERTEX_WORLD), blank(), field(L"", IDC_WIRE_VERTEX_PIXELS), endGroup()}}),
                           true);

// ---- solid --------------------------------------------------------------------------------

MapClassDesc<SolidTex> gSolidCd(L"NuvelaSolidTex", ClassIdTable::SolidTex, TEXMAP_CAT_2D);

// The six ids from IDC_SOLID_R to IDC_SOLID_B_SPIN (5990 to 5995) must stay together, because the
// dialog procedure enables them as one range.
enum SolidControl : int {
    IDC_SOLID_COLOR_RADIO = 5980,
    IDC_SOLID_HDR_RADIO,
    IDC_SOLID_KELVIN_RADIO,
    IDC_SOLID_TEMPERATURE,
    IDC_SOLID_TEMPERATURE_SPIN,
    IDC_SOLID_COLOR,
    IDC_SOLID_ALPHA,
    IDC_SOLID_ALPHA_SPIN,
    IDC_SOLID_MULTIPLIER,
    IDC_SOLID_MULTIPLIER_SPIN,
    IDC_SOLID_R,
    IDC_SOLID_R_SPIN,
    IDC_SOLID_G,
    IDC_SOLID_G_SPIN,
    IDC_SOLID_B,
    IDC_SOLID_B_SPIN,
};

// The same paint-time scheme as the wire dialog, with one group of controls per input method.
// Alpha and the multiplier are left alone, as they apply to all three methods.
class SolidTexDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM, LPARAM) override {
        if (msg != WM_PAINT || !map || !map->GetParamBlock()) {
            return 0;
        }
        const int method = map->GetParamBlock()->GetInt(SolidTexPb::method, t);
        enableControl(hWnd, IDC_SOLID_COLOR, method == 0);
        for (int id : {IDC_SOLID_TEMPERATURE, IDC_SOLID_TEMPERATURE_SPIN}) enableControl(hWnd, id, method == 2);
        for (int id = IDC_SOLID_R; id <= IDC_SOLID_B_SPIN; ++id) enableControl(hWnd, id, method == 1);
        return 0;
    }
};

SolidTexDlgProc gSolidDlgProc;

void buildSolidBlock(ParamBlockDesc2& pb) {
    using namespace SolidTexPb;
    pb.AddRollout(0, 5948, L"Nuvela solid texmap", 0, 0, &gSolidDlgProc);
    // The radio values 0, 1 and 2 are the cases of the switch in SolidTex::Update; a new method
    // needs an entry in both places and a wider range.
    pb.AddParam(method, L"method", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0).Range(0, 2).Map(0)
        .Radio({IDC_SOLID_COLOR_RADIO, IDC_SOLID_HDR_RADIO, IDC_SOLID_KELVIN_RADIO}, {0, 1, 2}).LocalName(L"Input method");
    pb.AddParam(temperature, L"temperature", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(6500.f).Range(1000.0, 50000.0).Map(0)
        .Spinner(EDITTYPE_FLOAT, IDC_SOLID_TEMPERATURE, IDC_SOLID_TEMPERATURE_SPIN).LocalName(L"Temperature");
    pb.AddParam(color, L"color", TYPE_RGBA, P_ANIMATABLE, 0)
        .Default(Color(1.f, 1.f, 1.f)).Map(0).ColorSwatch(IDC_SOLID_COLOR).LocalName(L"Color");
    pb.AddParam(a, L"a", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0, 1.0).Map(0).Spinner(EDITTYPE_FLOAT, IDC_SOLID_ALPHA, IDC_SOLID_ALPHA_SPIN).LocalName(L"Alpha");
    pb.AddParam(multiplier, L"multiplier", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0, 9999.0).Map(0)
        .Spinner(EDITTYPE_FLOAT, IDC_SOLID_MULTIPLIER, IDC_SOLID_MULTIPLIER_SPIN).LocalName(L"Output multiplier");
    // One three-component value with an edit and spinner pair per component, listed in the order
    // x, y, z, which Update takes as red, green and blue.
    pb.AddParam(colorHdr, L"colorHdr", TYPE_POINT3, P_ANIMATABLE, 0)
        .Default(Point3(1.f, 1.f, 1.f)).Range(-INF, INF).Map(0)
        .Spinner(EDITTYPE_FLOAT, {IDC_SOLID_R, IDC_SOLID_R_SPIN, IDC_SOLID_G, IDC_SOLID_G_SPIN, IDC_SOLID_B, IDC_SOLID_B_SPIN})
        .LocalName(L"Color (HDR mode)")
        .Tooltip(L"Same as solid color, but with spinners allowing to set values higher than 1 or lower than 0");
}

ParamBlockDesc2 gSolidPbDesc(0, L"NuvelaSolidTexPb", 0, &gSolidCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);
const bool gSolidPbBuilt = (buildSolidBlock(gSolidPbDesc),
                            addMapBlock(gSolidPbDesc, L"Nuvela solid texmap pblock",
                                        {216,
                                         0,
                                         {group(L"Color input"), caption(IDC_SOLID_COLOR_RADIO, L"Solid color:"), beside(field(L"", IDC_SOLID_COLOR)),
                                          caption(IDC_SOLID_HDR_RADIO, L"Solid HDR color:"), field(L"R:", IDC_SOLID_R),
                                          beside(field(L"G:", IDC_SOLID_G)), beside(field(L"B:", IDC_SOLID_B)),
                                          caption(IDC_SOLID_KELVIN_RADIO, L"Kelvin temp."), beside(field(L"", IDC_SOLID_TEMPERATURE)), endGroup(),
                                          field(L"Alpha:", IDC_SOLID_ALPHA), field(L"Output multiplier:", IDC_SOLID_MULTIPLIER)}}),
                            true);

} // namespace

ClassDescCommon& wireTexClassDesc() { return gWireCd; }
ClassDescCommon& solidTexClassDesc() { return gSolidCd; }

// ---- WireTex ------------------------------------------------------------------------------

WireTex::WireTex() {
    // Until the first Update no edge or vertex display is on. Update then overwrites all six
    // settings.
    shader.worldUnits = false;
    shader.showVertices = false;
    shader.showEdges = false;
    shader.allEdges = false;
    shader.edgeWidth = 1.f;
    shader.vertexSize = 1.f;
}

void WireTex::Update(TimeValue t, Interval& valid) {
    using namespace WireTexPb;
    if (!pblock) {
        return;
    }
    // This order is the order of the wire test's results, 0 base, 1 edge and 2 vertex, because
    // resultAt indexes colors and means directly.
    const ParamID colourIds[3] = {solidColor, edgeColor, vertexColor};
    for (int i = 0; i < 3; ++i) {
        const Color c = readColor(pblock, colourIds[i], t, valid);
        colors[i] = AColor(c.r, c.g, c.b, 1.f);
    }
    // The starting values repeat the block's defaults, so a read that leaves its variable
    // untouched still yields the default look.
    int method = 1, all = 1, vertices = 0, edges = 1;
    float edgePx = 0.3f, edgeWorld = 1.f, vertexPx = 0.3f, vertexWorld = 1.f;
    pblock->GetValue(widthMethod, t, method, valid);
    pblock->GetValue(allEdgesOn, t, all, valid);
    pblock->GetValue(verticesOn, t, vertices, valid);
    pblock->GetValue(edgesOn, t, edges, valid);
    pblock->GetValue(screenWidth, t, edgePx, valid);
    pblock->GetValue(worldWidth, t, edgeWorld, valid);
    pblock->GetValue(verticesScreenScale, t, vertexPx, valid);
    pblock->GetValue(verticesWorldScale, t, vertexWorld, valid);
    shader.worldUnits = method == 1;
    shader.allEdges = all != 0;
    // One pair of widths is handed on, in the unit worldUnits announces. With the defaults, method
    // 1 gives an edge width of 1 and method 0 gives 0.3.
    shader.edgeWidth = shader.worldUnits ? edgeWorld : edgePx;
    shader.vertexSize = shader.worldUnits ? vertexWorld : vertexPx;
    // These tests come after the widths are chosen, since they look at the active unit only: a
    // pixel width of 0 doesn't hide edges measured in world units.
    shader.showVertices = vertices != 0 && shader.vertexSize > 0.f;
    shader.showEdges = edges != 0 && shader.edgeWidth > 0.f;
    for (int i = 0; i < 3; ++i) {
        // Averaging here rather than in EvalMono saves the work at every shaded point.
        means[i] = meanOf(colors[i]);
    }
}

int WireTex::resultAt(ShadeContext& sc) {
    const IShadeContext* core = surfaceCore(sc);
    // Without a renderer's surface context there is no triangle to measure against, so the point
    // takes the base colour.
    if (!core) {
        return 0;
    }
    const int r = static_cast<int>(shader.eval(*core));
    // The result is used as an array index by both Eval methods, so an unknown value is reported
    // and replaced with 0 rather than passed on.
    if (r < 0 || r > 2) {
        reportMapFault(sc, "NuvelaWireTex: the wire test answered an unknown result");
        return 0;
    }
    return r;
}

AColor WireTex::EvalColor(ShadeContext& sc) { return colors[resultAt(sc)]; }

float WireTex::EvalMono(ShadeContext& sc) { return means[resultAt(sc)]; }

// ---- SolidTex -----------------------------------------------------------------------------

Color SolidTex::kelvinColor(float kelvin) {
    const Rgb c = toRgb(blackbodyColor(kelvin));
    // Dividing by the largest component leaves only the hue, so brightness is left to the
    // multiplier: (2, 1, 0.5) becomes (1, 0.5, 0.25). If no component is positive the answer is
    // white, which also avoids dividing by zero.
    const float m = std::max({c.r, c.g, c.b});
    return m > 0.f ? Color(c.r / m, c.g / m, c.b / m) : Color(1.f, 1.f, 1.f);
}

void SolidTex::Update(TimeValue t, Interval& valid) {
    using namespace SolidTexPb;
    if (!pblock) {
        return;
    }
    Interval v = FOREVER;
    const int m = pblock->GetInt(method, t);
    Color c;
    switch (m) {
    case 0: c = pblock->GetColor(color, t); break;
    case 1: {
        const Point3 p = pblock->GetPoint3(colorHdr, t);
        c = Color(p.x, p.y, p.z);
        break;
    }
    case 2: c = kelvinColor(pblock->GetFloat(temperature, t)); break;
    // An unknown method stops before output, mono and valid are touched, so the last good colour
    // stays in place.
    default: throw makeStopException("SolidTex/SolidTex", 74);
    }
    const float k = pblock->GetFloat(multiplier, t);
    // The multiplier scales the colour but not the alpha: 0.5 grey with multiplier 2 and alpha
    // 0.25 gives (1, 1, 1, 0.25). Values above 1 are kept.
    output = AColor(c.r * k, c.g * k, c.b * k, pblock->GetFloat(a, t));
    mono = meanOf(output);
    // The block's validity spans its parameters as a whole, so an animated temperature shortens
    // the interval even in swatch mode. It is intersected with the caller's interval, never
    // widening it.
    pblock->GetValidity(t, v);
    valid &= v;
}

// The map reports no sub-maps, so asking for one is treated as an error, unlike WireTex, which
// answers null.
Texmap* SolidTex::GetSubTexmap(int) { throw makeStopException("SolidTex/SolidTex", 51); }

} // namespace Nuvela
