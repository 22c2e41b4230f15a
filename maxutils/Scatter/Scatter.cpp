/*
 * Implements a geometry object that scatters copies of listed nodes over other listed nodes. Edits
 * reach it through the block's accessor, the dialog procedures, the script interface and reference
 * messages; they either call regenerate at once or leave marks that the next update checks in
 * needsDrawing. regenerate reads the parameters, collects both node lists into dist_, generates
 * the instances and records how long the inputs hold. Each node list has a parallel list of
 * weights that must keep the same length and order. The block descriptor is built during static
 * initialization, after the objects it points to.
 */
#include "Scatter/Scatter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "ClassIdTable.h"
#include "FunctionPublishing.h"
#include "INode.h"
#include "Render.h"
#include "SelectByName.h"
#include "Interface.h"
#include "MaxWin.h"
#include "Reporting.h"
#include "UtilFunctions.h"
#include "base/Debug.h"
#include "base/Exception.h"
#include "scene/primitives/Box.h"

namespace Nuvela {

namespace {

// Pi / 180: the block holds angles in degrees, ScatterParams in radians.
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float INF = std::numeric_limits<float>::infinity();

class ScatterCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<Scatter>(); }
    const MCHAR* ClassName() override { return L"NScatter"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::Scatter; }
    const MCHAR* Category() override { return L"Nuvela"; }
};

ScatterCd gScatterCd;

TimeValue currentTime() {
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// Node lists take nodes whose object becomes triangles (the scattered list also proxies and
// area lights); an empty entry is refused.
class TriMeshNodeValidator : public PBValidator {
public:
    BOOL Validate(PB2Value&) override { return FALSE; } // no owner: nothing to decide on
    BOOL Validate(PB2Value& v, ReferenceMaker*, ParamID id, int) override {
        auto* node = dynamic_cast<INode*>(v.r);
        // A deleted or missing node, or a reference that is no node, is refused here.
        if (!node) return FALSE;
        ::Object* obj = node->EvalWorldState(currentTime(), TRUE).obj;
        if (!obj) return FALSE;
        if (obj->CanConvertToType(triObjectClassID)) return TRUE;
        // Proxies and lights need no triangles to be scattered, since addScatteredNode takes only
        // their bounding box and transform. A distribution object is sampled through its mesh, so
        // it gets no such exception.
        return id == ScatterPb::scatteredObject && (obj->ClassID() == ClassIdTable::Proxy || obj->ClassID() == ClassIdTable::Light);
    }
};

class ScatterPBAccessor : public PBAccessor {
public:
    // Runs when a single value is set. A replaced list entry also changes what the object depends
    // on, so its references are renewed; the scattering values need only new instances.
    // Transformation and display parameters have no accessor, and update rereads those it needs
    // into params_.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        auto* scatter = dynamic_cast<Scatter*>(owner);
        if (!scatter) return;
        switch (id) {
        case ScatterPb::distributionObject:
        case ScatterPb::scatteredObject:
            scatter->regenerate(t);
            scatter->refreshNodeReferences();
            scatter->listEditedByTheBlock();
            break;
        case ScatterPb::count:
        case ScatterPb::seed:
        case ScatterPb::randomType:
        case ScatterPb::type: scatter->regenerate(t); break;
        default: break;
        }
    }
    // The weight list follows its node list entry by entry.
    void TabChanged(tab_changes code, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id, int tabIndex, int count) override {
        auto* scatter = dynamic_cast<Scatter*>(owner);
        if (!scatter || (id != ScatterPb::distributionObject && id != ScatterPb::scatteredObject)) return;
        IParamBlock2* pb = scatter->GetParamBlock(0);
        // Picks the weight list that belongs to the edited node list; new entries below get weight
        // 1, the parameter's default.
        const ParamID weights = id == ScatterPb::distributionObject ? ScatterPb::distributionObjectDensity : ScatterPb::scatteredObjectFrequency;
        const float one = 1.f;
        switch (code) {
        case tab_append:
            // A count of 0 is taken as one entry.
            for (int i = 0; i < std::max(count, 1); ++i) pb->Append(weights, 1, &one);
            break;
        case tab_insert:
            // The clamp keeps the position inside the weight list even when the reported index
            // lies outside it. Inserting at the same place as the node leaves the later weights
            // with their own nodes.
            for (int i = 0; i < std::max(count, 1); ++i) pb->Insert(weights, std::clamp(tabIndex, 0, pb->Count(weights)), 1, &one);
            break;
        case tab_delete: pb->Delete(weights, tabIndex, std::max(count, 1)); break;
        case tab_ref_deleted: break;
        case tab_setcount:
        case tab_sort:
        // The edit does not say which entries moved, so just the length is repaired: with 5 nodes
        // and 3 weights two ones are appended, with 2 nodes and 3 weights the last weight is cut.
        default:
            // A sort keeps the weights where they were; the counts always agree.
            while (pb->Count(weights) < pb->Count(id)) pb->Append(weights, 1, &one);
            if (pb->Count(weights) > pb->Count(id)) pb->SetCount(weights, pb->Count(id));
            break;
        }
        // Must come after the weights were adjusted, because regenerate pairs node i with weight
        // i.
        scatter->regenerate(currentTime());
        scatter->refreshNodeReferences();
        // The block announces every list edit but a deleted node's after this call.
        if (code != tab_ref_deleted) scatter->listEditedByTheBlock();
    }
};

// Both are defined above the block descriptor's builder, which stores their addresses in the node
// list parameters.
TriMeshNodeValidator gValidator;
ScatterPBAccessor gAccessor;

struct NodeListUi;

// Objects rollout: the weight spinners of the selected list entries, the node lists' buttons.
class ScatterObjectDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Update(TimeValue t) override;

private:
    void refresh(TimeValue t);
    // Makes one entry the list's only selection (the list is rebuilt at every block change).
    void select(const NodeListUi& ui, int entry);
    // Remembered here because a rebuilt list box loses its selection; -1 means none.
    int selected_[2] = {-1, -1}; // distribution, scattered
    ISpinnerControl* density_ = nullptr;
    ISpinnerControl* frequency_ = nullptr;
    // The window and map of the open rollout. One global object serves the dialog, so these are
    // set at WM_INITDIALOG and cleared when that same window is destroyed.
    HWND hWnd_ = nullptr;
    IParamMap2* map_ = nullptr;
};

