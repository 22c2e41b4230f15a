/*
 * Implements a volume fractal as a scene object: its parameter block and rollout, its creation by
 * mouse, and its viewport previews, picking and statistics. Display chooses among three previews:
 * a wire sphere, a cached cloud of points found by random rays, and a ray-cast image made by
 * worker threads. The last needs a perspective camera from the renderer plug-in and a scheduler,
 * and falls back to the sphere without them. Fractal settings pass from the parameter block
 * through getVolumeFractalData into a plain data object that does the intersection. The fractal
 * lives in object space, around the unit sphere, and the node's transform gives it size and place.
 */
#include "FractalObject/FractalObject.h"

#include "CreateMouse.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ClassIdTable.h"
#include "INode.h"
#include "Interface.h"
#include "MaxWin.h"
#include "RendererFp.h"
#include "Reporting.h"
#include "rollouts/RolloutTable.h"
#include "UtilFunctions.h"
#include "api/ICore.h"
#include "base/Exception.h"
#include "threads/IScheduler.h"
#include "sampling/Random.h"
#include "scene/CameraParams.h"
#include "scene/Ray.h"

namespace Nuvela {

namespace {

constexpr int FRACTAL_DIALOG = 5904;
// Used as the range of the Mandelbox parameters, which puts no limit on them.
constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();
constexpr int PREVIEW_COLUMN_CHUNK = 15;
// A fixed seed makes the same settings give the same cloud on each rebuild, so the points do not
// flicker.
constexpr std::uint32_t POINT_CLOUD_SEED = 123456789u;
// The two limits are 0.1 and 179 degrees in radians. They keep tan(fov / 2) above zero and finite.
constexpr float MIN_FOV = 0.0017453294f;
constexpr float MAX_FOV = 3.1241395f;

class FractalObjectCd : public ClassDescCommon {
public:
    void* Create(BOOL) override { return createObject<FractalObject>(); }
    const MCHAR* ClassName() override { return L"NFractal"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return ClassIdTable::FractalObject; }
    const MCHAR* Category() override { return L"Nuvela"; }
};

FractalObjectCd gFractalCd;

// Statics in one source file are built in the order they are written, so the class descriptor must
// stay above this block, and the block above the lambda that fills it.
ParamBlockDesc2 gFractalPbDesc(0, L"NuvelaFractalPb", 0, &gFractalCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0);

// The flag exists only so that its initialiser runs at load time and adds the parameters before
// the block is used.
const bool gFractalPbBuilt = [] {
    ParamBlockDesc2& pb = gFractalPbDesc;
    pb.AddRollout(0, FRACTAL_DIALOG, L"Nuvela Volume Fractal");
    // The spinner's control id is taken to be the edit field's id plus one, as in 5910 and 5911,
    // so each number parameter takes up two ids.
    auto intParam = [&](ParamID id, const MCHAR* name, int def, int lo, int hi, int edit, const MCHAR* desc) {
        pb.AddParam(id, name, TYPE_INT, P_ANIMATABLE, 0).Default(def).Range(lo, hi).Spinner(EDITTYPE_INT, edit, edit + 1).LocalName(desc);
    };
    auto floatParam = [&](ParamID id, const MCHAR* name, float def, double lo, double hi, int edit, const MCHAR* desc) {
        pb.AddParam(id, name, TYPE_FLOAT, P_ANIMATABLE, 0).Default(def).Range(lo, hi).Spinner(EDITTYPE_FLOAT, edit, edit + 1).LocalName(desc);
    };
    intParam(fractalFormulaPower, L"formulaPower", 8, 1, 999, 5910, L"Mandelbulb power");
    intParam(fractalRaymarchingSteps, L"raymarchingSteps", 400, 10, 10000, 5912, L"Mb raymarching iterations");
    intParam(fractalIterations, L"iterations", 10, 1, 200, 5914, L"Mb iterations steps");
    intParam(fractalPrecisionIterations, L"precisionIterations", 1, 1, 10, 5916, L"Mb precision steps");
    floatParam(fractalCdgEpsilon, L"cdgEpsilon", 0.25f, 0.001, 10.0, 5918, L"Mb central difference gradient epsilon");
    floatParam(fractalValueAdaptivity, L"valueAdaptivity", 10.f, 1.0, 100.0, 5920, L"Mb value adaptivity");
    pb.AddParam(fractalPrevizType, L"previzType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(FRACTAL_PREVIZ_SPHERE)
        .Range(0, 2)
        .IntComboText(5922, {L"Sphere only", L"Full (dot product shading)", L"Point cloud"},
                      {FRACTAL_PREVIZ_SPHERE, FRACTAL_PREVIZ_FULL, FRACTAL_PREVIZ_POINTS})
        .LocalName(L"Mandelbulb previz type");
    intParam(fractalPointPrevizCount, L"pointPrevizCount", 1, 1, 1000, 5924, L"Number of points");
    // Zero is full resolution and lower values are coarser; drawFullPreview turns the value into a
    // block size of 1 minus it, so the default -4 gives blocks of 5 by 5 pixels.
    intParam(fractalPrevizResolution, L"previzResolution", -4, -10, 0, 5926, L"Resolution multiplier");
    pb.AddParam(fractalType, L"fractalType", TYPE_INT, P_ANIMATABLE, 0)
        .Default(0)
        .Range(0, 1)
        .IntComboText(5928, {L"Mandelbulb", L"Mandelbox"}, {0, 1})
        .LocalName(L"Fractal type");
    floatParam(fractalBoxS, L"boxS", 2.f, -UNBOUNDED, UNBOUNDED, 5930, L"Box S");
    floatParam(fractalBoxR, L"boxR", 0.5f, -UNBOUNDED, UNBOUNDED, 5932, L"Box R");
    floatParam(fractalBoxF, L"boxF", 1.f, -UNBOUNDED, UNBOUNDED, 5934, L"Box F");
    return true;
}();

Pos toPos(const Point3& p) { return Pos(p.x, p.y, p.z); }
Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }

// A zero vector is returned as it is, which avoids a division by zero.
Point3 normalised(const Point3& v) {
    const float l = v.Length();
    return l > 0.f ? v / l : v;
}

// The drawing colour: the node material's diffuse colour, else the wire colour.
Point3 drawingColour(INode* node) {
    // White stands in when there is no node to ask.
    if (!node) return Point3(1.f, 1.f, 1.f);
    if (::Mtl* m = node->GetMtl()) {
        const Color c = m->GetDiffuse(0, FALSE);
        return Point3(c.r, c.g, c.b);
    }
    const DWORD wire = node->GetWireColor();
    return Point3(GetRValue(wire) / 255.f, GetGValue(wire) / 255.f, GetBValue(wire) / 255.f);
}

// One full preview: a ray per block of pixels through the fractal, columns handed out by the
// core's scheduler. Each column range is written by one worker only.
class MbRenderer : public Abstract::Runnable {
public:
    VolumeFractalData fractal;
    FractalObject::PreviewPixel* pixels = nullptr;
    int width = 0, height = 0;
    IScheduler* scheduler = nullptr;
    Matrix3 objectToWorld, worldToObject;
    Point3 eye, corner, columnStep, rowStep;
    int block = 1;