// Display rollout: "Update" regenerates.
class ScatterDisplayDlgProc : public MyDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    ICustButton* update_ = nullptr;
};

ScatterObjectDlgProc gObjectDlgProc;
ScatterDisplayDlgProc gDisplayDlgProc;

// P_MULTIMAP spreads the one block over four rollouts; each parameter names its rollout with Map.
ParamBlockDesc2 gScatterPbDesc(0, L"NuvelaScatterPb", 0, &gScatterCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0, 0);

// The lambda runs once during static initialization, below the descriptor, class descriptor,
// accessor, validator and dialog procedures it uses. Its bool result just gives the call a place
// to run.
const bool gScatterPbBuilt = [] {
    ParamBlockDesc2& pb = gScatterPbDesc;
    pb.AddRollout(SCATTER_OBJECTS_ROLLOUT, 5938, L"Objects", 0, 0, &gObjectDlgProc);
    pb.AddRollout(SCATTER_SCATTERING_ROLLOUT, 5936, L"Scattering");
    pb.AddRollout(SCATTER_TRANSFORMATIONS_ROLLOUT, 5940, L"Transformations");
    pb.AddRollout(SCATTER_DISPLAY_ROLLOUT, 5942, L"Display", 0, 0, &gDisplayDlgProc);
    pb.AddParam(ScatterPb::distributionObject, L"distributionObject", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0)
        .TabSize(0).Map(SCATTER_OBJECTS_ROLLOUT)
        .NodeListBox({SCATTER_DISTRIBUTION_LIST, SCATTER_DISTRIBUTION_ADD, SCATTER_DISTRIBUTION_REMOVE})
        .Accessor(&gAccessor).Validator(&gValidator).LocalName(L"Distribution object");
    // Entry i is the weight of distribution node i. It has no accessor, so the code that changes
    // it must call regenerate itself, as the density spinner does.
    pb.AddParam(ScatterPb::distributionObjectDensity, L"distributionObjectDensity", TYPE_FLOAT_TAB, P_VARIABLE_SIZE | P_ANIMATABLE, 0)
        .TabSize(0).Default(1.f).Range(0.0, INF).Map(SCATTER_OBJECTS_ROLLOUT).LocalName(L"Distribution density");
    pb.AddParam(ScatterPb::scatteredObject, L"scatteredObject", TYPE_INODE_TAB, P_VARIABLE_SIZE, 0)
        .TabSize(0).Map(SCATTER_OBJECTS_ROLLOUT).NodeListBox({SCATTER_SCATTERED_LIST, SCATTER_SCATTERED_ADD, SCATTER_SCATTERED_REMOVE})
        .Accessor(&gAccessor).Validator(&gValidator).LocalName(L"Scattered object");
    pb.AddParam(ScatterPb::scatteredObjectFrequency, L"scatteredObjectFrequency", TYPE_FLOAT_TAB, P_VARIABLE_SIZE | P_ANIMATABLE, 0)
        .TabSize(0).Default(1.f).Range(0.0, INF).Map(SCATTER_OBJECTS_ROLLOUT).LocalName(L"Source frequency");
    pb.AddParam(ScatterPb::count, L"count", TYPE_INT, P_ANIMATABLE, 0)
        .Default(10).Range(1, 1000000000).Map(SCATTER_SCATTERING_ROLLOUT)
        .Spinner(EDITTYPE_INT, 5608, 5610).Accessor(&gAccessor).LocalName(L"Number of instances");
    pb.AddParam(ScatterPb::seed, L"seed", TYPE_INT, P_ANIMATABLE, 0)
        .Default(1).Range(1, 31337).Map(SCATTER_SCATTERING_ROLLOUT)
        .Spinner(EDITTYPE_INT, 5616, 5618).Accessor(&gAccessor).LocalName(L"Seed")
        .Tooltip(L"Determines the particular random distribution used. Changing the value makes random permutations of the "
                 L"scattered objects.");
    pb.AddParam(ScatterPb::randomType, L"randomType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(1).Range(0, 1).Map(SCATTER_SCATTERING_ROLLOUT)
        .IntComboText(5614, {L"Congruent", L"Halton"}, {0, 1}).Accessor(&gAccessor).LocalName(L"Random type");
    pb.AddParam(ScatterPb::type, L"type", TYPE_INT, P_ANIMATABLE, 0)
        .Default(SCATTER_ON_SURFACES).Range(SCATTER_ON_SURFACES, SCATTER_IN_BOX).Map(SCATTER_SCATTERING_ROLLOUT)
        .IntComboText(5620, {L"On surfaces", L"In bounding box"}, {SCATTER_ON_SURFACES, SCATTER_IN_BOX})
        .Accessor(&gAccessor).LocalName(L"Scatter distribution type");
    // Internal names end in the axis in capitals, local names in lower case.
    // Each axis has an edit and its spinner two ids on (5684/5686); world distances are
    // world-unit spinners.
    auto trio = [&](ParamID first, const wchar_t* name, ParamType2 type, float def, int edit, const wchar_t* label) {
        // TYPE_WORLD values are shown in the user's display units, so they need the matching
        // spinner type; angles and percentages are plain floats.
        const EditSpinnerType spin = type == TYPE_WORLD ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT;
        // Adds X, Y and Z as ids first, first + 1 and first + 2, the order in which readParams
        // steps through them. For edit 5684 the controls are 5684/5686, 5688/5690 and 5692/5694,
        // so the next trio can start at 5696.
        for (int k = 0; k < 3; ++k) {
            const std::wstring axis(1, static_cast<wchar_t>(L'X' + k)), localAxis(1, static_cast<wchar_t>(L'x' + k));
            pb.AddParam(static_cast<ParamID>(first + k), (name + axis).c_str(), type, P_ANIMATABLE, 0)
                .Default(def).Range(-INF, INF).Map(SCATTER_TRANSFORMATIONS_ROLLOUT).Spinner(spin, edit + 4 * k, edit + 4 * k + 2)
                .LocalName((label + (L" " + localAxis)).c_str());
        }
    };
    // The maximum of each trio has the id of its minimum plus 10: translation X is 301 and 311,
    // scale Z is 309 and 319.
    trio(301, L"translationMin", TYPE_WORLD, 0.f, 5684, L"Translate min");
    trio(311, L"translationMax", TYPE_WORLD, 0.f, 5696, L"Translate max");
    trio(304, L"rotationMin", TYPE_FLOAT, 0.f, 5628, L"Rotate min");
    trio(314, L"rotationMax", TYPE_FLOAT, 0.f, 5640, L"Rotate max");
    trio(307, L"scaleMin", TYPE_FLOAT, 100.f, 5656, L"Scale min");
    trio(317, L"scaleMax", TYPE_FLOAT, 100.f, 5672, L"Scale max");
    pb.AddParam(ScatterPb::scaleMinUniform, L"scaleMinUniform", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(100.f).Range(-INF, INF).Map(SCATTER_TRANSFORMATIONS_ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5652, 5654).LocalName(L"Scale min uni");
    pb.AddParam(ScatterPb::scaleMaxUniform, L"scaleMaxUniform", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(100.f).Range(-INF, INF).Map(SCATTER_TRANSFORMATIONS_ROLLOUT)
        .Spinner(EDITTYPE_FLOAT, 5668, 5670).LocalName(L"Scale max uni");
    pb.AddParam(ScatterPb::alignNormals, L"alignNormals", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).Map(SCATTER_TRANSFORMATIONS_ROLLOUT).CheckBox(SCATTER_ALIGN_CHECK).LocalName(L"Align Z axis")
        .Tooltip(L"If true, each scattered object is rotated so that its Z axis matches the local normal on the distribution "
                 L"surface");
    // The stored value equals the index of the combo entry; the default 3 is "Wire box".
    pb.AddParam(ScatterPb::previzType, L"previzType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(3).Range(0, 4).Map(SCATTER_DISPLAY_ROLLOUT)
        .IntComboText(5612, {L"None", L"Dot", L"Box", L"Wire box", L"Full"}, {0, 1, 2, 3, 4})
        .LocalName(L"Display type");
    // Held as a percentage; readParams turns 100 into the fraction 1.
    pb.AddParam(ScatterPb::previzFraction, L"previzFraction", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(100.f).Range(0.0, 100.0).Map(SCATTER_DISPLAY_ROLLOUT).Spinner(EDITTYPE_FLOAT, 5624, 5626).LocalName(L"Visible fraction");
    pb.AddParam(ScatterPb::interactiveUpdate, L"interactiveUpdate", TYPE_BOOL, P_ANIMATABLE, 0)
        .Default(true).Map(SCATTER_DISPLAY_ROLLOUT).CheckBox(SCATTER_INTERACTIVE_CHECK).LocalName(L"Update interactively on node changes");
    pb.AddParam(ScatterPb::displaySize, L"displaySize", TYPE_FLOAT, P_ANIMATABLE, 0)
        .Default(1.f).Range(0.0001, INF).Map(SCATTER_DISPLAY_ROLLOUT).Spinner(EDITTYPE_FLOAT, 5604, 5606).LocalName(L"Icon display size")
        .Tooltip(L"Display size of the gizmo");
    return true;
}();

// Description strings of the interface.
enum ScatterOpsString : StringResID {
    IDS_SCATTER_OPS = 6526,
    IDS_SCATTER_UPDATE = 6534,
    IDS_SCATTER_PARENT = 6148,
    IDS_SCATTER_TIME = 6150,
};

// "ScatterOps": update(scatter, time in ticks). An object that is not a scatter is a script
// error.
class ScatterFpOps : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    virtual void update(::Object* scatter, TimeValue time) = 0;

protected:
    // Function 0 is the interface's one function. A wrong number of arguments throws, which the
    // script sees as an error, while an unknown id is answered with a status.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams* p) override {
        if (fid != 0) return FPS_NO_SUCH_FUNCTION;
        if (!p || p->params.Count() != 2) throw std::out_of_range("takes a scatter object and a time in ticks");
        update(p->params[0].obj, p->params[1].i);
        return FPS_OK;
    }
};

class ScatterFpImp : public ScatterFpOps {
public:
    ScatterFpImp() : ScatterFpOps(SCATTER_OPS_INTERFACE, L"ScatterOps", IDS_SCATTER_OPS, &gScatterCd, 0) {
        // The id 0 and the order of the two parameters must match what _dispatch_fn reads: the
        // object first, the time second.
        AppendFunction(0, L"update", IDS_SCATTER_UPDATE, TYPE_VOID,
                       {{L"scatter", IDS_SCATTER_PARENT, TYPE_OBJECT}, {L"time", IDS_SCATTER_TIME, TYPE_INT}});
    }
    void update(::Object* scatter, TimeValue time) override {
        // A null object is refused the same way, since the cast in scatterOpsUpdate fails for it
        // too.
        if (!scatterOpsUpdate(scatter, time)) throw std::out_of_range("the first argument is not a Nuvela scatter object");
    }
};

ScatterFpImp gScatterOps;

// Rows of an affine transform from the columns of a host matrix (rows there are axes).
AffineTm toAffine(const Matrix3& m, bool withTranslation) {
    // Starting from the identity leaves the fourth column without an offset when the translation
    // is left out.
    AffineTm a = AffineTm::IDENTITY;
    for (int j = 0; j < 4; ++j) {
        const Point3 r = m.GetRow(j);
        if (j == 3 && !withTranslation) break;
        // Host row j becomes column j: the axes fill columns 0 to 2 and the position column 3. A
        // host position of (5, 6, 7) ends up as m[0][3] = 5, m[1][3] = 6, m[2][3] = 7.
        a.m[0][j] = r.x;
        a.m[1][j] = r.y;
        a.m[2][j] = r.z;
    }
    return a;
}

} // namespace

ClassDescCommon& ScatterTraits::descriptor() { return gScatterCd; }
ClassDescCommon& scatterClassDesc() { return gScatterCd; }
ParamBlockDesc2& scatterPbDesc() { return gScatterPbDesc; }

// Answers false for null or for any other kind of object. A scatter is redrawn only when
// needsDrawing finds a reason, so repeated calls at one time cost little.
bool scatterOpsUpdate(::Object* obj, TimeValue t) {
    auto* scatter = dynamic_cast<Scatter*>(obj);
    if (!scatter) return false;
    scatter->update(t);
    return true;
}

// Prepares two unit shapes once per object: a circle of radius 1 in the XY plane and a cube from 0
// to 1 on each axis.
Scatter::Scatter() {
    for (int i = 0; i < 32; ++i) {
        // Steps of 1/32 turn, or 11.25 degrees. The last point lies at 348.75 degrees, so the
        // first one is not repeated and whoever draws a closed circle must join the ends.
        const float a = static_cast<float>(i) * 6.2831853f / 32.f;
        circlePoints.emplace_back(std::cos(a), std::sin(a), 0.f);
    }
    // The corner number encodes its place: bit 0 set means x = 0, bit 1 y = 0, bit 2 z = 0. Corner
    // 5 has bits 0 and 2, giving (0, 1, 0).
    static constexpr float VERTS[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    // Two triangles for each side of the cube, counter-clockwise seen from outside. Changing the
    // order of a triangle's corners can turn its normal inward.
    static constexpr int FACES[12][3] = {{4, 1, 0}, {4, 5, 1}, {6, 2, 3}, {3, 7, 6}, {5, 3, 1}, {5, 7, 3},
                                         {4, 0, 2}, {4, 2, 6}, {4, 6, 5}, {6, 7, 5}, {2, 0, 1}, {3, 2, 1}};
    boxMesh.setNumVerts(8);
    for (int i = 0; i < 8; ++i) boxMesh.setVert(i, VERTS[i][0], VERTS[i][1], VERTS[i][2]);
    boxMesh.setNumFaces(12);
    for (int f = 0; f < 12; ++f) boxMesh.faces[f].setVerts(FACES[f][0], FACES[f][1], FACES[f][2]);
    // Comes last because the normals are computed from the vertices and faces set above.
    boxMesh.buildNormals();
}

// Samples the block at t and converts it to the units of the generator: fractions for percentages,
// radians for degrees, and a minimum with a range in place of two limits. Without a block the
// defaults of ScatterParams are returned.
ScatterParams Scatter::readParams(TimeValue t) {
    ScatterParams p;
    if (!pblock) return p;
    p.count = pblock->GetInt(ScatterPb::count, t);
    p.randomType = pblock->GetInt(ScatterPb::randomType, t);
    p.seed = pblock->GetInt(ScatterPb::seed, t);
    p.type = pblock->GetInt(ScatterPb::type, t);
    p.previzFraction = pblock->GetFloat(ScatterPb::previzFraction, t) * 0.01f;
    p.previzType = pblock->GetInt(ScatterPb::previzType, t);
    for (int k = 0; k < 3; ++k) {
        const float tMin = pblock->GetFloat(static_cast<ParamID>(ScatterPb::translationMinX + k), t);
        const float tMax = pblock->GetFloat(static_cast<ParamID>(ScatterPb::translationMaxX + k), t);
        const float rMin = pblock->GetFloat(static_cast<ParamID>(ScatterPb::rotationMinX + k), t);
        const float rMax = pblock->GetFloat(static_cast<ParamID>(ScatterPb::rotationMaxX + k), t);
        const float sMin = pblock->GetFloat(static_cast<ParamID>(ScatterPb::scaleMinX + k), t);
        const float sMax = pblock->GetFloat(static_cast<ParamID>(ScatterPb::scaleMaxX + k), t);
        p.translationMin[k] = tMin;
        // The range is signed: a maximum below the minimum gives a negative one. For example,
        // limits 2 and 5 give minimum 2 and range 3, limits 5 and 2 give minimum 5 and range -3.
        p.translationRange[k] = tMax - tMin;
        p.rotationMin[k] = rMin * DEG_TO_RAD;
        // Limits of -90 and 90 degrees give a minimum of about -1.571 and a range of about 3.142.
        p.rotationRange[k] = (rMax - rMin) * DEG_TO_RAD;
        p.scaleMin[k] = sMin / 100.f;
        // Scale limits of 50 and 150 percent give a minimum of 0.5 and a range of 1.
        p.scaleRange[k] = (sMax - sMin) / 100.f;
    }
    const float uMin = pblock->GetFloat(ScatterPb::scaleMinUniform, t), uMax = pblock->GetFloat(ScatterPb::scaleMaxUniform, t);
    // The uniform scale is kept apart from the scale per axis, so the two can be drawn
    // independently.
    p.uniformScaleMin = uMin * 0.01f;
    p.uniformScaleRange = (uMax - uMin) * 0.01f;
    p.alignNormals = pblock->GetInt(ScatterPb::alignNormals, t) != 0;
    return p;
}

// The parameters are reread even when the instances are kept, so a changed display type or
// fraction in params_ takes effect without a new draw.
void Scatter::update(TimeValue t) {
    params_ = readParams(t);
    if (needsDrawing(t)) regenerate(t);
}

// Decides whether the instances still fit time t. A dirty mark always forces a draw. Otherwise the
// time of the last draw needs none, and another time needs one if a change was noted since or the
// inputs no longer hold. Example: drawn at 0 with inputs valid from 0 to 800, time 400 reuses the
// instances and time 1600 draws anew.
bool Scatter::needsDrawing(TimeValue t) const {
    if (dirty) return true;
    if (t == lastUpdateTime) return false;
    return changedSinceDrawn_ || !drawnValidity_.InInterval(t);
}

namespace {

// The validity of a node's world transform and evaluated object at t.
void addNodeValidity(INode* node, TimeValue t, Interval& valid) {
    // An empty list entry does not limit the interval.
    if (!node) return;
    Interval tm = FOREVER;
    node->GetObjectTM(t, &tm);
    // The transform and the object are intersected separately, because a node can move while its
    // shape stays still, or the reverse.
    valid &= tm;
    const ObjectState os = node->EvalWorldState(t, TRUE);
    if (os.obj) valid &= os.Validity(t);
}

} // namespace

// Intersects the validity of the block with that of each listed node, giving the span over which a
// draw at t can be reused. Parameters valid from 0 to 1000 and a node valid from 500 to 2000 give
// 500 to 1000.
Interval Scatter::inputValidity(TimeValue t) {
    if (!pblock) return FOREVER;
    Interval valid = pblock->GetValidity(t);
    for (ParamID tab : {ScatterPb::distributionObject, ScatterPb::scatteredObject})
        for (int i = 0; i < pblock->Count(tab); ++i) addNodeValidity(pblock->GetINode(tab, t, i), t, valid);
    // An interval holds t itself; a value animated on both sides still holds at t alone.
    return valid.Empty() ? Interval(t, t) : valid;
}

// Rebuilds everything drawn from the inputs at t, whatever needsDrawing would say. The old result
// is dropped first, so after a failure or with an empty list no former instances remain. Drawing
// errors are kept in generationError_ for later display instead of leaving this method.
void Scatter::regenerate(TimeValue t) {
    lastUpdateTime = t;
    // Stays NEVER unless the draw succeeds, so an update at another time tries again.
    drawnValidity_ = NEVER;
    changedSinceDrawn_ = false;
    meshCacheDirty = true;
    params_ = readParams(t);
    dist_.clear();
    generationError_.clear();
    generationRefused_ = false;
    if (!pblock) return;
    const int d = pblock->Count(ScatterPb::distributionObject), s = pblock->Count(ScatterPb::scatteredObject);
    if (d == 0 || s == 0) return;
    // Cleared before the attempt: a draw that fails is not repeated by each update at the same
    // time. With an empty list the method has returned above and a set mark remains.
    dirty = false;
    try {
        // The weight falls back to 1 while its list is shorter than the node list.
        for (int i = 0; i < d; ++i)
            addDistributionNode(pblock->GetINode(ScatterPb::distributionObject, t, i), t,
                                i < pblock->Count(ScatterPb::distributionObjectDensity) ? pblock->GetFloat(ScatterPb::distributionObjectDensity, t, i) : 1.f);
        for (int i = 0; i < s; ++i)
            addScatteredNode(pblock->GetINode(ScatterPb::scatteredObject, t, i), t,
                             i < pblock->Count(ScatterPb::scatteredObjectFrequency) ? pblock->GetFloat(ScatterPb::scatteredObjectFrequency, t, i) : 1.f);
        dist_.generateInstances(params_);
        // Taken after the instances exist; an exception before this line leaves the interval at
        // NEVER.
        drawnValidity_ = inputValidity(t);
    } catch (const Exception& e) {
        // Drops a partly built set, so a failed draw shows no instances rather than some of them.
        dist_.instances = {};
        generationError_ = describe(e);
        // Keeps apart a request that was refused from one that failed for another reason.
        generationRefused_ = e.isRefusal();
        DEBUG_PRINT(e.getMessage());
    } catch (const std::bad_alloc&) {
        // Memory ran out below what the check foresaw (other work took it meanwhile).
        dist_.clear();
        generationError_ = L"Scatter of " + std::to_wstring(params_.count) + L" instances: out of memory while drawing its instances; "
                           L"lower its count";
        generationRefused_ = true;
    }
}

// Adds one node's triangles to the surface being scattered on. An empty entry, or a node that
// yields no triangle object, is skipped without an error.
void Scatter::addDistributionNode(INode* node, TimeValue t, float density) {
    if (!node) return;
    bool mustDelete = false;
    TriObject* tri = getTriObjectFromNode(node, mustDelete, t);
    if (!tri) return;
    // The node's full transform, position included, goes along with the mesh, so scattering
    // follows the surface where it stands in the scene.
    dist_.buildDistribution(tri->GetMesh(), toAffine(node->GetNodeTM(t), true), density);
    // When set, the triangle object was converted for this call and is ours to delete. It must
    // live until buildDistribution has read its mesh.
    if (mustDelete) tri->DeleteThis();
}

// Records a source object by its bounding box, placement, node and weight; its geometry is not
// copied. Skipped entries add no record, so records can be numbered differently from the block's
// list and should be matched through the node.
void Scatter::addScatteredNode(INode* node, TimeValue t, float frequency) {
    if (!node) return;
    ::Object* obj = node->EvalWorldState(t, TRUE).obj;
    if (!obj) return;
    ScatterObjectRecord r;
    Box3 box;
    obj->GetLocalBoundBox(t, node, nullptr, box);
    // Sorting each axis keeps boxMin at or below boxMax even if the box's corners come in the
    // other order.
    r.boxMin[0] = std::min(box.pmin.x, box.pmax.x);
    r.boxMin[1] = std::min(box.pmin.y, box.pmax.y);
    r.boxMin[2] = std::min(box.pmin.z, box.pmax.z);
    r.boxMax[0] = std::max(box.pmin.x, box.pmax.x);
    r.boxMax[1] = std::max(box.pmin.y, box.pmax.y);
    r.boxMax[2] = std::max(box.pmin.z, box.pmax.z);
    const Matrix3 nodeTm = node->GetNodeTM(t);
    // Keeps the node's rotation and scale but not its position, since each instance gets a
    // position of its own.
    r.placement = toAffine(nodeTm, false);
    // What remains as translation is the object's offset from its node. A node at (10, 0, 0) whose
    // object sits at (10, 0, 5) gives (0, 0, 5), so moving the source node does not shift the
    // instances.
    const Point3 offset = node->GetObjectTM(t).GetTrans() - nodeTm.GetTrans();
    r.placement.m[0][3] = offset.x;
    r.placement.m[1][3] = offset.y;
    r.placement.m[2][3] = offset.z;
    r.node = node;
    r.frequency = frequency;
    dist_.addObject(r);
}

// Reference 0 is the block, followed by the distribution nodes and then the scattered ones. With 2
// and 3 entries there are 6 references: 1 and 2 are distribution nodes, 3 to 5 scattered ones.
int Scatter::NumRefs() {
    if (!pblock) return 1;
    return 1 + pblock->Count(ScatterPb::distributionObject) + pblock->Count(ScatterPb::scatteredObject);
}

RefTargetHandle Scatter::GetReference(int i) {
    if (i == 0) return pblock;
    if (!pblock) return nullptr;
    const int d = pblock->Count(ScatterPb::distributionObject);
    if (i <= d) return pblock->GetINode(ScatterPb::distributionObject, 0, i - 1);
    // With 2 distribution nodes, reference 4 is scattered entry 4 - 2 - 1 = 1.
    if (i - d <= pblock->Count(ScatterPb::scatteredObject)) return pblock->GetINode(ScatterPb::scatteredObject, 0, i - d - 1);
    return nullptr;
}

void Scatter::SetReference(int i, RefTargetHandle target) {
    // Only the block is stored by this object. The nodes live in the block's lists, where
    // GetReference reads them, so setting their numbers needs no action here.
    if (i == 0) pblock = dynamic_cast<IParamBlock2*>(target);
}

// Sets the reference of each listed node again, since numbers shift when a list changes: a third
// distribution node moves the first scattered one from reference 3 to 4. Reference 0 is left
// alone, and empty entries are passed over.
void Scatter::refreshNodeReferences() {
    for (int i = 1; i < NumRefs(); ++i)
        if (RefTargetHandle node = GetReference(i)) ReplaceReference(i, node);
}

// Only marks the state and does not draw, so a burst of messages costs one draw at the next
// update.
RefResult Scatter::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID&, RefMessage message, BOOL) {
    if (message != REFMSG_CHANGE || !pblock) return REF_SUCCEED;
    // Set even when interactive updating is off: the change is then picked up once the time moves
    // on, by needsDrawing.
    changedSinceDrawn_ = true;
    if (target == pblock) {
        // The block holds the listed nodes: their changes arrive through it, naming their list.
        // A list edit is announced the same way after the accessor regenerated for it.
        const bool announced = listEditNotice_;
        // The notice covers one message of the block, and is used up whichever parameter that
        // message names.
        listEditNotice_ = false;
        const ParamID id = pblock->LastNotifyParamID();
        // For the other parameters the accessor or the next update does the work; only a change of
        // a listed node goes on to the interactive check.
        if (announced || (id != ScatterPb::distributionObject && id != ScatterPb::scatteredObject)) return REF_SUCCEED;
    }
    if (!pblock->GetInt(ScatterPb::interactiveUpdate, 0)) return REF_SUCCEED;
    dirty = true;
    DEBUG_PRINT(String("Scatter updated due to reference message"));
    return REF_SUCCEED;
}

IOResult Scatter::Load(ILoad* iload) {
    // Instances are not taken from the file here, so the mark makes the first update draw them
    // from the loaded lists, even at the time of the last draw.
    dirty = true;
    return PluginTemplate<ScatterTraits>::Load(iload);
}

// ---- Rollouts ------------------------------------------------------------------------------

namespace {

// A node list of the Objects rollout with its weights and controls.
struct NodeListUi {
    // The two ids of a pair must belong together, as entry i of one is the weight of entry i of
    // the other.
    ParamID nodes, weights;
    int list, add, remove, pick, spinner, edit;
};
constexpr NodeListUi DISTRIBUTION_UI {ScatterPb::distributionObject, ScatterPb::distributionObjectDensity, SCATTER_DISTRIBUTION_LIST,
                                      SCATTER_DISTRIBUTION_ADD, SCATTER_DISTRIBUTION_REMOVE, SCATTER_DISTRIBUTION_PICK,
                                      SCATTER_DENSITY_SPINNER, SCATTER_DENSITY_EDIT};
constexpr NodeListUi SCATTERED_UI {ScatterPb::scatteredObject, ScatterPb::scatteredObjectFrequency, SCATTER_SCATTERED_LIST,
                                   SCATTER_SCATTERED_ADD, SCATTER_SCATTERED_REMOVE, SCATTER_SCATTERED_PICK,
                                   SCATTER_FREQUENCY_SPINNER, SCATTER_FREQUENCY_EDIT};

// Maps a control's id to its list. The edit fields are not matched, because their input arrives
// through the linked spinner. Null means the control belongs to neither list.
const NodeListUi* listForControl(int id) {
    for (const NodeListUi* ui : {&DISTRIBUTION_UI, &SCATTERED_UI})
        if (id == ui->list || id == ui->add || id == ui->remove || id == ui->pick || id == ui->spinner) return ui;
    return nullptr;
}

// The dialog objects are global and hold no scatter, so the edited one is found through the map's
// block each time.
Scatter* scatterOf(IParamMap2* map) {
    IParamBlock2* pb = map ? map->GetParamBlock() : nullptr;
    return pb ? dynamic_cast<Scatter*>(pb->GetOwner()) : nullptr;
}

// The selected entry of a list box, -1 when none.
int selectedEntry(HWND dlg, int listId) {
    HWND list = GetDlgItem(dlg, listId);
    if (!list) return -1;
    const auto count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    // The first selected entry of a multiple-selection list wins. The test is for a value above 0,
    // since an error answers -1.
    for (int i = 0; i < count; ++i)
        if (SendMessage(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) return i;
    // Serves a single-selection list. The check against count turns the "no selection" answer, and
    // an entry that is gone, into -1.
    const auto current = static_cast<int>(SendMessage(list, LB_GETCURSEL, 0, 0));
    return current >= 0 && current < count ? current : -1;
}

bool listHolds(IParamBlock2* pb, ParamID id, INode* node) {
    for (int i = 0; i < pb->Count(id); ++i)
        if (pb->GetINode(id, 0, i) == node) return true;
    return false;
}

// Runs the block's own validator, so the buttons offer and accept the same nodes as the parameter
// does. Null is refused before the validator is asked.
bool acceptedFor(Scatter* scatter, ParamID id, INode* node) {
    PB2Value v;
    v.r = node;
    return node && gValidator.Validate(v, scatter, id, 0);
}

// Appends the nodes the list accepts and does not hold yet; the refused ones are named in one
// message.
void appendNodes(Scatter* scatter, ParamID id, const std::vector<INode*>& nodes) {
    IParamBlock2* pb = scatter->GetParamBlock(0);
    std::wstring refused;
    for (INode* node : nodes) {
        // Asked anew for each node after the previous Append, so a node that occurs twice in the
        // input is added once.
        if (!node || listHolds(pb, id, node)) continue;
        if (!acceptedFor(scatter, id, node)) {
            // Names are collected instead of reported one by one, giving "A, B" in a single box
            // after the accepted nodes are in.
            refused += (refused.empty() ? L"" : L", ") + std::wstring(node->GetName());
            continue;
        }
        pb->Append(id, 1, &node);
    }
    if (!refused.empty()) {
        const std::wstring text = L"These objects cannot be " +
                                  std::wstring(id == ScatterPb::distributionObject ? L"distribution objects" : L"scattered objects") +
                                  L" (they do not become triangle meshes): " + refused;
        // The empty key lets this box appear every time, as each attempt can name other objects.
        report({Severity::Warning, {}, text, {}, L"Nuvela Scatter", MB_OK | MB_ICONWARNING});
    }
}

// "+": the scene's nodes that the list accepts and does not hold yet.
class AddNodesPick : public HitByNameDlgCallback {
public:
    AddNodesPick(Scatter* scatter, ParamID id) : scatter_(scatter), id_(id) {}
    const MCHAR* dialogTitle() override {
        return id_ == ScatterPb::distributionObject ? L"Add distribution objects" : L"Add scattered objects";
    }
    const MCHAR* buttonText() override { return L"Add"; }
    BOOL useFilter() override { return TRUE; }
    // Hiding nodes already listed leaves the dialog with those that appendNodes would really add.
    int filter(INode* node) override { return acceptedFor(scatter_, id_, node) && !listHolds(scatter_->GetParamBlock(0), id_, node); }
    BOOL useProc() override { return TRUE; }
    // Just stores the choice; the list is changed after the dialog has closed.
    void proc(const std::vector<INode*>& nodes) override { picked = nodes; }
    std::vector<INode*> picked;

private:
    Scatter* scatter_;
    ParamID id_;
};

// "[...]": the host's include list preset with the list's nodes; confirmed, the list keeps
// the chosen nodes in place and appends the new ones.
void editWithNodeDialog(Scatter* scatter, ParamID id) {
    IParamBlock2* pb = scatter->GetParamBlock(0);
    ExclList list;
    list.SetFlag(NT_INCLUDE | NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST);
    for (int i = 0; i < pb->Count(id); ++i)
        if (INode* node = pb->GetINode(id, 0, i)) list.AddNode(node);
    // Cancelling leaves the block's list untouched, since up to here just the temporary list was
    // filled.
    if (!GetCOREInterface()->DoExclusionListDialog(&list, FALSE)) return;
    // Runs backwards so that a deletion does not shift the entries still to be checked. From A, B,
    // C with only B chosen, C goes at 2, B stays at 1 and A goes at 0. Empty entries are removed
    // as well.
    for (int i = pb->Count(id) - 1; i >= 0; --i) {
        INode* node = pb->GetINode(id, 0, i);
        if (!node || list.FindNode(node) < 0) pb->Delete(id, i, 1);
    }
    std::vector<INode*> chosen;
    for (int i = 0; i < list.Count(); ++i) chosen.push_back(list[i]);
    // The kept nodes are among the chosen ones too; appendNodes skips them as already held.
    appendNodes(scatter, id, chosen);
    gScatterPbDesc.InvalidateUI();
}

} // namespace

// Brings both list boxes and weight spinners in line with the block. It does nothing when the
// window is gone or no scatter is attached, so it may be called at any time.
void ScatterObjectDlgProc::refresh(TimeValue t) {
    Scatter* scatter = scatterOf(map_);
    if (!scatter || !IsWindow(hWnd_)) return;
    IParamBlock2* pb = scatter->GetParamBlock(0);
    for (const NodeListUi* ui : {&DISTRIBUTION_UI, &SCATTERED_UI}) {
        // The lists show node names.
        if (HWND list = GetDlgItem(hWnd_, ui->list)) {
            for (size_t i = 0; i < list->items.size(); ++i) {
                // A row beyond the block's list, or one whose node was deleted, gets an empty
                // name.
                INode* node = i < static_cast<size_t>(pb->Count(ui->nodes)) ? pb->GetINode(ui->nodes, t, static_cast<int>(i)) : nullptr;
                list->items[i].first = node ? node->GetName() : L"";
            }
        }
        // The rebuilt list gets the selected entry back; the spinner shows its weight.
        int& remembered = selected_[ui == &DISTRIBUTION_UI ? 0 : 1];
        // A remembered entry past the end is forgotten, for example entry 2 after the list shrank
        // to two nodes.
        if (remembered >= pb->Count(ui->nodes)) remembered = -1;
        // Restores the remembered entry only when the box has no selection of its own, so a newer
        // choice by the user is kept.
        if (selectedEntry(hWnd_, ui->list) < 0 && remembered >= 0) select(*ui, remembered);
        const int entry = selectedEntry(hWnd_, ui->list);
        remembered = entry;
        ISpinnerControl* spinner = ui == &DISTRIBUTION_UI ? density_ : frequency_;
        // FALSE sets the value without a change message. A message would come back as
        // CC_SPINNER_CHANGE, writing the weight and redrawing for a mere display update.
        if (spinner && entry >= 0 && entry < pb->Count(ui->weights)) spinner->SetValue(pb->GetFloat(ui->weights, t, entry), FALSE);
    }
}

// Sends the messages for multiple-selection and single-selection lists, so it works with either
// style. Entry -1 clears the selection.
void ScatterObjectDlgProc::select(const NodeListUi& ui, int entry) {
    HWND list = GetDlgItem(hWnd_, ui.list);
    if (!list) return;
    SendMessage(list, LB_SETSEL, FALSE, -1);
    if (entry >= 0) SendMessage(list, LB_SETSEL, TRUE, entry);
    SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    // Compares addresses, so the caller must pass one of the two constants above and not a copy.
    selected_[&ui == &DISTRIBUTION_UI ? 0 : 1] = entry;
}

void ScatterObjectDlgProc::Update(TimeValue t) { refresh(t); }

INT_PTR ScatterObjectDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        hWnd_ = hWnd;
        map_ = map;
        // Sets up one weight spinner with its edit field; the limits repeat the block's range for
        // weights, from 0 upwards.
        auto take = [hWnd](int spinnerId, int editId) {
            ISpinnerControl* s = GetISpinner(GetDlgItem(hWnd, spinnerId));
            s->LinkToEdit(GetDlgItem(hWnd, editId), EDITTYPE_FLOAT);
            s->SetScale(1.f);
            s->SetLimits(0.f, INF, TRUE);
            return s;
        };
        frequency_ = take(SCATTER_FREQUENCY_SPINNER, SCATTER_FREQUENCY_EDIT);
        density_ = take(SCATTER_DENSITY_SPINNER, SCATTER_DENSITY_EDIT);
        refresh(t);
        return TRUE;
    }
    // The controls taken at WM_INITDIALOG are given back here, and the pointers cleared so that
    // refresh skips them.
    case WM_DESTROY:
        if (density_) ReleaseISpinner(density_);
        if (frequency_) ReleaseISpinner(frequency_);
        density_ = frequency_ = nullptr;
        if (hWnd_ == hWnd) {
            hWnd_ = nullptr;
            map_ = nullptr;
        }
        return FALSE;
    // Comes with mouse movement over the rollout, which brings in names and weights changed
    // elsewhere. FALSE leaves the cursor to the default handling.
    case WM_SETCURSOR: refresh(t); return FALSE;
    case CC_SPINNER_CHANGE: {
        const NodeListUi* ui = listForControl(LOWORD(wParam));
        Scatter* scatter = scatterOf(map);
        if (!ui || LOWORD(wParam) != ui->spinner || !scatter) return FALSE; // no other spinner lives here
        IParamBlock2* pb = scatter->GetParamBlock(0);
        const int entry = selectedEntry(hWnd, ui->list);
        // With no entry selected there is no weight to write, yet the message counts as handled.
        if (entry < 0 || entry >= pb->Count(ui->weights)) return TRUE;
        ISpinnerControl* spinner = ui == &DISTRIBUTION_UI ? density_ : frequency_;
        pb->SetValue(ui->weights, t, spinner ? spinner->GetFVal() : 1.f, entry);
        // The weight lists have no accessor, so a new weight takes effect through this call.
        scatter->regenerate(t);
        return TRUE;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const NodeListUi* ui = listForControl(id);
        Scatter* scatter = scatterOf(map);
        if (!ui || !scatter) return FALSE;
        IParamBlock2* pb = scatter->GetParamBlock(0);
        try {
            if (id == ui->list) {
                // One entry at a time: the one just clicked wins over the one held before.
                const int held = selected_[ui == &DISTRIBUTION_UI ? 0 : 1];
                int clicked = -1;
                const auto count = static_cast<int>(SendDlgItemMessage(hWnd, ui->list, LB_GETCOUNT, 0, 0));
                // Looks for a selected entry other than the held one. With 1 held and 3 clicked,
                // both are selected and 3 is taken; if only 1 is selected, clicked stays -1 and
                // the list's own selection is used.
                for (int i = 0; i < count && clicked < 0; ++i)
                    if (i != held && SendDlgItemMessage(hWnd, ui->list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) clicked = i;
                select(*ui, clicked >= 0 ? clicked : selectedEntry(hWnd, ui->list));
                refresh(t);
                return TRUE;
            }
            selected_[ui == &DISTRIBUTION_UI ? 0 : 1] = -1; // the list changes under the selection
            if (id == ui->add) {
                AddNodesPick pick(scatter, ui->nodes);
                if (DoHitByNameDialog(&pick)) appendNodes(scatter, ui->nodes, pick.picked);
            } else if (id == ui->remove) {
                // Read from the list box, because the remembered entry was reset just above.
                const int entry = selectedEntry(hWnd, ui->list);
                // The accessor's TabChanged removes the matching weight, so it is not deleted
                // here.
                if (entry >= 0 && entry < pb->Count(ui->nodes)) pb->Delete(ui->nodes, entry, 1);
            } else if (id == ui->pick) {
                editWithNodeDialog(scatter, ui->nodes);
            } else {
                return FALSE;
            }
        } catch (const Exception& e) {
            // An exception must not leave a window procedure. Both rollouts report under the same
            // key, so they share one box, while the log still gets each distinct text.
            reportCaught("Scatter", e);
        }
        // Shows the edited list at once, also after an exception that stopped the edit halfway.
        refresh(t);
        return TRUE;
    }
    default: return FALSE;
    }
}

INT_PTR ScatterDisplayDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        update_ = GetICustButton(GetDlgItem(hWnd, SCATTER_UPDATE_BUTTON));
        return TRUE;
    case WM_DESTROY:
        if (update_) ReleaseICustButton(update_);
        update_ = nullptr;
        return FALSE;
    case WM_COMMAND:
        if (LOWORD(wParam) != SCATTER_UPDATE_BUTTON) return FALSE;
        if (Scatter* scatter = scatterOf(map)) {
            try {
                // Calls regenerate and not update, so the button redraws even when nothing is
                // marked as changed; with interactive updating off, it is how moved nodes are
                // picked up at the same time.
                scatter->regenerate(t);
            } catch (const Exception& e) {
                reportCaught("Scatter", e);
            }
        }
        return TRUE;
    default: return FALSE;
    }
}

} // namespace Nuvela