    void run(int) override {
        // The ray is taken into object space, where the fractal is defined; the origin is the same
        // for each pixel, so it is transformed once.
        const Point3 o = worldToObject.PointTransform(eye);
        std::int64_t begin = 0, end = 0;
        // A false result from getWork means a column range was handed out; the loop ends when it
        // returns true.
        while (!scheduler->getWork(begin, end)) {
            const int last = static_cast<int>(std::min<std::int64_t>(end, width));
            for (int i = static_cast<int>(begin); i < last; i += block) {
                for (int j = 0; j < height; j += block) {
                    // World direction through pixel (i, j) on an image plane at distance 1 from
                    // the eye. It is left unnormalised, since the steps add up linearly only on
                    // that plane.
                    const Point3 w = columnStep * static_cast<float>(i) + corner + rowStep * static_cast<float>(j);
                    const Point3 r = normalised(worldToObject.VectorTransform(w));
                    Pos p;
                    Dir n;
                    // A negative shade marks a miss. Hits are clamped to 0 or more, so the two
                    // cannot be confused.
                    float shade = -1.f;
                    Point3 h = eye;
                    if (fractal.intersect(0.5f, Ray {toPos(o), Dir(r.x, r.y, r.z)}, p, n)) {
                        // Facing ratio: 1 where the surface looks straight back along the ray, 0
                        // where it is edge-on or turned away.
                        shade = std::max(0.f, -(r.x * n.x + r.y * n.y + r.z * n.z));
                        h = objectToWorld.PointTransform(toPoint3(p));
                    }
                    // Measured in world space, after the hit is transformed back, because
                    // object-space lengths change with the node's scale.
                    const float distance = (h - eye).Length();
                    // One ray's result fills the whole block. The clamp to last keeps the block
                    // inside this worker's range: for columns 0 to 14 and a block of 4, the block
                    // starting at 12 covers only 12, 13 and 14. Without it, two workers could
                    // write the same pixel.
                    for (int ii = i; ii < std::min({i + block, last}); ++ii)
                        for (int jj = j; jj < std::min(j + block, height); ++jj) {
                            // Pixels are stored column by column: with a height of 600, column 3,
                            // row 10 is element 1810. drawFullPreview reads them with the same
                            // formula.
                            FractalObject::PreviewPixel& px = pixels[static_cast<size_t>(ii) * height + jj];
                            px.shade = shade;
                            if (shade >= 0.f) {
                                // Each pixel keeps its own direction and borrows only the
                                // distance, so the block's markers spread over the screen instead
                                // of falling on one point.
                                const Point3 own = columnStep * static_cast<float>(ii) + corner + rowStep * static_cast<float>(jj);
                                px.position = eye + normalised(own) * distance;
                            }
                        }
                }
            }
        }
    }
};

// The viewport's camera as the renderer plug-in sees it, through its published interface. False
// when the renderer is not loaded or the view is not a perspective one: the sphere stands in.
bool viewportCamera(ViewExp* vpt, FractalPreviewCamera& out) {
    auto* fp = static_cast<NuvelaFp*>(GetInterface(RENDERER_CLASS_ID, ClassIdTable::Renderer, NUVELA_FP_INTERFACE_ID));
    if (!fp || !vpt) return false;
    CameraParams camera;
    // Preset to a kind that is rejected below, so a call that leaves the projection untouched is
    // not mistaken for a perspective view.
    camera.projection = CameraParams::PROJECTION_ORTHOGRAPHIC;
    if (fp->parseViewexp_INTERNAL(vpt, &camera) != 0 || camera.projection != CameraParams::PROJECTION_PERSPECTIVE) return false;
    out.origin = toPoint3(descriptionKey(camera.origin, 0));
    out.target = toPoint3(descriptionKey(camera.target, 0));
    const Dir x = descriptionKey(camera.xVect, 0), y = descriptionKey(camera.yVect, 0);
    out.xVector = Point3(x.x, x.y, x.z);
    out.yVector = Point3(y.x, y.y, y.z);
    out.fov = descriptionKey(camera.fov, 0);
    out.perspective = true;
    return true;
}

} // namespace

ClassDescCommon& FractalObjectTraits::descriptor() { return gFractalCd; }
ClassDescCommon& fractalObjectClassDesc() { return gFractalCd; }

void registerFractalObjectDialogs(HINSTANCE module) {
    // The ids given to the fields must match the edit and combo ids in the parameter block above,
    // or a control is left without its parameter.
    registerRollouts(module, gFractalPbDesc, L"Paramblock for VolumeFractal",
                     {{0,
                       {107,
                        0,
                        {field(L"Iteration steps:", 5914), field(L"CDG epsilon:", 5918), field(L"Raymarching steps:", 5912),
                         field(L"Precision steps:", 5916), field(L"Value adaptivity:", 5920), field(L"Fractal type:", 5928),
                         group(L"Mandelbulb"), field(L"Formula power:", 5910), group(L"Mandelbox"), field(L"S:", 5930), field(L"R:", 5932),
                         field(L"F:", 5934), endGroup(), field(L"Previz:", 5922), group(L"Pointcloud previz"),
                         field(L"Number of points:", 5924), group(L"FullViz"), field(L"Resolution mult.:", 5926)}}}});
}

// Compares the ray count and the fractal settings exactly, floats included. A new setting that
// affects intersect must be added here, or the cloud would stay stale when it changes.
bool FractalObject::PointCacheKey::matches(const VolumeFractalData& f, int n) const {
    return rays == n && fractal.fractalType == f.fractalType && fractal.iterations == f.iterations &&
           fractal.formulaPower == f.formulaPower && fractal.boxR == f.boxR && fractal.boxS == f.boxS && fractal.boxF == f.boxF &&
           fractal.raymarchingSteps == f.raymarchingSteps && fractal.cdgEpsilon == f.cdgEpsilon &&
           fractal.precisionIterations == f.precisionIterations && fractal.valueAdaptivity == f.valueAdaptivity;
}

// The icon is a sphere of radius 1, the same extent as the local bounding box. It serves drawing,
// picking and the polygon count.
FractalObject::FractalObject() { buildSphereMesh(iconMesh_, 1.f, 32, 32); }

// The scheduler is obtained from the core and is not released separately.
FractalObject::~FractalObject() {
    if (core_) ICore::destroyInstance(core_);
}

// Returns null if no core could be made; core_ then stays null, so the next full preview tries
// again.
IScheduler* FractalObject::scheduler() {
    // The core (only its worker pool is used) is made at the first full preview.
    if (!core_) {
        core_ = ICore::createInstance();
        scheduler_ = core_ ? core_->getScheduler() : nullptr;
    }
    return scheduler_;
}

int FractalObject::previzType(TimeValue t) { return pblock->GetInt(fractalPrevizType, t); }

// Starts from FOREVER and passes the interval through the parameter read, so the answer is
// whatever that read leaves of it.
Interval FractalObject::ObjectValidity(TimeValue t) {
    Interval valid = FOREVER;
    getVolumeFractalData(t, valid);
    return valid;
}

// Fixed in object space whatever the time or the settings; the object's size comes from the node's
// transform.
void FractalObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
    box = Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f));
}

int FractalObject::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw) return 0;
    try {
        switch (previzType(t)) {
        case FRACTAL_PREVIZ_SPHERE: drawSphere(t, node, gw); break;
        case FRACTAL_PREVIZ_FULL: {
            FractalPreviewCamera camera;
            if (viewportCamera(vpt, camera)) drawFullPreview(t, node, gw, camera);
            else drawSphere(t, node, gw);
            break;
        }
        case FRACTAL_PREVIZ_POINTS: drawPointCloud(t, node, gw); break;
        default: throw makeStopException("FractalObject/FractalObject", 138);
        }
    } catch (const Exception& e) {
        reportCaught("FractalObject", e);
    }
    return 0;
}

// Picks against the icon sphere whichever preview is shown, so the point cloud and the full
// preview are selected by the sphere around them.
int FractalObject::HitTest(TimeValue t, INode* node, int type, int crossing, int flags, void* p, ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !p) {
        return 0;
    }
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, static_cast<const IPoint2*>(p));
    gw->setTransform(node ? node->GetObjectTM(t) : Matrix3());
    const DWORD limits = gw->getRndLimits();
    // Pick mode on and lighting off for the test only; the saved limits are put back below so that
    // later drawing is unaffected.
    gw->setRndLimits((limits | GW_PICK) & ~GW_ILLUM);
    const BOOL hit = iconMesh_.select(gw, nullptr, &region, flags & HIT_ABORTONHIT);
    gw->setRndLimits(limits);
    return hit ? 1 : 0;
}

namespace {

// Creation takes two clicks: the first sets the centre, the second the size by its distance from
// the centre. A centre at the origin and a second click at (3, 4, 0) give a scale of 5. The size
// goes into the node's matrix, not into a parameter.
class MandelbulbCreateMouseCallBack : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        if (msg == MOUSE_ABORT) {
            return CREATE_ABORT;
        }
        if ((msg != MOUSE_POINT && msg != MOUSE_MOVE) || !vpt || point > 1) {
            return CREATE_CONTINUE;
        }
        IPoint2 snapped;
        const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
        // Small starting size, used until the second point gives a distance.
        float size = 0.01f;
        if (point == 0) {
            centre_ = p;
        } else {
            const Point3 d = p - centre_;
            // The lower bound keeps the scale from reaching zero, as the full preview has to
            // invert the node's matrix.
            size = std::max(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 0.0001f);
        }
        mat.IdentityMatrix();
        mat.SetTrans(centre_);
        // Scaling is applied before the translation, so the centre stays where it was clicked.
        mat.PreScale(Point3(size, size, size));
        return msg == MOUSE_POINT && point == 1 ? CREATE_STOP : CREATE_CONTINUE;
    }

private:
    Point3 centre_;
};

} // namespace

CreateMouseCallBack* FractalObject::GetCreateMouseCallBack() {
    // One callback serves all objects of the class; its centre is set anew at the first point of
    // each creation.
    static MandelbulbCreateMouseCallBack procedure;
    return &procedure;
}

BOOL FractalObject::PolygonCount(TimeValue t, int& faces, int& verts) {
    faces = verts = 0;
    try {
        switch (previzType(t)) {
        case FRACTAL_PREVIZ_SPHERE:
            faces = iconMesh_.getNumFaces();
            verts = iconMesh_.getNumVerts();
            return TRUE;
        // The full preview has no mesh to count, so the counts stay at zero and FALSE is returned.
        case FRACTAL_PREVIZ_FULL: return FALSE;
        // Counts the cloud as last built by drawing: zero before the first draw, and at most the
        // number of rays, since misses add no point.
        case FRACTAL_PREVIZ_POINTS: verts = static_cast<int>(pointCache_.size()); return TRUE;
        default: throw makeStopException("FractalObject/FractalObject", 154);
        }
    } catch (const Exception& e) {
        reportCaught("FractalObject", e);
    }
    return FALSE;
}

void FractalObject::drawSphere(TimeValue t, INode* node, GraphicsWindow* gw) {
    gw->setTransform(node ? node->GetObjectTM(t) : Matrix3());
    gw->setColor(LINE_COLOR, drawingColour(node));
    // The recording window draws no shaded meshes: the icon sphere goes as its triangles' edges.
    for (int f = 0; f < iconMesh_.getNumFaces(); ++f) {
        const Face& face = iconMesh_.faces[f];
        const Point3 corners[3] = {iconMesh_.verts[face.v[0]], iconMesh_.verts[face.v[1]], iconMesh_.verts[face.v[2]]};
        gw->polyline(3, corners, nullptr, TRUE, nullptr);
    }
}

// Rebuilds the cloud only when the settings or the ray count differ from the stored key. Points
// are kept in object space, so moving or scaling the node does not cause a rebuild.
void FractalObject::updatePointCache(const VolumeFractalData& fractal, int rays) {
    if (pointCacheKey_.matches(fractal, rays)) return;
    pointCacheKey_.fractal = fractal;
    pointCacheKey_.rays = rays;
    pointCache_.clear();
    MultiplyWithCarryRandom random(POINT_CLOUD_SEED);
    // Scales a 32-bit random number to the range 0 to 1.
    auto uniform = [&random] { return static_cast<float>(static_cast<double>(random.next()) * (1.0 / 4294967296.0)); };
    auto spherePoint = [&] {
        const float u = uniform();
        const float v = uniform();
        const float azimuth = 6.2831853f * u;
        // Height drawn evenly from 1 to -1 spreads the points evenly over the sphere's surface.
        // For v = 0.25, z is 0.5 and the ring radius s about 0.866.
        const float z = 1.f - 2.f * v;
        // The clamp guards the square root against a slightly negative value from rounding.
        const float s = std::sqrt(std::max(0.f, 1.f - z * z));
        return Point3(s * std::cos(azimuth), s * std::sin(azimuth), z);
    };
    for (int k = 0; k < rays; ++k) {
        // Each ray starts at one random point of the unit sphere and heads for another, so it
        // crosses the volume the fractal occupies.
        const Point3 a = spherePoint();
        const Point3 b = spherePoint();
        const Point3 d = normalised(b - a);
        Pos p;
        Dir n;
        // The shade is the size of the normal's z part, which needs no light or camera, so the
        // cloud stays valid as the view turns.
        if (fractal.intersect(0.5f, Ray {toPos(a), Dir(d.x, d.y, d.z)}, p, n)) pointCache_.push_back({toPoint3(p), std::fabs(n.z)});
    }
}

void FractalObject::drawPointCloud(TimeValue t, INode* node, GraphicsWindow* gw) {
    // The parameter counts thousands of rays: 1 gives 1000, its maximum of 1000 gives a million.
    const int rays = 1000 * pblock->GetInt(fractalPointPrevizCount, t);
    Interval valid = FOREVER;
    updatePointCache(getVolumeFractalData(t, valid), rays);
    gw->setTransform(node ? node->GetObjectTM(t) : Matrix3());
    const Point3 c = drawingColour(node);
    gw->startMarkers();
    for (const CachedPoint& p : pointCache_) {
        gw->setColor(LINE_COLOR, c * p.shade);
        gw->marker(&p.position, SM_DOT_MRKR);
    }
    gw->endMarkers();
}

// Casts the image into previewPixels_ on the worker pool, then draws one marker per hit pixel. The
// buffer belongs to the object and is refilled on each call, so nothing is reused between redraws.
void FractalObject::drawFullPreview(TimeValue t, INode* node, GraphicsWindow* gw, const FractalPreviewCamera& camera) {
    IScheduler* pool = camera.perspective ? scheduler() : nullptr;
    if (!pool) {
        drawSphere(t, node, gw);
        return;
    }
    const int w = gw->getWinSizeX(), h = gw->getWinSizeY();
    // An empty window leaves nothing to draw, and the pixel size below divides by the width.
    if (w < 1 || h < 1) return;
    const float fov = std::clamp(camera.fov, MIN_FOV, MAX_FOV);
    // Pixel size on the plane at distance 1. A 90 degree view 800 pixels wide gives 2 / 800 =
    // 0.0025; the same size is used vertically, so pixels are square.
    const float s = 2.f * std::tan(fov / 2.f) / static_cast<float>(w);
    MbRenderer renderer;
    const Point3 d = normalised(camera.target - camera.origin);
    renderer.columnStep = normalised(camera.xVector) * s;
    renderer.rowStep = normalised(camera.yVector) * s;
    // Steps back half the image from the view direction, so pixel (w / 2, h / 2) looks straight at
    // the target. At 800 by 600 and 0.0025 that is 1 unit along x and 0.75 along y.
    renderer.corner = d - (renderer.columnStep * static_cast<float>(w) + renderer.rowStep * static_cast<float>(h)) * 0.5f;
    renderer.eye = camera.origin;
    Interval valid = FOREVER;
    renderer.fractal = getVolumeFractalData(t, valid);
    renderer.objectToWorld = node ? node->GetObjectTM(t) : Matrix3();
    renderer.worldToObject = Inverse(renderer.objectToWorld);
    renderer.block = 1 - pblock->GetInt(fractalPrevizResolution, 0);
    previewW_ = w;
    previewH_ = h;
    // Each pixel starts as a miss. The buffer must have its final size before its address is
    // handed to the workers.
    previewPixels_.assign(static_cast<size_t>(w) * h, PreviewPixel {Point3(0.f, 0.f, 0.f), -1.f});
    renderer.pixels = previewPixels_.data();
    renderer.width = w;
    renderer.height = h;
    renderer.scheduler = pool;
    // The renderer is a local object and its pixels are read right below, so this relies on the
    // call returning only when the workers have finished.
    pool->run(false, &renderer, w, PREVIEW_COLUMN_CHUNK, 0, 0);

    const Point3 c = drawingColour(node);
    // The stored positions are already in world space, so the node's transform must not be applied
    // again here.
    gw->setTransform(previewTm_);
    gw->startMarkers();
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) {
            const PreviewPixel& px = previewPixels_[static_cast<size_t>(i) * h + j];
            if (px.shade < 0.f) continue;
            gw->setColor(LINE_COLOR, c * px.shade);
            gw->marker(&px.position, POINT_MRKR);
        }
    gw->endMarkers();
}

} // namespace Nuvela
